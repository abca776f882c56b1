/*
 * Couples one or two sliders into a control whose three values add up to the first slider's
 * maximum. Each slider carries the control as its user data, so a hook starts by finding its
 * owner, may then lower the other slider, and ends by posting a filled copy of the kept message.
 * The first slider's hook also calls the change function before it posts. That call may destroy
 * the control, so the hook holds the shared flag that the destructor clears and tests it
 * afterwards. The hooks set sliders and read the posted values under the view lock, which is given
 * up before the change function runs or a message is posted.
 */
#include "ui/widgets/UISlider3Control.h"

#include "framework/ApplicationKit/PMessage.h"
#include "ui/widgets/UISliderControlPrivate.h"
#include "ui/window/UIWindowBase.h"

namespace
{

constexpr ui_action kThreeValueActionMask = 0x7F;

// The element whose hook a slider calls, or null.
UISlider3Control* ThreeValueOwner(UISliderControl* slider)
{
    // The cast is unchecked, so the user data of a slider that uses these hooks must be a
    // UISlider3Control or null.
    return slider != nullptr ? static_cast<UISlider3Control*>(slider->UserData()) : nullptr;
}

} // namespace

UISlider3Control::UISlider3Control(float width, bool /*unused*/, const char* name,
                                   const char* label, const char* secondLabel, const char* /*text*/,
                                   float minimum, float maximum, PMessage* message)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, kNoLimit, 1, kNoLimit, -2, 0),
      fAlive(std::make_shared<std::atomic<bool>>(true))
{
    SetGroupKind(UI_GROUP_VERTICAL);
    // The slider gets no message of its own, so it posts nothing by itself and Post sends the
    // report.
    fFirstSlider =
        new UISliderControl(width, name, "", minimum, maximum, nullptr, nullptr, nullptr, 0);
    // The second call's right label is the one that stays.
    fFirstSlider->SetLabels(name, label);
    fFirstSlider->SetLabels(name, secondLabel);
    fFirstSlider->SetHookFunction(slider1_hook);
    fFirstSlider->SetUserData(this);
    fFirstSlider->SetColorMode(kSliderColorOutsideRange, 0, 0);
    // From here on SetValue2 places the second handle from the right end, so a growing second
    // value moves it left.
    fFirstSlider->fThreePartMode = true;
    AddElement(fFirstSlider);
    if (message != nullptr) {
        fMessage = std::make_unique<PMessage>(*message);
        fMessage->ReplacePointer("slidercontrol", this);
    }
    fWidth = fFrame.Width() >= 40 ? fFrame.Width() : 260;
    CalculatePreferredSize();
}

UISlider3Control::~UISlider3Control()
{
    fAlive->store(false);
}

void UISlider3Control::CalculatePreferredSize()
{
    fPreferredWidth = fWidth;
    ApplyLayoutPostProcessing();
}

void UISlider3Control::SetEnabled(bool enabled)
{
    UIElement::SetEnabled(enabled);
    fFirstSlider->SetEnabled(enabled);
    if (fSecondSlider != nullptr)
        fSecondSlider->SetEnabled(enabled);
}

// A refused slider stays with the caller: the test comes before anything is stored, so false
// leaves the control and the slider as they were.
bool UISlider3Control::SetSecondSlider(UISliderControl* slider)
{
    if (slider == nullptr || fSecondSlider != nullptr)
        return false;
    fSecondSlider = slider;
    slider->SetUserData(this);
    slider->SetHookFunction(slider2_hook);
    AddElement(slider);
    InvalidateLayout();
    return true;
}

// --- values --------------------------------------------------------------------------------

float UISlider3Control::Value1() const
{
    return fFirstSlider->Value();
}

// In three-part mode the second handle gives this value, and a second slider has no part in it
// even when there is one.
float UISlider3Control::Value2() const
{
    if (fFirstSlider->fThreePartMode)
        return fFirstSlider->RangeMaximumValue();
    return fSecondSlider != nullptr ? fSecondSlider->Value() : 0;
}

float UISlider3Control::Value3() const
{
    // With a maximum of 100, a first value of 20 and a second of 30, the rest is 50. The minimum
    // does not enter the sum.
    return fFirstSlider->Maximum() - Value1() - Value2();
}

void UISlider3Control::SetValue1(float value)
{
    // Mode 3 has bit 0 set, which moves the handle along with the value, and is the one mode that
    // posts nothing.
    fFirstSlider->SetValue(value, 3);
}

void UISlider3Control::SetValue2(float value)
{
    fFirstSlider->SetValue2(value, 3);
}

void UISlider3Control::SetRangeEditingMode(bool on)
{
    fFirstSlider->SetRangeEditingMode(on);
    if (fSecondSlider != nullptr)
        fSecondSlider->SetRangeEditingMode(on);
}

void UISlider3Control::SetRangeValues1(float lower, float upper)
{
    fFirstSlider->SetRangeValues(lower, upper);
}

void UISlider3Control::SetRangeValues2(float lower, float upper)
{
    (fSecondSlider != nullptr ? fSecondSlider : fFirstSlider)->SetRangeValues(lower, upper);
}

