/*
 * Tests a chooser control, as one plain class and as a template over several value types, from its
 * data bindings up to real mouse presses. The typed tests run one script against a traits struct
 * per design, so their expectations are written as sample indexes rather than literals. The layout
 * tests build choosers without a window and drive the two layout passes by hand, because the
 * buttons, menu field and check box exist only after a pass. The input tests put choosers into a
 * running window, click at computed points and wait for the window's threads before they look at
 * results. Bound variables and data items are mostly locals, so the order of declaration and
 * removal matters.
 */
#include "ui/widgets/UIUniversalController.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/TData.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::PlainElement;
using test_support::PresenterScope;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

// --- the designs, each with values and bindings written out by hand ----------------------------

// What the value tests need of one design: four distinct sample values,
// the data item a subscriber binds (of the type its owner would choose) and
// how that item reads back, and the TData constructor where there is one.
template <typename Chooser> struct ChooserDesign;

// The primary template has no body, so a class added to ChooserDesignList does not compile until
// it has a specialization like these.
template <> struct ChooserDesign<UIUniversalController> {
    using T = std::int32_t;
    // Says whether a subscribed item supplies and receives the value. The tests pick their
    // expected results by it.
    static constexpr bool kCarriedBySubscription = true;
    // Index 0 must equal T(), the value of a new chooser. Indexes 1 and 2 become the two states in
    // NewChooser, and 3 is the starting value of the TData. 70000 does not fit in 16 bits: cut to
    // them it would read 4464.
    static T Sample(int i) { return std::vector<T>{0, -5, 70000, 1 << 30}[std::size_t(i)]; }
    static std::unique_ptr<DataItem> NewItem(T value) { return std::make_unique<DataItem>(value); }
    static T ReadItem(const DataItem& item) { return item.GetInt32(); }
    using Data = TData<int>;
    // This constructor takes the presentation options as a second argument; the template's
    // constructor, used below, takes the data alone.
    static UIUniversalController* NewBound(Data& data)
    {
        return new UIUniversalController(data, kUniMenuField);
    }
};

template <> struct ChooserDesign<UIUniversalControllerT<int>> {
    using T = int;
    static constexpr bool kCarriedBySubscription = true;
    // -40000 lies outside the signed 16-bit range, and INT_MIN is the lowest value the type holds,
    // so a narrower copy along the way would change either one.
    static T Sample(int i) { return std::vector<T>{0, 3, -40000, INT_MIN}[std::size_t(i)]; }
    static std::unique_ptr<DataItem> NewItem(T value) { return std::make_unique<DataItem>(value); }
    static T ReadItem(const DataItem& item) { return item.GetInt32(); }
    using Data = TData<int>;
    static UIUniversalControllerT<int>* NewBound(Data& data)
    {
        return new UIUniversalControllerT<int>(data);
    }
};

template <> struct ChooserDesign<UIUniversalControllerT<float>> {
    using T = float;
    static constexpr bool kCarriedBySubscription = true;
    // 0.5 read as an integer's bits would be 1056964608.
    static T Sample(int i) { return std::vector<T>{0.0f, 0.5f, -2.25f, 1e6f}[std::size_t(i)]; }
    static std::unique_ptr<DataItem> NewItem(T value) { return std::make_unique<DataItem>(value); }
    // Reads the item as a float, so a value that was stored as an integer's bits would not compare
    // equal to the sample.
    static T ReadItem(const DataItem& item) { return item.GetFloat(); }
    using Data = TData<float>;
    static UIUniversalControllerT<float>* NewBound(Data& data)
    {
        return new UIUniversalControllerT<float>(data);
    }
};

template <> struct ChooserDesign<UIUniversalControllerT<signed char>> {
    using T = signed char;
    static constexpr bool kCarriedBySubscription = true;
    // -3 and -128 tell sign extension from zero extension: the byte of -3 widened without its sign
    // would read 253.
    static T Sample(int i) { return std::vector<T>{0, -3, 100, -128}[std::size_t(i)]; }
    // A 32-bit item holding the value sign-extended.
    static std::unique_ptr<DataItem> NewItem(T value)
    {
        return std::make_unique<DataItem>(int(value));
    }
    static T ReadItem(const DataItem& item)
    {
        // The whole 32 bits are range-checked before the cast, because the cast would hide wrong
        // upper bytes: 0x164 is 356, yet its low byte alone is 100, the value of Sample(2).
        const int wide = item.GetInt32();
        EXPECT_GE(wide, -128) << "written sign-extended";
        EXPECT_LE(wide, 127) << "written sign-extended";
        return static_cast<T>(wide);
    }
    using Data = void;
};

template <> struct ChooserDesign<UIUniversalControllerT<unsigned long long>> {
    using T = unsigned long long;
    static constexpr bool kCarriedBySubscription = true;
    // Sample 1 has bit 40 set above a low part of 5, so a path that kept 32 bits would yield 5.
    // Sample 3 sets every bit, which a detour through a signed or floating type could disturb.
    static T Sample(int i) { return std::vector<T>{0, (1ull << 40) | 5, 7, ~0ull}[std::size_t(i)]; }
    static std::unique_ptr<DataItem> NewItem(T value) { return std::make_unique<DataItem>(value); }
    static T ReadItem(const DataItem& item) { return item.GetUInt64(); }
    using Data = void;
};

template <> struct ChooserDesign<UIUniversalControllerT<PString>> {
    using T = PString;
    // A text does not go through a subscription: the item is never read
    // or written, only listened to.
    static constexpr bool kCarriedBySubscription = false;
    static T Sample(int i)
    {
        return std::vector<T>{PString(""), PString("alpha"), PString("beta"),
                              PString("gamma")}[std::size_t(i)];
    }
    static std::unique_ptr<DataItem> NewItem(T value) { return std::make_unique<DataItem>(value); }
    // Lets the tests check that the item's text is still what it was created with after the
    // chooser has been set.
    static T ReadItem(const DataItem& item) { return item.GetPString(); }
    using Data = void;
};

// Gives values one printable form, so that comparisons print readable text on failure. A signed
// char is promoted to int by std::to_string and shows as "-3", not as a character; a float shows
// six decimals, which is enough to tell the samples apart.
template <typename T> std::string ChooserShow(const T& value)
{
    if constexpr (std::is_same_v<T, PString>)
        return std::string("\"") + value.String() + "\"";
    else
        return std::to_string(value);
}

