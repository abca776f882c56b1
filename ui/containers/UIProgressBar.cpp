#include "ui/containers/UIProgressBar.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIRoundedRectangle.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr std::uint32_t kProgressTrackToken = 0xB00000;
constexpr std::uint32_t kProgressEdgeColor = 0xFF000000;
constexpr unsigned kProgressShading = 3;

std::uint32_t ProgressResolve(std::uint32_t value)
{
    if (value > 0xFFFFFFu || ui_color_manager == nullptr)
        return value;
    return ui_color_manager->GetRGBColor(value);
}

} // namespace

UIProgressBar::UIProgressBar(ui_color color)
    : UIElement(UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0), fColor(color)
{
}

UIProgressBar::~UIProgressBar() = default;

void UIProgressBar::SetProgress(float progress)
{
    fProgress = progress;
    Invalidate(false);
}

void UIProgressBar::CalculatePreferredSize()
{
    const float unit = Unit(0.7f);
    fRadius = int(std::floor(unit / 2));
    fMinWidth = 16;
    fMaxWidth = kNoLimit;
    fMinHeight = unit;
    fMaxHeight = unit;
    fPreferredWidth = Unit(10);
    fPreferredHeight = unit;
    ApplyLayoutPostProcessing();
}

void UIProgressBar::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const PRect frame = Frame();
    const unsigned radius = unsigned(std::max(fRadius, 0));
    ui_render_rounded_rectangle(buffer, frame, 1, kProgressEdgeColor, radius,
                                ProgressResolve(kProgressTrackToken), kProgressShading, false,
                                false, kRoundedCornersAll);

    // Out-of-range values would otherwise widen the clip past the caller's
    // or flip it inside out; NaN compares false everywhere, so it is caught
    // first.
    float fraction = fProgress;
    if (!(fraction > 0))
        return;
    fraction = std::min(fraction, 1.0f);
    const float filledRight = frame.left + std::floor(frame.Width() * fraction + 0.5f);
    if (filledRight <= frame.left)
        return;

    // The filled part is the whole bar cut short by the clip, so it keeps the
    // rounded left end and a straight right edge. The caller's clip is put
    // back afterwards: siblings drawn in the same pass rely on it.
    const PRect saved = buffer->clip;
    buffer->clip.right = std::min(saved.right, filledRight);
    ui_render_rounded_rectangle(buffer, frame, 1, kProgressEdgeColor, radius,
                                ProgressResolve(fColor), kProgressShading, false, false,
                                kRoundedCornersAll);
    buffer->clip = saved;
}
