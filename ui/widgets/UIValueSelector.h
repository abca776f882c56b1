#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UIButton.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class DataItem;
class PBufferWindow;
class PText2;
class UIPopUp;
class UIWindowBase;
template <typename T> class TData;

// Option bits of a value selector.
using UIVSFlags = std::uint32_t;
// The changed function is also called at every auto-repeated arrow step and
// at every move of the secondary drag.
inline constexpr UIVSFlags kVSReportWhileTracking = 0x1;
// A single button-1 press on the number does nothing; typed entry needs a
// double click.
inline constexpr UIVSFlags kVSEditOnDoubleClick = 0x4;
// Presses of buttons other than button 1 are ignored (button look).
inline constexpr UIVSFlags kVSNoSecondaryDrag = 0x10;
// The label begins with the value text function's text; typed text goes
// through the text parser function.
inline constexpr UIVSFlags kVSTextFunctions = 0x20;
// Bare text in a larger font, dragged vertically; only at construction.
inline constexpr UIVSFlags kVSPlainText = 0x40;
// The plain text uses the system font instead of the header font.
inline constexpr UIVSFlags kVSRegularFont = 0x80;
// "s" after the unit unless the value is 1 or -1.
inline constexpr UIVSFlags kVSPluralUnit = 0x100;
// With kVSRegularFont: the plain text sits on the button baseline and the
// height follows the button-height rule.
inline constexpr UIVSFlags kVSButtonBaseline = 0x200;

// Where the trackpad filter reads the time (microseconds); null restores
// p_system_time. For tests; any thread, before the events it should time.
void UIValueSelectorSetClock(std::int64_t (*nowMicroseconds)());

// UIValueSelector<T>: the numeric value box, built for float and int. A
// button (value look, layout 40, with up and down arrows) or, with
// kVSPlainText, bare text; its label is the value as optional value text,
// the number by the format and an optional unit. Every change goes through
// SetValue, which snaps to the step, clamps to the range and writes the
// bound variable and data item before anything is reported. The user
// drags, steps with the arrows, the wheel or a trackpad, picks from a menu
// or types (UIValueSelectorInput.cpp); the changed and finished functions
// report it. The creator sets the public members directly.
//
// Ownership: the selector owns its texts and function objects; the bound
// variable and data item belong to the creator and must outlive it. Its
// parent owns the selector.
//
// Threads: presses run on the window's input thread and block it while they
// track the pointer; wheel and trackpad events and the typed entry's end
// arrive on the main thread, which never waits here: the wheel's lit arrow
// and its finished report come from a main-thread task queued by the
// window's low-resolution timer. Deferred work reaches the selector only
// through fLink under the view lock; the destructor clears the link (and
// ends its own open edit), so nothing arrives after it has gone. Presses
// and typed entries call the function objects without the view lock; the
// wheel's reports run under it (the window holds it while it dispatches a
// wheel event, and the finishing task takes it), so they must not wait for
// the main thread. After a report the selector looks for itself in its
// window, and touches itself, under one hold of the view lock.
template <typename T> class UIValueSelector : public UIButton
{
public:
    using SelectorFunction = std::function<void(UIValueSelector*)>;
    using MenuFunction = std::function<void(UIPopUp*)>;
    using ValueTextFunction = std::function<PString(T)>;
    using TextParserFunction = std::function<T(PString)>;

    explicit UIValueSelector(UIVSFlags options);
    // Bound to the data's item, with its range, steps, format, unit and help.
    UIValueSelector(TData<T>& data, UIVSFlags options);
    ~UIValueSelector() override;

    // --- element --------------------------------------------------------------
    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    void CalculatePreferredSize() override;

    // Snaps, clamps, writes the bindings and relabels; reports nothing. A
    // NaN leaves the value as it is.
    void SetValue(T value);
    // Reads the bound data item's value and applies it as SetValue does
    // (float only; without an item nothing happens).
    void UpdateValueFromData();
    // The widest label the range gives, for sizing.
    PString GetLabelForMaximumWidthValue();
    // The label SetValue shows for x.
    PString LabelFor(T x) const;
    // x snapped to `quantum` (0 counts as 1): a remainder below half the
    // quantum rounds toward zero, else away; an exact multiple stays.
    static T Snap(T x, T quantum);

    // --- public settings -------------------------------------------------------
    UIVSFlags fOptions = 0;
    T fMinimum = 0;
    T fMaximum = 1;
    T fStep = 1;
    T fIncrement = 1;
    T fValue = 0;
    PString fFormat{"%d"};
    PString fUnit;
    T* fVariable = nullptr;        // not owned
    DataItem* fDataItem = nullptr; // not owned
    std::unique_ptr<PText2> fPlainText;
    std::uint32_t fTextColors[2] = {0xB20000, 0xF10000};
    std::uint8_t fHovered = 0;
    SelectorFunction fChangedFunction;
    SelectorFunction fFinishedFunction;
    MenuFunction fMenuFunction;
    ValueTextFunction fValueTextFunction;
    TextParserFunction fTextParserFunction;

    // The last trackpad event's time in milliseconds, shared by the
    // selectors of one type (main thread).
    static std::atomic<std::int64_t> last_wheel_timestamp;

    // Largest number of values the widest-label search with value texts
    // asks for; a larger range is sampled at the cap.
    static constexpr int kMaxWidestLabelProbes = 1024;
    // How long the wheel's arrow stays lit before the finished report.
    static constexpr std::int64_t kWheelFinishDelay = 50000; // microseconds
    // Trackpad events closer than this to the last are dropped.
    static constexpr std::int64_t kTrackpadMinInterval = 30; // milliseconds

private:
    // What deferred work (the wheel's finish, the typed entry's end) shares
    // with the selector; see the class comment.
    struct Link;

    void ConstructCommon(UIVSFlags options);
    // The value the gestures start from: the bound item's, else fValue.
    T StartValue() const;
    // Calls a report function through a copy; false when the call deleted
    // the selector (nothing of it may be touched then).
    bool Report(const SelectorFunction& function);
    float DisplayFactor() const;
    // The plain-text look: asked for at construction, which prepared its text.
    bool IsPlain() const { return (fOptions & kVSPlainText) != 0 && fPlainText != nullptr; }
    bool InArrowZone(PPoint point) const;
    bool InBox(PPoint point) const;

    // Gestures (UIValueSelectorInput.cpp).
    void PlainDrag(PPoint point, int modifiers);
    void SecondaryDrag();
    void ArrowStepping(PPoint point);
    void OpenValueMenu();
    void StartTypedEntry();
    // The typed text as a value (int: truncated toward zero).
    T ParseTyped(const PString& text) const;
    // x moved by the increment in `direction`, held within T.
    T Stepped(T x, int direction) const;
    void WheelStep(float delta, bool buttonLook);
    // Main thread, some 50 ms after a wheel step.
    static void FinishWheelStep(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                bool buttonLook);
    // Ends the typed entry this selector opened, without its report.
    void DropOwnEdit();

    std::shared_ptr<Link> fLink;
};

// A new selector over `variable` (may be null), owned by the caller until it
// is added to a parent.
template <typename T>
UIValueSelector<T>* CreateValueSelector(T* variable, T minimum, T maximum, T step, T increment,
                                        const char* format, const char* unit, const char* helpText);

template <> float UIValueSelector<float>::Snap(float x, float quantum);
template <> int UIValueSelector<int>::Snap(int x, int quantum);

extern template class UIValueSelector<float>;
extern template class UIValueSelector<int>;
