/*
 * The editor shows each oscillator as a vertical line on a linear ratio axis and lets the pointer
 * or typed numbers change it. The visible range is kept as two fractions, fFrom and fTo, of the
 * axis end fMax, so the left edge is the ratio fFrom * fMax. A press runs through
 * FindClosestPartial to either the entry layer or a drag made of BeginDrag, repeated DragStep
 * calls and FinishDrag. Both ways of editing write through Store, and the two axis fits run only
 * after the write, since they read the arrays again.
 */
#include "editor/panels/copies/UIDetuneEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/Conversions.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PString.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

// Named: the batched build compiles several panels together.
namespace detune_editor
{

constexpr UIFlags kEditorFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW; // 0x4A

constexpr std::uint32_t kBackgroundToken = 0x100000; // "Partial Editor Background"
constexpr std::uint32_t kUnselectedToken = 0x170000; // "Partial Unselected"
constexpr std::uint32_t kSelectedToken = 0x180000;   // "Partial Selected"
// The top byte is the alpha, here 0x60 of 0xFF, or about 38 % white. It tints both the reference
// line and a hovered line.
constexpr std::uint32_t kReferenceOverlay = 0x60FFFFFFu;
// ORed into resolved colours so that the opaque fills don't depend on the alpha a token resolves
// to.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// The fit keeps 5 % of room on either side of the outermost ratios.
constexpr float kRoomBelow = 0.95f;
constexpr float kRoomAbove = 1.05f;
// The vertical fit shows 20 % above the loudest amplitude.
constexpr float kAmplitudeRoom = 1.2f;

// The unit is a shared setting read at each call, not a member, so a switch made in MouseDown
// takes effect at the next draw or commit.
bool InDecibels()
{
    return use_dB_for_amplitude != 0;
}

} // namespace detune_editor

UIDetuneEditor::UIDetuneEditor(float* ratios, float* amplitudes, int count)
    : UIElement(PRect(0, 0, 1, 1), nullptr, detune_editor::kEditorFlags, 1, kNoLimit, 1, kNoLimit,
                0, 0),
      fRatios(ratios), fAmplitudes(amplitudes), fCount(std::max(count, 0)),
      fScaleText(std::make_unique<PText2>("", nullptr, 0xFF000000u))
{
    // Before layout the frame gives no usable height, so this fit works with its fallback of 10
    // pixels and Render repeats it once the height differs. fRuler is still null here, so the
    // horizontal fit reaches no ruler yet.
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    Invalidate();
    AddLayoutRule(UI_SET_MINH, 20);
}

UIDetuneEditor::~UIDetuneEditor() = default;

void UIDetuneEditor::SetSourcePartials(float* ratios, float* amplitudes, int count)
{
    fRatios = ratios;
    fAmplitudes = amplitudes;
    // Without ratios there is nothing to place on the axis, so the count drops to 0 and the loops
    // over the oscillators do nothing.
    fCount = ratios != nullptr ? std::max(count, 0) : 0;
    // This value is only a placeholder that RecalculateMaxFrequency replaces below. Setting fTo to
    // 1 does matter: the fit leaves it alone, so this is what brings the right edge back to fMax
    // after the ruler has zoomed.
    fFrom = 0.6666f;
    fTo = 1.0f;
    fHovered = -1;
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
}

// An index outside the count answers a neutral 1 instead of reading past the array. An open entry
// layer can hold such an index after the count has shrunk.
float UIDetuneEditor::RatioAt(int i) const
{
    return fRatios != nullptr && i >= 0 && i < fCount ? fRatios[i] : 1.0f;
}

// The same fallback as RatioAt; it also gives lines without an amplitude array their full height
// of 1.
float UIDetuneEditor::AmplitudeAt(int i) const
{
    return fAmplitudes != nullptr && i >= 0 && i < fCount ? fAmplitudes[i] : 1.0f;
}

// --- fits ------------------------------------------------------------------------------

