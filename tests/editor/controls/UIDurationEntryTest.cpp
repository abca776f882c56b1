#include "editor/controls/UIDurationEntry.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace duration_entry_test
{

using test_support::TestWindow;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The Delay panel's entry: milliseconds and the chooser, 0 to 1 s in steps
// of 0.1 ms, 0 to 16 quarter notes in steps of 0.001.
std::unique_ptr<UIDurationEntry> DelayEntry(float duration)
{
    return std::make_unique<UIDurationEntry>(duration, kDurationInMilliseconds, 0.0f, 1.0f, 0.0001f,
                                             0.0f, 16.0f, 0.001f,
                                             "Delay in milliseconds or quarter notes");
}

// An entry and everything its change function heard.
struct Listened {
    explicit Listened(std::unique_ptr<UIDurationEntry> made) : entry(std::move(made))
    {
        entry->fChangeFunction = [this](float d) { heard.push_back(d); };
    }
    // The box's own report of a user's change to `shown`.
    void Type(float shown)
    {
        UIValueSelector<float>* box = entry->ValueBox();
        box->SetValue(shown);
        box->fChangedFunction(box);
    }
    // A user's choice of a unit state in the chooser.
    void Choose(int state) { entry->UnitChooser()->SetValueInternal(state); }

    std::unique_ptr<UIDurationEntry> entry;
    std::vector<float> heard;
};

// How the entry opens: the unit from the sign, the box ranged, stepped and
// labelled for it, the chooser or the fixed text; nothing is reported.
TEST(UIDurationEntryBuild, OpensInTheUnitOfTheInitialDuration)
{
    test_support::DefaultFontEngine engine;
    struct Case {
        const char* name;
        float initial;
        int flags;
        bool quarterNotes;
        float duration; // as GetDuration answers after construction
        float box;
        const char* label;
        float minimum, maximum, step;
    };
    // Time range 0 to 30 s in steps of 1 ms, quarter notes 0 to 128 in
    // steps of 0.001 (the virtual controller's settings) unless said.
    const Case cases[] = {
        {"quarter notes", -2.0f, 0, true, -2.0f, 2.0f, "2.000", 0, 128, 0.001f},
        {"milliseconds", 0.25f, 1, false, 0.25f, 250.0f, "250.0", 0, 30000, 1},
        {"seconds", 1.5f, 0, false, 1.5f, 1.5f, "1.50", 0, 30, 0.001f},
        {"thousands of milliseconds", 2.5f, 3, false, 2.5f, 2500.0f, "2500", 0, 30000, 1},
        {"above the range: shown clamped", 40.0f, 1, false, 40.0f, 30000.0f, "30000", 0, 30000, 1},
        {"zero: seconds", 0.0f, 0, false, 0.0f, 0.0f, "0.00", 0, 30, 0.001f},
        {"NaN counts as zero", kNaN, 1, false, 0.0f, 0.0f, "0.00", 0, 30000, 1},
        {"infinity: the end of the range", kInf, 1, false, 30.0f, 30000.0f, "30000", 0, 30000, 1},
        {"minus infinity: the most quarter notes", -kInf, 0, true, -128.0f, 128.0f, "128.000", 0,
         128, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIDurationEntry entry(c.initial, c.flags, 0.0f, 30.0f, 0.001f, 0.0f, 128.0f, 0.001f,
                              "Envelope duration in milliseconds");
        EXPECT_EQ(entry.IsInQuarterNotes(), c.quarterNotes);
        EXPECT_FLOAT_EQ(entry.GetDuration(), c.duration);
        UIValueSelector<float>* box = entry.ValueBox();
        ASSERT_NE(box, nullptr);
        EXPECT_FLOAT_EQ(box->fValue, c.box);
        EXPECT_STREQ(box->Label().String(), c.label);
        EXPECT_FLOAT_EQ(box->fMinimum, c.minimum);
        EXPECT_FLOAT_EQ(box->fMaximum, c.maximum);
        EXPECT_FLOAT_EQ(box->fStep, c.step);
        EXPECT_EQ(box->fIncrement, 1.0f);
        EXPECT_STREQ(box->fFormat.String(), c.quarterNotes ? "%.3f" : "%.Af");
        EXPECT_TRUE(box->fUnit.IsEmpty());
        EXPECT_STREQ(box->HelpText(), "Envelope duration in milliseconds");
        EXPECT_EQ(entry.ChildAt(0), box);
        EXPECT_EQ(entry.CountChildren(), 2);
        const char* timeUnit = (c.flags & 1) != 0 ? "Milliseconds" : "Seconds";
        if ((c.flags & 2) != 0) {
            EXPECT_EQ(entry.UnitChooser(), nullptr);
            ASSERT_NE(entry.UnitText(), nullptr);
            EXPECT_EQ(entry.ChildAt(1), entry.UnitText());
            EXPECT_STREQ(entry.UnitText()->Text(), timeUnit);
        } else {
            EXPECT_EQ(entry.UnitText(), nullptr);
            UIUniversalController* chooser = entry.UnitChooser();
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(entry.ChildAt(1), chooser);
            ASSERT_EQ(chooser->CountStates(), 2);
            EXPECT_STREQ(chooser->StateAt(0)->text.String(), timeUnit);
            EXPECT_EQ(chooser->StateAt(0)->value, 0);
            EXPECT_STREQ(chooser->StateAt(1)->text.String(), "Quarter Notes");
            EXPECT_EQ(chooser->StateAt(1)->value, 1);
            EXPECT_EQ(chooser->GetValue(), c.quarterNotes ? 1 : 0);
        }
    }
    UIDurationEntry quiet(1, 0, 0, 1, 0.001f, 0, 4, 0.01f, nullptr);
    EXPECT_EQ(quiet.ValueBox()->HelpText(), nullptr);
}

// The box sizes itself for the widest value of the unit's range, so the
// entry keeps its width while the value changes.
TEST(UIDurationEntryBuild, BoxIsLabelledForTheWidestValueWhileSizing)
{
    test_support::DefaultFontEngine engine;
    UIDurationEntry entry(0.0f, kDurationInMilliseconds, 0, 1, 0.0001f, 0, 16, 0.001f, nullptr);
    UIValueSelector<float>* box = entry.ValueBox();
    EXPECT_STREQ(box->GetLabelForMaximumWidthValue().String(), "1000");
    // The label is the value's; the widest one was measured before it.
    EXPECT_STREQ(box->Label().String(), "0.00");
}

// Setting a duration from code re-ranges the box and turns the chooser, and
// reports nothing; a duration of 0 keeps the unit.
TEST(UIDurationEntryValue, SetDurationFollowsTheSignAndKeepsTheUnitAtZero)
{
    test_support::DefaultFontEngine engine;
    Listened l(DelayEntry(0.25f));
    UIDurationEntry& e = *l.entry;
    struct Step {
        float set;
        bool quarterNotes;
        float box;
        int chooser;
    };
    const Step steps[] = {
        {-3.5f, true, 3.5f, 1},    {0.0f, true, 0.0f, 1},    {0.12345f, false, 123.5f, 0},
        {0.0f, false, 0.0f, 0},    {-20.0f, true, 16.0f, 1}, {-0.0f, true, 0.0f, 1},
        {2.0f, false, 1000.0f, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        e.SetDuration(s.set);
        EXPECT_EQ(e.IsInQuarterNotes(), s.quarterNotes);
        EXPECT_FLOAT_EQ(e.GetDuration(), s.set);
        EXPECT_FLOAT_EQ(e.ValueBox()->fValue, s.box);
        EXPECT_EQ(e.UnitChooser()->GetValue(), s.chooser);
        EXPECT_FLOAT_EQ(e.ValueBox()->fMaximum, s.quarterNotes ? 16.0f : 1000.0f);
    }
    EXPECT_TRUE(l.heard.empty());
}

// A change in the box becomes the duration in the unit shown: milliseconds
// are divided by 1000, quarter notes negated; the box clamps first.
TEST(UIDurationEntryValue, BoxChangesAreReadInTheUnitShown)
{
    test_support::DefaultFontEngine engine;
    struct Case {
        const char* name;
        float initial;
        int flags;
        float typed;
        float duration;
    };
    const Case cases[] = {
        {"milliseconds", 0.25f, 1, 120.0f, 0.12f},
        {"milliseconds snap to the step", 0.25f, 1, 120.04f, 0.12f},
        {"seconds", 0.25f, 0, 0.75f, 0.75f},
        {"quarter notes", -2.0f, 1, 3.0f, -3.0f},
        {"above the range", 0.25f, 1, 5000.0f, 1.0f},
        {"quarter notes above the range", -2.0f, 0, 99.0f, -16.0f},
        {"fixed text", 0.25f, 3, 7.0f, 0.007f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listened l(std::make_unique<UIDurationEntry>(c.initial, c.flags, 0.0f, 1.0f, 0.0001f, 0.0f,
                                                     16.0f, 0.001f, nullptr));
        l.Type(c.typed);
        EXPECT_FLOAT_EQ(l.entry->GetDuration(), c.duration);
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_EQ(l.heard[0], l.entry->GetDuration());
    }

    // A duration of 0 tells no unit: the entry stays in quarter notes.
    Listened l(DelayEntry(-2.0f));
    l.entry->SetDuration(0);
    l.Type(1.5f);
    EXPECT_FLOAT_EQ(l.entry->GetDuration(), -1.5f);
    EXPECT_TRUE(l.entry->IsInQuarterNotes());
}

// Choosing the other unit keeps the number and reads it in the new unit;
// the box is re-ranged before the change is reported.
TEST(UIDurationEntryValue, ChoosingAUnitKeepsTheNumber)
{
    test_support::DefaultFontEngine engine;
    struct Case {
        const char* name;
        float initial;
        int flags;
        int chosen;
        float duration;
        bool quarterNotes;
        float box;
    };
    const Case cases[] = {
        {"seconds to quarter notes", 0.5f, 0, 1, -0.5f, true, 0.5f},
        {"quarter notes to seconds", -0.5f, 0, 0, 0.5f, false, 0.5f},
        {"milliseconds to quarter notes", 0.5f, 1, 1, -0.5f, true, 0.5f},
        {"quarter notes to milliseconds", -0.5f, 1, 0, 0.5f, false, 500.0f},
        {"the same unit again", 0.5f, 1, 0, 0.5f, false, 500.0f},
        {"zero changes only the unit", 0.0f, 1, 1, 0.0f, true, 0.0f},
        // 8 quarter notes are more than the second the time unit allows:
        // the owner hears what the box shows, not 8 s.
        {"clamped into the new range", -8.0f, 1, 0, 1.0f, false, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listened l(std::make_unique<UIDurationEntry>(c.initial, c.flags, 0.0f, 1.0f, 0.0001f, 0.0f,
                                                     16.0f, 0.001f, nullptr));
        l.Choose(c.chosen);
        EXPECT_FLOAT_EQ(l.entry->GetDuration(), c.duration);
        EXPECT_EQ(l.entry->IsInQuarterNotes(), c.quarterNotes);
        EXPECT_FLOAT_EQ(l.entry->ValueBox()->fValue, c.box);
        EXPECT_FLOAT_EQ(l.entry->ValueBox()->fMaximum, c.quarterNotes       ? 16.0f
                                                       : (c.flags & 1) != 0 ? 1000.0f
                                                                            : 1.0f);
        EXPECT_EQ(l.entry->UnitChooser()->GetValue(), c.chosen);
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_EQ(l.heard[0], l.entry->GetDuration());
    }

    // There and back again.
    Listened l(DelayEntry(0.5f));
    l.Choose(1);
    l.Choose(0);
    EXPECT_FLOAT_EQ(l.entry->GetDuration(), 0.5f);
    EXPECT_FALSE(l.entry->IsInQuarterNotes());
    ASSERT_EQ(l.heard.size(), 2u);
    EXPECT_FLOAT_EQ(l.heard[0], -0.5f);
    EXPECT_FLOAT_EQ(l.heard[1], 0.5f);
}

// The entry in a running window: the wheel moves the box by 1 in every
// unit and the duration follows; with no listener nothing breaks.
TEST(UIDurationEntryWindow, WheelStepsByOneInEveryUnit)
{
    test_support::DefaultFontEngine engine;
    auto* window = new TestWindow(480, 60);
    ASSERT_NE(window->Run(), 0);
    auto* entry =
        new UIDurationEntry(0.25f, kDurationInMilliseconds, 0, 1, 0.001f, 0, 16, 0.001f, nullptr);
    std::vector<float> heard;
    entry->fChangeFunction = [&heard](float d) { heard.push_back(d); };
    window->SetRootElement(entry, false, true, false);
    window->OpenWindow();
    window->RunMainThreadPass();

    auto wheelUp = [&] {
        const PRect box = entry->ValueBox()->Frame();
        ASSERT_GT(box.Width(), 0);
        window->Wheel(PPoint(box.left + 5, (box.top + box.bottom) / 2), 1);
        window->ReplayScript();
    };
    wheelUp();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FLOAT_EQ(heard[0], 0.251f);
    EXPECT_FLOAT_EQ(entry->ValueBox()->fValue, 251.0f);

    // 0.251 quarter notes; the wheel steps from the whole number below.
    entry->UnitChooser()->SetValueInternal(1);
    EXPECT_FLOAT_EQ(entry->ValueBox()->fValue, 0.251f);
    wheelUp();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_FLOAT_EQ(heard[2], -1.0f);

    entry->fChangeFunction = nullptr;
    entry->UnitChooser()->SetValueInternal(0);
    EXPECT_FLOAT_EQ(entry->GetDuration(), 1.0f);
    window->Quit();
}

} // namespace duration_entry_test
