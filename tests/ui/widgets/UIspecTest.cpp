/*
 * Checks the values a UIspec holds after each way of building it, and who owns its choice array.
 * The defaults common to plain and derived specs sit in one helper, which the plain test and the
 * test of the chord finder's settings both call after checking what differs. The last test follows
 * one choice array through setting, moving, replacing and destruction; it relies on a memory
 * checker to report leaks and double frees, which the assertions alone cannot see.
 */
#include "ui/widgets/UIspec.h"

#include "ui/widgets/GuitarSettingSpecs.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace
{

static_assert(!std::is_copy_constructible_v<UIspec>, "two copies would free one choice array");
// Assignment has the same problem as construction: both objects would own one array. Moving
// remains possible and is tested below.
static_assert(!std::is_copy_assignable_v<UIspec>);

// Covers only the fields that neither the plain spec nor the chord finder's settings change. Kind,
// label, help, format, range and parameter are left to the caller, and a spec with extra text or
// choices would fail here.
void ExpectSpecDefaults(const UIspec& setting)
{
    EXPECT_EQ(setting.fKindData, 0);
    EXPECT_EQ(setting.fExtraText, "");
    EXPECT_EQ(setting.fSpareText, "");
    for (float bound : setting.fBounds)
        EXPECT_EQ(bound, -1.0f);
    EXPECT_EQ(setting.fOffsets[0], -100.0f);
    EXPECT_EQ(setting.fOffsets[1], -100.0f);
    EXPECT_EQ(setting.fChoiceWord, 0u);
    EXPECT_EQ(setting.CountChoices(), 0);
    // With no choices even index 0 is out of range and gives null, so callers must test the
    // pointer or the count.
    EXPECT_EQ(setting.ChoiceAt(0), nullptr);
    EXPECT_EQ(setting.fTail, 128);
}

TEST(UIspec, PlainSpecHoldsTheDefaults)
{
    UIspec setting;
    EXPECT_EQ(setting.fKind, UIspec::kKindNone);
    EXPECT_EQ(setting.fHelp, "");
    EXPECT_EQ(setting.fFormat, "");
    EXPECT_EQ(setting.fLabel, "");
    // The plain default is -3, and checkboxes keep it; the chord finder's value selectors carry -2
    // instead.
    EXPECT_EQ(setting.fParameter, -3.0f);
    EXPECT_EQ(setting.fMinimum, 0);
    EXPECT_EQ(setting.fMaximum, 0);
    EXPECT_EQ(setting.fStep, 0);
    EXPECT_EQ(setting.fFourth, 0);
    ExpectSpecDefaults(setting);
}

// The chord finder's eight process-wide settings, built at load.
TEST(UIspec, GuitarSpecsAreBuiltAtLoad)
{
    // The setting is held by pointer because a UIspec cannot be copied, and so the test looks at
    // the process-wide object itself.
    struct Row {
        const char* name;
        const UIspec* setting;
        std::int32_t kind;
        const char* label;
        int minimum, maximum, step;
        const char* help;
    };
    const Row rows[] = {
        {"capo", &guitar_tuning::capo_ui, 30, "Capo:", 0, 20, 1,
         "Capo position. Select 0 if unused."},
        {"from fret", &guitar_setup::from_fret_ui, 30, "From fret:", 0, 20, 1,
         "Chords are looked up from this fret.\nMake sure that there are at least 4-5 frets "
         "between 'from' and 'to' frets."},
        {"to fret", &guitar_setup::to_fret_ui, 30, "To fret:", 4, 24, 1,
         "Chords are looked up to this fret.\nMake sure that there are at least 4-5 frets "
         "between 'from' and 'to' frets."},
        {"spread", &guitar_setup::max_frets_strech_ui, 30, "Max. spread:", 0, 5, 1,
         "Maximum frets spread/extent between the notes of a chord (default: 3 frets)."},
        {"fingers", &guitar_setup::max_fingers_needed_ui, 30, "Max. fingers:", 0, 5, 1,
         "Maximum number of fingers needed to play a chord. (default: 4 fingers)"},
        {"notes", &guitar_setup::minimum_note_count_ui, 30, "Min. notes:", 3, 6, 1,
         "Minimum chord notes count; find chords on top 3-4-5 strings (default: 3 notes)."},
        {"interval", &guitar_setup::minimum_interval_ui, 30, "Min. interval:", 0, 4, 1,
         "Minimum interval between neighboring chord notes in semitones (default: 2 "
         "semitones)."},
        {"update", &guitar_setup::ui_update_master_track_ui, 11, "Update fingerings in all chords",
         0, 0, 0, "Update fingerings in all master track chords"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UIspec& setting = *row.setting;
        EXPECT_EQ(setting.fKind, row.kind);
        // The accessor must agree with the stored field for both kinds in the table.
        EXPECT_EQ(setting.ControlKind(), row.kind);
        EXPECT_STREQ(setting.fLabel.String(), row.label);
        EXPECT_STREQ(setting.fHelp.String(), row.help);
        EXPECT_EQ(setting.fMinimum, row.minimum);
        EXPECT_EQ(setting.fMaximum, row.maximum);
        EXPECT_EQ(setting.fStep, row.step);
        // Kind 30 is a value selector and 11 a checkbox. Only the selector sets a format, a fourth
        // number and a parameter of its own; the checkbox row expects the plain defaults for
        // these.
        const bool selector = row.kind == 30;
        EXPECT_STREQ(setting.fFormat.String(), selector ? "%d" : "");
        EXPECT_EQ(setting.fParameter, selector ? -2.0f : -3.0f);
        EXPECT_EQ(setting.fFourth, selector ? 1 : 0);
        ExpectSpecDefaults(setting);
    }
}

// A value selector's numbers widen to 64 bits unchanged; null texts are
// empty.
TEST(UIspec, ValueSelectorTakesEveryArgument)
{
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so its
    // negation would have a wider type. The two ends of the int range would show any narrowing or
    // lost sign.
    AsValueSelector wide("Wide:", 7.5f, "%+d", -2147483647 - 1, 2147483647, 3, -9, "more", "help");
    EXPECT_EQ(wide.fKind, 30);
    EXPECT_EQ(wide.fMinimum, -2147483648LL);
    EXPECT_EQ(wide.fMaximum, 2147483647LL);
    EXPECT_EQ(wide.fStep, 3);
    EXPECT_EQ(wide.fFourth, -9);
    EXPECT_EQ(wide.fParameter, 7.5f);
    EXPECT_EQ(wide.fExtraText, "more");
    EXPECT_EQ(wide.fFormat, "%+d");

    // Null is allowed for all four texts and is stored as an empty string, so readers of the
    // fields need no null check.
    AsValueSelector empty(nullptr, 0, nullptr, 0, 1, 1, 1, nullptr, nullptr);
    EXPECT_EQ(empty.fLabel, "");
    EXPECT_EQ(empty.fFormat, "");
    EXPECT_EQ(empty.fExtraText, "");
    EXPECT_EQ(empty.fHelp, "");
    AsCheckboxOld box(nullptr, nullptr);
    EXPECT_EQ(box.fKind, 11);
    EXPECT_EQ(box.fLabel, "");
}

// Choices move with the setting (the setting moved from forgets them) and are
// freed once, with their labels, whether replaced or destroyed; long labels
// live on the heap, so a leak or a double free shows under the sanitiser.
TEST(UIspec, ChoicesMoveOnceAndAreFreedOnce)
{
    const std::string longLabel(200, 'x');
    // The null entry is deliberate: it stands for a choice without a label, not for the end of the
    // list, since the count is passed separately.
    const char* labels[] = {"first", longLabel.c_str(), nullptr};
    UIspec source;
    source.SetChoices(labels, 3);
    ASSERT_EQ(source.CountChoices(), 3);
    EXPECT_EQ(source.ChoiceAt(1)->label, longLabel.c_str());
    EXPECT_EQ(source.ChoiceAt(2)->label, "");
    // A choice's value is its position in the array, so the third one has 2.
    EXPECT_EQ(source.ChoiceAt(2)->value, 2);
    // One past the end and a negative index both give null instead of reading outside the array.
    EXPECT_EQ(source.ChoiceAt(3), nullptr);
    EXPECT_EQ(source.ChoiceAt(-1), nullptr);
    source.fLabel = longLabel.c_str();

    // The address is kept to show that the move hands over the array itself; a copy would have
    // equal labels at another address.
    const UIspecChoice* moved = source.ChoiceAt(0);
    UIspec target(std::move(source));
    EXPECT_EQ(target.ChoiceAt(0), moved);
    EXPECT_EQ(target.CountChoices(), 3);
    EXPECT_EQ(target.fLabel, longLabel.c_str());
    // Reading the source after the move is intended: it must be empty, or both destructors would
    // free the same array.
    EXPECT_EQ(source.CountChoices(), 0);
    EXPECT_EQ(source.ChoiceAt(0), nullptr);

    target.SetChoices(labels, 1); // frees the three first
    EXPECT_EQ(target.CountChoices(), 1);
    // A null array leaves no choices even with a positive count, and the choice set before is
    // dropped. A negative count does the same below.
    target.SetChoices(nullptr, 5);
    EXPECT_EQ(target.CountChoices(), 0);
    target.SetChoices(labels, -1);
    EXPECT_EQ(target.ChoiceAt(0), nullptr);
    // Leaves two choices in place, so that the destructor at the end of the test has something to
    // free.
    target.SetChoices(labels, 2);
}

} // namespace
