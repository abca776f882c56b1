#include "ui/widgets/UISliderControl.h"

#include "framework/ApplicationKit/PMessage.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::TestWindow;
using test_support::WaitForInputIdle;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kSliderWhat = 0x736C6472; // 'sldr'

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// --- label formats ---------------------------------------------------------------------------

TEST(UISliderModel, LabelFormatJoinsNameAndFormat)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        const char* format;
        const char* label;
    };
    const Case cases[] = {
        {"Stereo Width", "%0F %%", "Stereo Width: %0F %%"},
        {"Stereo Width:", "%0F %%", "Stereo Width: %0F %%"},
        {"Stereo Width ", "%0F %%", "Stereo Width %0F %%"},
        {"", "%0F %%", "%0F %%"},
        {nullptr, "%.0f", "%.0f"},
        {"Gain", nullptr, "Gain: "},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        UISliderControl slider(200, c.name, c.format, 0, 1, nullptr, nullptr, nullptr, 0);
        EXPECT_STREQ(slider.LabelFormat().String(), c.label);
        EXPECT_STREQ(slider.Format().String(), c.format != nullptr ? c.format : "");
        EXPECT_TRUE(slider.RightLabelFormat().IsEmpty());
    }
    // A width below 40 gives the standard width.
    UISliderControl narrow(30, "x", "%d", 0, 1, nullptr, nullptr, nullptr, 0);
    float width = 0, height = 0;
    narrow.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 260);
    EXPECT_GT(height, 0);
}

// The two-value form duplicates the whole conversion, whatever code or
// printf conversion it is, and never takes "%%" for one.
TEST(UISliderModel, RangeFormatDuplicatesTheWholeConversion)
{
    struct Case {
        const char* format;
        const char* range;
    };
    const Case cases[] = {
        {"%.0f %%", "%.0f-%.0f %%"},
        {"Gain: %0dB dB", "Gain: %0dB-%0dB dB"},
        {"Swing %+16S", "Swing %+16S-%+16S"},
        {"%4B beats", "%4B-%4B beats"},
        {"100%% of %d", "100%% of %d-%d"},
        {"%%%0F", "%%%0F-%0F"},
        {"Level %5.2lf x", "Level %5.2lf-%5.2lf x"},
        {"%8S", "%8S-%8S"},
        {"%1F%%", "%1F-%1F%%"},
        {"%s", "%s-%s"},
        {"no conversion %%", "no conversion %%"},
        {"stray %y", "stray %y"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(UISliderControl::RangeFormatFor(PString(c.format)).String(), c.range);
    }
}

TEST(UISliderModel, RangeLabelTextsForEveryKindOfCode)
{
    struct Case {
        const char* format;
        float low, high;
        const char* text;
    };
    const Case cases[] = {
        {"%.0f %%", 20, 80, "20-80 %"},
        {"%0F %%", 0.2f, 0.8f, "20-80 %"},
        {"Gain: %0dB dB", -6, 0, "Gain: -6.0-0.0 dB"},
        {"%1F%%", 0.25f, 0.5f, "25.0-50.0%"},
        {"%0R %%", 0.25f, 0.5f, "75-50 %"},
        {"%4B", 6, 8, "1.50-2.00"},
        {"%s", 60, 72, "C4-C5"},
        {"%d of %d", 1, 2, ""}, // two conversions: refused
        {"%n", 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(UISliderControl::RenderRangeLabel(PString(c.format), c.low, c.high).String(),
                     c.text);
    }
}

// --- values ----------------------------------------------------------------------------------

// A slider in a shown window, its message logged when the looper delivers
// it.
class SliderWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(1100, 120);
        ASSERT_NE(window->Run(), 0);
        holder = std::make_unique<test_support::TestWindowHolder>(window);
        window->SetInputClock(clock.Clock());
        root = test_support::PlainElement(PRect(0, 0, 1100, 120), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }

    PMessage LoggingMessage()
    {
        PMessage message(kSliderWhat);
        message.SetHandlerFunction([this](PMessage* delivered, void*) {
            std::string line = "msg";
            float value = 0;
            for (const char* name : {"value", "valuemax", "value2"}) {
                if (delivered->FindFloat(name, &value) == 0)
                    line += std::string(" ") + name + "=" + Number(value);
            }
            line += " event=" + std::to_string(delivered->FindInt32("event"));
            if (delivered->FindPointer("slidercontrol") == nullptr)
                line += " without slider";
            messages.Add(line);
            return true;
        });
        return message;
    }

    // The slider at (10, 10) with `width`, logging its change function and
    // hook to `calls`; its parent owns it.
    UISliderControl* Add(float width, const char* format, float minimum, float maximum,
                         int flags = 0, bool withFunction = true, bool withHook = true)
    {
        PMessage message = LoggingMessage();
        auto* slider = new UISliderControl(width, "S", format, minimum, maximum, nullptr, nullptr,
                                           &message, flags);
        slider->SetFrame(PRect(10, 10, 10 + width, 10 + slider->BarHeight()));
        if (withFunction) {
            slider->fChangeFunction = [this](UISliderControl* s, ui_action action) {
                calls.Add("fn " + std::to_string(action) + " " + Number(s->RangeMinimumValue()) +
                          " " + Number(s->RangeMaximumValue()));
            };
        }
        if (withHook) {
            slider->SetUserData(&calls);
            slider->SetHookFunction([](UISliderControl* s, ui_action action, float value, int n) {
                static_cast<EventLog*>(s->UserData())
                    ->Add("hook " + std::to_string(action) + " " + Number(value) + " " +
                          std::to_string(n));
            });
        }
        root->AddElement(slider);
        return slider;
    }

    // Replays the script and waits until the press has been handled and
    // every message posted so far has been delivered.
    void Settle()
    {
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        window->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    void Clear()
    {
        calls.Clear();
        messages.Clear();
    }

    test_support::InputTestClock clock;
    TestWindow* window = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> holder;
    UIElement* root = nullptr;
    EventLog calls;
    EventLog messages;
    DefaultFontEngine engine;
};

TEST_F(SliderWindowTest, SetValueClampsMovesTheHandleAndPostsByMode)
{
    struct Case {
        const char* name;
        float minimum, maximum;
        const char* format;
        float value;
        int mode;
        float stored, position;
        Lines posted;
    };
    // Every slider starts at its minimum, handle at 0.
    const Case cases[] = {
        {"mode 3 clamps and moves silently", -60, 12, "%.1f", 150, 3, 12, 1, {}},
        {"mode 0 posts without moving", -60, 12, "%.1f", 0, 0, 0, 0, {"msg value=0 event=2"}},
        {"mode 2 posts without moving", 0, 100, "%.1f", 40, 2, 40, 0, {"msg value=40 event=2"}},
        {"mode 1 moves and posts", 0, 100, "%.1f", 40, 1, 40, 0.4f, {"msg value=40 event=2"}},
        {"a whole-number label posts it rounded",
         0,
         100,
         "%.0f",
         2.5f,
         1,
         2.5f,
         0.025f,
         {"msg value=3 event=2"}},
        {"an empty range puts the handle right", 5, 5, "%.1f", 7, 3, 5, 1, {}},
        {"a reversed range clamps between its ends", 10, 0, "%.1f", -4, 3, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, c.format, c.minimum, c.maximum);
        slider->SetValue(c.minimum, 3);
        slider->SetValueInternal(0);
        slider->SetValue(c.value, c.mode);
        slider->SetValue(NAN, 1); // ignored
        Settle();
        EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), c.stored);
        EXPECT_FLOAT_EQ(slider->ValueInternal(), c.position);
        EXPECT_EQ(messages.Lines(), c.posted);
        EXPECT_TRUE(calls.Lines().empty()) << "setting from code reports to nobody else";
        root->RemoveAllChildElements(false, true);
    }
}

