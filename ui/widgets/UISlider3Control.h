#pragma once

#include "ui/elements/UIElement.h"
#include "ui/widgets/UISliderControl.h"

#include <atomic>
#include <functional>
#include <memory>

class PMessage;

// UISlider3Control: a column around a UISliderControl whose two handles cut
// its range into three parts, so that one control sets three values that
// add up to the slider's maximum ("value1" the left part, "value2" the
// right part, "value3" the rest); in range editing mode the slider instead
// sets a lower and an upper value. An optional second slider
// (SetSecondSlider) is kept within what the first one leaves.
//
// Every change of the sliders goes to fChangeFunction (without the
// second-handle bit) and, when a message was given and the element is in a
// window, to the window's looper as a copy of that message carrying
// "slidercontrol", "value1" to "value3" (or "value1max" and "value2max" in
// range editing) and "event" (the action, second-handle bit included).
//
// Ownership: the element owns its sliders (as children), its message copy
// and its change function.
//
// Threads: the hooks run where the sliders report (the input thread during
// a press, the main thread for the wheel and typed entries); they read and
// set the sliders under the view lock, when the window grants it, and call
// the change function and post without it. Setters are called by the owner
// with the view lock held while the element is in a running window.
class UISlider3Control : public UIElement
{
public:
    using ChangeFunction = std::function<void(UISlider3Control*, ui_action)>;

    // `unused` and `text` take no part. `message` is copied (null: none).
    UISlider3Control(float width, bool unused, const char* name, const char* label,
                     const char* secondLabel, const char* text, float minimum, float maximum,
                     PMessage* message);
    ~UISlider3Control() override;
    UISlider3Control(const UISlider3Control&) = delete;
    UISlider3Control& operator=(const UISlider3Control&) = delete;

    void CalculatePreferredSize() override;
    // The element and its sliders.
    void SetEnabled(bool enabled);

    // Adds a second slider under the first (takes ownership) and makes it
    // report through slider2_hook; null or a second call is refused
    // (false).
    bool SetSecondSlider(UISliderControl* slider);

    // The first slider's value; in three-value mode its second handle's
    // value, else the second slider's (0 without one); and the rest up to
    // the first slider's maximum.
    float Value1() const;
    float Value2() const;
    float Value3() const;
    // The first slider's handles, without any report.
    void SetValue1(float value);
    void SetValue2(float value);
    void SetRangeEditingMode(bool on);
    void SetRangeValues1(float lower, float upper);
    // The second slider's range, or the first's when there is none.
    void SetRangeValues2(float lower, float upper);
    float RangeMinimumValue1() const;
    float RangeMaximumValue1() const;
    // The second slider's ends (0 without one).
    float RangeMinimumValue2() const;
    float RangeMaximumValue2() const;

    UISliderControl* FirstSlider() const { return fFirstSlider; }
    UISliderControl* SecondSlider() const { return fSecondSlider; }
    float Width() const { return fWidth; }

    ChangeFunction fChangeFunction;

private:
    friend void slider1_hook(UISliderControl*, ui_action, float, int);
    friend void slider2_hook(UISliderControl*, ui_action, float, int);

    void CallChangeFunction(ui_action action);
    // Keeps the other slider within the first slider's maximum less `value`.
    static void KeepWithin(UISliderControl* other, float maximum, float value);
    // Posts a copy of the message with `fill`'s fields and "event".
    template <typename Fill> void Post(ui_action action, Fill fill);

    UISliderControl* fFirstSlider = nullptr;  // a child
    UISliderControl* fSecondSlider = nullptr; // a child, or none
    float fWidth = 260;
    std::unique_ptr<PMessage> fMessage;
    // Cleared by the destructor; a hook holds a copy across the change
    // function, which may delete the element.
    std::shared_ptr<std::atomic<bool>> fAlive;
};

// The sliders' hooks: the slider's user data is its UISlider3Control.
void slider1_hook(UISliderControl* slider, ui_action action, float value, int);
void slider2_hook(UISliderControl* slider, ui_action action, float value, int);
