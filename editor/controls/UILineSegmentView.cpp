/*
 * Holds a sequence of values and a list of partials and paints both into the view's frame, the
 * bars over the line. Data enters through SetYArray and SetPartialDisplay, which replace a whole
 * set at a time, so a drawing sees either the old set or the new one. Render paints the
 * background, then holds fLock across RenderLine and RenderBars; these two take no lock themselves
 * and must be called with it held. The mapping to pixels happens at drawing time from the current
 * frame, so a resize needs no new data.
 */
#include "editor/controls/UILineSegmentView.h"

#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
// UI_WILL_DRAW: the view draws, and presses stop at it.
constexpr UIFlags kViewFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW;
static_assert(kViewFlags == 0x4A);
constexpr float kMinimumSize = 1;
constexpr float kMaximumSize = UIElement::kNoLimit;
constexpr int kLineWidth = 1;
// Half a cycle in the oscillator's table units (16384 to the cycle).
constexpr float kHalfCycleInTableUnits = Partials::kTableLength * 0.5f;
constexpr float kHalfCycle = 0.5f;

// Restores a buffer's clipping rectangle when the drawing ends.
class ClipToFrame
{
public:
    ClipToFrame(PBufferWindow* buffer, PRect frame) : fBuffer(buffer), fSaved(buffer->clip)
    {
        // The frame can only narrow the clip the caller set, not widen it. A frame wholly outside
        // that clip gives an invalid intersection, which is replaced by a plain zero rectangle.
        const PRect narrowed = fSaved & frame;
        fBuffer->clip = narrowed.IsValid() ? narrowed : PRect(0, 0, 0, 0);
    }
    ~ClipToFrame() { fBuffer->clip = fSaved; }
    ClipToFrame(const ClipToFrame&) = delete;
    ClipToFrame& operator=(const ClipToFrame&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

// x held to first..last before it becomes an index: a float past the range
// of int (or NaN) must not reach the conversion.
int ClampedIndex(float x, int first, int last)
{
    // Written as a negated comparison because every comparison with NaN is false: NaN ends here
    // and yields first. With 0..99, -5 gives 0, 3.9 gives 3 and 1e12 gives 99.
    if (!(x > float(first)))
        return first;
    if (x >= float(last))
        return last;
    return int(x);
}

} // namespace

UILineSegmentView::UILineSegmentView()
    : UIElement(PRect(0, 0, 1, 1), nullptr, kViewFlags, kMinimumSize, kMaximumSize, kMinimumSize,
                kMaximumSize, 0, 0)
{
}

UILineSegmentView::~UILineSegmentView() = default;

void UILineSegmentView::SetYArray(const TArray<float>& values, float xFrom, float xTo, float yFrom,
                                  float yTo, bool raw)
{
    // The copy, which may allocate, is made before the lock is taken, so a drawing in progress
    // does not wait for it.
    TArray<float> copy;
    if (!values.IsEmpty())
        copy = values;
    {
        std::lock_guard<std::mutex> guard(fLock);
        std::swap(fValues, copy);
        fXFrom = xFrom;
        fXTo = xTo;
        fYFrom = yFrom;
        fYTo = yTo;
        fRaw = raw;
    }
    // The old values are freed here, outside the lock.
}

void UILineSegmentView::SetPartialDisplay(const Partials& partials, bool phasesInCycles,
                                          float fixedMaximum)
{
    const int count = std::max(partials.GetPartialCount(), 0);
    // The test for a negative partial below is an exact comparison, so the half cycle must be in
    // the same unit as the set's phases: 0.5 or 8192.
    const float halfCycle = phasesInCycles ? kHalfCycle : kHalfCycleInTableUnits;
    TArray<Bar> bars(0, kBarGrowthStep);
    bars.check_if_resizing_is_needed_and_resize(count);
    float maximumAmplitude = 0;
    float maximumFrequency = 0;
    for (int i = 0; i < count; i++) {
        Bar bar{partials.GetFrequency(i), partials.GetAmplitude(i)};
        // The sign is stored in the amplitude; RenderBars tells the two kinds apart by it alone.
        // The maximum below therefore takes the absolute value.
        if (partials.GetPhaseInternal(i) == halfCycle)
            bar.amplitude = -bar.amplitude;
        // std::max keeps the first argument against a NaN.
        maximumFrequency = std::max(maximumFrequency, bar.frequency);
        maximumAmplitude = std::max(maximumAmplitude, std::fabs(bar.amplitude));
        bars.AddItem(bar);
    }
    // A fixed maximum replaces the one found, even a larger one. With amplitudes up to 0.25 and a
    // fixed maximum of 1 the tallest bar takes a quarter of the height.
    if (fixedMaximum != 0)
        maximumAmplitude = fixedMaximum;
    // The guard is declared after bars and so is destroyed before it: the old bars, swapped into
    // that local, are freed once the lock is released.
    std::lock_guard<std::mutex> guard(fLock);
    std::swap(fBars, bars);
    fMaximumAmplitude = maximumAmplitude;
    fMaximumFrequency = maximumFrequency;
}

int UILineSegmentView::CountValues()
{
    std::lock_guard<std::mutex> guard(fLock);
    return fValues.CountItems();
}

int UILineSegmentView::CountBars()
{
    std::lock_guard<std::mutex> guard(fLock);
    return fBars.CountItems();
}

UILineSegmentView::Bar UILineSegmentView::BarAt(int index)
{
    // The bar is returned by value, so the caller's copy stays good when a setter swaps the list
    // afterwards. An index out of range gives a zero bar.
    std::lock_guard<std::mutex> guard(fLock);
    if (index < 0 || index >= fBars.CountItems())
        return Bar{0, 0};
    return fBars[index];
}

float UILineSegmentView::MaximumAmplitude()
{
    std::lock_guard<std::mutex> guard(fLock);
    return fMaximumAmplitude;
}

float UILineSegmentView::MaximumFrequency()
{
    std::lock_guard<std::mutex> guard(fLock);
    return fMaximumFrequency;
}

void UILineSegmentView::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    ClipToFrame clip(buffer, fFrame);
    p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque, p_resolve_color(kBackgroundColour));
    // exchange tests and sets the flag in one step. A call that finds it set returns without
    // clearing it, since the flag belongs to the call still drawing.
    if (fDrawing.exchange(true))
        return;
    {
        // The block ends the lock before the flag is cleared, so a nested call cannot find the
        // flag clear while this one still holds the mutex.
        std::lock_guard<std::mutex> guard(fLock);
        RenderLine(buffer);
        RenderBars(buffer);
    }
    fDrawing.store(false);
}