float UIDetuneEditor::CalculateMaximumFrequency() const
{
    float hi = 0;
    for (int i = 0; i < fCount; i++)
        if (const float r = RatioAt(i); std::isfinite(r))
            hi = std::max(hi, r);
    // A highest ratio of 2 gives 2.1. A highest ratio of 0.5, or no oscillator at all, gives 1.05,
    // so the reference line at ratio 1 stays inside the fitted range.
    return hi < 1 ? detune_editor::kRoomAbove : detune_editor::kRoomAbove * hi;
}

void UIDetuneEditor::RecalculateMaxFrequency()
{
    // Starts above ordinary ratios so that the first finite one replaces it. With no oscillators
    // it stays above 1 and the left edge falls back to 0.95.
    float lo = 10000;
    for (int i = 0; i < fCount; i++)
        if (const float r = RatioAt(i); std::isfinite(r))
            lo = std::min(lo, r);
    fMax = CalculateMaximumFrequency();
    // fMax must be set first, because fFrom is a fraction of it. Ratios 0.5 and 2 give fMax 2.1
    // and a left edge of 0.475, stored as 0.475 / 2.1 = 0.226. fMax is at least 1.05 here, so the
    // division is defined.
    fFrom = (lo > 1 ? detune_editor::kRoomBelow : detune_editor::kRoomBelow * lo) / fMax;
    if (fRuler != nullptr) {
        // The ruler hands from back through SetFrom.
        fRuler->SetFrom(fFrom);
        fRuler->SetMax(fMax);
    }
    Invalidate();
}

float UIDetuneEditor::CalculateMaximumAmplitude() const
{
    // Starting at 1 keeps the vertical range at 1.2 or more, so quiet oscillators look quiet
    // instead of being stretched to the full height. It also keeps the divisor in
    // RecalculateAmplitudeZoom above zero.
    float loudest = 1;
    if (fAmplitudes != nullptr)
        for (int i = 0; i < fCount; i++)
            if (std::isfinite(fAmplitudes[i]))
                loudest = std::max(loudest, fAmplitudes[i]);
    return detune_editor::kAmplitudeRoom * loudest;
}

void UIDetuneEditor::RecalculateAmplitudeZoom()
{
    fMaximumAmplitude = CalculateMaximumAmplitude();
    const float h = fFrame.Height() - 2;
    // Pixels per unit of amplitude: a frame 122 high leaves 120, and 120 / 1.2 is 100 pixels for
    // amplitude 1.
    fAmplitudeScale = (h > 0 ? h : 10) / fMaximumAmplitude;
    // Remembers the height this fit was made for; Render compares it with the frame to notice a
    // resize.
    fZoomHeight = fFrame.Height();
}

// --- mapping ---------------------------------------------------------------------------

float UIDetuneEditor::RatioToX(float r) const
{
    // The width of the view in ratio units. The negated test below also catches a NaN span.
    const float span = (fTo - fFrom) * fMax;
    // An empty or reversed view has no scale: everything at its left edge.
    if (!(span > 0))
        return fFrame.left;
    // Rounds to the nearest whole column. In a frame 400 wide showing 0.475 to 2.1, ratio 1 lies
    // at 400 * 0.525 / 1.625 = 129.2, so column 129.
    const float x = std::floor(fFrame.Width() * (r - fFrom * fMax) / span + 0.5f);
    // Far beyond the view a line is drawn at its edge (and clipped there):
    // no float that large converts to a pixel.
    return fFrame.left + std::clamp(x, -fFrame.Width() - 2, 2 * fFrame.Width() + 2);
}

// This and PixelsToAmplitude pass the same scale, range and frame, so a height read at a press
// converts back to the amplitude it came from. Change the two together.
float UIDetuneEditor::AmplitudeToPixelsWithoutRounding(float a) const
{
    return spectral_view::HeightOf(
        {fAmplitudeScale, fMaximumAmplitude, fZoomHeight, fFrame.top, fFrame.bottom}, a);
}

float UIDetuneEditor::PixelsToAmplitude(float h) const
{
    return spectral_view::AmplitudeOf(
        {fAmplitudeScale, fMaximumAmplitude, fZoomHeight, fFrame.top, fFrame.bottom}, h);
}

