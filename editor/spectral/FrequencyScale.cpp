// The frequency ruler: drawing, presses, drags, the wheel, the zoom
// animation and the entries of the harmonic count and the duration.

#include "editor/spectral/FrequencyScale.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

constexpr UIFlags kRulerFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                UI_SHOW_HELP_TEXT | UI_WILL_DRAW;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kRulerUnselected = 0x130000;
constexpr std::uint32_t kRulerSelected = 0x140000;
constexpr std::uint32_t kRulerText = 0x150000;
constexpr std::uint32_t kEntryLabelColour = 0xff0000;
constexpr float kEdgeReach = 5; // pixels either side of an edge column
// A proportion of the axis, not pixels: an edge being dragged stops this far from the other edge,
// so the two can neither meet nor cross.
constexpr float kMinimumDrag = 0.001f;
constexpr int kMinimumHarmonics = 10;

// Zero stands for "not measured yet". The value is atomic because any thread may come through the
// static LabelWidth; two that both find zero each measure and store, which does no harm as no
// other data depends on the order.
std::atomic<float> sLabelWidth{0};

float TextWidth(const char* text)
{
    PText2 measure(text, nullptr, kBlack);
    return float(measure.Width());
}

const char* KindMessage(FrequencyScaleKind kind)
{
    switch (kind) {
    case kFrequencyScaleLog10:
        return "Scale set to log10";
    case kFrequencyScaleLog2Hz:
        return "Scale set to log2 (Hz)";
    case kFrequencyScaleLog2A:
        return "Scale set to log2 (A+octave)";
    case kFrequencyScaleLog2C:
        return "Scale set to log2 (C+octave)";
    default:
        return "Scale set to linear";
    }
}

// The kind after `kind` in the right click's cycle (linear, log10, and the
// three log2 kinds), skipping those the target cannot show; the kind stays
// when the target accepts none of them.
FrequencyScaleKind NextKind(FrequencyScaleKind kind, const FrequencyScaleTarget* target)
{
    constexpr int kCycle = kFrequencyScaleLog2C + 1;
    // Log2C and the kinds outside the cycle (harmonics, time and so on) start again at linear. The
    // loop tries the current kind last: from kind 2 the order is 3, 4, 0, 1, 2.
    int next = kind >= kFrequencyScaleLinear && kind < kFrequencyScaleLog2C ? kind + 1 : 0;
    for (int tried = 0; tried < kCycle; tried++, next = (next + 1) % kCycle)
        if (target == nullptr || target->AcceptsFrequencyScaleKind(FrequencyScaleKind(next)))
            return FrequencyScaleKind(next);
    return kind;
}

const char* ScaleName(FrequencyScaleKind kind)
{
    switch (kind) {
    case kFrequencyScaleLinear:
        return "linear";
    case kFrequencyScaleLog10:
        return "log10";
    case kFrequencyScaleLog2Hz:
        return "log2(Hz)";
    case kFrequencyScaleLog2A:
        return "log2(A+octave)";
    default:
        return "log2(C+octave)";
    }
}

// A range of width `span` moved so that it lies within 0..1.
void KeepInside(float& from, float& to, float span)
{
    // Moves the range without changing its width: -0.2..0.2 with a span of 0.4 becomes 0..0.4. One
    // correction is enough only because the span is at most 1; a wider range could stick out at
    // both ends.
    if (from < 0) {
        from = 0;
        to = span;
    } else if (to > 1) {
        from = 1 - span;
        to = 1;
    }
}

// One end of the animation: 20 % of the way per frame, then onto the target
// once within the snapping distance. True when it has arrived.
bool Approach(float& value, float target, float snap)
{
    if (value == target)
        return true;
    // Each step leaves 80 % of the distance. With a snap of 1 % of the span, an end that has one
    // whole span to travel arrives on its 21st step, since 0.8^20 is still about 0.0115 and 0.8^21
    // about 0.0092.
    const float before = value;
    value += 0.2f * (target - value);
    // A step too small to change the float would never arrive.
    if (std::fabs(target - value) <= snap || value == before) {
        value = target;
        return true;
    }
    return false;
}

} // namespace