// Fixture for the typed tests. It keeps the TData as a member, so that the data outlives the
// choosers, which the test bodies hold in local pointers.
template <typename Chooser> class ChooserValues : public ::testing::Test
{
protected:
    using Traits = ChooserDesign<Chooser>;
    using Value = typename Traits::T;
    // False for designs whose Data is void; the branches that touch TData are then discarded at
    // compile time, as they would not compile with void.
    static constexpr bool kHasData = !std::is_void_v<typename Traits::Data>;

    // The bound data (a TData with the value and two choices), where the
    // design has a constructor for it; the chooser is then bound to it.
    Chooser* NewChooser(bool bound)
    {
        // A request for a bound chooser from a design without data falls through to the unbound
        // one, so callers test kHasData first where the difference matters.
        if constexpr (kHasData) {
            if (bound) {
                using Data = typename Traits::Data;
                using V = std::remove_cv_t<decltype(std::declval<Data&>().Value())>;
                // Replaces any TData from an earlier call, so a chooser bound to that one must be
                // gone by then. The starting value, Sample(3), is not among the two choices, which
                // keeps it distinct from both states.
                data = std::make_unique<Data>(
                    V(Traits::Sample(3)),
                    std::initializer_list<T_string_pair<V>>{{V(Traits::Sample(1)), "one"},
                                                            {V(Traits::Sample(2)), "two"}});
                return Traits::NewBound(*data);
            }
        }
        // The unbound chooser gets the same texts and values through AddState that the bound one
        // takes from its data. The caller owns the returned object in both cases.
        auto* chooser = new Chooser(kUniSingleChoice, kUniMenuField);
        chooser->AddState("one", Traits::Sample(1));
        chooser->AddState("two", Traits::Sample(2));
        return chooser;
    }
    // With a data design this needs an earlier NewChooser(true), since data is null before that.
    // Without one it returns an empty Value, which the notification test counts on when it builds
    // its expected text.
    Value BoundValue() const
    {
        if constexpr (kHasData)
            return Value(data->Value());
        else
            return Value();
    }

    // Designs without data hold a null pointer to int here, since a unique_ptr cannot delete a
    // void.
    std::unique_ptr<std::conditional_t<kHasData, typename Traits::Data, int>> data;
};

using ChooserDesignList =
    ::testing::Types<UIUniversalController, UIUniversalControllerT<int>,
                     UIUniversalControllerT<float>, UIUniversalControllerT<signed char>,
                     UIUniversalControllerT<unsigned long long>, UIUniversalControllerT<PString>>;
// Runs each TYPED_TEST below once for each class in the list.
TYPED_TEST_SUITE(ChooserValues, ChooserDesignList);

// The value is the first present of: bound item, subscribed item, variable,
// stored value.
TYPED_TEST(ChooserValues, ValueComesFromTheFirstBindingPresent)
{
    using D = ChooserDesign<TypeParam>;
    using T = typename D::T;
    T variable = D::Sample(2);
    // The variable and the item are declared before the chooser, so the chooser is destroyed first
    // and ends its subscription while the item still exists.
    auto item = D::NewItem(D::Sample(1));
    std::unique_ptr<TypeParam> chooser(this->NewChooser(false));
    EXPECT_TRUE(chooser->GetValue() == T()) << "stored value starts empty";

    chooser->SetValue(D::Sample(1));
    EXPECT_TRUE(chooser->GetValue() == D::Sample(1)) << "stored";

    chooser->SetExternalData(&variable);
    EXPECT_TRUE(chooser->GetValue() == D::Sample(2)) << "the variable's value is taken";
    // Changes the variable behind the chooser's back, with no call to tell it. The next read must
    // go to the variable itself.
    variable = D::Sample(3);
    EXPECT_TRUE(chooser->GetValue() == D::Sample(3)) << "the variable is read, not copied";

    chooser->SetDataItem(item.get());
    // The item holds Sample(1) and the variable Sample(3). A text chooser only listens to the
    // item, so its value still comes from the variable.
    const T expected = D::kCarriedBySubscription ? D::Sample(1) : D::Sample(3);
    EXPECT_EQ(ChooserShow(chooser->GetValue()), ChooserShow(expected))
        << "subscribed item over variable";
    auto other = D::NewItem(D::Sample(2));
    // Moves the subscription straight from one item to the next, without passing null in between;
    // the count on the first item shows that the chooser let go of it.
    chooser->SetDataItem(other.get());
    EXPECT_EQ(item->CountSubscriptions(), 0) << "one item at a time";
    // The second item was declared after the chooser and is destroyed before it, so the
    // subscription has to end here.
    chooser->SetDataItem(nullptr);
    EXPECT_EQ(other->CountSubscriptions(), 0);
    // The variable is back in charge and still holds Sample(3), so attaching and detaching the two
    // items wrote nothing into it.
    EXPECT_EQ(ChooserShow(chooser->GetValue()), ChooserShow(D::Sample(3)));

    if constexpr (TestFixture::kHasData) {
        std::unique_ptr<TypeParam> bound(this->NewChooser(true));
        bound->SetExternalData(&variable);
        bound->SetDataItem(item.get());
        // The bound data and the variable both hold Sample(3) at this point, so this check sets
        // the bound item apart from the subscribed item, which holds Sample(1).
        EXPECT_EQ(ChooserShow(bound->GetValue()), ChooserShow(D::Sample(3)))
            << "the bound item wins";
        // Now the bound data differs from the variable too, which shows that the value comes from
        // the data and follows its later changes.
        this->data->Set(D::Sample(2));
        EXPECT_EQ(ChooserShow(bound->GetValue()), ChooserShow(D::Sample(2)));
        // Deleting the chooser must take its subscription off the item, or a later notification
        // would reach an object that no longer exists.
        bound.reset();
        EXPECT_EQ(item->CountSubscriptions(), 0) << "a deleted chooser is not told";
    }
}

// Setting from code writes the bound item, then the subscribed item (and
// stops: its notification refreshes), else the variable and the stored
// value; it never reports.
TYPED_TEST(ChooserValues, SetValueWritesInOrderAndNeverReports)
{
    using D = ChooserDesign<TypeParam>;
    using T = typename D::T;
    // Tells which bindings are attached for a run; the expected results follow from these flags
    // and from kCarriedBySubscription.
    struct Row {
        const char* name;
        bool bound;
        bool variable;
        bool subscribed;
    };
    const Row rows[] = {
        {"stored only", false, false, false},
        {"variable", false, true, false},
        {"variable and subscribed item", false, true, true},
        {"everything", true, true, true},
    };
    for (const Row& row : rows) {
        // Designs without a TData constructor cannot run the "everything" row.
        if (row.bound && !TestFixture::kHasData)
            continue;
        SCOPED_TRACE(row.name);
        // The variable and the item start at Sample(0), and Sample(2) is what gets written, so a
        // binding that was passed over can be told from one that was written.
        T variable = D::Sample(0);
        auto item = D::NewItem(D::Sample(0));
        std::unique_ptr<TypeParam> chooser(this->NewChooser(row.bound));
        int reports = 0;
        // Counts calls of the change function. SetValue must leave the count at zero whichever
        // bindings are present.
        chooser->fChangeFunction = [&reports](TypeParam*, ui_action) { reports++; };
        if (row.variable)
            chooser->SetExternalData(&variable);
        if (row.subscribed)
            chooser->SetDataItem(item.get());

        chooser->SetValue(D::Sample(2));

        // True when the write ends at the subscribed item. For a text chooser it is false even
        // with an item attached, and the write goes on to the variable.
        const bool carried = row.subscribed && D::kCarriedBySubscription;
        // Reading back gives the new value in every row, because the binding that GetValue looks
        // at first is among those that were written.
        EXPECT_EQ(ChooserShow(chooser->GetValue()), ChooserShow(D::Sample(2)));
        if (row.bound) {
            EXPECT_EQ(ChooserShow(this->BoundValue()), ChooserShow(D::Sample(2)));
        }
        // An item that is not attached, or is attached to a text chooser, keeps Sample(0).
        EXPECT_EQ(ChooserShow(D::ReadItem(*item)),
                  ChooserShow(carried ? D::Sample(2) : D::Sample(0)));
        if (row.variable) {
            // With int32 values and an item attached, the item becomes 70000 while the variable
            // stays 0. Without the item, the variable becomes 70000.
            EXPECT_EQ(ChooserShow(variable), ChooserShow(carried ? D::Sample(0) : D::Sample(2)));
        }
        EXPECT_EQ(reports, 0);
    }
}

