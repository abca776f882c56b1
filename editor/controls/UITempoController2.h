#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class PMessage;
class PText2;
class UIWindowBase;

// UITempoController2: a tempo in beats per minute shown as one line of text
// ("120.00 BPM"), changed with the wheel (whole beats), by dragging up and
// down (Shift: fine), by typing a value after a double click, or by tapping
// with the right (or middle) button: from the fifth tap of a run on, the
// tempo follows the last four intervals. It holds no reference to the
// engine: every change the user makes is reported to fChangeFunction, and
// the owner (the tempo pop-up) copies the value where it is needed.
//
// Typed text is read as the decimal number at its start; "nan", "inf" and
// hexadecimal numbers are refused and leave the tempo as it was (see
// ParseTypedTempo). SetTempo keeps the tempo for a NaN and clamps the
// infinities to the ends of the range.
//
// Ownership: the control owns its text object, its format and its change
// function; its parent owns the control.
//
// Threads: those of the owning window. Presses (taps, drags, the start of a
// typed entry) run on its input thread without the view lock and take it,
// when the window grants it, around every change of the control; the wheel
// and moves arrive on the main thread with the lock held. The change
// function is called without the view lock after a press, a drag step, a
// tap or a typed entry, and with it held after a wheel step (the window
// holds it while it dispatches the wheel); it may remove or delete the
// control, which is not touched again. The end of a typed entry reaches the
// control only through fLink, which the destructor clears under the view
// lock. Setters are called by the owner with the view lock held whenever
// the control is in a running window.
class UITempoController2 : public UIElement
{
public:
    using ChangeFunction = std::function<void(UITempoController2*)>;
    // Microseconds of a monotonic clock; p_system_time unless set.
    using TapClock = std::function<std::int64_t()>;
    // Sets the mouse cursor shape (0 arrow, 2 resize up-down) for a drag;
    // UICursor::SetTo unless replaced. Tests replace it to observe.
    using CursorSetter = void (*)(int shape, UIWindowBase* window);

    static constexpr float kMinimumTempo = 10.0f;
    static constexpr float kMaximumTempo = 360.0f;
    static constexpr float kDefaultTempo = 120.0f;
    static constexpr const char* kDefaultFormat = "%.2f BPM";
    // A tap later than this after the one before it starts a new run.
    static constexpr std::int64_t kTapRunGap = 3000000; // microseconds
    // Typed text.
    static constexpr int kParseOK = 0;
    static constexpr int kParseRefused = -1;

    // `format` is a printf format with one floating conversion for the
    // tempo ("%.2f BPM"); null, or a format that is not of that kind (any
    // other conversion, more than one, '*' widths, widths or precisions
    // above 99), selects kDefaultFormat.
    explicit UITempoController2(const char* format = nullptr);
    ~UITempoController2() override;
    UITempoController2(const UITempoController2&) = delete;
    UITempoController2& operator=(const UITempoController2&) = delete;

    // Clamps to the range, shows the value and redraws; reports nothing. A
    // NaN changes nothing; the infinities clamp.
    void SetTempo(float tempo);
    float Tempo() const { return fTempo; }
    // The format applied to the tempo.
    PString TempoAsText() const;
    // Only chooses the help text.
    void SetHostMode(bool hostMode) { fHostMode = hostMode; }
    bool HostMode() const { return fHostMode; }
    const PString& Format() const { return fFormat; }
    bool IsHovered() const { return fHover.load(); }
    int TapCount() const { return fTapCount; }

    // One tap, as a right click makes it.
    void TapTempo(PPoint point, int buttons, int modifiers, int clicks);
    // The clock of the taps; an empty function restores p_system_time.
    void SetTapClock(TapClock clock);
    static void SetCursorSetter(CursorSetter setter);

    // The decimal number at the start of `text` (white space skipped, the
    // longest valid prefix of [sign] digits [. digits] [e [sign] digits];
    // 0 when the text starts with no number): kParseOK with the value in
    // `value`. kParseRefused, `value` untouched, for "nan", "inf"
    // ("infinity"), hexadecimal numbers ("0x1p3"), which the C library
    // would read as numbers, and numbers too large for a float or too
    // small for a double ("1e999", "1e-999").
    static int ParseTypedTempo(const char* text, float* value);

    // --- element --------------------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    ChangeFunction fChangeFunction;

private:
    // What the typed entry's end shares with the control (defined in the
    // source file).
    struct Link;

    float Clamped(float tempo) const;
    PString Formatted(float tempo) const;
    void TrackDrag(UIWindowBase* window, PPoint point, int modifiers);
    void StartTypedEntry(UIWindowBase* window);
    static void FinishTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                 const PString& text, bool accepted);
    // Calls the change function through a copy; false when the call
    // deleted the control or took it out of its window: nothing of it may
    // be touched then.
    bool Report(UIWindowBase* window);
    std::int64_t TapNow();

    float fMinimum = kMinimumTempo;
    float fMaximum = kMaximumTempo;
    float fTempo = kDefaultTempo;
    std::int64_t fLastTap = 0;
    std::int64_t fEarlierTaps[4] = {}; // newest first
    std::int32_t fTapCount = 0;
    std::unique_ptr<PText2> fText;
    std::atomic<bool> fHover{false};
    bool fHostMode = false;
    PString fFormat;
    TapClock fTapClock;
    std::atomic<bool> fTracking{false};
    std::shared_ptr<Link> fLink;
};
