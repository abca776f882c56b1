/*
 * Checks how a slider control holding up to three values that share a range of 100 reports its
 * changes. The fixture puts the control into a shown window, drives it with pointer presses, moves
 * and releases, and records two channels separately: calls of the change function and delivered
 * messages. Tests build the control with Add, set starting values, act with Drag, then compare
 * both logs line by line. Since the logs only grow, a second phase in one test has to call Clear
 * first.
 */
#include "ui/widgets/UISlider3Control.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::UnderViewLock;
using ThreeLines = std::vector<std::string>;

constexpr std::uint32_t kThreeWhat = 0x74687276; // 'thrv'

// With %g a whole value prints without decimals, 20.0f as "20", and six significant digits hide
// tiny float errors, so the expected lines can be plain text.
std::string ThreeNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Three-value sliders of 0..100, 300 wide, at (10, 10) in a shown window;
// a second slider, when there is one, 30 pixels lower. The pointer at x
// stands for (x - 11) / 300 of either.
class ThreeValueWindowTest : public test_support::ShownWindowTest
{
protected:
    ThreeValueWindowTest() : ShownWindowTest(400, 120) {}

    // Returns a message whose handler turns each delivery into one text line in the messages log.
    // The handler captures the fixture, and compares the sender with the element current at
    // delivery, not at creation.
    PMessage LoggingMessage()
    {
        PMessage message(kThreeWhat);
        message.SetHandlerFunction([this](PMessage* delivered, void*) {
            std::string line = "msg";
            float value = 0;
            for (const char* name : {"value1", "value1max", "value2", "value2max", "value3"}) {
                // Fields that are absent are left out of the line, so an expected line also states
                // which values the message must not carry; value1max and value2max appear in range
                // editing.
                if (delivered->FindFloat(name, &value) == 0)
                    line += std::string(" ") + name + "=" + ThreeNumber(value);
            }
            line += " event=" + std::to_string(delivered->FindInt32("event"));
            if (delivered->FindPointer("slidercontrol") != element)
                line += " from elsewhere";
            messages.Add(line);
            return true;
        });
        return message;
    }

    // Builds the control, gives it frames and a logging change function, and adds it to the root
    // last, once it is fully set up. The pointer is kept in element for the test to use.
    UISlider3Control* Add(bool withMessage, bool withSecond = false)
    {
        PMessage message = LoggingMessage();
        element = new UISlider3Control(300, false, "Parts", "", "", nullptr, 0, 100,
                                       withMessage ? &message : nullptr);
        // The bar height is known only from the slider itself, so the frames are set after
        // construction.
        const float h = element->FirstSlider()->BarHeight();
        element->SetFrame(PRect(10, 10, 310, withSecond ? 40 + h : 10 + h));
        element->FirstSlider()->SetFrame(PRect(10, 10, 310, 10 + h));
        if (withSecond) {
            auto* second =
                new UISliderControl(300, "B", "%.1f", 0, 100, nullptr, nullptr, nullptr, 0);
            // The refused call passes the same slider, which is still given its frame below, so a
            // refusal must leave it alive.
            EXPECT_TRUE(element->SetSecondSlider(second));
            EXPECT_FALSE(element->SetSecondSlider(second)) << "only one";
            second->SetFrame(PRect(10, 40, 310, 40 + h));
        }
        element->fChangeFunction = [this](UISlider3Control*, ui_action action) {
            calls.Add("fn " + std::to_string(action));
        };
        UnderViewLock(window, [&] { root->AddElement(element); });
        return element;
    }

    // Plays a whole gesture at height y: press, a move on the spot, the listed moves, release at
    // the last x. Settle comes last so that the reports are in the logs when Drag returns.
    void Drag(float press, float y, const std::vector<float>& moves)
    {
        window->Press(PPoint(press, y)).Move(PPoint(press, y));
        float x = press;
        for (float to : moves)
            window->Move(PPoint(x = to, y));
        window->ReleaseButtons(PPoint(x, y));
        Settle();
    }