// Tests the same one-pixel bars that Render draws, so a hit matches what the user sees. Callers
// hold the view lock, since the count and the view can change between events.
int UIDetuneEditor::FindClosestPartial(PPoint point, int& part)
{
    int best = -1;
    float bestDistance = 0;
    PRect bestRect;
    const float low = fFrom * fMax;
    const float high = fTo * fMax;
    for (int i = 0; i < fCount; i++) {
        const float r = RatioAt(i);
        // The oscillators are in no order of ratio: one beyond the view
        // (a line dragged out of it) does not end the scan.
        if (!(r >= low) || !(r <= high))
            continue;
        const float x = RatioToX(r);
        const float b = fFrame.bottom;
        // The height is floored as in Render; the faint pixel above the bar does not count as part
        // of the line.
        const PRect line(x, b - std::floor(AmplitudeToPixelsWithoutRounding(AmplitudeAt(i))), x + 1,
                         b);
        const float distance = line.Distance(point);
        if (distance <= kHitDistance && (best < 0 || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
            bestRect = line;
        }
    }
    if (best < 0)
        part = kPartNone;
    else
        part = bestRect.TopCenter().Distance(point) <= kHitDistance ? kPartTop : kPartLine;
    return best;
}

// --- drawing ---------------------------------------------------------------------------

void UIDetuneEditor::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const PRect frame = fFrame;
    const std::uint32_t background =
        p_resolve_color(detune_editor::kBackgroundToken) | detune_editor::kOpaque;
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, background);
    // The vertical fit belongs to one frame height, so a resized frame is fitted again before
    // anything is drawn with the old scale.
    if (frame.Height() != fZoomHeight)
        RecalculateAmplitudeZoom();
    // The scale's labels and a stale zoom would reach past the frame.
    spectral_view::ScopedClip clip(buffer, frame);
    RenderVerticalTicks(buffer);

    const float b = frame.bottom;
    const float low = fFrom * fMax;
    // Draws one line as a solid bar plus one fainter pixel for the fraction of its height. Only
    // ratios left of the view are skipped here; those beyond the right edge are left to the clip.
    auto line = [&](float r, float a, std::uint32_t colour, bool hovered) {
        if (!(r >= low) || !std::isfinite(r))
            return;
        const float x = RatioToX(r);
        const float v = AmplitudeToPixelsWithoutRounding(a);
        const float whole = std::floor(v);
        // At least one pixel is drawn, so an oscillator at amplitude 0 stays visible and can still
        // be found with the pointer.
        const PRect bar(x, b - std::max(1.0f, whole), x + 1, b);
        // A height of 37.25 gives a bar of 37 pixels and a fraction of 0.25, which becomes alpha
        // 63 for the pixel above. Below one pixel the minimum bar already stands for the line, so
        // no fraction is added.
        const float fraction = v >= 1 ? v - whole : 0;
        if (hovered) {
            colour =
                OverlayColor(colour, detune_editor::kReferenceOverlay) | detune_editor::kOpaque;
            // A half-transparent band three pixels wide; the opaque bar drawn next covers its
            // middle column, leaving a glow on either side.
            p_bufferfill_rectangle(buffer, PRect(bar.left - 1, bar.top, bar.right + 1, b),
                                   kDrawModeBlend, (colour & 0xFFFFFFu) | 0x80000000u);
        }
        p_bufferfill_rectangle(buffer, bar, kDrawModeOpaque, colour);
        if (fraction > 0) {
            // The pixel is mixed with the background colour beforehand and drawn opaque, so it
            // doesn't depend on what is already in the buffer.
            const std::uint32_t alpha = std::uint32_t(int(fraction * 255)) << 24;
            p_bufferfill_rectangle(buffer, PRect(x, bar.top - 1, x + 1, bar.top), kDrawModeOpaque,
                                   OverlayColor(background, (colour & 0xFFFFFFu) | alpha));
        }
    };
    // Drawn before the oscillators so that one at ratio 1 covers the reference instead of being
    // hidden by it.
    line(1.0f, 1.0f,
         OverlayColor(background, detune_editor::kReferenceOverlay) | detune_editor::kOpaque,
         false);
    const std::uint32_t unselected =
        p_resolve_color(detune_editor::kUnselectedToken) | detune_editor::kOpaque;
    const std::uint32_t selected =
        p_resolve_color(detune_editor::kSelectedToken) | detune_editor::kOpaque;
    // At equal columns the later oscillator is painted over the earlier one, whereas
    // FindClosestPartial picks the earlier on a tie.
    for (int i = 0; i < fCount; i++)
        line(RatioAt(i), AmplitudeAt(i), i == fSelected ? selected : unselected, i == fHovered);
}