// --- drawing -------------------------------------------------------------------------------

float FrequencyScale::LabelWidth()
{
    float width = sLabelWidth.load(std::memory_order_relaxed);
    if (width == 0) {
        width = TextWidth("9999");
        sLabelWidth.store(width, std::memory_order_relaxed);
    }
    return width;
}

// Fills the strip in three parts: background left of the range, the range itself, background right
// of it. A range that is empty or reversed gets no middle part.
void FrequencyScale::RenderScaleBackgroundFromTo(PBufferWindow* window, PRect rect,
                                                 std::uint32_t background,
                                                 std::uint32_t rangeColour, float from, float to)
{
    if (window == nullptr || !rect.IsValidAndNotEmpty())
        return;
    const float L = rect.left;
    const float R = rect.right;
    const float T = rect.top;
    const float B = rect.bottom;
    const float W = rect.Width();
    // MouseDown and MouseMoved round the edges the same way, so the drawn edge is the one that can
    // be grabbed. At a width of 200, from = 0.25 gives column 49, while from = 0 gives -1, which
    // the clamp brings back to 0.
    const float x0 = std::max(0.0f, std::floor(W * from - 0.5f));
    if (x0 > 0)
        p_bufferfill_rectangle(window, PRect(L, T, L + x0, B), kDrawModeOpaque, background);
    const float x1 = std::min(std::floor(W * to - 0.5f), W);
    if (to > from) {
        p_bufferfill_rectangle(window, PRect(L + x0, T, L + x1, B), kDrawModeOpaque, rangeColour);
        // Three pixels at each bottom corner are put back to the background colour, which rounds
        // the range. This has to follow the fill, which would cover them.
        const PPoint corners[6] = {{L + x0, B - 2},     {L + x0, B - 1},     {L + x0 + 1, B - 1},
                                   {L + x1 - 1, B - 2}, {L + x1 - 1, B - 1}, {L + x1 - 2, B - 1}};
        for (const PPoint& corner : corners)
            p_plot(window, corner.x, corner.y, kDrawModeOpaque, background);
    }
    // With to = 0 the column x1 is -1; the max keeps the right part from starting outside the
    // rectangle.
    if (L + x1 < R)
        p_bufferfill_rectangle(window, PRect(L + std::max(x1, 0.0f), T, R, B), kDrawModeOpaque,
                               background);
}

void FrequencyScale::RenderScaleFromTo(PBufferWindow* window, PRect rect, FrequencyScaleKind kind,
                                       float max, unsigned int background, unsigned int colour,
                                       float from, float to, PText2* text)
{
    if (window == nullptr || !rect.IsValidAndNotEmpty())
        return;
    // A background of 0 means that the caller has painted one already, as Render does for a
    // zoomable ruler; filling here would wipe out its range strip.
    if (background != 0)
        p_bufferfill_rectangle(window, rect, kDrawModeOpaque, background);
    // The extra widths are measured only for the kinds that use them, because every measurement
    // builds a text object of its own.
    FrequencyScaleMetrics metrics;
    metrics.labelWidth = LabelWidth();
    if (kind == kFrequencyScaleHarmonicOctave)
        metrics.harmonicLabelWidth = TextWidth("+11/12");
    else if (kind == kFrequencyScaleNoteOctave)
        metrics.noteLabelWidth = TextWidth("C#");

    // The clip is narrowed, never widened, so labels cannot spill out of the ruler or out of the
    // area being redrawn. Without a common area it becomes an explicitly empty rectangle. There
    // must be no return between here and the line that restores it, or later drawing in this
    // window would stay clipped.
    const PRect saved = window->clip;
    PRect narrowed = saved & rect;
    if (!narrowed.IsValidAndNotEmpty())
        narrowed = PRect(0, 0, -1, -1);
    window->clip = narrowed;
    const float T = rect.top;
    if (text != nullptr)
        text->SetColor(colour);
    const std::vector<FrequencyScaleMark> marks =
        LayoutScaleFromTo(rect, kind, max, from, to, metrics);
    // All labels are measured before the first is drawn, since the place of a label depends on its
    // neighbour. The one text object is reused for each label, which is why the drawing loop sets
    // the string again. Without a text object the widths stay 0 and only ticks appear.
    std::vector<float> widths(marks.size(), 0.0f);
    float height = 0;
    if (text != nullptr) {
        for (std::size_t i = 0; i < marks.size(); i++) {
            if (marks[i].label.empty())
                continue;
            text->SetText(marks[i].label.c_str());
            int w = 0, h = 0;
            text->GetExtents(&w, &h);
            widths[i] = float(w);
            height = std::max(height, float(h));
        }
    }
    const std::vector<PRect> labels = PlaceLabels(rect, marks, widths, height);
    for (std::size_t i = 0; i < marks.size(); i++) {
        const float x = float(marks[i].x);
        p_bufferfill_rectangle(window, PRect(x, T, x + 1, T + (marks[i].tall ? 5 : 2)),
                               kDrawModeOpaque, colour);
        if (text != nullptr && labels[i].IsValidAndNotEmpty()) {
            text->SetText(marks[i].label.c_str());
            text->Render(window, PPoint(labels[i].left, labels[i].top), 0);
        }
    }
    window->clip = saved;
}