// A user's change writes every binding present (bound item first, then the
// subscribed item, the variable and the stored value) before the change
// function hears of it, once per change, even when nothing changed.
TYPED_TEST(ChooserValues, UserChangeWritesEveryBindingThenReportsOnce)
{
    using D = ChooserDesign<TypeParam>;
    using T = typename D::T;
    // Uses the bound constructor wherever the design has one, so that as many bindings as possible
    // are present together.
    const bool bound = TestFixture::kHasData;
    T variable = D::Sample(0);
    auto item = D::NewItem(D::Sample(0));
    std::unique_ptr<TypeParam> chooser(this->NewChooser(bound));
    chooser->SetExternalData(&variable);
    chooser->SetDataItem(item.get());

    // What the subscribed item's notification sees: the bound item written
    // already, the variable not yet.
    std::vector<std::string> seen;
    // This second subscriber runs inside the chooser's write to the item and records the other
    // bindings at that moment, which makes the order of the writes visible.
    item->Subscribe([&](DataItem*) {
        seen.push_back("bound " + ChooserShow(this->BoundValue()) + " variable " +
                       ChooserShow(variable));
    });
    struct Report {
        TypeParam* chooser;
        int action;
        std::string variable;
        std::string item;
    };
    std::vector<Report> reports;
    chooser->fChangeFunction = [&](TypeParam* from, ui_action action) {
        // Copies the bindings' values as they are during the report. Reading them after the call
        // would not show whether they were written before the change function ran.
        reports.push_back({from, action, ChooserShow(variable), ChooserShow(D::ReadItem(*item))});
    };

    chooser->SetValueInternal(D::Sample(2));
    // The same value a second time: the change function must hear of it again, although the
    // bindings already hold it.
    chooser->SetValueInternal(D::Sample(2));

    // Fatal, because the checks that follow rest on there being exactly two reports.
    ASSERT_EQ(reports.size(), 2u);
    for (const Report& report : reports) {
        EXPECT_EQ(report.chooser, chooser.get());
        EXPECT_EQ(report.action, 0);
        EXPECT_EQ(report.variable, ChooserShow(D::Sample(2)));
        EXPECT_EQ(report.item,
                  ChooserShow(D::kCarriedBySubscription ? D::Sample(2) : D::Sample(0)));
    }
    if (bound) {
        EXPECT_EQ(ChooserShow(this->BoundValue()), ChooserShow(D::Sample(2)));
    }
    if (D::kCarriedBySubscription) {
        // Told once: the second change wrote the same value.
        const std::string boundText = bound ? ChooserShow(D::Sample(2)) : ChooserShow(T());
        // For the int32 design the one entry reads "bound 70000 variable 0": the bound item
        // already has the new value, while the variable still has the old one. Designs without
        // data show T() for the bound part.
        EXPECT_EQ(seen, std::vector<std::string>{"bound " + boundText + " variable " +
                                                 ChooserShow(D::Sample(0))});
    } else {
        // A text change does not write the item, so the item has nothing to announce.
        EXPECT_TRUE(seen.empty());
    }
    EXPECT_EQ(ChooserShow(chooser->GetValue()), ChooserShow(D::Sample(2)));
}

// A subscribed item is read and written at its own type and width.
TEST(UIUniversalController, SubscribedItemsAreReadAtTheirOwnTypeAndWidth)
{
    {
        // One item of each kind goes to the same float chooser, to show that the conversion
        // depends on the item's type and not on the chooser's.
        DataItem floating(0.5f), integer(3);
        UIUniversalControllerT<float> chooser(kUniSingleChoice, 0);
        chooser.SetDataItem(&floating);
        EXPECT_EQ(chooser.GetValue(), 0.5f);
        chooser.SetValue(-2.25f);
        EXPECT_EQ(floating.GetFloat(), -2.25f);
        chooser.SetDataItem(&integer);
        // The integer 3 is converted to 3.0. Taking its bits for a float would give a tiny number
        // close to zero.
        EXPECT_EQ(chooser.GetValue(), 3.0f);
        chooser.SetValue(7.75f);
        // Writing a float to an integer item drops the fraction: 7.75 becomes 7, where rounding
        // would have given 8.
        EXPECT_EQ(integer.GetInt32(), 7);
    }
    {
        // An unsigned 32-bit item with every bit set and a 64-bit item, both used by one 64-bit
        // chooser.
        DataItem narrow(0xFFFFFFFFu), wide(1ull << 40);
        UIUniversalControllerT<unsigned long long> chooser(kUniBitMask, 0);
        chooser.SetDataItem(&narrow);
        EXPECT_EQ(chooser.GetValue(), 0xFFFFFFFFull) << "zero-extended";
        // Bit 35 does not fit in the 32-bit item, so 9 is what remains, and GetValue then reads
        // that 9 back from the item rather than the value that was set.
        chooser.SetValue((1ull << 35) | 9);
        EXPECT_EQ(narrow.GetUInt32(), 9u);
        EXPECT_EQ(chooser.GetValue(), 9u) << "the low 32 bits of a 32-bit item";
        chooser.SetDataItem(&wide);
        EXPECT_EQ(chooser.GetValue(), 1ull << 40);
        // Goes through the path of a user's change instead of SetValue. Bits 40 and 63 must both
        // arrive, so neither a 32-bit nor a sign-dependent step may lie in between.
        chooser.SetValueInternal((1ull << 40) | (1ull << 63));
        EXPECT_EQ(wide.GetUInt64(), (1ull << 40) | (1ull << 63));
    }
    {
        // 0x1FE is 510. Its low byte is 0xFE, which as a signed char is -2.
        DataItem item(0x1FE);
        UIUniversalControllerT<signed char> chooser(kUniSingleChoice, 0);
        chooser.SetDataItem(&item);
        EXPECT_EQ(chooser.GetValue(), -2) << "the low byte";
    }
}

// --- state lists -------------------------------------------------------------------------------