TEST_F(SliderWindowTest, SecondValueFollowsTheModeInPlaceAndName)
{
    UISliderControl* range = Add(200, "%.1f", 0, 100);
    range->SetRangeEditingMode(true);
    range->SetRangeValues(80, 20); // either order
    EXPECT_FLOAT_EQ(range->RangeMinimumValue(), 20);
    EXPECT_FLOAT_EQ(range->RangeMaximumValue(), 80);
    EXPECT_FLOAT_EQ(range->ValueInternal(), 0.2f);
    EXPECT_FLOAT_EQ(range->SecondValueInternal(), 0.8f);
    range->SetValue2(70, 1);
    EXPECT_FLOAT_EQ(range->SecondValueInternal(), 0.7f);

    UISliderControl* parts = Add(200, "%.1f", 10, 110);
    parts->fThreePartMode = true;
    parts->SetValue2(40, 1); // the right part: 30 from the right end
    EXPECT_FLOAT_EQ(parts->SecondValueInternal(), 0.7f);
    parts->SetValue2(40, 1); // unchanged: nothing posted
    parts->SetValue2(300, 3);
    EXPECT_FLOAT_EQ(parts->RangeMaximumValue(), 110);
    EXPECT_FLOAT_EQ(parts->SecondValueInternal(), 0);
    Settle();
    EXPECT_EQ(messages.Lines(), (Lines{"msg valuemax=70 event=2", "msg value2=40 event=2"}));
}

TEST_F(SliderWindowTest, WheelStepsTheFirstHandle)
{
    struct Case {
        const char* name;
        bool range;
        float start, amount;
        int modifiers;
        float position;
    };
    const Case cases[] = {
        {"3 is a hundredth", false, 0.5f, 3, 0, 0.51f},
        {"shift makes it finer", false, 0.5f, 3, 1, 0.50075f},
        {"down", false, 0.5f, -30, 0, 0.4f},
        {"held at the right end", false, 1, 3, 0, 1},
        {"held at the left end", false, 0, -3, 0, 0},
        {"stops at the second handle", true, 0.59f, 30, 0, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        UISliderControl* slider = Add(200, "%.2f", 0, 100);
        if (c.range) {
            slider->SetRangeEditingMode(true);
            slider->SetRangeValues(0, 60);
        }
        slider->SetValueInternal(c.start);
        window->Wheel(PPoint(50, 15), c.amount, c.modifiers);
        Settle();
        EXPECT_NEAR(slider->ValueInternal(), c.position, 1e-6);
        const std::string value = Number(slider->RangeMinimumValue());
        const std::string second = Number(slider->RangeMaximumValue());
        EXPECT_EQ(calls.Lines(),
                  (Lines{"fn 1 " + value + " " + second, "hook 1 " + value + " -1"}));
        EXPECT_EQ(messages.Lines(), (Lines{"msg value=" + value + " event=2"}));
        root->RemoveAllChildElements(false, true);
    }
}

} // namespace