std::vector<PRect> FrequencyScale::PlaceLabels(PRect rect,
                                               const std::vector<FrequencyScaleMark>& marks,
                                               const std::vector<float>& widths, float height)
{
    // A label starts at its tick. Only one that would reach past an end of
    // the ruler moves (inwards); should it then run into its neighbour, the
    // moved one gives way. The others keep the places the layout gave them.
    constexpr float kGap = 2;
    // The result runs parallel to the marks: a label that is left out keeps this invalid frame, so
    // that indices still match.
    const PRect none(0, 0, -1, -1);
    const float top = rect.top + 4;
    std::vector<PRect> frames(marks.size(), none);
    // An index past the end means that no label has been placed so far.
    std::size_t previous = marks.size();
    bool previousMoved = false;
    for (std::size_t i = 0; i < marks.size(); i++) {
        const float width = i < widths.size() ? widths[i] : 0;
        // The negated comparison also turns away a width that is no number. Skipping labels wider
        // than the ruler is needed for the clamp below, whose lower bound must not exceed its
        // upper one.
        if (marks[i].label.empty() || !(width > 0) || width > rect.Width())
            continue;
        const float tick = float(marks[i].x);
        const float left = std::clamp(tick, rect.left, rect.right - width);
        const bool moved = left != tick;
        // On a ruler from 0 to 100 with labels 20 wide, ticks at 70 and 90 give 70..90 and, moved
        // in, 80..100: the second is dropped. Ticks at -5 and 10 give a moved 0..20 and an unmoved
        // 10..30: here the first is erased. Two unmoved labels are both kept even when they touch.
        if (previous < marks.size() && left < frames[previous].right + kGap &&
            (moved || previousMoved)) {
            if (moved)
                continue;
            frames[previous] = none;
        }
        frames[i] = PRect(left, top, left + width, top + height);
        previous = i;
        previousMoved = moved;
    }
    return frames;
}

// --- the ruler -----------------------------------------------------------------------------

FrequencyScale::FrequencyScale(float max, FrequencyScaleKind kind, FrequencyScaleTarget* target)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kRulerFlags, 1, 64000, 1, 64000, 0, 0), fKind(kind),
      fTarget(target), fMax(max), fLabelText(std::make_unique<PText2>("", nullptr, kBlack)),
      fAnimationStep([this](unsigned long long time) { return AnimationStep(time); })
{
}

FrequencyScale::~FrequencyScale()
{
    StopAnimation();
}

void FrequencyScale::DetachedFromWindow()
{
    // The step refers to this ruler: it must not outlive the ruler's place
    // in the window.
    StopAnimation();
    UIElement::DetachedFromWindow();
}

// Leaves the visible range wherever the last step put it. A second call finds no handle and
// removes nothing, so detaching and then destroying the ruler is fine.
void FrequencyScale::StopAnimation()
{
    UIWindowBase* window = Window();
    if (window != nullptr && fAnimation != nullptr)
        window->RemoveAnimation(fAnimation);
    fAnimation = nullptr;
    fAnimating = false;
}