TEST(UIUniversalController, AddStatesReadsPairsAndReportsMalformedLists)
{
    // One list with the states it should produce and the status it should report; a malformed list
    // can still add states.
    struct Row {
        const char* name;
        const char* list;
        std::vector<std::pair<std::string, int>> states;
        int status;
    };
    // A value that does not parse completely still gives its state the leading decimal part:
    // "12dB" gives 12, while "x", an empty value and "0x1F" give 0. A leading zero does not mean
    // octal, so "010" is 10. Numbers too large are held at INT_MAX or INT_MIN. One bad value does
    // not stop the reading, as the pair after it is still added.
    const Row rows[] = {
        {"two pairs", "Off|0|On|1", {{"Off", 0}, {"On", 1}}, kUniStatesOK},
        {"final bar", "A|1|B|-2|", {{"A", 1}, {"B", -2}}, kUniStatesOK},
        {"text without value dropped", "A|1|B", {{"A", 1}}, kUniStatesMissingValue},
        {"value not a number", "Mode|x", {{"Mode", 0}}, kUniStatesBadValue},
        {"number with a tail", "A|12dB|B|3", {{"A", 12}, {"B", 3}}, kUniStatesBadValue},
        {"decimal only", "Ten|010|Hex|0x1F", {{"Ten", 10}, {"Hex", 0}}, kUniStatesBadValue},
        {"empty value", "A||B|2", {{"A", 0}, {"B", 2}}, kUniStatesBadValue},
        {"beyond 32 bits",
         "Big|99999999999|Small|-99999999999",
         {{"Big", INT_MAX}, {"Small", INT_MIN}},
         kUniStatesBadValue},
        {"a bar alone", "|", {{"", 0}}, kUniStatesBadValue},
        {"no bar", "Nothing here", {}, kUniStatesNoList},
        {"empty", "", {}, kUniStatesNoList},
        {"null", nullptr, {}, kUniStatesNoList},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UIUniversalController chooser(kUniSingleChoice, kUniMenuField);
        // If AddStates left the status unwritten, this number would still be here when it is
        // compared.
        int status = 12345;
        // The chooser itself comes back even for a null or malformed list, so calls can be chained
        // and the status is where errors show.
        EXPECT_EQ(chooser.AddStates(row.list, &status), &chooser);
        EXPECT_EQ(status, row.status);
        std::vector<std::pair<std::string, int>> states;
        for (int i = 0; i < chooser.CountStates(); i++)
            states.emplace_back(chooser.StateAt(i)->text.String(), chooser.StateAt(i)->value);
        EXPECT_EQ(states, row.states);
    }
}

TEST(UIUniversalController, TextQueriesFindTheFirstMatchingState)
{
    UIUniversalController chooser(kUniSingleChoice, kUniMenuField);
    // "Mid" and "Twice" share the value 2, so a lookup by value has to settle on the first of
    // them, while a lookup by text can still reach the second.
    chooser.AddStates("Low|1|Mid|2|Twice|2");
    // A value without a state gives a null pointer, not an empty text, so callers must check
    // before using the result.
    EXPECT_EQ(chooser.GetValueString(), nullptr) << "value 0 has no state";
    chooser.SetValue(2);
    EXPECT_STREQ(chooser.GetValueString(), "Mid");
    EXPECT_STREQ(chooser.StringForValue(1), "Low");
    EXPECT_EQ(chooser.StringForValue(9), nullptr);
    EXPECT_EQ(chooser.ValueForString("Twice"), 2);
    EXPECT_EQ(chooser.ValueForString(PString("Low")), 1);
    // An unknown text and a null pointer both give -1. A state may itself have a negative value,
    // so -1 alone does not prove that a text is missing.
    EXPECT_EQ(chooser.ValueForString("None"), -1);
    EXPECT_EQ(chooser.ValueForString(static_cast<const char*>(nullptr)), -1);
    chooser.MakeEmpty();
    EXPECT_EQ(chooser.CountStates(), 0);
    EXPECT_EQ(chooser.GetValueString(), nullptr);
}

// "No" and "Yes" choices make a check box; the class keeps the labelled
// check box when asked for it.
TEST(UIUniversalController, DataConstructorsTakeTheChoicesAndTheHelp)
{
    TData<int> yesNo(1, "Use the filter", {{0, "No"}, {1, "Yes"}});
    TData<float> gains(0.5f, {{0.5f, "Half"}, {1.0f, "Full"}});
    // Asks for buttons, yet ends up with the plain check box because of the two choices.
    UIUniversalController buttons(yesNo, kUniButtonsOneRow);
    UIUniversalController labelled(yesNo, kUniCheckBoxWithLabel);
    UIUniversalControllerT<int> templated(yesNo);
    UIUniversalControllerT<float> floats(gains);
    EXPECT_EQ(buttons.Options(), kUniCheckBox);
    EXPECT_EQ(labelled.Options(), kUniCheckBoxWithLabel);
    EXPECT_EQ(templated.Options(), kUniCheckBox);
    // "Half" and "Full" are not the check box pair, so this chooser keeps the template's default
    // of a menu field together with buttons.
    EXPECT_EQ(floats.Options(), kUniMenuField | kUniButtonsOneRow);
    EXPECT_STREQ(buttons.HelpText(), "Use the filter");
    // The value is available right after construction, with no layout or SetValue, since it is
    // read from the TData.
    EXPECT_EQ(buttons.GetValue(), 1);
    EXPECT_EQ(floats.GetValue(), 0.5f);
    ASSERT_EQ(floats.CountStates(), 2);
    EXPECT_STREQ(floats.StateAt(1)->text.String(), "Full");

    // The caller owns the chooser that is returned. A null label becomes an empty text, and the
    // states are "No" and then "Yes".
    std::unique_ptr<UIUniversalControllerT<int>> box(MakeTraditionalCheckBox(nullptr, "Help"));
    EXPECT_EQ(box->Options(), kUniCheckBoxWithLabel);
    EXPECT_STREQ(box->Label().String(), "");
    ASSERT_EQ(box->CountStates(), 2);
    EXPECT_STREQ(box->StateAt(0)->text.String(), "No");
    EXPECT_EQ(box->StateAt(1)->value, 1);
}

// --- presentations -------------------------------------------------------------------------------

class UIUniversalControllerLook : public ::testing::Test
{
protected:
    // Acquire here and Release in TearDown form a pair. A derived fixture that overrides these
    // methods has to call both, as UIUniversalControllerInput does.
    void SetUp() override { UIColorManager::Acquire(nullptr, "no such theme"); }
    void TearDown() override { UIColorManager::Release(nullptr); }

    // A member, so it is constructed before SetUp runs and destroyed after TearDown.
    test_support::DefaultFontEngine engine;
};

// Both passes until the arrangement settles, as the window's layout does.
void ChooserLayOut(UIElement* element, PRect frame)
{
    element->CalculateLayoutBottomToTop();
    element->SetFrame(frame);
    for (int round = 0; round < 20; round++) {
        // The top-down pass returns true while it has changed something that alters the
        // measurements, such as the place of the label. The sizes are then measured again before
        // the next attempt.
        if (!element->CalculateLayoutTopToBottom(frame.Width(), frame.Height()))
            return;
        element->CalculateLayoutBottomToTop();
    }
    // Twenty rounds without rest count as a failure, so two arrangements that keep replacing each
    // other cannot hang the test. The failure is not fatal, and the caller carries on.
    ADD_FAILURE() << "the layout never settled";
}

// kNone means that no label element exists at all; kHidden means that it exists but does not show.
enum class ChooserLabelPlace { kNone, kBeside, kAbove, kHidden };

// What the elements measure before the first top-down pass: the label's
// width (0 without one), the group's preferred width, the menu field's and
// the check box's minimum widths (0 when not built).
struct ChooserSizes {
    // Every size starts at 0 and stays so when its element is missing.
    float label = 0;
    float group = 0;
    float menu = 0;
    float box = 0;
    float boxPreferred = 0;
};

