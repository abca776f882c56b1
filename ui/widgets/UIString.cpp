#include "ui/widgets/UIString.h"

#include "framework/RenderingKit/PText2.h"
#include "ui/colour/UIDrawingColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

UIString::UIString(const char* text, PFont* font, std::uint32_t color, bool /*unused*/)
    : UIElement(UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0),
      fText(std::make_unique<PText2>(text, font, color)), fColor(color)
{
}

UIString::~UIString() = default;

const char* UIString::Text() const
{
    return fText->Text();
}

void UIString::ApplyWrapWidth()
{
    // The text object keeps 16 bits; a wider wrap width wraps nothing anyway.
    constexpr float kWidest = std::numeric_limits<std::int16_t>::max();
    float wrap = 0;
    if (fWrapWidth == 1) {
        // Following the frame: even an empty or corrupt frame wraps, as
        // tightly as it can.
        const float width = std::floor(fFrame.Width());
        wrap = width >= 1 ? std::min(width, kWidest) : 1;
    } else if (fWrapWidth > 1) {
        wrap = std::min(static_cast<float>(fWrapWidth), kWidest);
    }
    const auto value = static_cast<std::int16_t>(wrap);
    if (fText->fWrapWidth != value) {
        fText->fWrapWidth = value;
        fText->ClearCachedFontSizes();
    }
}

void UIString::SetText(const char* text, bool resize)
{
    if (text == nullptr)
        text = "";
    if (std::strcmp(text, fText->Text()) == 0)
        return;
    UIElementWindow* window = ElementWindow();
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    ApplyWrapWidth();
    int oldWidth = 0, oldHeight = 0;
    fText->GetTransformedExtents(&oldWidth, &oldHeight);
    fText->SetText(text);
    int width = 0, height = 0;
    fText->GetTransformedExtents(&width, &height);
    // Still under the lock: the layout request searches the window's layers
    // for this element.
    if (resize && (width != oldWidth || height != oldHeight))
        InvalidateLayout();
    Invalidate(false);
    if (window != nullptr)
        window->UnlockViewHierarchy();
}

void UIString::SetColor(std::uint32_t color)
{
    fColor = color;
    Invalidate(false);
}

void UIString::CalculatePreferredSize()
{
    ApplyWrapWidth();
    int width = 0, height = 0;
    fText->GetTransformedExtents(&width, &height);
    fMinWidth = static_cast<float>(width);
    fMinHeight = static_cast<float>(height);
    SetPreferredSize(fMinWidth, fMinHeight);
    ApplyLayoutPostProcessing();
}

void UIString::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    ApplyWrapWidth();
    fText->SetColor(p_element_drawing_color(*this, fColor));
    fText->Render(buffer, fFrame.LeftTop(), 1);
}
