/*
 * An element that draws one styled text: it owns a PText2, measures it for the layout and draws it
 * at the top left of its frame. A new text is measured before and after the change, so only a
 * changed size asks for a new layout, while a new colour just repaints.
 */
#include "ui/UIString.h"

#include "framework/RenderingKit/PText2.h"
#include "ui/UIDrawingColor.h"

#include <cstring>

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

void UIString::SetText(const char* text, bool resize)
{
    if (text == nullptr)
        text = "";
    if (std::strcmp(text, fText->Text()) == 0)
        return;
    // The lock covers both measurements and the change. When it can't be taken the old text stays;
    // outside a window there is nothing to lock.
    UIElementWindow* window = ElementWindow();
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    int oldWidth = 0, oldHeight = 0;
    fText->GetTransformedExtents(&oldWidth, &oldHeight);
    fText->SetText(text);
    int width = 0, height = 0;
    fText->GetTransformedExtents(&width, &height);
    if (window != nullptr)
        window->UnlockViewHierarchy();
    if (resize && (width != oldWidth || height != oldHeight))
        InvalidateLayout();
    Invalidate(false);
}

void UIString::SetColor(std::uint32_t color)
{
    fColor = color;
    Invalidate(false);
}

void UIString::CalculatePreferredSize()
{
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
    fText->SetColor(p_element_drawing_color(*this, fColor));
    fText->Render(buffer, fFrame.LeftTop(), 1);
}