void UILineSegmentView::RenderLine(PBufferWindow* buffer)
{
    const int count = fValues.CountItems();
    if (count == 0)
        return;
    PRect inset = fFrame;
    inset.InsetBy(PPoint(1, 1));
    const float left = inset.left;
    const float right = inset.right;
    const float bottom = inset.bottom;
    const float width = inset.Width();
    const float height = inset.Height();
    const float xSpan = fXTo - fXFrom;
    const float ySpan = fYTo - fYFrom;
    // Ranges that map nothing onto the frame (empty, reversed or not
    // finite) draw no line.
    if (!std::isfinite(xSpan) || !(width > 0) || !(height > 0))
        return;
    if (!fRaw && (!std::isfinite(ySpan) || ySpan == 0 || !(xSpan > 0)))
        return;
    const float* values = fValues.Data();
    const std::uint32_t colour = p_resolve_color(kLineColour);
    // Screen y grows downwards, hence the subtraction from bottom. For a height of 100 and a range
    // of -1..1, the value 0.5 lies 100 * 1.5 / 2 = 75 pixels above the bottom.
    auto y = [&](float v) { return bottom - (fRaw ? v : height * (v - fYFrom) / ySpan); };

    if (xSpan > width) {
        // More values than columns: one value per column.
        const int first = fRaw ? 0 : ClampedIndex(fXFrom, 0, count - 1);
        float previous = y(values[first]);
        for (int c = 1; float(c) < right - left; c++) {
            // Samples the values at even distances: 2048 indices over 256 columns make column 3
            // read index 24 when fXFrom is 0. Past the last value the index stays there, and the
            // line runs on flat.
            const int index = fRaw ? std::min(c, count - 1)
                                   : ClampedIndex(fXFrom + xSpan * float(c) / width, 0, count - 1);
            const float next = y(values[index]);
            draw_antialiased_line_width(buffer, left + float(c - 1), previous, left + float(c),
                                        next, colour, kLineWidth, kDrawModeBlend);
            previous = next;
        }
        return;
    }
    // A segment needs two ends, so a single value draws nothing in this branch.
    if (count < 2)
        return;
    auto x = [&](int i) {
        return fRaw ? left + float(i) : left + width * (float(i) - fXFrom) / xSpan;
    };
    // Only the segments that can reach the frame: the work stays in
    // proportion to the width, however many values there are.
    const float lastVisible = fRaw ? width + 1 : fXTo + 1;
    // Segment i joins values i - 1 and i, so the first possible one is 1. A range of 10.5..20.5
    // gives segments 10 to 21: 11 crosses the left edge and 21 the right one. What sticks out is
    // cut by the clip set in Render.
    const int from = fRaw ? 1 : ClampedIndex(fXFrom, 1, count - 1);
    const int to = ClampedIndex(lastVisible, 1, count - 1);
    for (int i = from; i <= to; i++)
        draw_antialiased_line_width(buffer, x(i - 1), y(values[i - 1]), x(i), y(values[i]), colour,
                                    kLineWidth, kDrawModeBlend);
}