float UISlider3Control::RangeMinimumValue1() const
{
    return fFirstSlider->RangeMinimumValue();
}

float UISlider3Control::RangeMaximumValue1() const
{
    return fFirstSlider->RangeMaximumValue();
}

float UISlider3Control::RangeMinimumValue2() const
{
    return fSecondSlider != nullptr ? fSecondSlider->RangeMinimumValue() : 0;
}

float UISlider3Control::RangeMaximumValue2() const
{
    return fSecondSlider != nullptr ? fSecondSlider->RangeMaximumValue() : 0;
}

// --- reports -------------------------------------------------------------------------------

void UISlider3Control::KeepWithin(UISliderControl* other, float maximum, float value)
{
    // The negated test also leaves the other slider alone when a NaN makes the comparison false.
    // With a maximum of 100 and a value of 70, a slider at 40 goes down to 30 and one at 20 stays.
    if (other == nullptr || !(other->Value() > maximum - value))
        return;
    other->SetValue(maximum - value, 3);
    other->Invalidate(false);
}

void UISlider3Control::CallChangeFunction(ui_action action)
{
    if (!fChangeFunction)
        return;
    // A copy: the call may replace the function.
    const ChangeFunction function = fChangeFunction;
    function(this, ui_action(action & kThreeValueActionMask));
}

template <typename Fill> void UISlider3Control::Post(ui_action action, Fill fill)
{
    UIWindowBase* window = Window();
    if (window == nullptr || fMessage == nullptr)
        return;
    PMessage message(*fMessage);
    Context* context = nullptr;
    {
        // Filling and the context lookup share one lock, so the values in a message belong to the
        // same moment when the window grants it.
        slider_detail::ViewLockScope lock(window);
        fill(message);
        context = GetContext();
    }
    message.ReplaceInt32("event", action);
    (void)window->PostMessage(&message, context);
}

void slider1_hook(UISliderControl* slider, ui_action action, float value, int)
{
    UISlider3Control* owner = ThreeValueOwner(slider);
    if (owner == nullptr)
        return;
    UISliderControl* first = owner->fFirstSlider;
    UISliderControl* second = owner->fSecondSlider;
    const bool secondHandle = (action & kActionSecondHandle) != 0;
    // Taken before the change function runs, because afterwards the owner and its member may be
    // gone.
    const auto alive = owner->fAlive;
    if (first->RangeEditingMode()) {
        // Only the lower handle limits the second slider; moving the upper one leaves it alone.
        if (!secondHandle) {
            slider_detail::ViewLockScope lock(owner->Window());
            UISlider3Control::KeepWithin(second, first->Maximum(), value);
        }
        owner->CallChangeFunction(action);
        // Both sliders belong to the owner, so they too must not be touched once this test fails.
        if (!alive->load())
            return;
        owner->Post(action, [&](PMessage& message) {
            message.ReplaceFloat("value1", first->RangeMinimumValue());
            message.ReplaceFloat("value1max", first->RangeMaximumValue());
            if (second != nullptr) {
                message.ReplaceFloat("value2", second->RangeMinimumValue());
                message.ReplaceFloat("value2max", second->RangeMaximumValue());
            }
        });
        return;
    }
    if (!first->fThreePartMode) {
        if (second == nullptr)
            return;
        slider_detail::ViewLockScope lock(owner->Window());
        UISlider3Control::KeepWithin(second, first->Maximum(), value);
    }
    owner->CallChangeFunction(action);
    if (!alive->load())
        return;
    owner->Post(action, [&](PMessage& message) {
        const float value1 = owner->Value1();
        const float value2 = owner->Value2();
        message.ReplaceFloat("value1", value1);
        message.ReplaceFloat("value2", value2);
        message.ReplaceFloat("value3", first->Maximum() - value1 - value2);
    });
}

void slider2_hook(UISliderControl* slider, ui_action action, float value, int)
{
    UISlider3Control* owner = ThreeValueOwner(slider);
    if (owner == nullptr)
        return;
    UISliderControl* first = owner->fFirstSlider;
    UISliderControl* second = owner->fSecondSlider;
    // Here the first slider gives way, still measured against its own maximum and not the second
    // slider's.
    if ((action & kActionSecondHandle) == 0) {
        slider_detail::ViewLockScope lock(owner->Window());
        UISlider3Control::KeepWithin(first, first->Maximum(), value);
    }
    const bool range = slider->RangeEditingMode();
    owner->Post(action, [&](PMessage& message) {
        if (range) {
            message.ReplaceFloat("value1", first->RangeMinimumValue());
            message.ReplaceFloat("value1max", first->RangeMaximumValue());
            message.ReplaceFloat("value2", second->RangeMinimumValue());
            message.ReplaceFloat("value2max", second->RangeMaximumValue());
        } else {
            const float value1 = first->Value();
            const float value2 = second->Value();
            message.ReplaceFloat("value1", value1);
            message.ReplaceFloat("value2", value2);
            message.ReplaceFloat("value3", first->Maximum() - value1 - value2);
        }
    });
}
