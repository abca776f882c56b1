#pragma once

#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class MIDIControllerHandler;
class MIDIParameter;
class PText2;
class Publisher;
class UIWindowBase;

// UIMIDISlider: the slider of one modulatable parameter. It shows the value
// the user set (blue) and, while controllers or automations are assigned,
// the value they currently produce for the last played note (orange); it is
// dragged, wheeled, reset with the right button and typed into (double
// click), and refuses all of these while an assignment replaces the set
// value.
//
// Owner: its parent (a parameter row, or the controllers screen). The
// parameter is not owned and must outlive the slider.
//
// Threads: presses and tracking run on the window's input thread, the wheel
// on the main thread, drawing on the main thread under the view lock, the
// roster's MakeDirty on its animation timer's thread under the view lock.
// The roster's publications (its "midiccproc" worker), the wheel's delayed
// reset and a typed entry's end reach the slider through its link
// (ParameterElementLink.h), never through a bare pointer: the link's mutex
// tells them whether the slider and its window are still there. The flags
// read while drawing and written by input are atomics; the current value,
// its text and the text object belong to the drawing (view lock). The set
// value is the parameter's own atomic word.
class UIMIDISlider : public UIElement
{
public:
    using ChangeFunction = std::function<void(UIMIDISlider*)>;

    // With `subscribe` the slider follows the roster of the parameter's
    // sound manager itself (the controllers screen); a parameter row passes
    // false and follows it for the slider.
    UIMIDISlider(MIDIParameter& parameter, bool subscribe);
    ~UIMIDISlider() override;
    UIMIDISlider(const UIMIDISlider&) = delete;
    UIMIDISlider& operator=(const UIMIDISlider&) = delete;

    // --- virtual operations ----------------------------------------------
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    // Drops the cached current value and its text and redraws. The caller
    // holds the view lock when the slider is in a window.
    void MakeDirty();
    // Drops the cached current value only; any thread.
    void MarkStale() { fCached.store(false, std::memory_order_release); }
    bool IsCached() const { return fCached.load(std::memory_order_acquire); }

    // --- value mapping -----------------------------------------------------
    // The mapping exponent a display format asks for: 2, 3 or 4 for the
    // squared, cubed and fourth-power formats, else 1.
    static float ExponentForFormat(const PString& format);
    float Exponent() const { return fExponent; }
    // The power mappings between a place along the slider (0..1) and a
    // value; both take 0 as the minimum. A maximum the power cannot map
    // (0, negative, not finite) gives 0 both ways.
    float ConvertPercentToValue(float place) const;
    float ConvertValueToPercent(float value) const;
    // The place of a value along the slider as it is drawn: the power
    // mapping above an exponent of 1, else linear over the range
    // (unclamped). A range of one value gives 0.
    float PlaceOfValue(float value) const;
    // The value under a window x for a slider `width` pixels wide whose
    // frame starts at `left` (the absolute law), within the range.
    float ValueAtX(float x, float left, float width) const;
    // The value the right button sets: 0 held within the range.
    float ResetValue() const;
    // The set value after one wheel step (delta below 0 steps down).
    float WheelStepValue(float value, float delta, int modifiers) const;

    // --- state for the owner and for tests ---------------------------------
    MIDIParameter* Parameter() const { return fParameter; }
    // The current value and its mark-up text, as last computed for drawing.
    float CurrentValue() const { return fCurrentValue; }
    const PString& Text() const { return fText; }
    // Computes the current value and its text when they are stale.
    void UpdateCurrentValue();
    // True while a drag or a wheel burst shows the set value alone.
    bool IsShowingSetValue() const { return fShowSet.load(std::memory_order_acquire); }
    bool IsWheelBurst() const { return fWheel.load(std::memory_order_acquire); }

    // Called after every value the slider sets (on the thread that set
    // it, with no lock of the slider's held).
    ChangeFunction fChangeFunction;

    // Modifier bits of presses and of the window's CurrentModifiers.
    static constexpr int kShift = 0x1;
    static constexpr int kRightShift = 0x100;
    // How long the set value stays shown after the first wheel step.
    static constexpr std::int64_t kWheelShowTime = 3000000; // microseconds
    // How long the refusal of a replaced value stays on screen.
    static constexpr std::int64_t kRefusalShowTime = 2000000; // microseconds

    struct Link;

private:
    void ReportChange();
    // The text of a value: "[m]" + formatted value + " [n]unit[/n]" + "[/m]".
    PString ValueText(float value) const;
    // The whole drawing of a bar from the left edge `length` pixels long.
    void RenderBar(PBufferWindow* buffer, PRect frame, float length, int radius,
                   std::uint32_t color);
    // The text centred in the frame, white over the bar `barLength` long.
    void RenderText(PBufferWindow* buffer, PRect frame, const PString& text, float barLength);
    void OpenRefusal(UIWindowBase* window);
    void Drag(UIWindowBase* window, PPoint point);
    void StartTypedEntry(UIWindowBase* window);
    void StartWheelReset();

    float fCurrentValue = 0;
    float fExponent = 1;
    std::atomic<bool> fCached{false};
    PString fText;
    std::atomic<bool> fShowSet{false};
    std::atomic<bool> fWheel{false};
    bool fSubscribed = false;
    float fTextOffset = 0;
    std::unique_ptr<PText2> fTextObject;
    MIDIParameter* fParameter;
    Publisher* fRoster = nullptr;                              // not owned
    const MIDIControllerHandler* fControllerHandler = nullptr; // not owned
    std::shared_ptr<Link> fLink;
};