template <typename Chooser> ChooserSizes ChooserMeasure(Chooser* chooser)
{
    // This pass has to come first: it builds the elements, and until then the accessors below have
    // nothing to measure.
    chooser->CalculateLayoutBottomToTop();
    ChooserSizes sizes;
    if (UIElement* label = chooser->LabelElement())
        label->GetPreferredSize(&sizes.label, nullptr);
    if (UIElement* group = chooser->ButtonGroup())
        group->GetPreferredSize(&sizes.group, nullptr);
    // The menu field and the check box count with their minimum width, the button group with its
    // preferred width. These are the widths that the rows compare with the room.
    if (UIElement* field = chooser->MenuField())
        field->GetSizeLimits(&sizes.menu, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (UIElement* box = chooser->CheckBox()) {
        box->GetSizeLimits(&sizes.box, nullptr, nullptr, nullptr, nullptr, nullptr);
        box->GetPreferredSize(&sizes.boxPreferred, nullptr);
    }
    return sizes;
}

// The widest built element narrower than the room wins (earlier on equal
// widths); the room is the width less the label's only while the label
// stands beside the choices: the class hides a label that leaves less than
// 10 pixels, the template puts it above.
TEST_F(UIUniversalControllerLook, WidthRuleShowsTheWidestPresentationThatFits)
{
    const std::vector<std::pair<const char*, int>> three = {{"Sine", 0}, {"Saw", 1}, {"Square", 2}};
    const std::vector<std::pair<const char*, int>> two = {{"No", 0}, {"Yes", 1}};
    const char* kShort = "Wave";
    // Much wider than the two short buttons, so that a frame barely wider than this label still
    // has room for them once the label is out of the way.
    const char* kLong = "A label much wider than the buttons";
    struct Row {
        const char* name;
        bool templated;
        const char* label;
        UniOption options;
        std::vector<std::pair<const char*, int>> states;
        // Computes the frame width from the measured sizes, so the rows hold for whatever font is
        // in use.
        std::function<float(const ChooserSizes&)> width;
        // Index of the element that should show: 0 the button group, 1 the menu field, 2 the check
        // box, and -1 when nothing fits. It matches the order of the elements array in run.
        int presentation;
        ChooserLabelPlace place;
    };
    // Each lambda has a type of its own; this turns them into the one type that Row stores.
    auto W = [](auto f) { return std::function<float(const ChooserSizes&)>(f); };
    // Fitting is strict: an element needs less than the room. With a label 30 wide and a group 100
    // wide, a width of 131 shows the buttons, and 130 already falls back to the menu. The widths
    // of label + 5 and label + 9 leave less than the 10 pixels, so the class hides its label and
    // the template moves it above, and in both cases the full width counts as room.
    const Row rows[] = {
        {"buttons fit beside the label", false, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + s.group + 1; }), 0,
         ChooserLabelPlace::kBeside},
        {"buttons exactly as wide: the menu", false, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + s.group; }), 1, ChooserLabelPlace::kBeside},
        {"menu just fits", false, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + s.menu + 1; }), 1,
         ChooserLabelPlace::kBeside},
        {"nothing fits beside the label", false, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + s.menu; }), -1, ChooserLabelPlace::kBeside},
        {"buttons only, too narrow", false, kShort, 4, three,
         W([](const ChooserSizes& s) { return s.label + s.group; }), -1,
         ChooserLabelPlace::kBeside},
        {"no label: the whole width", false, nullptr, 6, three,
         W([](const ChooserSizes& s) { return s.group + 1; }), 0, ChooserLabelPlace::kNone},
        {"hidden label leaves the whole width", false, kLong, 6, two,
         W([](const ChooserSizes& s) { return s.label + 5; }), 0, ChooserLabelPlace::kHidden},
        {"hidden label, menu in the whole width", false, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + 9; }), 1, ChooserLabelPlace::kHidden},
        {"check box narrower than the menu", false, kShort, 7, two,
         W([](const ChooserSizes& s) { return s.label + s.box + 1; }), 2,
         ChooserLabelPlace::kBeside},
        {"menu wider than the check box", false, kShort, 7, two,
         W([](const ChooserSizes& s) { return s.label + s.menu + 1; }), 1,
         ChooserLabelPlace::kBeside},
        {"labelled check box", false, kShort, 0x20, two,
         W([](const ChooserSizes& s) { return s.box + 1; }), 2, ChooserLabelPlace::kNone},
        {"template: buttons beside", true, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + s.group + 1; }), 0,
         ChooserLabelPlace::kBeside},
        {"template: label above, buttons below", true, kLong, 6, two,
         W([](const ChooserSizes& s) { return s.label + 5; }), 0, ChooserLabelPlace::kAbove},
        {"template: label above, menu below", true, kShort, 6, three,
         W([](const ChooserSizes& s) { return s.label + 9; }), 1, ChooserLabelPlace::kAbove},
        {"template: check box without label", true, nullptr, 1, two,
         W([](const ChooserSizes& s) { return s.box + 1; }), 2, ChooserLabelPlace::kNone},
    };

    // Generic, because the plain class and the template share no declared base here. A fatal
    // assertion in it ends this lambda but not the loop over the rows.
    auto run = [&](auto* chooser, const Row& row) {
        // A null label must create no label element, which the kNone rows check.
        chooser->SetLabel(row.label);
        for (const auto& [text, value] : row.states)
            chooser->AddState(text, value);
        // Measured before the top-down pass, which may hide or move elements; the frame width is
        // derived from these numbers.
        const ChooserSizes sizes = ChooserMeasure(chooser);
        const float width = row.width(sizes);
        ChooserLayOut(chooser, PRect(0, 0, width, 200));

        EXPECT_EQ(chooser->Presentation(), row.presentation) << "width " << width;
        // In the order of the presentation numbers, with null for an element that the options did
        // not ask for.
        UIElement* elements[3] = {chooser->ButtonGroup(), chooser->MenuField(),
                                  chooser->CheckBox()};
        // When nothing fits there is no chosen element to compare with, so for -1 the test checks
        // the number alone.
        if (row.presentation >= 0) {
            for (int i = 0; i < 3; i++) {
                if (elements[i] != nullptr) {
                    EXPECT_EQ(elements[i]->IsHiddenComparedTo(nullptr), i != row.presentation)
                        << "element " << i;
                }
            }
        }
        UIString* label = chooser->LabelElement();
        // The group's direction tells the two visible places apart: horizontal puts the label
        // beside the choices, vertical puts it above them.
        switch (row.place) {
        case ChooserLabelPlace::kNone:
            EXPECT_EQ(label, nullptr);
            break;
        case ChooserLabelPlace::kBeside:
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->IsHiddenComparedTo(nullptr));
            EXPECT_EQ(chooser->GroupKind(), UI_GROUP_HORIZONTAL);
            break;
        case ChooserLabelPlace::kAbove:
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->IsHiddenComparedTo(nullptr));
            EXPECT_EQ(chooser->GroupKind(), UI_GROUP_VERTICAL);
            break;
        case ChooserLabelPlace::kHidden:
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->IsHiddenComparedTo(nullptr));
            break;
        }
        // In this mode the check box carries the label text itself, which is why these rows expect
        // no separate label element.
        if ((row.options & kUniCheckBoxWithLabel) != 0) {
            ASSERT_NE(chooser->CheckBox(), nullptr);
            EXPECT_STREQ(chooser->CheckBox()->Label().String(), row.label);
            float minimum = 0;
            chooser->GetSizeLimits(&minimum, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(minimum, sizes.boxPreferred) << "the check box's width is the minimum";
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.templated) {
            // A new chooser for every row, so that neither states nor an earlier arrangement carry
            // over.
            UIUniversalControllerT<int> chooser(kUniSingleChoice, row.options);
            run(&chooser, row);
        } else {
            UIUniversalController chooser(kUniSingleChoice, row.options);
            run(&chooser, row);
        }
    }
}