void UIDetuneEditor::RenderVerticalTicks(PBufferWindow* buffer)
{
    spectral_view::DrawAmplitudeScale(buffer, fFrame, fScaleHover, fAmplitudeScale,
                                      fScaleText.get());
}

// --- pointer ---------------------------------------------------------------------------

void UIDetuneEditor::MouseDown(PPoint point, int buttons, int modifiers, int)
{
    UIWindowBase* window = Window();
    int index = -1;
    int part = kPartNone;
    {
        // The lock covers only the hit test and selection. It has to be released before IsDrag and
        // TrackMouse wait, or drawing would stall for as long as the button is held.
        UIViewLock lock(ElementWindow());
        // The strip is tested first, so a line that falls inside it cannot be grabbed there; a
        // press switches the unit instead.
        if (point.x < fFrame.left + kScaleStripWidth) {
            use_dB_for_amplitude = detune_editor::InDecibels() ? 0 : 1;
            Invalidate();
            return;
        }
        index = FindClosestPartial(point, part);
        // A press on empty space stores -1 and so clears the selection.
        fSelected = index;
        Invalidate();
        if (index < 0)
            return;
        // A press that is not the first button alone opens the entry layer at once, without
        // waiting for a drag. The top layer is hidden first so that entry layers don't pile up.
        if (buttons != 1) {
            HideTopLayer();
            OpenPartialEditor(point, index);
            return;
        }
    }
    if (window == nullptr)
        return;
    // A press that never became a drag only selects, unless Option was held, which opens the entry
    // layer. The index may be stale after the wait; GeneratePartialEditor checks it again.
    if (!window->IsDrag()) {
        if ((modifiers & kOptionKey) != 0) {
            UIViewLock lock(ElementWindow());
            OpenPartialEditor(point, index);
        }
        return;
    }
    DragRecord record;
    {
        UIViewLock lock(ElementWindow());
        // The count may have dropped while IsDrag waited. BeginDrag then returns a record with
        // index -1, which DragStep ignores.
        record = BeginDrag(point, index, part, modifiers);
    }
    // Every poll: the step does nothing while the pointer rests, and the
    // first poll applies the movement that made the drag (IsDrag took it).
    window->TrackMouse(
        [this, &record, window](PPoint p) {
            // Read at each poll, not taken from the press, so that Ctrl and Shift can be pressed
            // or released in the middle of a drag.
            const int held = window->CurrentModifiers();
            UIViewLock lock(ElementWindow());
            DragStep(record, p, held);
        },
        false);
    UIViewLock lock(ElementWindow());
    FinishDrag();
}

void UIDetuneEditor::MouseUp(PPoint) {}

void UIDetuneEditor::MouseWheel(PPoint, float, int) {}

UIDetuneEditor::DragRecord UIDetuneEditor::BeginDrag(PPoint press, int index, int part,
                                                     int modifiers) const
{
    DragRecord record;
    if (index < 0 || index >= fCount)
        return record;
    record.index = index;
    record.press = press;
    record.last = press;
    record.ratio = RatioAt(index);
    record.amplitude = AmplitudeAt(index);
    const float span = (fTo - fFrom) * fMax;
    // Kept unrounded: starting from the drawn column would shift the ratio by up to half a pixel
    // at the first movement.
    record.x = span > 0 ? fFrame.Width() * (record.ratio - fFrom * fMax) / span : 0;
    record.height = AmplitudeToPixelsWithoutRounding(record.amplitude);
    const bool control = (modifiers & kControlKey) != 0;
    // A plain press on the line moves the ratio only, Ctrl moves the amplitude only, and a press
    // on the top moves both. The choice is fixed for the whole drag.
    record.moveRatio = !control;
    record.moveAmplitude = part == kPartTop || control;
    return record;
}

