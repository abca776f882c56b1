#include "ui/containers/UIRoundedBackground.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "ui/colour/UIColorManager.h"

UIRoundedBackground::UIRoundedBackground(std::uint32_t color, int style)
    : UIElement(PRect(0, 0, 1, 1), "background", UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0),
      fFillColor(color), fStyle(style)
{
}

void UIRoundedBackground::Render(PBufferWindow* buffer)
{
    p_bufferfill_rectangle(buffer, Frame(), fStyle,
                           UIColorManager::Default()->GetRGBColor(fFillColor));
}