// The template's menu leaves out '#' states, makes "--" a separator and
// "-text" a disabled item; the buttons follow every state.
TEST_F(UIUniversalControllerLook, TemplateMenuFollowsTheTextRules)
{
    UIUniversalControllerT<int> chooser(kUniSingleChoice, kUniMenuField);
    // The four states bring out the menu's cases: a left-out state, a plain one, a separator and a
    // disabled heading.
    chooser.AddState("#internal", 0)->AddState("Plain", 1)->AddState("--", 2)->AddState("-Head", 3);
    chooser.SetValue(1);
    ChooserLayOut(&chooser, PRect(0, 0, 300, 40));
    ASSERT_NE(chooser.MenuField(), nullptr);
    UIPopUp* menu = chooser.MenuField()->Menu();
    // Three items for four states, so item and state indexes differ: item 0 is state 1, because
    // "#internal" has no item. Code that takes a picked item back to its value cannot use the item
    // index as the state index.
    ASSERT_EQ(menu->CountItems(), 3);
    EXPECT_EQ(std::string(menu->ItemAt(0)->Label().String()), "Plain");
    EXPECT_TRUE(menu->ItemAt(0)->IsMarked());
    EXPECT_TRUE(menu->ItemAt(1)->IsSeparator());
    EXPECT_EQ(std::string(menu->ItemAt(2)->Label().String()), "Head");
    EXPECT_FALSE(menu->ItemAt(2)->IsEnabled());
    // The closed field shows the text of the marked item.
    EXPECT_EQ(std::string(chooser.MenuField()->MenuLabel().String()), "Plain");
}

// What changes while the elements cannot show it (nothing fits, or the
// states change after the build) shows once they can.
TEST_F(UIUniversalControllerLook, ElementsCatchUpWithChangesMadeMeanwhile)
{
    UIUniversalController chooser(kUniSingleChoice, kUniButtonsOneRow);
    chooser.AddStates("Sine|0|Saw|1|Square|2");
    // 20 pixels are too few for three buttons, so the chooser has no presentation when the value
    // changes.
    ChooserLayOut(&chooser, PRect(0, 0, 20, 40));
    ASSERT_EQ(chooser.Presentation(), -1);
    chooser.SetValue(2);
    ChooserLayOut(&chooser, PRect(0, 0, 400, 40));
    ASSERT_EQ(chooser.Presentation(), 0);
    // Lists the button labels, with a star after those that are on. It asks for the group anew on
    // every call, since a change of the states may replace the buttons.
    auto states = [&chooser] {
        std::vector<std::string> out;
        UIButtonGroup* group = chooser.ButtonGroup();
        for (int i = 0; i < group->CountChildren(); i++) {
            auto* button = static_cast<UIButton*>(group->ChildAt(i));
            out.push_back(std::string(button->Label().String()) +
                          (button->State() != 0 ? "*" : ""));
        }
        return out;
    };
    EXPECT_EQ(states(), (std::vector<std::string>{"Sine", "Saw", "Square*"}));

    chooser.AddState("Noise", 3);
    chooser.SetValue(3);
    // The new state needs another layout before it has a button; the frame is the same as before,
    // so the rebuild does not depend on a resize.
    ChooserLayOut(&chooser, PRect(0, 0, 400, 40));
    EXPECT_EQ(states(), (std::vector<std::string>{"Sine", "Saw", "Square", "Noise*"}));
    chooser.MakeEmpty()->AddStates("On|1");
    ChooserLayOut(&chooser, PRect(0, 0, 400, 40));
    // The value is not 1 at this point, so the remaining button appears without a star.
    EXPECT_EQ(states(), (std::vector<std::string>{"On"}));
}

// A single state's button is a toggle between its value and nothing; its
// menu item always gives the value.
TEST_F(UIUniversalControllerLook, OneStateButtonTogglesAndItsItemAlwaysChooses)
{
    UIUniversalControllerT<float> chooser(kUniSingleChoice, 6);
    chooser.AddState("Boost", 6.5f);
    std::vector<float> reported;
    chooser.fChangeFunction = [&](UIUniversalControllerT<float>* from, ui_action) {
        reported.push_back(from->GetValue());
    };
    ChooserLayOut(&chooser, PRect(0, 0, 400, 40));
    ASSERT_EQ(chooser.Presentation(), 0);
    auto* button = static_cast<UIButton*>(chooser.ButtonGroup()->ChildAt(0));
    EXPECT_EQ(button->Flags() & UI_RADIO_BUTTON, 0u) << "a toggle, not a radio member";
    // HandleButton reads the state the button already has, so the state is set first, as a press
    // would do.
    button->SetState(1);
    EXPECT_TRUE(chooser.HandleButton(button));
    button->SetState(0);
    EXPECT_TRUE(chooser.HandleButton(button));
    // The menu field was built along with the buttons, although the buttons are what shows, so its
    // item can be picked directly.
    UIMenuItem* item = chooser.MenuField()->Menu()->ItemAt(0);
    chooser.HandleMenuPick(item);
    chooser.HandleMenuPick(item);
    // Button on gives 6.5, button off gives 0, and both picks give 6.5. The second pick changes
    // nothing but is still reported.
    EXPECT_EQ(reported, (std::vector<float>{6.5f, 0.0f, 6.5f, 6.5f}));
    UIButton stranger("Stranger", 0u);
    EXPECT_FALSE(chooser.HandleButton(&stranger)) << "not one of the chooser's buttons";
}

// Disabled before anything is built: every element built later, and the
// ones a resize shows, are disabled too.
TEST_F(UIUniversalControllerLook, DisabledChooserBuildsDisabledElements)
{
    // With these options both the buttons and the menu field are built, so the disabled state can
    // be checked on the hidden one as well.
    UIUniversalController chooser(kUniSingleChoice, 6);
    chooser.AddStates("One|1|Two|2");
    chooser.SetEnabled(false);
    ChooserLayOut(&chooser, PRect(0, 0, 400, 40));
    ASSERT_EQ(chooser.Presentation(), 0);
    EXPECT_FALSE(chooser.ButtonGroup()->IsEnabled());
    EXPECT_FALSE(chooser.MenuField()->IsEnabled());
    for (int i = 0; i < chooser.ButtonGroup()->CountChildren(); i++)
        EXPECT_FALSE(chooser.ButtonGroup()->ChildAt(i)->IsEnabled());
    // Enabling must reach the menu field too, although the buttons are showing, or it would appear
    // disabled after a later resize.
    chooser.SetEnabled(true);
    EXPECT_TRUE(chooser.MenuField()->IsEnabled());
}

// --- real presses
// ---------------------------------------------------------------------------------

// Answers the item with the title it is given; counts its showings.
class ChooserPickPresenter : public UIMenuPresenter
{
public:
    // Returns the index of the first entry whose title matches, or an empty list when none does,
    // which stands for a menu closed without a choice.
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        // Menus are presented from the window's side while the test thread calls Answer and Shown,
        // so the title and the count are shared under the mutex.
        std::lock_guard<std::mutex> guard(fMutex);
        fShown++;
        for (std::size_t i = 0; i < entries.size(); i++)
            if (fTitle == entries[i].title.String())
                return {int(i)};
        return {};
    }
    // Has to be called before the click that opens the menu. The title stays in force for later
    // menus until it is replaced.
    void Answer(const char* title)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fTitle = title;
    }
    int Shown()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fShown;
    }

