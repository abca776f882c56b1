#include "tools/SceneRender/ContainersScene.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIProgressBar.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/containers/UITabGroup.h"
#include "ui/window/UIWindowBase.h"

#include <cstdint>
#include <memory>

namespace
{

constexpr std::uint32_t kContainersBackground = 0xFF303030u;

// Draws an element tree as the window does off screen: each element clipped
// to its frame and its parent's clip, hidden subtrees skipped.
void RenderTree(PBufferWindow* buffer, UIElement* element, PRect area)
{
    const PRect clip = area & element->Frame();
    if (!clip.IsValid())
        return;
    if ((element->Flags() & UI_WILL_DRAW) != 0) {
        buffer->clip = clip & buffer->FrameRectangle();
        if (buffer->clip.IsValid())
            element->Render(buffer);
    }
    for (int i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && child->HiddenCounter() <= 0)
            RenderTree(buffer, child, clip);
    }
    buffer->clip = buffer->FrameRectangle();
}

// Lays `element` out at `frame` (its own layout first, so that children get
// their sizes) and draws it straight into the canvas.
void PlaceAndRender(PBufferWindow* canvas, UIElement* element, PRect frame)
{
    element->CalculateLayoutBottomToTop();
    element->MoveTo(frame.LeftTop(), false);
    element->ResizeTo(frame.Width(), frame.Height(), false);
    element->CalculateLayoutTopToBottom(frame.Width(), frame.Height());
    RenderTree(canvas, element, canvas->FrameRectangle());
}

// Draws `element` (already at its size) into a transparent buffer of its own
// and blends that over the canvas at `at` with `opacity`, as the window
// composites a layer.
void CompositeLayer(PBufferWindow* canvas, UIElement* element, PPoint at, float opacity)
{
    const PRect own = element->Frame();
    PBufferWindow layer;
    if (layer.SetTo(PRect(0, 0, own.Width(), own.Height()), 4) != 0)
        return;
    element->MoveTo(PPoint(0, 0), false);
    RenderTree(&layer, element, layer.FrameRectangle());
    p_copy_image_fast_global_alpha(*canvas, layer,
                                   PRect(at.x, at.y, at.x + own.Width(), at.y + own.Height()),
                                   kCopyModeBlend, int(opacity * 255.0f + 0.5f));
}

// Fill modes and edge styles. The body cuts its corners to alpha 0, so each
// panel is drawn as the layer it serves as (a message, a panel) is shown.
void RoundedBackgrounds(PBufferWindow* canvas, float top)
{
    struct Sample {
        std::uint32_t color1, color2;
        int mode; // 0 flat, 1 vertical, 2 horizontal
        int fillStyle;
        int edgeStyle;
        float edgeWidth;
        int radius;
        bool grip;
    };
    const Sample samples[6] = {
        {0xFF5A7890u, 0, 0, kDrawModeOpaque, 0, 1, 6, false},
        {0x80E0A040u, 0, 0, kDrawModeBlend, 1, 1, 8, false},
        {0xFFB0D0F0u, 0xFF4070A0u, 1, 0, 1, 1, 6, false},
        {0xFFF0C080u, 0xFFA05020u, 2, 0, 1, 2.5f, 12, false},
        {0xFFB0D0F0u, 0xFF4070A0u, 1, 0, 2, 1, 6, false},
        {0xFF5A7890u, 0, 0, kDrawModeOpaque, 2, 3, 16, true},
    };
    for (int i = 0; i < 6; i++) {
        const Sample& s = samples[i];
        auto panel = s.mode == 0
                         ? std::make_unique<UIRoundedBackground>(s.color1, s.fillStyle)
                         : std::make_unique<UIRoundedBackground>(s.color1, s.color2, s.mode == 1);
        panel->fCornerRadius = s.radius;
        panel->fEdgeStyle = s.edgeStyle;
        panel->fEdgeWidth = s.edgeWidth;
        panel->fEdgeColor = 0xFF101820u;
        panel->fResizeHandle = s.grip;
        panel->ResizeTo(96, 64, false);
        CompositeLayer(canvas, panel.get(), PPoint(8 + float(i) * 104, top), 1.0f);
    }
}

// The arrow on each side, centred and at offset 0; bubbles are layers.
void Bubbles(PBufferWindow* canvas, float top)
{
    for (int i = 0; i < 8; i++) {
        UIBubbleLayer bubble(0xFFB8DCF0u, 0xFF91CCEAu, true, 0);
        bubble.SetArrowPosition(UISide(i % 4), i < 4 ? 0.5f : 0.0f, 8);
        bubble.fCornerRadius = 8;
        bubble.fEdgeStyle = 1;
        bubble.fEdgeWidth = 1;
        bubble.fEdgeColor = 0xFF305060u;
        bubble.ResizeTo(72, 72, false);
        CompositeLayer(canvas, &bubble, PPoint(8 + float(i) * 78, top), 1.0f);
    }
}