// The gate for range drawing, drags, paging and the wheel. It depends on the current kind, so a
// right click that switches to a logarithmic kind turns zooming off even while fZoomable stays
// set.
bool FrequencyScale::Zooms() const
{
    return fZoomable && !IsLogarithmicFrequencyScaleKind(fKind);
}

// Changes the shown range only. The animation targets are left alone, so a caller that means the
// new value to last during an animation must set them as well.
void FrequencyScale::SetFrom(float from)
{
    fFrom = from;
    Invalidate(false);
    if (fTarget != nullptr)
        fTarget->SetFrom(from);
}

void FrequencyScale::SetTo(float to)
{
    fTo = to;
    Invalidate(false);
    if (fTarget != nullptr)
        fTarget->SetTo(to);
}

// The target hears of both ends in one call, so it never has to show a new start with an old end,
// as it could between SetFrom and SetTo.
void FrequencyScale::SetFromTo(float from, float to, bool animating)
{
    fFrom = from;
    fTo = to;
    if (animating)
        Invalidate(Frame(), false, 0);
    else
        Invalidate(false);
    if (fTarget != nullptr)
        fTarget->SetFromTo(from, to, animating);
}

float FrequencyScale::PixelsToProportionRuler(float x) const
{
    // Here x counts from the ruler's left edge: 50 on a width of 200 gives 0.25. The negated test
    // covers a width that is zero, negative or no number.
    const float W = fFrame.Width();
    if (!(W > 0))
        return 0;
    return std::clamp(x / W, 0.0f, 1.0f);
}

float FrequencyScale::ProportionToPixelsRulerWithoutRounding(float proportion) const
{
    return proportion * fFrame.Width();
}

void FrequencyScale::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const std::uint32_t unselected = p_resolve_color(kRulerUnselected);
    const std::uint32_t text = p_resolve_color(kRulerText);
    const PRect frame = Frame();
    // Only a zooming ruler shows the range strip; it is painted first, and the scale goes over it
    // with background 0. The other kinds let RenderScaleFromTo fill the whole ruler in the
    // unselected colour.
    if (Zooms()) {
        RenderScaleBackgroundFromTo(buffer, frame, unselected, p_resolve_color(kRulerSelected),
                                    fFrom, fTo);
        RenderScaleFromTo(buffer, frame, fKind, fMax, 0, text, fFrom, fTo, fLabelText.get());
    } else {
        RenderScaleFromTo(buffer, frame, fKind, fMax, unselected, text, fFrom, fTo,
                          fLabelText.get());
    }
}

void FrequencyScale::CalculatePreferredSize()
{
    PFontEngine* engine = PFontEngine::Default();
    const float text = engine != nullptr ? engine->GetStandardStringHeight(nullptr) : 0;
    // Without a font engine, or with one that reports no height, the text counts as 14 high and
    // the ruler becomes 17. Equal minimum and maximum keep the layout from stretching it
    // vertically.
    const float h = (text > 0 ? text : 14.0f) + 3;
    SetPreferredSize(fMinWidth, h);
    fMinHeight = fMaxHeight = h;
    ApplyLayoutPostProcessing();
}

// --- presses ---------------------------------------------------------------------------

