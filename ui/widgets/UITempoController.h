#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/containers/UIBackground.h"

#include <cstdint>
#include <functional>

class Context;
class PMessage;
class UIButton;
class UIString;
template <typename T> class UIValueSelector;

// UITempoController: a tempo in beats per minute, shown as a value box with
// an optional label before it and an optional tap button after it. A change
// by the user in the box, and every tap that measures a tempo, is reported
// to the change function and posted as a message with the controller's
// code: "tempocontroller" names the controller, and the box's reports add
// the float "tempo". A tap series lives while taps come at most three
// seconds apart; its fifth and later taps set the tempo from the mean of
// the last four intervals.
//
// Ownership: the controller owns its children through the element tree and
// its change function; its parent owns the controller.
//
// Threads: presses (the box's and the tap button's) arrive on the window's
// input thread, the box's wheel on the main thread, its typed entry's end on
// the thread that closes the edit; each reports on that thread, without
// waiting for the main thread. Setters run on the thread that builds or
// updates the panel, with the view lock held while in a running window.
class UITempoController : public UIBackground
{
public:
    // Options.
    static constexpr int kNoTapButton = 0x1;
    static constexpr int kShortTapLabel = 0x2;

    static constexpr float kMinimumTempo = 20;
    static constexpr float kMaximumTempo = 1200;
    // Taps further apart than this start a new series (microseconds).
    static constexpr std::int64_t kTapSeriesGap = 3000000;
    static constexpr int kTapHistory = 5;

    using PlainHandler = bool (*)(void* cookie, PMessage* message);
    using ChangeFunction = std::function<void(UITempoController*)>;
    using Clock = std::function<std::int64_t()>;

    // `frame` and `name` are not used; the label's minimum width is
    // labelWidth - 4 when labelWidth is above 0, else 50. Always a tap
    // button, "Tap Tempo".
    UITempoController(PRect frame, const char* name, const char* label, float labelWidth,
                      unsigned what, PlainHandler handler, void* cookie);
    // `name` is not used.
    UITempoController(const char* name, const char* label, int options, unsigned what,
                      Context* target);
    UITempoController(const char* label, int options);
    ~UITempoController() override;
    UITempoController(const UITempoController&) = delete;
    UITempoController& operator=(const UITempoController&) = delete;

    // Snapped and clamped by the box; reports nothing.
    void SetTempo(float tempo);
    float Tempo() const;
    // The label, the box and the tap button.
    virtual void SetEnabled(bool enabled);

    UIValueSelector<float>* ValueBox() const { return fValueBox; }
    UIButton* TapButton() const { return fTapButton; }
    UIString* LabelString() const { return fLabel; }
    int TapCount() const { return fTapCount; }
    // Where taps read the time; p_system_time unless set. For tests.
    void SetTapClock(Clock clock) { fClock = std::move(clock); }

    // The tap button's press hook (the controller is its user data).
    // Always true: the button posts nothing of its own.
    static bool TapTempoFunction(UIButton* button, PPoint point, int buttons, int clicks,
                                 int modifiers);

    // Set by the owner; called with the controller for every report.
    ChangeFunction fChangeFunction;

private:
    void Construct(const char* label, int options, float labelMinimumWidth, float spacing);
    void Tap();
    // Change function, then the message posted through `poster`'s window,
    // addressed to the target or else to the box's context.
    void Report(bool withTempo, UIElement* poster);

    int fOptions = 0;
    UIValueSelector<float>* fValueBox = nullptr; // child
    unsigned fWhat = 0;
    PlainHandler fHandler = nullptr;
    void* fCookie = nullptr;
    Context* fTarget = nullptr;               // not owned
    UIButton* fTapButton = nullptr;           // child, or null
    UIString* fLabel = nullptr;               // child, or null
    std::int64_t fTapTimes[kTapHistory] = {}; // newest first
    int fTapCount = 0;
    Clock fClock;
};