void UIDetuneEditor::DragStep(DragRecord& record, PPoint point, int modifiers)
{
    // The panel may have shown fewer oscillators since the press.
    if (record.index < 0 || record.index >= fCount || fRatios == nullptr)
        return;
    // Both values are worked out first and written in one Store, so the sound's mutex is held
    // briefly and fOnChange is told once per step.
    bool storeRatio = false;
    bool storeAmplitude = false;
    float ratio = 0;
    float amplitude = 0;
    // An axis is touched only when its own coordinate changed, so a purely vertical movement
    // leaves the ratio exactly as stored.
    if (record.moveRatio && point.x != record.last.x) {
        const float w = fFrame.Width();
        // Ctrl pressed during the drag puts the ratio back where it started.
        const float dx = (modifiers & kControlKey) != 0 ? 0 : point.x - record.press.x;
        if (w > 0) {
            // The pointer's total distance from the press is used, so rounding doesn't build up
            // over the steps. With 400 pixels for a span of 1.625, moving 40 pixels right takes
            // ratio 1 to 1.1625.
            float r = (fFrom + (record.x + dx) * (fTo - fFrom) / w) * fMax;
            // Shift snaps to whole ratios: 1.6 becomes 2. A value that rounds to 0 is raised to
            // kLowestRatio below.
            if ((modifiers & kShiftKey) != 0)
                r = std::floor(r + 0.5f);
            if (std::isfinite(r)) {
                ratio = std::max(kLowestRatio, r);
                storeRatio = true;
            }
        }
    }
    if (record.moveAmplitude && point.y != record.last.y && fAmplitudes != nullptr) {
        // Screen y grows downwards, so moving up 10 pixels from a height of 50 gives 60. Working
        // in pixels lets the line follow the pointer in decibels as well as in linear units.
        const float a = PixelsToAmplitude(record.height - (point.y - record.press.y));
        // std::clamp would pass a NaN through to the array, so it is refused here; an infinite
        // value is simply held to the limit.
        if (!std::isnan(a)) {
            amplitude = std::clamp(a, 0.0f, kHighestAmplitude);
            storeAmplitude = true;
        }
    }
    record.last = point;
    if (!storeRatio && !storeAmplitude)
        return;
    const int i = record.index;
    Store([&] {
        if (storeRatio)
            fRatios[i] = ratio;
        if (storeAmplitude)
            fAmplitudes[i] = amplitude;
    });
    Invalidate();
}

// Fitting waits for the end of the drag because a new range would move the axis under the pointer
// and make the offsets in the DragRecord wrong.
void UIDetuneEditor::FinishDrag()
{
    RecalculateMaxFrequency();
    RecalculateAmplitudeZoom();
    Invalidate();
}

void UIDetuneEditor::MouseMoved(PPoint point, UITransitMode transit, PMessage*)
{
    UIViewLock lock(ElementWindow());
    const int mode = int(transit);
    if (mode == 3) {
        SetCursorShape(kCursorArrow);
        if (fScaleHover) {
            fScaleHover = false;
            Invalidate();
        }
        return;
    }
    // Forgetting the last shape makes the comparison at the end fail, so the cursor is set again
    // even if the shape is the same as before.
    if (mode == 2)
        fCursorState = -1;
    if (point.x < fFrame.left + kScaleStripWidth) {
        if (!fScaleHover) {
            fScaleHover = true;
            Invalidate();
        }
        return;
    }
    int part = kPartNone;
    const int index = FindClosestPartial(point, part);
    UIWindowBase* window = Window();
    const int held = window != nullptr ? window->CurrentModifiers() : 0;
    int shape = kCursorArrow;
    if (index >= 0) {
        // The shapes follow BeginDrag's choice: up-down for Ctrl, left-right for the line, all
        // directions for the top. A shape of -1 leaves the cursor as it is.
        if ((held & kControlKey) != 0)
            shape = kCursorResizeUpDown;
        else if (part == kPartLine)
            shape = kCursorResizeLeftRight;
        else
            shape = fAmplitudes != nullptr ? kCursorResizeAll : -1;
    }
    // The view is redrawn only when the hovered line changes, not at every pointer movement.
    if (index < 0 && fHovered >= 0) {
        fHovered = -1;
        Invalidate();
    } else if (index >= 0 && index != fHovered) {
        fHovered = index;
        Invalidate();
    }
    if (fScaleHover) {
        fScaleHover = false;
        Invalidate();
    }
    if (shape >= 0 && shape != fCursorState)
        SetCursorShape(shape);
}