void FrequencyScale::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    // The switch of kinds comes first and is on by default, so a panel that wants one of the
    // entries below must clear fSwitchKindOnRightClick. These branches run before the view lock is
    // taken; SwitchKind takes it itself.
    if (buttons == 2 && fSwitchKindOnRightClick) {
        SwitchKind(point);
        return;
    }
    if (buttons == 2 && fHarmonicCountEntry && fKind == kFrequencyScaleHarmonics) {
        OpenHarmonicCountLayer(point);
        return;
    }
    if (buttons == 2 && fDurationEntry && fKind == kFrequencyScaleTime) {
        OpenDurationLayer(point);
        return;
    }
    DragKind drag = kDragRange;
    {
        UIViewLock lock(fWindow);
        if (!Zooms())
            return;
        // Tested before the edges, so the reset works anywhere on the ruler.
        if ((modifiers & 4) != 0) {
            ResetRange();
            return;
        }
        const PRect frame = Frame();
        const float W = frame.Width();
        // At a width of 200 with a range of 0.25..0.75 the edges are columns 49 and 149, grabbed
        // within 44..54 and 144..154. On a narrow range these zones overlap, and the left edge
        // wins because it is tested first.
        const float EL = frame.left + std::floor(fFrom * W - 0.5f);
        const float ER = frame.left + std::floor(fTo * W - 0.5f);
        const float x = point.x;
        const bool twice = clicks >= 2;
        if (x >= EL - kEdgeReach && x <= EL + kEdgeReach) {
            if (twice) {
                SetFrom(0);
                // The animation targets follow the new range. A running animation then finds
                // itself at its end on the next step instead of pulling the range back to where it
                // was heading.
                fTargetFrom = fFrom;
                fTargetTo = fTo;
                Invalidate(false);
                return;
            }
            drag = kDragLeftEdge;
        } else if (x >= ER - kEdgeReach && x <= ER + kEdgeReach) {
            if (twice) {
                SetTo(1);
                fTargetFrom = fFrom;
                fTargetTo = fTo;
                Invalidate(false);
                return;
            }
            drag = kDragRightEdge;
        } else if (x >= EL && x <= ER) {
            if (twice) {
                SetFrom(0);
                SetTo(1);
                fTargetFrom = fFrom;
                fTargetTo = fTo;
                Invalidate(false);
                return;
            }
            drag = kDragRange;
        } else {
            // Neither on an edge nor inside the range: the press pages towards the side it fell
            // on.
            Page(x < EL);
            return;
        }
    }
    // Tracking without the view lock: the animation and the renders go on.
    Drag(drag, point);
}

void FrequencyScale::SwitchKind(PPoint point)
{
    UIWindowBase* window = Window();
    {
        UIViewLock lock(fWindow);
        // Stopped first and under the lock, so that no further step can move the range that is
        // reset below.
        StopAnimation();
        fKind = NextKind(fKind, fTarget);
        // Updates stay off while kind and range change one after the other; otherwise the new kind
        // could be drawn with the old range.
        if (window != nullptr)
            window->EnableUpdates2(false, true);
        if (fTarget != nullptr)
            fTarget->SetFrequencyScaleKind(fKind);
        // Back to the full axis, because a logarithmic kind gives the user no gesture to widen a
        // range left over from zooming.
        SetFrom(0);
        SetTo(1);
        Invalidate(false);
        if (window != nullptr)
            window->EnableUpdates2(true, true);
        // Repeated now that updates are on again, so the redraw does not hang on a request made
        // while they were off.
        Invalidate(false);
    }
    // The bubble belongs to the main thread; presses come on the input one.
    if (window != nullptr) {
        // The message is a string literal, so the pointer is still good when the main thread gets
        // to it. The call captures the window but not the ruler, which may be gone by then.
        const char* message = KindMessage(fKind);
        window->ExecuteFromMainThread(
            [window, message, point] { window->ShowHelpText(message, point, nullptr); });
    }
}

// Jumps instead of animating. The caller holds the view lock.
void FrequencyScale::ResetRange()
{
    StopAnimation();
    SetFrom(0);
    SetTo(1);
    fTargetFrom = 0;
    fTargetTo = 1;
    Invalidate(false);
}

void FrequencyScale::Page(bool towardsLow)
{
    // During an animation the step counts from where it is heading, so quick presses add up:
    // 0.2..0.4 goes to 0.4..0.6 and then to 0.6..0.8, however far the picture has come. At the end
    // the width is kept: 0.7..0.9 pages to 0.8..1.
    const float from = fAnimating ? fTargetFrom : fFrom;
    const float to = fAnimating ? fTargetTo : fTo;
    const float span = to - from;
    float newFrom = from + (towardsLow ? -span : span);
    float newTo = to + (towardsLow ? -span : span);
    KeepInside(newFrom, newTo, span);
    RetargetAnimation(newFrom, newTo, span);
}

