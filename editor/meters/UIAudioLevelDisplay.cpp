#include "editor/meters/UIAudioLevelDisplay.h"

UIAudioLevelDisplay::UIAudioLevelDisplay(float minimumdB, float maximumdB)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 64000, 1, 64000, 0, 0),
      fMinimumdB(minimumdB), fMaximumdB(maximumdB)
{
}

UIAudioLevelDisplay::~UIAudioLevelDisplay() = default;

void UIAudioLevelDisplay::Render(PBufferWindow*) {}

void UIAudioLevelDisplay::MouseDown(PPoint, int, int, int) {}

void UIAudioLevelDisplay::CalculatePreferredSize()
{
    UIElement::CalculatePreferredSize();
}

void UIAudioLevelDisplay::HelpWillShow(PPoint) {}

UIHorizontaldBScale::UIHorizontaldBScale(float minimumdB, float maximumdB, float width,
                                         float margin, float pixelsPerdB)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 64000, 1, 64000, 0, 0), fMinimumdB(minimumdB),
      fMaximumdB(maximumdB), fWidth(width), fMargin(margin), fPixelsPerdB(pixelsPerdB)
{
}

UIHorizontaldBScale::~UIHorizontaldBScale() = default;

void UIHorizontaldBScale::Render(PBufferWindow*) {}

void UIHorizontaldBScale::CalculatePreferredSize()
{
    UIElement::CalculatePreferredSize();
}