void UIDetuneEditor::SetCursorShape(int shape)
{
    UICursor::SetTo(CursorShape(shape), Window());
    fCursorState = shape;
}

void UIDetuneEditor::HideTopLayer()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    const layer_id top = window->TopLayer();
    // The editor may itself be shown in a layer (a detached panel's):
    // hiding that one would take the editor away under the pointer.
    UIElement* root = window->LayerInfo(top, nullptr, nullptr, nullptr, nullptr);
    // The walk begins with the editor itself and goes up through its parents; meeting the layer's
    // root means the layer holds this editor.
    for (UIElement* e = this; e != nullptr; e = e->Parent())
        if (e == root)
            return;
    window->HideLayer(top);
}

// --- entry layer -----------------------------------------------------------------------

void UIDetuneEditor::OpenPartialEditor(PPoint point, int index)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    UIElement* content = GeneratePartialEditor(index);
    if (content == nullptr)
        return;
    // The anchor is an empty rectangle at the press point, so the layer is placed by the pointer
    // and not by the editor's frame.
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(0), content,
                                   true, -1, -1, nullptr, nullptr);
}

UIElement* UIDetuneEditor::GeneratePartialEditor(int index)
{
    if (index < 0 || index >= fCount || fRatios == nullptr)
        return nullptr;
    const bool dB = detune_editor::InDecibels();
    // Both fields share one label width, so their text boxes line up.
    const float labelWidth = spectral_view::TextWidth(dB ? "Amplitude (dB):" : "Frequency:") + 10;
    const float fieldWidth = spectral_view::TextWidth("Frequency:21000.1234567") + 10;
    // The callbacks hold only a weak reference: they can tell that the editor is gone without
    // keeping its token alive.
    const std::weak_ptr<char> alive = fLifeToken;

    auto* frequency = new UITextControl(fieldWidth, "Frequency:", labelWidth, 0xC3);
    spectral_view::ShowNumber(frequency, RatioAt(index));
    frequency->SetHelpText("Frequency, relative to 1.0");
    frequency->AddLayoutRule(UI_SET_PREFW, fieldWidth);
    // Each field shows what was stored after its Enter: a value held to
    // its limits shows as held.
    frequency->OnEnter([this, alive, index](UITextControl* field) {
        // The lock is taken through the field's window, because `this` may not be touched until
        // the token has been checked. The check comes after the lock so that the answer still
        // holds while the value is stored.
        UIViewLock lock(field->ElementWindow());
        if (alive.expired())
            return;
        CommitTypedRatio(index, PString(field->Text()).ToFloat());
        // If the count has shrunk past this index, nothing was stored and the field shows
        // RatioAt's fallback of 1.
        spectral_view::ShowNumber(field, RatioAt(index));
    });

    auto* amplitude =
        new UITextControl(fieldWidth, dB ? "Amplitude (dB):" : "Amplitude:", labelWidth, 0xC3);
    const float a = AmplitudeAt(index);
    // Decibels are measured against the top of the vertical range, not against amplitude 1: with a
    // range of 1.2, amplitude 1 goes in as 0.833. The shared offset is then added, and
    // CommitTypedAmplitude undoes both steps.
    spectral_view::ShowNumber(amplitude, dB ? GainTodB(a / fMaximumAmplitude, -100) +
                                                  float(dB_for_maximum_amplitude)
                                            : a);
    amplitude->SetHelpText(dB ? "Amplitude in decibels (compared to the loudest partial)."
                              : "Amplitude, typically between 0.0 and 1.0.");
    amplitude->AddLayoutRule(UI_SET_PREFW, fieldWidth);
    // Without an amplitude array the field still shows the fallback of 1 but takes no input.
    if (fAmplitudes == nullptr)
        amplitude->SetEnabled(false);
    amplitude->OnEnter([this, alive, index, dB](UITextControl* field) {
        UIViewLock lock(field->ElementWindow());
        if (alive.expired())
            return;
        // Shown against the loudest amplitude as it was before the change.
        const float loudest = fMaximumAmplitude;
        CommitTypedAmplitude(index, PString(field->Text()).ToFloat());
        const float stored = AmplitudeAt(index);
        spectral_view::ShowNumber(field, dB ? GainTodB(stored / loudest, -100) +
                                                  float(dB_for_maximum_amplitude)
                                            : stored);
    });

    auto* content = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    content->AddElement(frequency);
    content->AddElement(amplitude);
    return content;
}

