/*
 * Checks that settings items gather in a collection held by their owner object, and that an item
 * can build an editing row bound to the caller's variable. The early tests construct items and
 * read back the collection, the choice lists and the fields set by the chosen constructor. The
 * middle group calls GenerateUI and inspects the returned elements with no window open. The last
 * group puts such rows into a test window, plays clicks, wheel turns and typed text, and reads the
 * bound variable and the change function. Items refer to variables by address, so variables are
 * declared before the items that use them.
 */
#include "ui/widgets/PreferenceCollection.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PBuffer.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::TestWindow;

// --- collections and ItemAt ---------------------------------------------------------------

// An owner with items of three groups, registered interleaved.
class PreferenceSettings : public Object
{
public:
    // These come before the items because members are initialised in declaration order, and the
    // items take their addresses.
    int fA = 0, fB = 0, fC = 0, fD = 0, fE = 0, fF = 0;
    // The declaration order from here on is the registration order the first test expects. Groups
    // are interleaved so that an index in the whole collection differs from an index in a group:
    // fHelp1 is 4 overall but 1 within "Help". On destruction the items go before the Object base,
    // so they leave while their owner still exists.
    PreferenceCollectionItem fEditing0{this, &fA, "Editing", "Snap", "help"};
    PreferenceCollectionItem fHelp0{this, &fB, "Help", "Tips", "help"};
    PreferenceCollectionItem fEditing1{this, &fC, "Editing", "Grid", 1, 64, "help"};
    PreferenceCollectionItem fPresets0{this, &fD, "Presets", "Autosave", "help"};
    PreferenceCollectionItem fHelp1{this, &fE, "Help", "Delay", 0, 5, "help"};
    PreferenceCollectionItem fEditing2{this, &fF, "Editing", "Undo", 1, 100, "help"};
};