void UILineSegmentView::RenderBars(PBufferWindow* buffer)
{
    const int count = fBars.CountItems();
    if (count == 0)
        return;
    const float left = fFrame.left;
    const float bottom = fFrame.bottom;
    const float width = fFrame.Width();
    const float height = fFrame.Height();
    // With every partial at 0 Hz (or a maximum that is not a number) the
    // bars all stand at the left edge rather than at x = 0 / 0.
    const float xScale = fMaximumFrequency > 0 && std::isfinite(fMaximumFrequency)
                             ? (width - 1) / fMaximumFrequency
                             : 0.0f;
    // The division needs a maximum other than 0; when all amplitudes are 0 any scale gives bars of
    // no height, and 1 serves.
    const float yScale = fMaximumAmplitude != 0 ? (height - 1) / fMaximumAmplitude : 1.0f;
    const std::uint32_t positive = p_resolve_color(kBarColour);
    const std::uint32_t negative = p_resolve_color(kNegativeBarColour);
    for (const Bar& bar : fBars) {
        // Rounded down to a whole column. At a width of 200 and a maximum of 10000 Hz, a partial
        // at 5000 Hz lands at floor(99.5) = 99 pixels from the left.
        const float x = left + std::floor(bar.frequency * xScale);
        if (bar.amplitude >= 0) {
            const float top = bottom - std::floor(bar.amplitude * yScale);
            p_bufferfill_rectangle(buffer, PRect(x, top, x + 1, bottom), kDrawModeOpaque, positive);
        } else {
            // The amplitude is negative here, so adding it moves up: -1 at a scale of 199 puts the
            // top 199 pixels above the bottom. Both kinds of bars rise from the same base line and
            // differ in colour.
            const float top = bottom + std::floor(bar.amplitude * yScale);
            p_bufferfill_rectangle(buffer, PRect(x, top, x + 1, bottom), kDrawModeOpaque, negative);
        }
    }
}