    void Clear()
    {
        calls.Clear();
        messages.Clear();
    }

    UISlider3Control* element = nullptr;
    EventLog calls;
    EventLog messages;
    DefaultFontEngine engine;
};

// Parts of 20 (left), 50 (right) and so 30 (middle); the first handle at
// x = 71, the second at x = 161.
TEST_F(ThreeValueWindowTest, ThreeValuesReportEveryChange)
{
    struct Case {
        const char* name;
        bool withMessage;
        float press;
        std::vector<float> moves;
        ThreeLines calls;
        ThreeLines posted;
        float value2;
    };
    // Moving the second handle to 191 puts it at (191 - 11) / 300, or 60 of 100: the right part
    // becomes 100 - 60 = 40 and the middle 60 - 20 = 40. Events 129, 128 and 130 are bit 128 plus
    // 1 for the press, 0 for the move and 2 for the release. A press that changes nothing yields
    // no release report.
    const Case cases[] = {
        {"the first handle, pressed where it is",
         true,
         71,
         {},
         {"fn 1"},
         {"msg value1=20 value2=50 value3=30 event=1"},
         50},
        // The message carries the second-handle bit, the function not.
        {"the second handle, dragged",
         true,
         161,
         {191},
         {"fn 1", "fn 0", "fn 2"},
         {"msg value1=20 value2=50 value3=30 event=129",
          "msg value1=20 value2=40 value3=40 event=128",
          "msg value1=20 value2=40 value3=40 event=130"},
         40},
        {"without a message", false, 161, {191}, {"fn 1", "fn 0", "fn 2"}, {}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.withMessage);
        element->SetValue1(20);
        element->SetValue2(50);
        // Lets anything the setters might have posted arrive before the logs are checked for
        // silence.
        Settle();
        EXPECT_TRUE(calls.Lines().empty() && messages.Lines().empty()) << "setters are silent";
        EXPECT_FLOAT_EQ(element->Value3(), 30);
        Drag(c.press, 15, c.moves);
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_EQ(messages.Lines(), c.posted);
        EXPECT_FLOAT_EQ(element->Value1(), 20);
        EXPECT_FLOAT_EQ(element->Value2(), c.value2);
        EXPECT_FLOAT_EQ(element->Value1() + element->Value2() + element->Value3(), 100);
        // Empties the root so that the next case's slider, placed at the same spot, gets the input
        // alone.
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// Outside a window the hook still tells the change function, and posts
// nothing.
TEST_F(ThreeValueWindowTest, WithoutAWindowOnlyTheFunctionHears)
{
    PMessage message = LoggingMessage();
    UISlider3Control alone(300, false, "Parts", "", "", nullptr, 0, 100, &message);
    alone.fChangeFunction = [this](UISlider3Control*, ui_action action) {
        calls.Add("fn " + std::to_string(action));
    };
    // 0x81 is bit 128 plus 1, and the function must hear just the 1.
    slider1_hook(alone.FirstSlider(), 0x81, 30, -1);
    // Gives a wrongly posted message the time to show up.
    Settle();
    EXPECT_EQ(calls.Lines(), (ThreeLines{"fn 1"}));
    EXPECT_TRUE(messages.Lines().empty());
}

// Two sliders within 100: each keeps the other within what it leaves; the
// second slider's reports go to the message only.
TEST_F(ThreeValueWindowTest, TwoSlidersKeepEachOtherWithinTheMaximum)
{
    Add(true, true);
    UISliderControl* first = element->FirstSlider();
    first->fThreePartMode = false;
    // 60 and 30 fit within 100, so neither start value pushes the other. The logs are not cleared
    // before the drag, so these setters have to be silent too.
    first->SetValue(60, 3);
    element->SecondSlider()->SetValue(30, 3);
    // (251 - 11) / 300 is 80 of 100, which leaves 20. The press itself changes the value, so the
    // release is reported even without a move.
    Drag(251, 15, {}); // the first to 80: the second down to 20
    EXPECT_EQ(calls.Lines(), (ThreeLines{"fn 1", "fn 2"}));
    EXPECT_EQ(messages.Lines(), (ThreeLines{"msg value1=80 value2=20 value3=0 event=1",
                                            "msg value1=80 value2=20 value3=0 event=2"}));
    Clear();
    // A y of 45 falls on the second slider, whose frame starts at 40.
    Drag(161, 45, {}); // the second to 50: the first down to 50
    EXPECT_TRUE(calls.Lines().empty());
    EXPECT_EQ(messages.Lines(), (ThreeLines{"msg value1=50 value2=50 value3=0 event=1",
                                            "msg value1=50 value2=50 value3=0 event=2"}));
    EXPECT_FLOAT_EQ(element->Value1(), 50);
    EXPECT_FLOAT_EQ(element->Value2(), 50);
}

TEST_F(ThreeValueWindowTest, RangeEditingReportsBothEnds)
{
    Add(true, true);
    element->SetRangeEditingMode(true);
    element->SetRangeValues1(20, 60);
    element->SetRangeValues2(10, 30);
    EXPECT_FLOAT_EQ(element->RangeMinimumValue1(), 20);
    EXPECT_FLOAT_EQ(element->RangeMaximumValue1(), 60);
    EXPECT_FLOAT_EQ(element->RangeMinimumValue2(), 10);
    EXPECT_FLOAT_EQ(element->RangeMaximumValue2(), 30);
    // The upper end already stands at 60, so only the press is reported: 129 in the message, 1 to
    // the function. In this mode the message has both ends of each range and no value3.
    Drag(191, 15, {}); // the upper end of the first to 60
    EXPECT_EQ(calls.Lines(), (ThreeLines{"fn 1"}));
    EXPECT_EQ(messages.Lines(),
              (ThreeLines{"msg value1=20 value1max=60 value2=10 value2max=30 event=129"}));
    // Reversed ends: the upper end is taken as given, the lower never passes it.
    element->SetRangeValues1(60, 20);
    element->SetRangeValues2(30, 10);
    EXPECT_FLOAT_EQ(element->RangeMinimumValue1(), 20);
    EXPECT_FLOAT_EQ(element->RangeMaximumValue1(), 20);
    EXPECT_FLOAT_EQ(element->RangeMinimumValue2(), 10);
    EXPECT_FLOAT_EQ(element->RangeMaximumValue2(), 10);
}

// A change function that removes the element ends the report there.
TEST_F(ThreeValueWindowTest, ChangeFunctionMayRemoveTheElement)
{
    // Built with a message, so that the empty message log below proves the removal stopped the
    // post.
    Add(true);
    element->fChangeFunction = [this](UISlider3Control* changed, ui_action action) {
        // Logged before the removal, because this closure is held by the very element being
        // removed.
        calls.Add("fn " + std::to_string(action));
        EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(changed, true); }), 0);
    };
    // The moves and the release go on after the element has left the root and must add no further
    // call.
    Drag(71, 15, {101, 131});
    EXPECT_EQ(calls.Lines(), (ThreeLines{"fn 1"}));
    EXPECT_TRUE(messages.Lines().empty());
    EXPECT_EQ(root->CountChildren(), 0);
}

TEST_F(ThreeValueWindowTest, DisablingReachesTheSliders)
{
    Add(false, true);
    element->SetEnabled(false);
    EXPECT_FALSE(element->IsEnabled());
    EXPECT_FALSE(element->FirstSlider()->IsEnabled());
    EXPECT_FALSE(element->SecondSlider()->IsEnabled());
    EXPECT_EQ(element->Width(), 260) << "the new element's frame is narrower than 40";
}

} // namespace