void FrequencyScale::RetargetAnimation(float from, float to, float span)
{
    fTargetFrom = from;
    fTargetTo = to;
    fSnapDistance = span * 0.01f;
    // A running animation reads the new targets on its next step and carries on from its present
    // position; adding another would move the range twice per frame.
    if (fAnimating)
        return;
    UIWindowBase* window = Window();
    // The caller holds the view lock, which each step needs too, so the first step cannot run
    // before the handle and fAnimating are set.
    if (window != nullptr)
        fAnimation = window->AddAnimation(0, fAnimationStep);
    if (fAnimation != nullptr) {
        fAnimating = true;
        return;
    }
    // No window to animate in: arrive at once.
    SetFromTo(from, to, false);
}

bool FrequencyScale::AnimationStep(unsigned long long)
{
    // Both ends are moved before the results are combined. Calling Approach inside one &&
    // expression would hold back the second end until the first had arrived.
    const bool fromDone = Approach(fFrom, fTargetFrom, fSnapDistance);
    const bool toDone = Approach(fTo, fTargetTo, fSnapDistance);
    Invalidate(Frame(), false, 0);
    if (fTarget != nullptr)
        fTarget->SetFromTo(fFrom, fTo, true);
    fAnimating = !(fromDone && toDone);
    // Clearing the handle also keeps StopAnimation from removing an animation that has already
    // ended.
    if (!fAnimating)
        fAnimation = nullptr; // the window drops it as the step returns false
    return fAnimating;
}

void FrequencyScale::Drag(DragKind kind, PPoint press)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    float startColumn = 0;
    float width = 0;
    {
        UIViewLock lock(fWindow);
        // The start column is kept unrounded and the width is taken once, at the press, so
        // rounding and clamping during the drag cannot add up and change the size of the range.
        startColumn = fFrame.left + fFrom * fFrame.Width();
        width = fTo - fFrom;
    }
    window->TrackMouse(
        [this, kind, press, startColumn, width](PPoint point) {
            // Taken anew for every move and released in between, which lets renders and animation
            // steps run during a long drag.
            UIViewLock lock(fWindow);
            const PRect frame = Frame();
            const float W = frame.Width();
            if (!(W > 0))
                return;
            const float p = std::clamp((point.x - frame.left) / W, 0.0f, 1.0f);
            if (kind == kDragLeftEdge) {
                const float from = std::min(p, fTo - kMinimumDrag);
                // A move that changes nothing, such as one past the end of the ruler, neither
                // redraws nor calls the target.
                if (from != fFrom) {
                    SetFrom(from);
                    Invalidate(false);
                }
            } else if (kind == kDragRightEdge) {
                const float to = std::max(p, fFrom + kMinimumDrag);
                if (to != fTo) {
                    SetTo(to);
                    Invalidate(false);
                }
            } else {
                // The range follows the distance from the press, not the pointer itself, so it
                // does not jump when grabbed off its start. On a ruler at 0 with a width of 200, a
                // range of 0.25..0.75 pressed at 100 and dragged to 120 starts at (50 + 20) / 200
                // = 0.35.
                float from =
                    std::clamp((startColumn + (point.x - press.x) - frame.left) / W, 0.0f, 1.0f);
                from = std::min(from, fTo - kMinimumDrag);
                if (from != fFrom) {
                    // At the high end the range stops with its width intact: a width of 0.5 with a
                    // start of 0.6 becomes 0.5..1.
                    if (from + width > 1)
                        SetFromTo(1 - width, 1, false);
                    else
                        SetFromTo(from, from + width, false);
                }
            }
        },
        true);
}

// --- wheel, cursor, help --------------------------------------------------------------------