private:
    std::mutex fMutex;
    std::string fTitle;
    int fShown = 0;
};

// Adds a running window to the look fixture. Tests create their choosers with new and hand them to
// the root element, so they do not delete them.
class UIUniversalControllerInput : public UIUniversalControllerLook
{
protected:
    void SetUp() override
    {
        UIUniversalControllerLook::SetUp();
        window = new TestWindow(400, 200);
        // Run returns 0 on failure; without a running window the later waits would have nothing to
        // answer them.
        ASSERT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 400, 200), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override
    {
        // The window goes before the base class releases the colours, the reverse of the order in
        // SetUp.
        window->Quit();
        UIUniversalControllerLook::TearDown();
    }

    template <typename Chooser> Chooser* Place(Chooser* chooser, float top = 10)
    {
        // The window's threads are already running, so adding and arranging happen under one lock
        // and they cannot meet a chooser that has no layout yet.
        UIViewLock lock(window);
        root->AddElement(chooser);
        // Gives the chooser 380 by 50 pixels. Tests with a second chooser pass another top so that
        // the two do not overlap.
        ChooserLayOut(chooser, PRect(10, top, 390, top + 50));
        return chooser;
    }

    // The frame's centre is used directly as a window point, with no parent offset added, even for
    // a button inside a group.
    static PPoint Centre(UIElement* element)
    {
        const PRect frame = element->Frame();
        return PPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    }
    // The box position is relative to the menu field, so the field's own origin is added. With a
    // frame starting at 100, x at 20 and w at 60, the point lies at 150.
    static PPoint InBox(UIMenuField* field)
    {
        float x = 0, y = 0, w = 0, h = 0;
        field->GetBoxXYWH(&x, &y, &w, &h);
        return PPoint(field->Frame().left + x + w / 2, field->Frame().top + y + h / 2);
    }

    // A press and release, followed until the input thread and the looper
    // have handled them.
    void Click(PPoint point)
    {
        window->Press(point).ReleaseButtons(point);
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        // Runs on the window's looper after the input has gone idle. Once it has run, the handlers
        // of the click are done and the test can read their results.
        window->PostLambda([&done] { done.set_value(); });
        // The limit turns a stuck window into a failed test instead of an endless wait.
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // The cast is unchecked and relies on the group holding nothing but UIButton children.
    std::vector<int> States(UIButtonGroup* group)
    {
        std::vector<int> states;
        for (int i = 0; i < group->CountChildren(); i++)
            states.push_back(static_cast<UIButton*>(group->ChildAt(i))->State());
        return states;
    }

    TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

// A click on a chooser button and a pick from its menu go through the
// bindings to the change function, and the buttons follow.
TEST_F(UIUniversalControllerInput, PressesAndPicksReachBindingsAndTheChangeFunction)
{
    auto presenter = std::make_shared<ChooserPickPresenter>();
    // While this scope lives, menus that open are answered by the presenter, so a click on a menu
    // field completes without a second click on an item.
    PresenterScope scope(presenter);

    struct Report {
        void* chooser;
        int action;
        int variable;
        int item;
    };
    std::vector<Report> reports;
    int variable = 0;
    DataItem item(0);
    auto* chooser = new UIUniversalController(kUniSingleChoice, kUniButtonsOneRow);
    chooser->AddStates("Sine|10|Saw|20|Square|30");
    chooser->SetExternalData(&variable);
    chooser->SetDataItem(&item);
    chooser->fChangeFunction = [&](UIUniversalController* from, ui_action action) {
        // Stores the variable and the item as they are during the report, to prove that both were
        // written before it.
        reports.push_back({from, action, variable, item.GetInt32()});
    };
    Place(chooser);
    ASSERT_EQ(chooser->Presentation(), 0);
    UIButtonGroup* group = chooser->ButtonGroup();

    Click(Centre(group->ChildAt(2)));
    // The button is already on, so the value stays at 30, and the report has to come all the same.
    Click(Centre(group->ChildAt(2)));
    ASSERT_EQ(reports.size(), 2u) << "a click on the button that is on reports again";
    for (const Report& report : reports) {
        EXPECT_EQ(report.chooser, chooser);
        EXPECT_EQ(report.action, 0);
        EXPECT_EQ(report.variable, 30);
        EXPECT_EQ(report.item, 30);
    }
    EXPECT_EQ(chooser->GetValue(), 30);
    EXPECT_EQ(States(group), (std::vector<int>{0, 0, 1}));

    // From code, through the subscription: the buttons follow, nothing is
    // reported.
    chooser->SetValue(10);
    // Checked without waiting: the item's notification has updated the buttons by the time
    // SetValue returns.
    EXPECT_EQ(States(group), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(reports.size(), 2u);

    // The template over signed char, as a menu field.
    signed char small = 0;
    std::vector<std::pair<int, int>> picks;
    auto* menuChooser = new UIUniversalControllerT<signed char>(kUniSingleChoice, kUniMenuField);
    menuChooser->AddState("Down", -1)->AddState("Up", 1);
    menuChooser->SetExternalData(&small);
    menuChooser->fChangeFunction = [&](UIUniversalControllerT<signed char>* from,
                                       ui_action action) {
        // Records -1 in place of the action when the report names another chooser, so one
        // comparison covers the sender, the action and the value.
        picks.emplace_back(from == menuChooser ? action : -1, small);
    };
    // Starts at 100, clear of the first chooser, which ends at 60.
    Place(menuChooser, 100);
    ASSERT_EQ(menuChooser->Presentation(), 1);
    presenter->Answer("Down");
    Click(InBox(menuChooser->MenuField()));
    EXPECT_EQ(presenter->Shown(), 1);
    EXPECT_EQ(picks, (std::vector<std::pair<int, int>>{{0, -1}}));
    EXPECT_EQ(small, -1);
    EXPECT_EQ(std::string(menuChooser->MenuField()->MenuLabel().String()), "Down");
    // Before the item goes: the chooser is subscribed to it.
    EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(chooser, false); }), 0);
}

