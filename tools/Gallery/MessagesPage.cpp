// The gallery's page of notices: the animated error and info messages, the
// feedback bubbles of each kind, a feedback status bubble built from two
// entries and a highlight. Each is a still at its display state (a message
// at the 0.8 opacity it stays at, a highlight at the 0.5 it flashes from),
// drawn off screen and laid over the page by its alpha and opacity, as the
// window composites its layers.

#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Gallery/Gallery.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <functional>
#include <memory>
#include <vector>

namespace
{

// Draws a tree that is in no window: the window's own walk skips elements
// without one.
void MessagesRenderTree(PBufferWindow* buffer, UIElement* element)
{
    if ((element->Flags() & UI_WILL_DRAW) != 0)
        element->Render(buffer);
    for (int i = 0; i < element->CountChildren(); i++)
        if (element->ChildAt(i) != nullptr)
            MessagesRenderTree(buffer, element->ChildAt(i));
}

// Draws `element`'s tree into a buffer of its own size and blends it over
// the page at `frame`'s top left with `opacity`.
void MessagesComposite(PBufferWindow* buffer, PRect frame, UIElement* element, float opacity)
{
    const PRect own = element->Frame();
    const int width = int(own.Width());
    const int height = int(own.Height());
    PBufferWindow layer;
    if (width <= 0 || height <= 0 || layer.SetTo(PRect(0, 0, float(width), float(height)), 4) != 0)
        return;
    element->MoveTo(PPoint(0, 0), false);
    MessagesRenderTree(&layer, element);
    const std::uint32_t layerAlpha = std::uint32_t(opacity * 255.0f);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint32_t* under =
                buffer->PointerForPoint(frame.left + float(x), frame.top + float(y));
            if (under == nullptr)
                continue;
            const std::uint32_t over = layer.GetPixel(x, y);
            const std::uint32_t a = (over >> 24) * layerAlpha / 255;
            std::uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t o = (over >> shift) & 0xFF;
                const std::uint32_t u = (*under >> shift) & 0xFF;
                out |= ((o * a + u * (255 - a)) / 255) << shift;
            }
            *under = out;
        }
    }
}

// A still of an element built once (the page owns it through the canvas);
// the canvas takes the element's size.
UIElement* MessagesStill(const char* caption, UIElement* element, float opacity)
{
    auto owned = std::shared_ptr<UIElement>(element);
    const PRect frame = element->Frame();
    return GalleryCaptioned(
        caption, new GalleryCanvas(frame.Width(), frame.Height(),
                                   [owned, opacity](PBufferWindow* buffer, PRect at) {
                                       MessagesComposite(buffer, at, owned.get(), opacity);
                                   }));
}

UIElement* ErrorMessage()
{
    // As AddAnimatedErrorMessageV2 builds it.
    UIElement* box = UIWindowBase::PrepareAnimatedMessageElement(
        UIWindowBase::kErrorMessageBackground, 8, 10, "The sample could not be read", 0, 0xFF000000,
        nullptr, 0, 0, nullptr);
    return MessagesStill("error message", box, UIWindowBase::kMessageOpacity);
}

UIElement* InfoMessage()
{
    UIElement* box = UIWindowBase::PrepareAnimatedMessageElement(
        UIWindowBase::kInfoMessageBackground, 0, 0, "Preset exported", 0, 0,
        "Warm Strings was written to the desktop", 0, 0, nullptr);
    return MessagesStill("info message, two lines", box, UIWindowBase::kMessageOpacity);
}

// The help bubble that OpenStandardFeedbackLayer opens, with its arrow on
// top: the help bubble's colours, edge and margins in the kind's colour.
UIElement* FeedbackBubble(const char* caption, int kind, const char* text)
{
    const std::uint32_t color = UIWindowBase::FeedbackKindColor(kind);
    UIColorManager* colors = UIColorManager::Default();
    auto* bubble = new UIBubbleLayer(OverlayColor(color, 0x20FFFFFF), color, true, 0);
    bubble->SetArrowPosition(UI_SIDE_TOP, 0.5f, 6);
    bubble->fCornerRadius = int(colors->GetRGBColor(0x3DFFFF));
    bubble->fEdgeColor = OverlayColor(SaturateColor(color, 100), 0x40000000);
    bubble->fEdgeStyle = 1;
    bubble->fEdgeWidth = 1;
    bubble->SetGroupKind(UI_GROUP_VERTICAL);
    bubble->SetInsideMargins(12, 12, 12, 4);
    PString shown(UIWindowBase::FeedbackKindPrefix(kind));
    shown += text;
    auto* label = new UIString(shown.String(), nullptr, colors->GetRGBColor(0xFE0000), true);
    bubble->AddElement(label);
    bubble->CalculateLayoutBottomToTop();
    float width = 0, height = 0;
    bubble->GetPreferredSize(&width, &height);
    bubble->ResizeTo(width, height, false);
    bubble->CalculateLayoutTopToBottom(width, height);
    return MessagesStill(caption, bubble, 1.0f);
}

UIElement* FeedbackStatus()
{
    std::vector<UIWindowBase::FeedbackEntry> entries(2);
    entries[0].text = PString("Analysing partials");
    entries[0].withProgress = true;
    entries[0].progress = 0.6f;
    entries[0].shown = true;
    entries[1].text = PString("Waiting for the sample folder");
    UIElement* bubble = UIWindowBase::BuildFeedbackElement(entries, true);
    return MessagesStill("feedback status, two entries", bubble, 1.0f);
}

UIElement* Highlight()
{
    PFont* font = PFontEngine::Default()->GetFont("system", 0, 14, 0);
    auto* label = new UIString("Partial 12", font, UIString::kLabelColor, true);
    if (font != nullptr)
        font->Release();
    label->CalculatePreferredSize();
    float width = 0, height = 0;
    label->GetPreferredSize(&width, &height);
    width += 24;
    height += 12;
    label->ResizeTo(width, height, false);
    label->SetStringOffset(12, 6);
    auto under = std::shared_ptr<UIElement>(label);
    auto flash = std::make_shared<UIBackground>(0xFF00FF00, 0);
    flash->ResizeTo(width, height, false);
    return GalleryCaptioned(
        "highlight",
        new GalleryCanvas(width, height, [under, flash](PBufferWindow* buffer, PRect at) {
            under->MoveTo(at.LeftTop(), false);
            MessagesRenderTree(buffer, under.get());
            MessagesComposite(buffer, at, flash.get(), 0.5f);
        }));
}

UIElement* BuildMessagesPage()
{
    UIElement* page = GalleryPageColumn("Messages and feedback");
    page->AddElement(
        GallerySection("Animated messages", GalleryRow({ErrorMessage(), InfoMessage()})));
    page->AddElement(
        GallerySection("Feedback bubbles",
                       GalleryRow({FeedbackBubble("done (0)", 0, "Preset saved"),
                                   FeedbackBubble("warning (1)", 1, "The folder is read-only"),
                                   FeedbackBubble("attention (3)", 3, "Check the sample rate")})));
    page->AddElement(
        GallerySection("Status and highlight", GalleryRow({FeedbackStatus(), Highlight()})));
    return page;
}

const GalleryPageEntry sMessages("messages", "Messages and feedback", BuildMessagesPage, 130);

} // namespace