// Joining is a side effect of constructing an item with an owner; no separate call registers it.
// The test looks the collection up in two ways, by its data name and through Of, and then checks
// order, separation between owners and removal on destruction.
TEST(PreferenceCollection, ItemsJoinTheirOwnersCollectionInOrder)
{
    // Two owners of the same class show that the collection belongs to the instance rather than to
    // the class.
    PreferenceSettings settings;
    PreferenceSettings other;

    // The collection hangs on the owner as ordinary named data, so this name is part of the
    // contract and other data must not use it.
    DataItem* data = settings.GetData("PreferenceCollection");
    ASSERT_NE(data, nullptr);
    auto* collection = static_cast<PreferenceCollection*>(data->GetPointer());
    ASSERT_EQ(collection, PreferenceCollection::Of(&settings));
    const std::vector<PreferenceCollectionItem*> order = {&settings.fEditing0, &settings.fHelp0,
                                                          &settings.fEditing1, &settings.fPresets0,
                                                          &settings.fHelp1,    &settings.fEditing2};
    // The count is asserted first, so the loop below compares exactly the six registered items.
    ASSERT_EQ(collection->CountItems(), 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(collection->ItemAt(i), order[static_cast<size_t>(i)]) << i;

    // Another owner has a collection of its own; an ownerless item joins the
    // process-wide one.
    PreferenceCollection* otherCollection = PreferenceCollection::Of(&other);
    ASSERT_NE(otherCollection, nullptr);
    EXPECT_NE(otherCollection, collection);
    EXPECT_EQ(otherCollection->ItemAt(0), &other.fEditing0);
    int loose = 0;
    {
        // The inner scope ends this item's life before the last lookup, which must then find
        // nothing. The ownerless collection is shared by the process, so an item left in it would
        // be visible to other tests.
        PreferenceCollectionItem ownerless(nullptr, &loose, "Loose", "Loose", nullptr);
        EXPECT_EQ(ownerless.Collection(), &PreferenceCollection::Ownerless());
        EXPECT_EQ(PreferenceCollection::Ownerless().ItemAt(0, "Loose"), &ownerless);
    }
    // A destroyed item has left its collection.
    EXPECT_EQ(PreferenceCollection::Ownerless().ItemAt(0, "Loose"), nullptr);

    // Looking up does not create: an owner without items has no data entry and Of gives null, so
    // callers have to allow for null.
    Object empty;
    EXPECT_EQ(empty.GetData("PreferenceCollection"), nullptr);
    EXPECT_EQ(PreferenceCollection::Of(&empty), nullptr);
    EXPECT_EQ(PreferenceCollection::Of(nullptr), nullptr);
}

// With a group given, the index counts the matching items and skips the rest. Index 2 in "Editing"
// passes Snap and Grid and lands on Undo, although Undo is the sixth item of the collection.
TEST(PreferenceCollection, ItemAtCountsWithinOneGroup)
{
    PreferenceSettings s;
    PreferenceCollection* c = PreferenceCollection::Of(&s);
    ASSERT_NE(c, nullptr);
    struct Case {
        int index;
        const char* group;
        PreferenceCollectionItem* expected;
    };
    // Group names match exactly, so a different case or a trailing blank finds nothing. Empty and
    // null names, a negative index and one past the group's end give null too.
    const Case cases[] = {
        {0, "Help", &s.fHelp0},
        {1, "Help", &s.fHelp1},
        {2, "Help", nullptr},
        {0, "Editing", &s.fEditing0},
        {2, "Editing", &s.fEditing2},
        {3, "Editing", nullptr},
        {0, "Presets", &s.fPresets0},
        {-1, "Editing", nullptr},
        {0, "help", nullptr},
        {0, "Help ", nullptr},
        {0, "", nullptr},
        {0, nullptr, nullptr},
        {1000000, "Editing", nullptr},
    };
    for (const Case& k : cases) {
        // The null group is replaced by a word here because building a std::string from a null
        // pointer is undefined.
        SCOPED_TRACE(std::to_string(k.index) + " " + (k.group != nullptr ? k.group : "(null)"));
        EXPECT_EQ(c->ItemAt(k.index, k.group), k.expected);
    }
}

// Item and collection point at each other, so whichever goes first must clear the other's link.
// The second half covers the data name being taken by something else before the first item joins.
TEST(PreferenceCollection, LinksSurviveEitherSideGoingFirst)
{
    // The owner (and with it the collection) goes before an item that is
    // not its member: the item learns it and its destructor touches nothing.
    int value = 0;
    // Both are held on the heap so that the test can choose the order of destruction, which scope
    // alone would fix as item first.
    auto owner = std::make_unique<Object>();
    auto item = std::make_unique<PreferenceCollectionItem>(owner.get(), &value, "G", "L", nullptr);
    EXPECT_EQ(item->Collection(), PreferenceCollection::Of(owner.get()));
    owner.reset();
    EXPECT_EQ(item->Collection(), nullptr);
    item.reset();

    // A data item of that name that is not a collection is replaced, never
    // read as one.
    Object foreign;
    // A plain int stands behind the data item. Reading it as a collection would be undefined, so
    // Of has to tell the two apart without trusting the name.
    int stranger = 7;
    foreign.AddData(new DataItem(static_cast<void*>(&stranger)), "PreferenceCollection");
    EXPECT_EQ(PreferenceCollection::Of(&foreign), nullptr);
    // Construction finds no usable collection under the name, so it makes one and joins that.
    PreferenceCollectionItem joined(&foreign, &value, "G", "L", nullptr);
    ASSERT_NE(PreferenceCollection::Of(&foreign), nullptr);
    EXPECT_EQ(PreferenceCollection::Of(&foreign)->ItemAt(0, "G"), &joined);
    // The name now leads to the new collection, so the foreign entry no longer hides it from a
    // plain GetData.
    EXPECT_EQ(foreign.GetData("PreferenceCollection")->GetPointer(),
              PreferenceCollection::Of(&foreign));
}

// Writes an owner into a buffer and reads it back into the same object, with its items still
// alive. Losing the collection here would leave those items linked to something the owner can no
// longer find.
TEST(PreferenceCollection, ReadingTheOwnersRecordKeepsItsCollection)
{
    // The collection's data item is written into the owner's record like
    // any other; reading the record back must not swap the live collection
    // for the null pointer the record holds.
    PreferenceSettings settings;
    PreferenceCollection* before = PreferenceCollection::Of(&settings);
    PBuffer record;
    settings.ObjectFlatten(record);
    // Writing moved the position forward, so it is set back to the start before the record is
    // read.
    record.SetPosition(0);
    ASSERT_EQ(settings.ObjectUnflatten(record), 0);
    EXPECT_EQ(PreferenceCollection::Of(&settings), before);
    // The comparison above would also hold for two nulls, so this is needed before the pointer is
    // used.
    ASSERT_NE(before, nullptr);
    // Both directions of the link are checked: the collection still lists the item in its group,
    // and the item still names the collection.
    EXPECT_EQ(before->ItemAt(1, "Help"), &settings.fHelp1);
    EXPECT_EQ(settings.fHelp1.Collection(), before);
}

// --- constructors and choice lists -------------------------------------------------------

struct PreferenceChoice {
    // The label as stored in the item, thus without any terminator entry.
    const char* label;
    int value;
};

// Compares a choice list with the expected one in order. A failed assertion leaves this helper but
// not the calling test, so a test with several lists still reports the later ones.
void ExpectPreferenceChoices(const PreferenceCollectionItem& item,
                             const std::vector<PreferenceChoice>& expected)
{
    // Equal sizes are required before the loop, since the index is used on the expected vector as
    // well.
    ASSERT_EQ(item.fStates.CountItems(), static_cast<int>(expected.size()));
    for (int i = 0; i < item.fStates.CountItems(); i++) {
        SCOPED_TRACE(i);
        const PreferenceCollectionItem::PCIState* state = item.fStates.ItemAt(i);
        ASSERT_NE(state, nullptr);
        EXPECT_STREQ(state->fLabel.String(), expected[size_t(i)].label);
        EXPECT_EQ(state->fValue, expected[size_t(i)].value);
    }
}

// A choice list is a fixed first label and value, followed by further pairs of arguments. The
// tests cover how it ends: by a null label, by a colon label whose remainder becomes the help, or
// by running out of arguments.
TEST(PreferenceCollectionItem, ChoiceListsEndAtNullOrAtAColonLabelThatGivesTheHelp)
{
    Object owner;
    int v = 0;
    signed char b = 0;
    auto fn = [](std::int32_t) {};

    PreferenceCollectionItem headroom(&owner, &v, "Editing", "Headroom", "0dB", 0, "60dB", 60,
                                      "80dB", 80, "100dB", 100, ":How much room to leave");
    // Kind 2 is a single choice from a list bound to an int. The colon is stripped from the last
    // argument, and that argument adds no fifth choice.
    EXPECT_EQ(headroom.fKind, 2);
    ExpectPreferenceChoices(headroom, {{"0dB", 0}, {"60dB", 60}, {"80dB", 80}, {"100dB", 100}});
    EXPECT_STREQ(headroom.fHelp.String(), "How much room to leave");

    PreferenceCollectionItem nullEnded(&owner, &v, "G", "L", "No", 0, "Yes", 1, nullptr);
    ExpectPreferenceChoices(nullEnded, {{"No", 0}, {"Yes", 1}});
    EXPECT_TRUE(nullEnded.fHelp.IsEmpty());

    // Without any terminator the end of the list ends it; pairs after the
    // end are not read.
    PreferenceCollectionItem unterminated(&owner, &v, "G", "L", fn, "A", 5, "B", -3);
    // A change function placed after the label leaves the kind as it was; it merely fills
    // fOnChange.
    EXPECT_EQ(unterminated.fKind, 2);
    EXPECT_TRUE(static_cast<bool>(unterminated.fOnChange));
    ExpectPreferenceChoices(unterminated, {{"A", 5}, {"B", -3}});
    PreferenceCollectionItem afterEnd(&owner, &v, "G", "L", "A", 1, nullptr, 2, "C", 3);
    // The null where the second label would stand ends the list, so 2, "C" and 3 are ignored and
    // one choice remains.
    ExpectPreferenceChoices(afterEnd, {{"A", 1}});
    PreferenceCollectionItem afterHelp(&owner, &v, "G", "L", "A", 1, ":help", 2, "C", 3);
    ExpectPreferenceChoices(afterHelp, {{"A", 1}});
    EXPECT_STREQ(afterHelp.fHelp.String(), "help");

    // The fixed first label is a choice even when it begins with a colon.
    PreferenceCollectionItem colonFirst(&owner, &v, "G", "L", ":first", 7, ":tail help");
    // The colon rule starts with the second label. Here ":first" keeps its colon and its value 7,
    // while ":tail help" is taken as help.
    ExpectPreferenceChoices(colonFirst, {{":first", 7}});
    EXPECT_STREQ(colonFirst.fHelp.String(), "tail help");

    // A null first label gives an empty list.
    PreferenceCollectionItem none(&owner, &v, "G", "L", static_cast<const char*>(nullptr), 0);
    ExpectPreferenceChoices(none, {});

    // A bool after the label picks the bit mask constructor. The values are separate bits, 1, 2
    // and 4, so that choices can be combined.
    PreferenceCollectionItem mask(&owner, &v, "G", "L", true, "Bass", 1, "Mid", 2, "High", 4);
    EXPECT_EQ(mask.fKind, 4);
    ExpectPreferenceChoices(mask, {{"Bass", 1}, {"Mid", 2}, {"High", 4}});

    PreferenceCollectionItem bytes(&owner, &b, "G", "L", "Down", -1, "Off", 0, "Up", 1, nullptr);
    // The type of the variable decides here: a signed char pointer gives kind 7 and goes to fInt8.
    // fInteger stays null, so code that edits the value must pick the pointer that fits the kind.
    EXPECT_EQ(bytes.fKind, 7);
    EXPECT_EQ(bytes.fInt8, &b);
    EXPECT_EQ(bytes.fInteger, nullptr);
    ExpectPreferenceChoices(bytes, {{"Down", -1}, {"Off", 0}, {"Up", 1}});
}

// The constructors differ in argument types alone, so a changed signature could silently send a
// call to another one. The table pins which kind results and that the fields of other kinds keep
// their empty or zero values.
TEST(PreferenceCollectionItem, ConstructorsSetTheirKindAndOnlyTheirFields)
{
    Object owner;
    int i = 0;
    float f = 0;
    PString t;
    auto fn = [](std::int32_t) {};
    // Built in place: items are registered by address and cannot move.
    PreferenceCollectionItem onOff(&owner, &i, "G", "L", "on off help");
    // A null help is accepted and stored as an empty string.
    PreferenceCollectionItem onOffFn(&owner, &i, "G", "L", fn, nullptr);
    PreferenceCollectionItem range(&owner, &i, "G", "L", -5, 5, "range help");
    PreferenceCollectionItem rangeFn(&owner, &i, "G", "L", fn, 0, 10, nullptr);
    PreferenceCollectionItem real(&owner, &f, "G", "L", "%.2f", 0.0f, 1.0f, "real help");
    PreferenceCollectionItem realFn(&owner, &f, "G", "L", fn, "%.1f", -1.0f, 1.0f, nullptr);
    // An int variable with a format of its own becomes kind 5, apart from the plain range of kind
    // 1.
    PreferenceCollectionItem formatted(&owner, &i, "G", "L", fn, "%d ms", 0, 500, "ms help");
    PreferenceCollectionItem text(&owner, &t, "G", "L", "text help");

    struct Row {
        const char* name;
        const PreferenceCollectionItem* item;
        // Kinds as used in these tests: 0 on/off, 1 integer range, 2 choice list, 3 float range, 4
        // bit mask, 5 integer range with a format, 6 text, 7 choice list on a signed char.
        int kind;
        bool hasFunction;
        const char* help;
        const char* format;
        int imin, imax;
        float fmin, fmax;
    };
    const Row rows[] = {
        {"on/off", &onOff, 0, false, "on off help", "", 0, 0, 0, 0},
        {"on/off fn, null help", &onOffFn, 0, true, "", "", 0, 0, 0, 0},
        {"range", &range, 1, false, "range help", "", -5, 5, 0, 0},
        {"range fn", &rangeFn, 1, true, "", "", 0, 10, 0, 0},
        {"float", &real, 3, false, "real help", "%.2f", 0, 0, 0, 1},
        {"float fn", &realFn, 3, true, "", "%.1f", 0, 0, -1, 1},
        {"formatted", &formatted, 5, true, "ms help", "%d ms", 0, 500, 0, 0},
        {"text", &text, 6, false, "text help", "", 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.item->fKind, r.kind);
        EXPECT_EQ(static_cast<bool>(r.item->fOnChange), r.hasFunction);
        EXPECT_STREQ(r.item->fHelp.String(), r.help);
        EXPECT_STREQ(r.item->fFormat.String(), r.format);
        EXPECT_EQ(r.item->fIntegerMinimum, r.imin);
        EXPECT_EQ(r.item->fIntegerMaximum, r.imax);
        EXPECT_EQ(r.item->fFloatMinimum, r.fmin);
        EXPECT_EQ(r.item->fFloatMaximum, r.fmax);
        // None of these constructors takes choices. The on/off item has none either; its "off" and
        // "on" states appear when the row is generated.
        EXPECT_EQ(r.item->fStates.CountItems(), 0);
        // Exactly the pointer of the kind's type is set.
        EXPECT_EQ(r.item->fInteger != nullptr, r.kind != 3 && r.kind != 6);
        EXPECT_EQ(r.item->fFloat != nullptr, r.kind == 3);
        EXPECT_EQ(r.item->fText != nullptr, r.kind == 6);
        EXPECT_EQ(r.item->fInt8, nullptr);
    }
}

// --- generated rows ---------------------------------------------------------------------

// The control of a label row (row > label group > control), or null when the
// row is not shaped so.
UIElement* PreferenceRowControl(UIElement* row, UILabelGroup** group = nullptr)
{
    // The child count is checked before ChildAt, and the cast yields null for another element
    // type. When the shape is wrong, the caller's group pointer is left as it was.
    if (row == nullptr || row->GroupKind() != UI_GROUP_HORIZONTAL || row->CountChildren() != 1)
        return nullptr;
    auto* labelGroup = dynamic_cast<UILabelGroup*>(row->ChildAt(0));
    if (labelGroup == nullptr || labelGroup->CountChildren() != 1)
        return nullptr;
    if (group != nullptr)
        *group = labelGroup;
    return labelGroup->ChildAt(0);
}

// The control's help text, "" for none; a control with a text must also
// show it.
std::string PreferenceHelpOf(const UIElement* control)
{
    const char* help = control->HelpText();
    if (help == nullptr || help[0] == '\0')
        return "";
    // A text without the flag gives a marker string instead of the help, so the caller's
    // comparison fails and the message tells the reason.
    if ((control->Flags() & UI_SHOW_HELP_TEXT) == 0)
        return "(help not shown)";
    return help;
}

// Builds a row for each integer and float item and reads the value box inside it. No input is
// played, so what is checked is the state directly after generation.
TEST(PreferenceCollectionRows, ValueBoxRowsCarryRangeStepFormatBindingAndHelp)
{
    // Declared first and so destroyed last, after the rows that are built while it exists.
    DefaultFontEngine engine;
    Object owner;
    int count = 12;
    int delay = 250;
    int backwards = 40;
    float level = 0.37f;
    float gain = -6.5f;
    float wide = 440;
    float coarse = 0.37f;
    float plain = 0.37f;
    float reversed = 0.37f;
    // An empty function is enough, since nothing is changed by a user here; it selects the
    // constructors that take one.
    auto fn = [](std::int32_t) {};
    PreferenceCollectionItem countItem(&owner, &count, "Editing", "Voices", 1, 64, "How many");
    // The ends are given the wrong way round on purpose; the row must show 1 to 100.
    PreferenceCollectionItem backwardsItem(&owner, &backwards, "Editing", "Backwards", 100, 1,
                                           nullptr);
    PreferenceCollectionItem delayItem(&owner, &delay, "Editing", "Delay", fn, "%d ms", 0, 1000,
                                       nullptr);
    PreferenceCollectionItem levelItem(&owner, &level, "Editing", "Level", "%.2f", 0.0f, 1.0f,
                                       "Output level");
    PreferenceCollectionItem gainItem(&owner, &gain, "Editing", "Gain", fn, "%.Af", -60.0f, 12.0f,
                                      nullptr);
    PreferenceCollectionItem wideItem(&owner, &wide, "Editing", "Pitch", "%.1f", 20.0f, 20000.0f,
                                      nullptr);
    PreferenceCollectionItem coarseItem(&owner, &coarse, "Editing", "Coarse", "%.0f", 0.0f, 1.0f,
                                        nullptr);
    PreferenceCollectionItem plainItem(&owner, &plain, "Editing", "Plain", "%g", 0.0f, 1000.0f,
                                       nullptr);
    PreferenceCollectionItem reversedItem(&owner, &reversed, "Editing", "Reversed", "%.0p", 1.0f,
                                          0.0f, nullptr);

    // Steps: the finest the format shows, at most a tenth of the range's
    // decade (a hundredth without a precision); increments a tenth of the
    // decade. Worked out by hand from the formats and ranges.
    struct Case {
        const char* name;
        PreferenceCollectionItem* item;
        bool isFloat;
        double minimum, maximum, step, increment, value;
        const char* format;
        const char* help;
    };
    // Three cases worked through. Level spans 1, so the decade is 1: two decimals give step 0.01
    // and the increment is 0.1. Coarse has the same decade, but no decimals would mean a step of
    // 1, so the cap of 0.1 applies and 0.37 becomes 0.4. Plain spans 1000 without a precision: the
    // step is 1000 / 100 = 10, the increment is 100, and 0.37 becomes 0.
    const Case cases[] = {
        {"int range", &countItem, false, 1, 64, 1, 1, 12, "%d", "How many"},
        {"int own format", &delayItem, false, 0, 1000, 1, 1, 250, "%d ms", ""},
        {"reversed int range", &backwardsItem, false, 1, 100, 1, 1, 40, "%d", ""},
        {"0-1 at two decimals", &levelItem, true, 0, 1, 0.01, 0.1, 0.37, "%.2f", "Output level"},
        {"adaptive dB", &gainItem, true, -60, 12, 0.01, 1, -6.5, "%.Af", ""},
        {"Hz at one decimal", &wideItem, true, 20, 20000, 0.1, 1000, 440, "%.1f", ""},
        {"no decimals over 0-1", &coarseItem, true, 0, 1, 0.1, 0.1, 0.4, "%.0f", ""},
        {"no precision", &plainItem, true, 0, 1000, 10, 100, 0, "%g", ""},
        {"reversed percent", &reversedItem, true, 0, 1, 0.01, 0.1, 0.37, "%.0p", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GenerateUI hands back a raw pointer that the caller must own, so it goes straight into a
        // unique_ptr. The row uses the item's variable, which therefore has to outlive it.
        std::unique_ptr<UIElement> row(c.item->GenerateUI(90));
        UILabelGroup* group = nullptr;
        UIElement* control = PreferenceRowControl(row.get(), &group);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(group->Label(), c.item->fLabel.String());
        // The argument of GenerateUI arrives as the divider of the label group, which lets a
        // caller line up the labels of several rows.
        EXPECT_EQ(group->GivenDivider(), 90);
        EXPECT_EQ(PreferenceHelpOf(control), c.help);
        if (!c.isFloat) {
            auto* box = dynamic_cast<UIValueSelector<int>*>(control);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->fMinimum, c.minimum);
            EXPECT_EQ(box->fMaximum, c.maximum);
            EXPECT_EQ(box->fStep, c.step);
            EXPECT_EQ(box->fIncrement, c.increment);
            EXPECT_EQ(box->fValue, c.value);
            // An item without a format of its own stores an empty one, and the row fills in "%d".
            EXPECT_STREQ(box->fFormat.String(), c.format);
            EXPECT_EQ(box->fVariable, c.item->fInteger);
        } else {
            auto* box = dynamic_cast<UIValueSelector<float>*>(control);
            ASSERT_NE(box, nullptr);
            EXPECT_FLOAT_EQ(box->fMinimum, float(c.minimum));
            EXPECT_FLOAT_EQ(box->fMaximum, float(c.maximum));
            // The tolerance is relative to the step because the box stores floats; a fixed one
            // would be too loose for 0.01 or too tight for 1000.
            EXPECT_NEAR(box->fStep, c.step, c.step * 1e-4);
            EXPECT_NEAR(box->fIncrement, c.increment, c.increment * 1e-4);
            // Made over a value, the box keeps it at its step.
            EXPECT_NEAR(box->fValue, c.value, 1e-5);
            // The rounding reaches the caller's variable as well: building the row alone turns
            // coarse from 0.37 into 0.4 and plain into 0, before any input.
            EXPECT_NEAR(*c.item->fFloat, c.value, 1e-5);
            EXPECT_STREQ(box->fFormat.String(), c.format);
            EXPECT_EQ(box->fVariable, c.item->fFloat);
        }
    }
}

// What a chooser row must be: worked out from the kind table, not from the
// generator.
struct PreferenceChooserExpectation {
    const char* name;
    PreferenceCollectionItem* item;
    bool int8; // the signed 8-bit template rather than the int32 class
    // In the cases below, 3 stands for the bit mask and 1 for the rest, on/off included.
    UniType type;
    // The on/off row has 0x01 and the lists have 0x06, so the options tell them apart where the
    // type does not.
    UniOption options;
    std::vector<PreferenceChoice> states;
    const char* help;
    int value;
};

// A template because the int and the signed char choosers are separate classes with the same
// accessors. The casts to int let one table of expectations serve both, with 8-bit values compared
// as numbers.
template <typename Chooser>
void ExpectPreferenceChooser(Chooser* chooser, const PreferenceChooserExpectation& e, float divider)
{
    // This returns from the helper alone, so the calling test checks its own pointer again before
    // using it.
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->Type(), e.type);
    EXPECT_EQ(chooser->Options(), e.options);
    EXPECT_STREQ(chooser->Label().String(), e.item->fLabel.String());
    EXPECT_EQ(chooser->Divider(), divider);
    EXPECT_EQ(PreferenceHelpOf(chooser), e.help);
    ASSERT_EQ(chooser->CountStates(), static_cast<int>(e.states.size()));
    for (int i = 0; i < chooser->CountStates(); i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(chooser->StateAt(i), nullptr);
        EXPECT_STREQ(chooser->StateAt(i)->text.String(), e.states[size_t(i)].label);
        EXPECT_EQ(static_cast<int>(chooser->StateAt(i)->value), e.states[size_t(i)].value);
    }
    EXPECT_EQ(static_cast<int>(chooser->GetValue()), e.value);
}

