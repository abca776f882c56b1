/*
 * Draws a curve of levels as a shaded area with an outline over a plain background. Points come
 * from SetPoints or, in the per-column mode, from GeneratePoints, which Render calls before
 * drawing when the regeneration flag is raised or the width has changed. Both drawing passes read
 * their heights through LevelAtColumn, so area and outline agree in either mode.
 */
#include "editor/panels/envelopes/UIGenericCurveRenderer.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <cmath>

namespace generic_curve
{

constexpr float kMinimumSize = 1;
constexpr float kMaximumSize = UIElement::kNoLimit;
constexpr int kOutlineWidth = 2;

// A level as a finite number, so that no NaN or infinity reaches the pixel
// arithmetic; levels outside 0..1 are drawn as given (the clip holds them).
float Finite(float level)
{
    return std::isfinite(level) ? level : 0.0f;
}

// Restores a buffer's clipping rectangle when the drawing ends: levels
// above 1 must not draw over the neighbours.
class ClipToFrame
{
public:
    ClipToFrame(PBufferWindow* buffer, PRect frame) : fBuffer(buffer), fSaved(buffer->clip)
    {
        // Intersecting with the saved clip can only narrow it. If the frame lies wholly outside,
        // the result is invalid and a rectangle of zeros is used instead.
        const PRect narrowed = fSaved & frame;
        fBuffer->clip = narrowed.IsValid() ? narrowed : PRect(0, 0, 0, 0);
    }
    ~ClipToFrame() { fBuffer->clip = fSaved; }
    // A copy would restore the clip a second time, possibly after someone else had changed it.
    ClipToFrame(const ClipToFrame&) = delete;
    ClipToFrame& operator=(const ClipToFrame&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

} // namespace generic_curve

UIGenericCurveRenderer::UIGenericCurveRenderer(UIGenericCurveRendererMode mode,
                                               std::uint32_t background, std::uint32_t line,
                                               std::uint32_t shading)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, generic_curve::kMinimumSize,
                generic_curve::kMaximumSize, generic_curve::kMinimumSize,
                generic_curve::kMaximumSize, 0, 0),
      fMode(mode), fBackgroundColour(background), fLineColour(line), fShadingColour(shading)
{
}

UIGenericCurveRenderer::~UIGenericCurveRenderer() = default;

void UIGenericCurveRenderer::SetPoints(const TArray<float>& points)
{
    fPoints = points;
    // Makes the next Render in the per-column mode call GeneratePoints again. The base version is
    // empty and leaves the points just set; an override may replace them.
    fGeneratedWidth = 0;
    Invalidate();
}

void UIGenericCurveRenderer::GeneratePoints(float) {}

float UIGenericCurveRenderer::LevelAtColumn(int x) const
{
    const int count = fPoints.CountItems();
    if (count == 0)
        return 0;
    const float* points = fPoints.Data();
    if (fMode == kCurvePointsPerColumn) {
        // The column at the side margin shows point 0. Columns before it repeat the first point
        // and columns past the end repeat the last.
        const int index = x - kSideMargin;
        if (index < 0)
            return generic_curve::Finite(points[0]);
        return generic_curve::Finite(points[index < count ? index : count - 1]);
    }
    const float span = fFrame.Width() - 2 * float(kSideMargin);
    // The negated test also catches NaN, and it keeps a zero span out of the division below.
    if (!(span > 0))
        return generic_curve::Finite(points[0]);
    // With 5 points over a span of 100, the column 10 past the margin gives t = 0.5, halfway
    // between points 0 and 1. At 80 t reaches 4, so the final fifth of the span holds the last
    // point.
    const float t = float(x - kSideMargin) * float(count) / span;
    if (!(t >= 0))
        return generic_curve::Finite(points[0]);
    // Keeps k + 1 inside the array below, and answers for a single point.
    if (t >= float(count - 1))
        return generic_curve::Finite(points[count - 1]);
    const int k = int(std::floor(t));
    const float a = generic_curve::Finite(points[k]);
    const float b = generic_curve::Finite(points[k + 1]);
    return a + (b - a) * (t - float(k));
}

void UIGenericCurveRenderer::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const float width = fFrame.Width();
    const float height = fFrame.Height();
    // The flag is cleared before generating, so a change that arrives meanwhile raises it again
    // and is picked up by the next Render. The exchange stands first so that it runs even when the
    // width has changed too.
    if (fMode == kCurvePointsPerColumn &&
        (fRegenerate.exchange(false, std::memory_order_acq_rel) || fGeneratedWidth != width)) {
        GeneratePoints(width);
        fGeneratedWidth = width;
    }

    const std::uint32_t background = p_resolve_color(fBackgroundColour);
    const std::uint32_t line = p_resolve_color(fLineColour);
    const std::uint32_t shading = p_resolve_color(fShadingColour);
    // Painted before the early return, so an empty or very narrow curve still shows its
    // background.
    p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque, background);

    const int count = fPoints.CountItems();
    if (count == 0 || !(width - kSideMargin > 2))
        return;
    // Lives until Render returns, so it covers both the area and the outline.
    generic_curve::ClipToFrame clip(buffer, fFrame);

    const float left = fFrame.left;
    const float bottom = fFrame.bottom;
    const float scale = height - kTopMargin;
    const int end = int(std::ceil(width - kSideMargin));
    // In mode 1 the columns end after the last point.
    const int last = fMode == kCurvePointsPerColumn ? count - 1 + kSideMargin : end - 1;

    for (int x = kSideMargin; x < end && x <= last; x++) {
        const float h = LevelAtColumn(x) * scale;
        // Whole pixels are filled solid and the remainder shades one more row above. A level of
        // 0.5 at a scale of 24.5 gives h = 12.25: 12 solid rows, then a row with alpha 63.
        const float whole = std::floor(h);
        const float columnLeft = left + float(x);
        p_bufferfill_rectangle(buffer, PRect(columnLeft, bottom - whole, columnLeft + 1, bottom),
                               kDrawModeOpaque, shading);
        const float fraction = h - whole;
        if (fraction > 0) {
            const std::uint32_t alpha = std::uint32_t(fraction * 255.0f);
            // The fraction replaces the shading colour's own alpha. Mixing with the background
            // happens here, so the row can be drawn opaque.
            const std::uint32_t edge = OverlayColor(background, (shading & 0x00FFFFFFu) | alpha << 24);
            p_bufferfill_rectangle(
                buffer, PRect(columnLeft, bottom - whole - 1, columnLeft + 1, bottom - whole),
                kDrawModeOpaque, edge);
        }
    }

    // Each segment joins a column to the one before it, so the loop starts one column later and a
    // single column gets no outline.
    float previous = LevelAtColumn(kSideMargin) * scale;
    for (int x = kSideMargin + 1; x < end && x <= last; x++) {
        const float h = LevelAtColumn(x) * scale;
        draw_antialiased_line_width(buffer, left + float(x - 1), bottom - previous, left + float(x),
                                    bottom - h, line, generic_curve::kOutlineWidth,
                                    kDrawModeBlend);
        previous = h;
    }
}