bool UIDetuneEditor::CommitTypedRatio(int index, float typed)
{
    if (index < 0 || index >= fCount || fRatios == nullptr || std::isnan(typed))
        return false;
    // With the default limits a typed 10 is stored as 4 and a typed 0 as 0.01. fHighestRatio
    // applies to typed values only; a drag has no such upper limit.
    const float r = std::clamp(typed, std::max(fLowestRatio, kLowestRatio),
                               std::max(fHighestRatio, kLowestRatio));
    Store([&] { fRatios[index] = r; });
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    Invalidate();
    return true;
}

bool UIDetuneEditor::CommitTypedAmplitude(int index, float typed)
{
    if (index < 0 || index >= fCount || fAmplitudes == nullptr || std::isnan(typed))
        return false;
    float a = typed;
    // Reverses the display: the offset is removed, the level capped at 0 dB and the gain scaled by
    // the range. Typing the offset itself gives gain 1 and, with a range of 1.2, an amplitude of
    // 1.2, which the clamp below holds to 1.
    if (detune_editor::InDecibels())
        a = dBToGain(std::min(typed - float(dB_for_maximum_amplitude), 0.0f), -100) *
            fMaximumAmplitude;
    a = std::clamp(a, 0.0f, kHighestAmplitude);
    Store([&] { fAmplitudes[index] = a; });
    // This must follow the conversion above, which needs the fMaximumAmplitude that the shown
    // number was based on.
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    Invalidate();
    return true;
}

// Edits to the arrays go through here so that the audio thread's mutex cannot be forgotten. The
// mutex is asked for at each store instead of being kept, and fOnChange runs after the locked
// edit, not inside it.
void UIDetuneEditor::Store(const std::function<void()>& edit)
{
    std::mutex* mutex = fSoundMutex ? fSoundMutex() : nullptr;
    spectral_view::RunLocked(mutex, edit);
    if (fOnChange)
        fOnChange();
}

// --- FrequencyScaleTarget --------------------------------------------------------------

void UIDetuneEditor::SetFrom(float from)
{
    // Changes only the view and doesn't call the ruler back, so RecalculateMaxFrequency can pass a
    // value through the ruler without starting a loop.
    fFrom = from;
    Invalidate();
}

void UIDetuneEditor::SetTo(float to)
{
    fTo = to;
    Invalidate();
}

void UIDetuneEditor::SetFromTo(float from, float to, bool animating)
{
    // Both ends are set before the one redraw, so no frame shows a new left edge with an old right
    // edge.
    fFrom = from;
    fTo = to;
    if (animating)
        Invalidate(Frame(), false, 1);
    else
        Invalidate();
}

void UIDetuneEditor::SetFrequencyScaleKind(FrequencyScaleKind) {}

// The minimum is unused because fFrom defines the left edge. As fFrom and fTo are fractions, a new
// maximum scales the visible ratios at both ends.
void UIDetuneEditor::SetHorizontalRange(float, float maximum)
{
    // A maximum that is no positive number would leave the axis no scale.
    if (std::isfinite(maximum) && maximum > 0)
        fMax = maximum;
}

float UIDetuneEditor::HorizontalRangeMax()
{
    return fMax;
}

// RatioToX and DragStep both assume a straight-line axis, so accepting another kind would need
// changes in both.
bool UIDetuneEditor::AcceptsFrequencyScaleKind(FrequencyScaleKind kind) const
{
    return kind == kFrequencyScaleLinear;
}