// Covers the kinds edited by a chooser. Unlike a value box, the chooser is the row itself: it
// carries the label and divider, and no label group surrounds it.
TEST(PreferenceCollectionRows, ChooserRowsCarryTypeOptionsStatesBindingAndHelp)
{
    DefaultFontEngine engine;
    Object owner;
    int snap = 1;
    int grid = 4;
    // 5 is 1 + 4, so Morph and MPE start set and Granular does not.
    int mask = 5;
    // With no states to match, the value must still come back as 3 rather than being forced to a
    // choice.
    int empty = 3;
    signed char over = 1;
    PreferenceCollectionItem snapItem(&owner, &snap, "Editing", "Snap", "Snap to the grid");
    PreferenceCollectionItem gridItem(&owner, &grid, "Editing", "Grid", "Bars", 1, "Beats", 4,
                                      ":Grid size");
    PreferenceCollectionItem maskItem(&owner, &mask, "Experimental Features", "Enabled", false,
                                      "Morph", 1, "Granular", 2, "MPE", 4, nullptr);
    // The cast gives the null the type of a label, which leads to the choice list constructor.
    PreferenceCollectionItem emptyItem(&owner, &empty, "G", "Nothing",
                                       static_cast<const char*>(nullptr), 0);
    // Values a signed char cannot hold are held at the nearer end.
    PreferenceCollectionItem overItem(&owner, &over, "Experimental Features", "Oversampling", "Low",
                                      -300, "Off", 0, "2x", 1, "High", 200, nullptr);

    // For the 8-bit row, -300 becomes -128 and 200 becomes 127. Plain narrowing would wrap
    // instead, turning -300 into -44 and 200 into -56, which would select other values.
    const PreferenceChooserExpectation cases[] = {
        {"on/off", &snapItem, false, 1, 0x01, {{"off", 0}, {"on", 1}}, "Snap to the grid", 1},
        {"choices", &gridItem, false, 1, 0x06, {{"Bars", 1}, {"Beats", 4}}, "Grid size", 4},
        {"bit mask", &maskItem, false, 3, 0x06, {{"Morph", 1}, {"Granular", 2}, {"MPE", 4}}, "", 5},
        {"empty list", &emptyItem, false, 1, 0x06, {}, "", 3},
        {"signed 8-bit",
         &overItem,
         true,
         1,
         0x06,
         {{"Low", -128}, {"Off", 0}, {"2x", 1}, {"High", 127}},
         "",
         1},
    };
    for (const PreferenceChooserExpectation& e : cases) {
        SCOPED_TRACE(e.name);
        std::unique_ptr<UIElement> row(e.item->GenerateUI(130));
        if (e.int8) {
            ExpectPreferenceChooser(dynamic_cast<UIUniversalControllerT<signed char>*>(row.get()),
                                    e, 130);
            auto* chooser = dynamic_cast<UIUniversalControllerT<signed char>*>(row.get());
            ASSERT_NE(chooser, nullptr);
            // The chooser must hold the address of the item's own variable; equal values would not
            // show that a click reaches the caller.
            EXPECT_EQ(chooser->ExternalData(), e.item->fInt8);
        } else {
            ExpectPreferenceChooser(dynamic_cast<UIUniversalController*>(row.get()), e, 130);
            auto* chooser = dynamic_cast<UIUniversalController*>(row.get());
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->ExternalData(), e.item->fInteger);
        }
        // Every chooser, the empty one too, lays out.
        row->CalculateLayout(400, -1);
        EXPECT_GT(row->Frame().Width(), 0);
    }
}