void FrequencyScale::MouseWheel(PPoint, float delta, int modifiers)
{
    UIViewLock lock(fWindow);
    if (!Zooms())
        return;
    if (UIWindowBase* window = Window())
        window->DisableHelpUntilNextClick();
    // As in Page, wheel steps made during an animation build on its target, so fast turning is not
    // lost.
    const float from = fAnimating ? fTargetFrom : fFrom;
    const float to = fAnimating ? fTargetTo : fTo;
    const float span = to - from;
    const float c = 0.5f * (from + to);
    float newFrom = 0;
    float newTo = 0;
    if ((modifiers & 2) != 0) {
        // Halving without a floor ends at a width of 0: nothing left to map
        // and no tick step that advances.
        const float half = delta < 0 ? span : std::max(span / 4, kMinimumSpan / 2);
        // Each end is clamped by itself, so zooming out near an end widens by less than double:
        // 0..0.2 becomes 0..0.3.
        newFrom = std::max(c - half, 0.0f);
        newTo = std::min(c + half, 1.0f);
        // Clamping or rounding can still leave less than the minimum. The range then grows away
        // from the end it touches, which keeps it within 0..1.
        if (newTo - newFrom < kMinimumSpan) {
            if (newFrom == 0)
                newTo = kMinimumSpan;
            else
                newFrom = newTo - kMinimumSpan;
        }
    } else {
        // Scrolling moves by half the visible width, so half of the old view stays in sight:
        // 0.2..0.4 becomes 0.3..0.5.
        const float shift = delta < 0 ? -span / 2 : span / 2;
        newFrom = from + shift;
        newTo = to + shift;
        KeepInside(newFrom, newTo, span);
    }
    RetargetAnimation(newFrom, newTo, span);
}

void FrequencyScale::SetCursorShape(int shape)
{
    fCursorState = shape;
    UICursor::SetTo(shape == 1 ? kCursorResizeLeftRight : kCursorArrow, Window());
}

void FrequencyScale::MouseMoved(PPoint point, UITransitMode mode, PMessage*)
{
    UIViewLock lock(fWindow);
    // Handled before the zoom test, so that the arrow comes back even if the ruler stopped zooming
    // while the resize cursor was showing.
    if (mode == UI_TRANSIT_EXITED) {
        if (fCursorState != 0)
            SetCursorShape(0);
        return;
    }
    if (!Zooms())
        return;
    const PRect frame = Frame();
    const float W = frame.Width();
    const float EL = frame.left + std::floor(fFrom * W - 0.5f);
    const float ER = frame.left + std::floor(fTo * W - 0.5f);
    const bool nearEdge =
        std::fabs(point.x - EL) <= kEdgeReach || std::fabs(point.x - ER) <= kEdgeReach;
    const int wanted = nearEdge ? 1 : 0;
    // The cursor is set only on a change. The initial state of -1 differs from both shapes, so the
    // first decision always sets it.
    if (wanted != fCursorState)
        SetCursorShape(wanted);
}

PString FrequencyScale::ComposeHelpText() const
{
    std::string text;
    if (fKind == kFrequencyScaleTime) {
        text = "[b][*1.2]Time[/*][/b] in[d1] milliseconds";
        if (fDurationEntry)
            text += "\nRight-click to set the duration";
    } else if (fKind == kFrequencyScaleHarmonics) {
        text = "[b][*1.2]Partial Frequency[/*][/b][d1]";
        if (fHarmonicCountEntry)
            text += "\nRight-click to set the edited maximum partial frequency";
    } else {
        text = std::string("[b][*1.2]Frequency[/*][/b][d1] (") + ScaleName(fKind) + " scale)";
        if (fSwitchKindOnRightClick)
            text += "\nRight-click to switch scale between "
                    "linear/log10/log2(Hz)/log2(A+octave)/log2(C+octave)";
    }
    // Follows the current kind, so the zoom hints vanish when the user switches to a logarithmic
    // scale.
    if (Zooms())
        text += "\n[b]Scroll[/b]:[t1]Mouse-wheel\n[b]Zoom[/b]:[t1]Ctrl+Mouse-wheel or drag the\n"
                "[t1]edges of the blue rectangle\n[b]Reset Zoom[/b]: [t1]Option+click or "
                "double-click";
    return PString(text);
}

void FrequencyScale::HelpWillShow(PPoint)
{
    // Composed at each showing, because the panel writes the options after construction and a
    // right click can change the kind.
    SetHelpText(ComposeHelpText());
}

// --- the entries -------------------------------------------------------------------------