// Bit masks through presses: a button sets or clears its state's bits and
// leaves the others; a menu pick toggles them.
TEST_F(UIUniversalControllerInput, BitMaskButtonsAndPicksChangeOnlyTheirBits)
{
    auto presenter = std::make_shared<ChooserPickPresenter>();
    PresenterScope scope(presenter);
    const unsigned long long kHigh = 1ull << 40;
    // Bit 63 and the bits of 0xF0 belong to no state. They have to survive every press, and they
    // would be lost if the value were rebuilt from the states alone.
    unsigned long long mask = (1ull << 63) | 0xF0;
    auto* chooser = new UIUniversalControllerT<unsigned long long>(kUniBitMask, 6);
    chooser->AddState("Bit 0", 1)->AddState("Bit 40", kHigh);
    chooser->SetExternalData(&mask);
    std::vector<unsigned long long> reported;
    chooser->fChangeFunction = [&](UIUniversalControllerT<unsigned long long>* from, ui_action) {
        reported.push_back(from->GetValue());
    };
    Place(chooser);
    ASSERT_EQ(chooser->Presentation(), 0);
    // Bits 0 and 40 are both clear in the starting mask, so both buttons start off, whatever the
    // other bits say.
    EXPECT_EQ(States(chooser->ButtonGroup()), (std::vector<int>{0, 0}));

    Click(Centre(chooser->ButtonGroup()->ChildAt(1)));
    EXPECT_EQ(mask, (1ull << 63) | 0xF0 | kHigh);
    Click(Centre(chooser->ButtonGroup()->ChildAt(0)));
    EXPECT_EQ(mask, (1ull << 63) | 0xF1 | kHigh);
    Click(Centre(chooser->ButtonGroup()->ChildAt(1)));
    // The second click on "Bit 40" clears bit 40 and leaves bit 0, which the click in between had
    // set.
    EXPECT_EQ(mask, (1ull << 63) | 0xF1);
    EXPECT_EQ(States(chooser->ButtonGroup()), (std::vector<int>{1, 0}));
    EXPECT_EQ(reported,
              (std::vector<unsigned long long>{(1ull << 63) | 0xF0 | kHigh,
                                               (1ull << 63) | 0xF1 | kHigh, (1ull << 63) | 0xF1}));

    // Narrow: the menu field, whose pick toggles.
    {
        // The layout runs on the test thread here, so it needs the same lock that Place takes.
        UIViewLock lock(window);
        ChooserLayOut(chooser, PRect(10, 10, 10 + 60, 60));
    }
    ASSERT_EQ(chooser->Presentation(), 1);
    presenter->Answer("Bit 0");
    Click(InBox(chooser->MenuField()));
    // Bit 0 was set by its button, so the pick clears it again: 0xF1 becomes 0xF0.
    EXPECT_EQ(mask, (1ull << 63) | 0xF0);
}

// Per-state flags: a button or a pick sets or clears its own state's flag,
// the value stays and nothing is reported.
TEST_F(UIUniversalControllerInput, StateFlagsFollowButtonsAndPicksWithoutReports)
{
    auto presenter = std::make_shared<ChooserPickPresenter>();
    PresenterScope scope(presenter);
    // Neither state has the value 7, and it must still be 7 at the end, as this mode keeps its
    // results in the states' flags.
    int value = 7;
    auto* chooser = new UIUniversalController(kUniStateFlags, 6);
    chooser->AddStates("Chorus|1|Delay|2");
    chooser->SetExternalData(&value);
    int reports = 0;
    chooser->fChangeFunction = [&](UIUniversalController*, ui_action) { reports++; };
    Place(chooser);
    ASSERT_EQ(chooser->Presentation(), 0);
    // Reads the flags from the chooser on each call, so the steps below can be compared one at a
    // time.
    auto flags = [chooser] {
        return std::vector<bool>{chooser->StateAt(0)->flag, chooser->StateAt(1)->flag};
    };
    Click(Centre(chooser->ButtonGroup()->ChildAt(1)));
    EXPECT_EQ(flags(), (std::vector<bool>{false, true}));
    Click(Centre(chooser->ButtonGroup()->ChildAt(0)));
    Click(Centre(chooser->ButtonGroup()->ChildAt(1)));
    // The two clicks first turn Chorus on and then Delay off, so {false, true} becomes {true,
    // false}.
    EXPECT_EQ(flags(), (std::vector<bool>{true, false}));

    {
        UIViewLock lock(window);
        ChooserLayOut(chooser, PRect(10, 10, 10 + 60, 60));
    }
    ASSERT_EQ(chooser->Presentation(), 1);
    // Several flags may be set together, so the field shows a general text in place of one state's
    // name.
    EXPECT_EQ(std::string(chooser->MenuField()->MenuLabel().String()), "Select");
    presenter->Answer("Delay");
    Click(InBox(chooser->MenuField()));
    EXPECT_EQ(flags(), (std::vector<bool>{true, true})) << "the flag follows the new mark";
    presenter->Answer("Chorus");
    Click(InBox(chooser->MenuField()));
    // Chorus was on, so picking it clears its flag, and Delay keeps the one it gained from the
    // pick before.
    EXPECT_EQ(flags(), (std::vector<bool>{false, true}));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(reports, 0);
}

// The check box gives the second state's value when on, the first's when
// off.
TEST_F(UIUniversalControllerInput, CheckBoxClicksChooseBetweenTwoStates)
{
    // Equals the first state's value, so the check box starts off. 5 and 9 show that the states'
    // values are written, not the box's own 0 and 1.
    int value = 5;
    auto* chooser = new UIUniversalController(kUniSingleChoice, kUniCheckBox);
    chooser->AddStates("Off|5|On|9");
    chooser->SetExternalData(&value);
    int reports = 0;
    chooser->fChangeFunction = [&](UIUniversalController*, ui_action) { reports++; };
    Place(chooser);
    ASSERT_EQ(chooser->Presentation(), 2);
    EXPECT_EQ(chooser->CheckBox()->State(), 0);
    Click(Centre(chooser->CheckBox()));
    EXPECT_EQ(value, 9);
    EXPECT_EQ(chooser->CheckBox()->State(), 1);
    Click(Centre(chooser->CheckBox()));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(reports, 2);
}

// A change function that deletes its chooser (a panel rebuilding itself):
// neither the chooser nor its elements are touched afterwards (ASan checks).
TEST_F(UIUniversalControllerInput, ChangeFunctionMayDeleteTheChooser)
{
    auto presenter = std::make_shared<ChooserPickPresenter>();
    PresenterScope scope(presenter);
    int value = 0;
    auto* chooser = new UIUniversalController(kUniSingleChoice, kUniButtonsOneRow);
    chooser->AddStates("A|1|B|2");
    chooser->SetExternalData(&value);
    bool called = false;
    chooser->fChangeFunction = [&](UIUniversalController* from, ui_action) {
        called = true;
        // Removes the chooser while its own press is still being handled. After this, neither from
        // nor the outer pointer may be used.
        EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(from, false); }), 0);
    };
    Place(chooser);
    // The button's centre is worked out before the click, so nothing reads the chooser once the
    // change function has run.
    Click(Centre(chooser->ButtonGroup()->ChildAt(1)));
    EXPECT_TRUE(called);
    // The variable was written before the report, so the deletion does not lose the choice.
    EXPECT_EQ(value, 2);
    EXPECT_EQ(root->CountChildren(), 0);

    PString text;
    // The text chooser subscribes to this item, so the second half covers deletion with a live
    // subscription, and by way of a menu pick instead of a button.
    DataItem item(PString(""));
    auto* texts = new UIUniversalControllerT<PString>(kUniSingleChoice, kUniMenuField);
    texts->AddState("First", PString("first"))->AddState("Second", PString("second"));
    texts->SetExternalData(&text);
    texts->SetDataItem(&item);
    called = false;
    texts->fChangeFunction = [&](UIUniversalControllerT<PString>* from, ui_action) {
        called = true;
        EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(from, false); }), 0);
    };
    Place(texts);
    presenter->Answer("Second");
    Click(InBox(texts->MenuField()));
    EXPECT_TRUE(called);
    EXPECT_EQ(std::string(text.String()), "second");
    // The subscription went with the chooser, so the local item can be destroyed at the end of the
    // test with nobody listening.
    EXPECT_EQ(item.CountSubscriptions(), 0);
}

} // namespace