TEST(PreferenceCollectionRows, TextRowsAndBadInputGiveSafeRows)
{
    DefaultFontEngine engine;
    Object owner;
    PString name("Init");
    PString bare("Bare");
    PreferenceCollectionItem named(&owner, &name, "Presets", "Author", "Who made it");
    // The label "nolabel" is a special word: the row is then the bare text control, without a
    // label group around it.
    PreferenceCollectionItem unlabelled(&owner, &bare, "Presets", "nolabel", nullptr);

    std::unique_ptr<UIElement> row(named.GenerateUI(120));
    UILabelGroup* group = nullptr;
    auto* field = dynamic_cast<UITextControl*>(PreferenceRowControl(row.get(), &group));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(group->Label(), "Author");
    EXPECT_STREQ(field->Text(), "Init");
    EXPECT_EQ(PreferenceHelpOf(field), "Who made it");
    // The label is shown by the group, so the field's own must stay empty or the text would appear
    // twice.
    EXPECT_TRUE(field->Label().IsEmpty());

    std::unique_ptr<UIElement> alone(unlabelled.GenerateUI(120));
    auto* bareField = dynamic_cast<UITextControl*>(alone.get());
    ASSERT_NE(bareField, nullptr);
    EXPECT_STREQ(bareField->Text(), "Bare");
    EXPECT_EQ(PreferenceHelpOf(bareField), "");

    // Kinds outside 0..7 give no row.
    for (int kind : {-1, 8, 1000}) {
        SCOPED_TRACE(kind);
        // fKind is a public field and can hold any number, so GenerateUI has to handle values that
        // no constructor sets.
        named.fKind = kind;
        EXPECT_EQ(named.GenerateUI(120), nullptr);
    }
    // A kind whose variable is not set (a text item switched to a number)
    // gets a row that edits nothing rather than writing the text as an int.
    named.fKind = PreferenceCollectionItem::kIntegerRange;
    std::unique_ptr<UIElement> unbound(named.GenerateUI(120));
    auto* box = dynamic_cast<UIValueSelector<int>*>(PreferenceRowControl(unbound.get()));
    ASSERT_NE(box, nullptr);
    // The item has a text but no int, so the box is made unbound; the text below must be
    // unchanged.
    EXPECT_EQ(box->fVariable, nullptr);
    EXPECT_STREQ(name.String(), "Init");

    // NaN and infinite float ends become a usable range.
    float f = 0.5f;
    // Both ends are NaN here, and the next item has one infinite end. A span computed from either
    // is not finite, so the step could not be derived from it directly.
    PreferenceCollectionItem nan(&owner, &f, "G", "NaN", "%.2f", NAN, NAN, nullptr);
    PreferenceCollectionItem inf(&owner, &f, "G", "Inf", "%.2f", -INFINITY, 1.0f, nullptr);
    for (PreferenceCollectionItem* item : {&nan, &inf}) {
        SCOPED_TRACE(item->fLabel.String());
        std::unique_ptr<UIElement> r(item->GenerateUI(50));
        auto* fbox = dynamic_cast<UIValueSelector<float>*>(PreferenceRowControl(r.get()));
        ASSERT_NE(fbox, nullptr);
        EXPECT_TRUE(std::isfinite(fbox->fMinimum) && std::isfinite(fbox->fMaximum));
        // Equal ends are accepted, but the step must be above zero and finite even then.
        EXPECT_LE(fbox->fMinimum, fbox->fMaximum);
        EXPECT_TRUE(std::isfinite(fbox->fStep) && fbox->fStep > 0);
        EXPECT_TRUE(std::isfinite(fbox->fValue));
    }
}