void FrequencyScale::ApplyHarmonicCount(int count)
{
    const int n = count <= 0 ? kMinimumHarmonics : count;
    // The target learns the new value range before the visible part is reset to the whole axis.
    // The selector's callback holds the view lock around all of this.
    fMax = float(n);
    if (fBoundHarmonicCount != nullptr)
        *fBoundHarmonicCount = n;
    if (fTarget != nullptr)
        fTarget->SetHorizontalRange(0, float(n));
    SetFrom(0);
    SetTo(1);
    Invalidate(false);
}

void FrequencyScale::ApplyDuration(float milliseconds)
{
    // The finite test is needed as well: a value that is no number would pass the comparison with
    // 0.
    if (!std::isfinite(milliseconds) || milliseconds <= 0)
        return;
    // Milliseconds come in and seconds are kept: 500 becomes 0.5, and the target's range 0..0.5.
    // The visible part is a proportion and stays as it is, unlike after a new harmonic count.
    fMax = milliseconds * 0.001f;
    if (fTarget != nullptr)
        fTarget->SetHorizontalRange(0, fMax);
    Invalidate(false);
}

namespace
{

UIElement* EntryLayer(const char* label, UIElement* selector)
{
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->AddElement(new UILabelGroup(label, -1.0f, selector, 0, nullptr, kEntryLabelColour));
    return column;
}

void OpenEntryLayer(UIWindowBase* window, PPoint point, UIElement* content)
{
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(1), content,
                                   nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false,
                                   false, false, -1, -1, nullptr, nullptr);
}

} // namespace

void FrequencyScale::OpenHarmonicCountLayer(PPoint point)
{
    UIWindowBase* window = Window();
    // The entry reads and sets the target: without one there is nothing to
    // set.
    if (window == nullptr || fTarget == nullptr)
        return;
    auto* selector = new UIValueSelector<int>(0u);
    selector->fMinimum = kMinimumHarmonics;
    selector->fMaximum = 1000;
    selector->fStep = 1;
    selector->fIncrement = 5;
    selector->fFormat = PString("%d");
    selector->SetHelpText("Set the number of harmonics to edit");
    // The target's maximum is any float; only a count in the selector's
    // range converts to int safely.
    const float max = fTarget->HorizontalRangeMax();
    // The limits repeat fMinimum and fMaximum above and must change along with them. A maximum of
    // 64.9 shows as 64, 5000 as 1000, and infinity as 10.
    selector->SetValue(std::isfinite(max) ? int(std::clamp(max, 10.0f, 1000.0f))
                                          : kMinimumHarmonics);
    // Set after the starting value, so filling that in cannot count as a change by the user. The
    // window is captured because the ruler may be gone when this runs; only the token, checked
    // under the lock, tells whether it may be touched.
    selector->fChangedFunction =
        [this, window, alive = std::weak_ptr<char>(fLifeToken)](UIValueSelector<int>* s) {
            UIViewLock lock(window);
            if (!alive.expired())
                ApplyHarmonicCount(s->fValue);
        };
    OpenEntryLayer(window, point, EntryLayer("Harmonic Count:", selector));
}

void FrequencyScale::OpenDurationLayer(PPoint point)
{
    UIWindowBase* window = Window();
    if (window == nullptr || fTarget == nullptr)
        return;
    auto* selector = new UIValueSelector<float>(0u);
    selector->fMinimum = 1;
    selector->fMaximum = 20000;
    selector->fStep = 1;
    selector->fIncrement = 100;
    selector->fFormat = PString("%.0f");
    selector->fUnit = PString("msec");
    selector->SetHelpText("Set the duration in milliseconds");
    // The starting value comes from the ruler's own maximum in seconds, so 0.5 is shown as 500,
    // the inverse of ApplyDuration.
    selector->SetValue(fMax * 1000);
    selector->fChangedFunction =
        [this, window, alive = std::weak_ptr<char>(fLifeToken)](UIValueSelector<float>* s) {
            UIViewLock lock(window);
            if (!alive.expired())
                ApplyDuration(s->fValue);
        };
    OpenEntryLayer(window, point, EntryLayer("Duration:", selector));
}