// Borders of types 0 to 4 around a filler that shows the inset, then a
// line set and the two separators.
void Borders(PBufferWindow* canvas, float top)
{
    static unsigned int sRamp[4][4];
    generate_color_lines(sRamp[0], 4, 0xFFFFFFFFu, 0xFF303030u);
    generate_color_lines(sRamp[1], 4, 0xFFFFFFFFu, 0xFF303030u);
    generate_color_lines(sRamp[2], 4, 0xFF000000u, 0xFF909090u);
    generate_color_lines(sRamp[3], 4, 0xFF000000u, 0xFF909090u);
    std::unique_ptr<UIBorder> borders[5] = {
        std::make_unique<UIBorder>(0xFFE07030u, 3),
        std::make_unique<UIBorder>(2, 0xFFE0E0E0u, 0xFF60A0FFu, 0xFF202020u, 0),
        std::make_unique<UIBorder>(4, sRamp[0], sRamp[1], sRamp[2], sRamp[3]),
        std::make_unique<UIBorder>(5.0f, 3.0f, 1, 0xFF000000u, 6, 0xFF5A6A7Au, 3),
        std::make_unique<UIBorder>(0x28FFFFFFu, 1),
    };
    for (int i = 0; i < 5; i++) {
        auto* filler = new UIBackground(0xFF80A040u, 0);
        filler->SetSizeLimits(40, 40, 24, 24, 0, 0);
        borders[i]->AddElement(filler); // takes ownership
        const float left = 8 + float(i) * 72;
        PlaceAndRender(canvas, borders[i].get(), PRect(left, top, left + 64, top + 48));
    }
    static unsigned int sLines[5] = {0xFFFF4040u, 0, 0xFF40FF40u, 0, 0xFF4040FFu};
    UIBorder lineSet(5, 0, sLines, 8, 8, nullptr);
    PlaceAndRender(canvas, &lineSet, PRect(372, top, 492, top + 12));
    UIBorder horizontal(kBorderSeparatorHorizontal, 120, 120);
    PlaceAndRender(canvas, &horizontal, PRect(372, top + 24, 492, top + 36));
    UIBorder vertical(kBorderSeparatorVertical, 48, 48);
    PlaceAndRender(canvas, &vertical, PRect(504, top, 516, top + 48));
}

// Progress bars empty, part way and full, and the background modes 0 to 3.
void BarsAndBackgrounds(PBufferWindow* canvas, float top)
{
    const float values[3] = {0, 0.37f, 1};
    for (int i = 0; i < 3; i++) {
        UIProgressBar bar(ui_color(0xF10000));
        bar.SetProgress(values[i]);
        bar.CalculatePreferredSize();
        float width = 0, height = 0;
        bar.GetPreferredSize(&width, &height);
        const float left = 8 + float(i) * 128;
        PlaceAndRender(canvas, &bar, PRect(left, top, left + 120, top + height));
    }
    std::unique_ptr<UIBackground> backgrounds[4] = {
        std::make_unique<UIBackground>(0xFF485868u, 0),
        std::make_unique<UIBackground>(0xFF506070u, 0xFF101820u, true),
        std::make_unique<UIBackground>(0xFF705040u, 0xFF102030u, false),
        std::make_unique<UIBackground>(0xFF304050u, 0),
    };
    backgrounds[3]->SetBottomLineColor(0xFF8098B0u);
    for (int i = 0; i < 4; i++) {
        const float left = 8 + float(i) * 96;
        PlaceAndRender(canvas, backgrounds[i].get(), PRect(left, top + 24, left + 88, top + 72));
    }
}

// Four tabs, the second selected, each page a flat panel of its own shade.
void Tabs(PBufferWindow* canvas, PRect frame)
{
    UITabGroup group(0);
    const char* titles[4] = {"Tuning", "Partials", "Noise", "About"};
    const std::uint32_t shades[4] = {0xFF2A3540u, 0xFF3A2A40u, 0xFF2A402Fu, 0xFF40382Au};
    for (int i = 0; i < 4; i++) {
        auto* page = new UIBackground(shades[i], 0);
        page->SetSizeLimits(60, UIElement::kNoLimit, 40, UIElement::kNoLimit, 1, 0);
        group.AddTab(titles[i], page); // takes ownership
    }
    group.Select(1, true);
    PlaceAndRender(canvas, &group, frame);
}

// The error message as AddAnimatedErrorMessageV2 builds it, at the opacity
// its fade-in ends on.
void Message(PBufferWindow* canvas, PPoint at)
{
    std::unique_ptr<UIElement> box(UIWindowBase::PrepareAnimatedMessageElement(
        UIWindowBase::kErrorMessageBackground, 8, 10, "The sample could not be read", 0,
        0xFF000000u, nullptr, 0, 0, nullptr));
    if (box != nullptr)
        CompositeLayer(canvas, box.get(), at, UIWindowBase::kMessageOpacity);
}

} // namespace

int RenderContainersScene(PBufferWindow* canvas)
{
    // Built-in fonts and the default theme, never the user's settings.
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString("/nonexistent/Fonts"));
    UIColorManager::Acquire(nullptr, "Vaxo.Default");

    p_bufferfill_rectangle(canvas, canvas->FrameRectangle(), kDrawModeOpaque,
                           kContainersBackground);
    RoundedBackgrounds(canvas, 8);
    Bubbles(canvas, 84);
    Borders(canvas, 168);
    BarsAndBackgrounds(canvas, 228);
    Tabs(canvas, PRect(8, 312, 328, 472));
    Message(canvas, PPoint(344, 360));

    UIColorManager::Release(nullptr);
    PFontEngine::Release();
    return 0;
}