// --- what a generated row does when the user changes it ------------------------------------

constexpr int kPreferenceReturn = 13;
constexpr int kPreferenceEscape = 27;

// Opens a window with a plain root element and offers helpers to show a row, play input on it and
// take it away again. A test shows one row at a time, and calls Clear before the next so that the
// new row is not shown over the old one.
class PreferenceRowInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fWindow = new TestWindow(500, 200);
        fHolder = std::make_unique<test_support::TestWindowHolder>(fWindow);
        fRoot = test_support::PlainElement(PRect(0, 0, 500, 200), "root");
        // The root is set before the window opens; Show later adds the rows beneath it.
        fWindow->SetRootElement(fRoot, false, true, false);
        fWindow->OpenWindow();
    }

    // Lays the row out at (10, 10) in a 400-pixel column and shows it.
    UIElement* Show(UIElement* row)
    {
        EXPECT_NE(row, nullptr);
        // The element tree belongs to the open window, so it is changed under the view lock, here
        // and in Clear.
        UIViewLock lock(fWindow);
        fRoot->AddElement(row);
        row->CalculateLayout(400, -1);
        row->MoveTo(PPoint(10, 10), false);
        return row;
    }
    void Wheel(UIElement* control, float delta)
    {
        const PRect frame = control->Frame();
        // The point lies 8 pixels inside the left edge at mid-height, so it hits the control
        // whatever its width beyond that.
        fWindow->Wheel(PPoint(frame.left + 8, frame.top + frame.Height() / 2), delta);
        fWindow->ReplayScript();
    }
    void Clear()
    {
        UIViewLock lock(fWindow);
        fRoot->RemoveAllChildElements(false, true);
    }
    // A press and release at the element's centre, handled.
    void Click(UIElement* element)
    {
        const PRect frame = element->Frame();
        const PPoint at((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
        fWindow->Press(at).ReleaseButtons(at);
        fWindow->ReplayScript();
        // Handling may continue after the script has been played, so callers read variables only
        // once input is idle.
        test_support::WaitForInputIdle(fWindow);
    }

    // Members are destroyed in reverse order, so the font engine outlives the window holder.
    DefaultFontEngine fEngine;
    TestWindow* fWindow = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> fHolder;
    UIElement* fRoot = nullptr;
    // The items are locals of the test bodies and are destroyed before this owner, which belongs
    // to the fixture.
    Object fOwner;
};

// Clicks the box to open its editor, types a value and confirms it with Return. Both the bound
// variable and the number passed to the change function are checked, because for floats they
// differ.
TEST_F(PreferenceRowInput, ValueBoxWritesTheVariableThenCallsTheFunctionOnce)
{
    std::vector<std::int32_t> heard;
    // The lambda keeps a reference to the vector, which is declared before the items that store
    // the lambda.
    auto fn = [&heard](std::int32_t value) { heard.push_back(value); };
    int count = 4;
    int delay = 100;
    float real = 1.7f;
    float negative = -3.7f;
    float level = 0.5f;
    PreferenceCollectionItem countItem(&fOwner, &count, "G", "Count", fn, 0, 10, nullptr);
    PreferenceCollectionItem delayItem(&fOwner, &delay, "G", "Delay", fn, "%d ms", 0, 1000,
                                       nullptr);
    PreferenceCollectionItem realItem(&fOwner, &real, "G", "Real", fn, "%.1f", -10.0f, 10.0f,
                                      nullptr);
    PreferenceCollectionItem negativeItem(&fOwner, &negative, "G", "Neg", fn, "%.1f", -10.0f, 10.0f,
                                          nullptr);
    PreferenceCollectionItem levelItem(&fOwner, &level, "G", "Level", fn, "%.2f", 0.0f, 1.0f,
                                       nullptr);

    struct Case {
        const char* name;
        PreferenceCollectionItem* item;
        const char* typed;
        double expected; // the bound variable afterwards
        // The function takes an int32, so 2.7 arrives as 2 and -2.7 as -2, where rounding down
        // would give -3. For 0.37 it hears 0, so a listener that needs the exact value must read
        // the variable.
        std::int32_t heard;
    };
    // Typed values go through the box as a user's entry; the function hears
    // the value truncated toward zero.
    const Case cases[] = {
        {"int", &countItem, "5", 5, 5},
        {"int own format", &delayItem, "99", 99, 99},
        {"float 2.7 gives 2", &realItem, "2.7", 2.7, 2},
        {"float -2.7 gives -2", &negativeItem, "-2.7", -2.7, -2},
        {"0-1 float keeps hundredths", &levelItem, "0.37", 0.37, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        UIElement* box = PreferenceRowControl(Show(c.item->GenerateUI(80)));
        ASSERT_NE(box, nullptr);
        const PPoint at(box->Frame().left + 8, box->Frame().top + box->Frame().Height() / 2);
        fWindow->Press(at).ReleaseButtons(at);
        fWindow->ReplayScript();
        test_support::WaitForInputIdle(fWindow);
        // The editor is asked for after input is idle and a main thread pass has run; the order
        // matters, as the click alone does not promise an open editor.
        fWindow->RunMainThreadPass();
        auto edit = fWindow->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        edit->GrabText(c.typed);
        edit->GrabKey(kPreferenceReturn, 0, 0);
        // Exactly one call is expected: a second would mean that confirming the entry reports the
        // change twice. The size is asserted because the first element is read next.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], c.heard);
        if (c.item->fKind == PreferenceCollectionItem::kFloatRange)
            EXPECT_NEAR(*c.item->fFloat, c.expected, 1e-5);
        else
            EXPECT_EQ(*c.item->fInteger, c.expected);
        Clear();
    }

    // The wheel steps a 0..1 setting by a tenth, not from one end to the
    // other.
    heard.clear();
    // The typed case left 0.37 here, so the value is set again before a new row is made from the
    // same item.
    level = 0.5f;
    UIElement* box = PreferenceRowControl(Show(levelItem.GenerateUI(80)));
    ASSERT_NE(box, nullptr);
    Wheel(box, 1);
    // One wheel notch moves by the increment, not by the step of 0.01: 0.5 + 0.1 = 0.6. The
    // function hears 0.6 truncated, which is 0.
    EXPECT_NEAR(level, 0.6, 1e-5);
    EXPECT_EQ(heard, std::vector<std::int32_t>{0});
    Clear();
}

// Clicks one button, or the check box, in a chooser of each kind. The start values differ from the
// expected ones, so a click that does nothing fails the case.
TEST_F(PreferenceRowInput, ChooserClickWritesTheVariableThenCallsTheFunctionOnce)
{
    std::vector<std::int32_t> heard;
    auto fn = [&heard](std::int32_t value) { heard.push_back(value); };
    int snap = 0;
    int grid = 4;
    int mask = 1;
    signed char over = 0;
    PreferenceCollectionItem snapItem(&fOwner, &snap, "G", "Snap", fn, nullptr);
    PreferenceCollectionItem gridItem(&fOwner, &grid, "G", "Grid", fn, "Bars", 1, "Beats", 4,
                                      "Sixteenths", 16, nullptr);
    PreferenceCollectionItem maskItem(&fOwner, &mask, "G", "Enabled", true, "Morph", 1, "Granular",
                                      2, "MPE", 4, nullptr);
    // The function is assigned after construction, but before GenerateUI builds the row that has
    // to call it.
    maskItem.fOnChange = fn;
    PreferenceCollectionItem overItem(&fOwner, &over, "G", "Oversampling", "Off", 0, "2x", 1, "4x",
                                      2, nullptr);
    overItem.fOnChange = fn;

    struct Case {
        const char* name;
        PreferenceCollectionItem* item;
        // Counts the children of the button group from 0; for "choice" 2 is the third button,
        // Sixteenths, whose value is 16.
        int button; // -1: the check box
        int expected;
    };
    // The mask starts at 1 and button 1 carries the value 2, so the click gives 1 | 2 = 3. A
    // single choice would have replaced the 1 and given 2.
    const Case cases[] = {
        {"on/off check box", &snapItem, -1, 1},
        {"choice", &gridItem, 2, 16},
        {"bit mask adds its bit", &maskItem, 1, 3},
        {"signed 8-bit", &overItem, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        UIElement* row = Show(c.item->GenerateUI(100));
        UIElement* target = nullptr;
        // The two chooser classes need separate casts. If neither fits, or there is no button
        // group, target stays null and the assertion below stops the test.
        if (auto* chooser = dynamic_cast<UIUniversalController*>(row)) {
            target = c.button < 0 ? static_cast<UIElement*>(chooser->CheckBox())
                     : chooser->ButtonGroup() != nullptr ? chooser->ButtonGroup()->ChildAt(c.button)
                                                         : nullptr;
        } else if (auto* t = dynamic_cast<UIUniversalControllerT<signed char>*>(row)) {
            target = t->ButtonGroup() != nullptr ? t->ButtonGroup()->ChildAt(c.button) : nullptr;
        }
        ASSERT_NE(target, nullptr);
        Click(target);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], c.expected);
        // The pointer that is set tells which variable the item edits, since an 8-bit item has no
        // int.
        if (c.item->fInt8 != nullptr)
            EXPECT_EQ(*c.item->fInt8, c.expected);
        else
            EXPECT_EQ(*c.item->fInteger, c.expected);
        Clear();
    }
}

// Typing alone must not touch the bound text: Escape drops the entry and Return stores it.
TEST_F(PreferenceRowInput, TextFieldWritesTheBoundTextOnEnterOnly)
{
    PString author("Old");
    PreferenceCollectionItem item(&fOwner, &author, "Presets", "nolabel", nullptr);
    // Escape comes first because both rounds share one variable. After Return it would hold "New
    // name", and the check for "Old" could no longer be made.
    for (int key : {kPreferenceEscape, kPreferenceReturn}) {
        SCOPED_TRACE(key);
        auto* field = dynamic_cast<UITextControl*>(Show(item.GenerateUI(80)));
        ASSERT_NE(field, nullptr);
        // The text box is worked out here, before its position is read to aim the click.
        field->RecalculateTextView();
        const PRect box = field->TextBox();
        const PPoint at(box.left + 5, box.top + box.Height() / 2);
        fWindow->Press(at).ReleaseButtons(at);
        fWindow->ReplayScript();
        test_support::WaitForInputIdle(fWindow);
        fWindow->RunMainThreadPass();
        auto edit = fWindow->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        edit->GrabText("New name");
        edit->GrabKey(key, 0, 0);
        EXPECT_STREQ(author.String(), key == kPreferenceReturn ? "New name" : "Old");
        Clear();
    }
}

} // namespace
