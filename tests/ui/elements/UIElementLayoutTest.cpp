#include "tests/support/NonFinite.h"
#include "tests/support/NullElementWindow.h"
#include "tests/support/ParamCaseName.h"
#include "ui/elements/UIElement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using test_support::kInf;
using test_support::kNaN;

using test_support::CaseName;

// A leaf with content of a fixed size, measured the way widgets measure
// theirs: the content becomes the preferred size, then the limits apply.
class Leaf : public UIElement
{
public:
    Leaf(float contentWidth, float contentHeight, float weight = 0)
        : UIElement(UI_FLAGS_NONE, 0, kNoLimit, 0, kNoLimit, weight, 0),
          fContentWidth(contentWidth), fContentHeight(contentHeight)
    {
    }

    void CalculatePreferredSize() override
    {
        SetPreferredSize(fContentWidth, fContentHeight);
        ApplyLayoutPostProcessing();
    }

private:
    float fContentWidth;
    float fContentHeight;
};

std::unique_ptr<UIElement> Group(UIGroupKind kind, float spacing)
{
    auto group = std::make_unique<UIElement>(kind, "group", 0.0f, 0.0f);
    group->SetMinimumViewDistance(spacing);
    return group;
}

Leaf* AddLeaf(UIElement& parent, float contentWidth, float contentHeight, float weight = 0)
{
    auto* leaf = new Leaf(contentWidth, contentHeight, weight);
    parent.AddElement(leaf);
    return leaf;
}

// A group that counts its bottom-up passes.
class CountingGroup : public UIElement
{
public:
    explicit CountingGroup(UIGroupKind kind) : UIElement(kind, "counting", 0.0f, 0.0f)
    {
        SetMinimumViewDistance(0);
    }
    void CalculateLayoutBottomToTop() override
    {
        measured++;
        UIElement::CalculateLayoutBottomToTop();
    }
    int measured = 0;
};

// Offset and length of a child along the group's axis.
struct Span {
    float offset;
    float length;
    bool operator==(const Span& other) const
    {
        return offset == other.offset && length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Span& s)
{
    return out << "(" << s.offset << ", " << s.length << ")";
}

std::vector<Span> SpansAlong(const UIElement& group, bool vertical)
{
    std::vector<Span> spans;
    for (int i = 0; i < group.CountChildren(); i++) {
        PRect f = group.ChildAt(i)->Frame();
        PRect g = group.Frame();
        spans.push_back(vertical ? Span{f.top - g.top, f.Height()}
                                 : Span{f.left - g.left, f.Width()});
    }
    return spans;
}

void ExpectFiniteFrames(const UIElement& e)
{
    PRect f = e.Frame();
    EXPECT_TRUE(std::isfinite(f.left) && std::isfinite(f.top) && std::isfinite(f.right) &&
                std::isfinite(f.bottom))
        << (e.Name() ? e.Name() : "(unnamed)") << " " << f.left << " " << f.top << " " << f.right
        << " " << f.bottom;
    for (int i = 0; i < e.CountChildren(); i++)
        ExpectFiniteFrames(*e.ChildAt(i));
}

// --- the share along the axis -------------------------------------------------

struct ShareCase {
    const char* name;
    UIGroupKind kind;
    float spacing;
    std::vector<float> preferred; // along the axis
    float length;                 // of the group along the axis
    std::vector<Span> expected;
};

// Worked by hand: space = length - (N - 1) x spacing; each child gets
// space x preferred / sum, rounded to nearest in columns and down in rows.
// Children without preferred lengths share the space equally.
const ShareCase kShareCases[] = {
    {"VerticalTwoToOne", UI_GROUP_VERTICAL, 6, {20, 40}, 96, {{0, 30}, {36, 60}}},
    {"HorizontalTwoToOne", UI_GROUP_HORIZONTAL, 6, {20, 40}, 96, {{0, 30}, {36, 60}}},
    // 50 x 10 / 30 = 16.67: 17 each (51 in all) in a column, 16 in a row.
    {"VerticalRoundsToNearest",
     UI_GROUP_VERTICAL,
     0,
     {10, 10, 10},
     50,
     {{0, 17}, {17, 17}, {34, 17}}},
    {"HorizontalRoundsDown",
     UI_GROUP_HORIZONTAL,
     0,
     {10, 10, 10},
     50,
     {{0, 16}, {16, 16}, {32, 16}}},
    // A sum of preferred lengths of 0 once gave 0 / 0 and NaN frames.
    {"VerticalNoPreferredSharesEqually",
     UI_GROUP_VERTICAL,
     0,
     {0, 0, 0},
     90,
     {{0, 30}, {30, 30}, {60, 30}}},
    {"HorizontalNoPreferredSharesEqually", UI_GROUP_HORIZONTAL, 4, {0, 0}, 55, {{0, 25}, {29, 25}}},
};

class LayoutShareTest : public testing::TestWithParam<ShareCase>
{
};

TEST_P(LayoutShareTest, SharesTheLengthByPreferredSize)
{
    const ShareCase& c = GetParam();
    const bool vertical = c.kind == UI_GROUP_VERTICAL;
    auto group = Group(c.kind, c.spacing);
    for (float preferred : c.preferred)
        AddLeaf(*group, vertical ? 10 : preferred, vertical ? preferred : 10);
    group->CalculateLayout(vertical ? 100 : c.length, vertical ? c.length : 100);
    EXPECT_EQ(SpansAlong(*group, vertical), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutShareTest, testing::ValuesIn(kShareCases),
                         CaseName<ShareCase>);

TEST(UIElementLayoutTest, ChildClampedToItsMinimumLeavesTheRestToTheOthers)
{
    // Space 100, preferred 10, 30, 60: the first would get 10 but needs 40;
    // the other two then share 60 as 30 : 60, that is 20 and 40.
    auto group = Group(UI_GROUP_VERTICAL, 0);
    AddLeaf(*group, 10, 10)->SetSizeLimits(-1, -1, 40, -1, 0, 0);
    AddLeaf(*group, 10, 30);
    AddLeaf(*group, 10, 60);
    group->CalculateLayout(100, 100);
    EXPECT_EQ(SpansAlong(*group, true), (std::vector<Span>{{0, 40}, {40, 20}, {60, 40}}));
}

TEST(UIElementLayoutTest, CrossAxisFollowsLimitsAndOrtho)
{
    // Column 100 x 50: the fixed leaf keeps its height 10, which leaves 40
    // to the other. Across, the leaf limited to 40 wide and centred sits at
    // floor((100 - 40) x 0.5) = 30; the fixed one keeps its width 24 and sits
    // at the end, 100 - 24 = 76.
    auto group = Group(UI_GROUP_VERTICAL, 0);
    AddLeaf(*group, 10, 10)->SetSizeLimits(-1, 40, -1, -1, 0, 0.5f);
    AddLeaf(*group, 24, 10, -2)->SetSizeLimits(-1, -1, -1, -1, -2, 1);
    // Placed at a width beyond the group's own maximum (40), as a parent may.
    group->CalculateLayoutBottomToTop();
    group->CalculateLayoutTopToBottom(100, 50);
    EXPECT_EQ(group->ChildAt(0)->Frame(), PRect(30, 0, 70, 40));
    EXPECT_EQ(group->ChildAt(1)->Frame(), PRect(76, 40, 100, 50));
}

TEST(UIElementLayoutTest, FractionalLengthsAreFlooredThenResizedToNearest)
{
    // Column 100 x 60: the fixed child (20.4 x 10.5) gets the rectangle
    // (0, 0, floor 20.4, floor 10.5) = (0, 0, 20, 10), then ResizeTo(20.4,
    // 10.5) rounds to 20 x 11. The other child's share is 49.5 x 20 / 20,
    // rounded to 50, placed at floor(0 + 10.5) = 10.
    auto group = Group(UI_GROUP_VERTICAL, 0);
    Leaf* fixed = AddLeaf(*group, 20.4f, 10.5f, -2);
    Leaf* other = AddLeaf(*group, 30, 20);
    group->CalculateLayoutBottomToTop();
    group->CalculateLayoutTopToBottom(100, 60);
    EXPECT_EQ(fixed->Frame(), PRect(0, 0, 20, 11));
    EXPECT_EQ(other->Frame(), PRect(0, 10, 100, 60));

    // Without a size the group takes its preferred 20.4 x 10.5, resized to
    // the nearest whole pixels.
    auto single = Group(UI_GROUP_VERTICAL, 0);
    AddLeaf(*single, 20.4f, 10.5f, -2);
    single->CalculateLayout(0, 0);
    EXPECT_EQ(single->Frame(), PRect(0, 0, 20, 11));
}

TEST(UIElementLayoutTest, ContainerChildSharesByPreferredSizeWhateverItsWeight)
{
    // Column of 100: a container of weight 1 (preferred 20), a leaf of
    // weight 0 (preferred 20) and a leaf of weight 1 (preferred 0). The
    // container counts as proportional: 100 x 20 / 40 = 50 for it and the
    // leaf, which leaves 0 to the weighted leaf. Were the container weighted
    // it would get 25.
    auto group = Group(UI_GROUP_VERTICAL, 0);
    auto* inner = new UIElement(UI_GROUP_VERTICAL, "inner", 1.0f, 0.0f);
    AddLeaf(*inner, 10, 20);
    group->AddElement(inner);
    AddLeaf(*group, 10, 20);
    AddLeaf(*group, 10, 0, 1);
    group->CalculateLayout(100, 100);
    EXPECT_EQ(SpansAlong(*group, true), (std::vector<Span>{{0, 50}, {50, 50}, {100, 0}}));
}

struct TabStopCase {
    const char* name;
    float stop; // the x offset kept in the tab stop's spacing
    PRect expectedStop;
    PRect expectedAfter;
};

// Row of 300 x 20, left margin 2, spacing 4: a fixed child 30 wide ends at
// x = 2 + 30 + 4 = 36; the stop reaches to its offset less the row's
// spacing, max(0, stop - 36 - 4), centred across (ortho 0.5: (20 - 10) / 2);
// the next fixed child (20 wide) follows after the spacing.
const TabStopCase kTabStopCases[] = {
    {"ReachesToItsOffset", 100, PRect(36, 5, 96, 15), PRect(100, 0, 120, 10)},
    {"AlreadyPastItsOffset", 20, PRect(36, 5, 36, 15), PRect(40, 0, 60, 10)},
};

class LayoutTabStopTest : public testing::TestWithParam<TabStopCase>
{
};

TEST_P(LayoutTabStopTest, FillsUpToItsOffset)
{
    const TabStopCase& c = GetParam();
    auto row = Group(UI_GROUP_HORIZONTAL, 4);
    row->SetInsideMargins(2, 0, 0, 0);
    AddLeaf(*row, 30, 10, -2);
    Leaf* stop = AddLeaf(*row, 0, 10, -3);
    stop->SetSizeLimits(-1, -1, -1, -1, -3, 0.5f);
    stop->SetMinimumViewDistance(c.stop);
    Leaf* after = AddLeaf(*row, 20, 10, -2);
    row->CalculateLayout(300, 20);
    EXPECT_EQ(stop->Frame(), c.expectedStop);
    EXPECT_EQ(after->Frame(), c.expectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutTabStopTest, testing::ValuesIn(kTabStopCases),
                         CaseName<TabStopCase>);

// --- weights -------------------------------------------------------------------

struct WeightCase {
    const char* name;
    std::vector<float> weights;   // -2: fixed at its preferred width 50
    std::vector<float> maxWidths; // < 0: no limit
    float width;
    std::vector<Span> expected;
};

// A row of spacing 0. Fixed children take their preferred width; weighted
// ones share the rest by floor(space x weight / sum), settling at their
// maximum (and leaving the excess to the others) when the share is larger.
const WeightCase kWeightCases[] = {
    {"FixedThenWeighted", {-2, 1}, {-1, -1}, 200, {{0, 50}, {50, 150}}},
    {"WeightedStopsAtMaximum", {-2, 1}, {-1, 100}, 200, {{0, 50}, {50, 100}}},
    {"OneToThree", {1, 3}, {-1, -1}, 100, {{0, 25}, {25, 75}}},
    {"ClampedWeightLeavesRestToOther", {1, 1}, {20, -1}, 100, {{0, 20}, {20, 80}}},
};

class LayoutWeightTest : public testing::TestWithParam<WeightCase>
{
};

TEST_P(LayoutWeightTest, SharesTheRestByWeight)
{
    const WeightCase& c = GetParam();
    auto group = Group(UI_GROUP_HORIZONTAL, 0);
    for (size_t i = 0; i < c.weights.size(); i++) {
        float weight = c.weights[i];
        Leaf* leaf = AddLeaf(*group, weight == -2 ? 50 : 0, 10, weight);
        if (c.maxWidths[i] >= 0)
            leaf->SetSizeLimits(-1, c.maxWidths[i], -1, -1, weight, 0);
    }
    group->CalculateLayout(c.width, 20);
    EXPECT_EQ(SpansAlong(*group, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutWeightTest, testing::ValuesIn(kWeightCases),
                         CaseName<WeightCase>);

// --- exclusion -------------------------------------------------------------------

TEST(UIElementLayoutTest, ExcludesOptionalChildrenFromTheEndWhileSpaceIsShort)
{
    auto group = Group(UI_GROUP_VERTICAL, 0);
    group->SetFlags(UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT);
    UIElement* a = AddLeaf(*group, 10, 40);
    UIElement* b = AddLeaf(*group, 10, 40);
    UIElement* c = AddLeaf(*group, 10, 10);
    for (UIElement* optional : {a, b}) {
        optional->SetFlags(UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
        optional->SetSizeLimits(-1, -1, 40, -1, 0, 0);
    }
    c->SetSizeLimits(-1, -1, 10, -1, 0, 0);
    group->CalculateLayoutBottomToTop();

    // 70 < 40 + 40 + 10: b, the last optional child, goes (c is not
    // optional); a and c then share 70 as 40 : 10, that is 56 and 14.
    group->CalculateLayoutTopToBottom(100, 70);
    EXPECT_EQ(b->Frame(), PRect(0, 0, 0, 0));
    EXPECT_NE(b->Flags() & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT, 0u);
    EXPECT_EQ(a->Frame(), PRect(0, 0, 100, 56));
    EXPECT_EQ(c->Frame(), PRect(0, 56, 100, 70));

    // 30 leaves no room for a either.
    group->CalculateLayoutTopToBottom(100, 30);
    EXPECT_EQ(a->Frame(), PRect(0, 0, 0, 0));
    EXPECT_EQ(b->Frame(), PRect(0, 0, 0, 0));
    EXPECT_EQ(c->Frame(), PRect(0, 0, 100, 30));

    // Every pass gives the excluded children a new chance.
    group->CalculateLayoutTopToBottom(100, 90);
    EXPECT_EQ(a->Frame(), PRect(0, 0, 100, 40));
    EXPECT_EQ(b->Frame(), PRect(0, 40, 100, 80));
    EXPECT_EQ(c->Frame(), PRect(0, 80, 100, 90));
}

TEST(UIElementLayoutTest, ExcludesOptionalChildWhoseCrossMinimumDoesNotFit)
{
    // The row's length suffices (60 of 100), but the first child needs 30
    // across where the row gives 20: it goes, and the other takes the row.
    auto row = Group(UI_GROUP_HORIZONTAL, 0);
    row->SetFlags(UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT);
    Leaf* tall = AddLeaf(*row, 30, 10);
    tall->SetFlags(UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    tall->SetSizeLimits(-1, -1, 30, -1, 0, 0);
    Leaf* other = AddLeaf(*row, 30, 10);
    row->CalculateLayoutBottomToTop();
    row->CalculateLayoutTopToBottom(100, 20);
    EXPECT_EQ(tall->Frame(), PRect(0, 0, 0, 0));
    EXPECT_EQ(other->Frame(), PRect(0, 0, 100, 20));
}

// --- vertical matrix ---------------------------------------------------------------

TEST(UIElementLayoutTest, MatrixLinesUpColumnsAcrossRows)
{
    auto matrix = Group(UI_GROUP_VERTICAL_MATRIX, 3);
    matrix->SetInsideMargins(1, 1, 1, 1);
    auto first = std::make_unique<UIElement>(UI_GROUP_HORIZONTAL, "row1", 0.0f, 0.0f);
    auto second = std::make_unique<UIElement>(UI_GROUP_HORIZONTAL, "row2", 0.0f, 0.0f);
    first->SetMinimumViewDistance(5);
    second->SetMinimumViewDistance(0);
    Leaf* a = AddLeaf(*first, 0, 10);
    Leaf* b = AddLeaf(*first, 0, 10);
    Leaf* c = AddLeaf(*second, 0, 10);
    a->SetSizeLimits(10, -1, -1, -1, 0, 0);
    b->SetSizeLimits(20, -1, -1, -1, 0, 0);
    c->SetSizeLimits(30, -1, -1, -1, 0, 0);
    matrix->AddElement(first.release());
    matrix->AddElement(second.release());

    matrix->CalculateLayoutBottomToTop();
    float minWidth = 0;
    float prefWidth = 0;
    float prefHeight = 0;
    a->GetSizeLimits(&minWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(minWidth, 30);
    c->GetSizeLimits(&minWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(minWidth, 30);
    // Columns 30 and 20 with the first row's spacing 5 between them, and
    // no margins; the preferred height is the rows' 10 + 10 and the margins
    // 2, without the rows' gap.
    matrix->GetSizeLimits(&minWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    matrix->GetPreferredSize(&prefWidth, &prefHeight);
    EXPECT_EQ(minWidth, 55);
    EXPECT_EQ(prefWidth, 55);
    EXPECT_EQ(prefHeight, 22);

    // Laid out at that width, the first row's cells take their column
    // minima: a 30 wide inside the margin, b after the spacing at 36.
    matrix->CalculateLayout(55, 40);
    EXPECT_EQ(a->Frame().Width(), 30);
    EXPECT_EQ(b->Frame().left, 36);
    EXPECT_EQ(b->Frame().Width(), 20);
}

// --- layout rules ----------------------------------------------------------------------

struct RuleCase {
    const char* name;
    std::function<void(UIElement&)> addRules;
    float maxWidth;
    float expectedMin;
    float expectedMax;
    float expectedPref;
};

// Preferred width 40, minimum 0, one post-processing; the expected values
// follow each rule's operator, source and targets by hand.
const RuleCase kRuleCases[] = {
    {"NoResizeHorizontally", [](UIElement& e) { e.AddLayoutRule_NoResizeHorizontally(); },
     UIElement::kNoLimit, 40, 40, 40},
    {"ForceWidth", [](UIElement& e) { e.AddLayoutRuleForceWidth(50); }, UIElement::kNoLimit, 50, 50,
     50},
    // The same code again reuses its slot with the new value.
    {"ForceWidthTwiceKeepsTheLast",
     [](UIElement& e) {
         e.AddLayoutRuleForceWidth(50);
         e.AddLayoutRuleForceWidth(70);
     },
     UIElement::kNoLimit, 70, 70, 70},
    // Minimum width = preferred + 8 = 48, raising maximum 45 and preferred.
    {"AddToPreferredSetsMinimum", [](UIElement& e) { e.AddLayoutRule(0x0412, 8); }, 45, 48, 48, 48},
    // Preferred width = floor(40 x 1.5) = 60.
    {"MultiplyPreferred", [](UIElement& e) { e.AddLayoutRule(0x0113, 1.5f); }, UIElement::kNoLimit,
     0, UIElement::kNoLimit, 60},
    // Maximum width = min(30, current maximum), lowering the preferred.
    {"MinSelfOnMaximum", [](UIElement& e) { e.AddLayoutRule(0x0806, 30); }, UIElement::kNoLimit, 0,
     30, 30},
    // Maximum of the preferred width and the value.
    {"MaxWithValue", [](UIElement& e) { e.AddLayoutRule(0x0115, 60); }, UIElement::kNoLimit, 0,
     UIElement::kNoLimit, 60},
    // Source 7 reads the rule's own value: minimum width 12.
    {"SourceSevenIsTheValue", [](UIElement& e) { e.AddLayoutRule(0x0470, 12); },
     UIElement::kNoLimit, 12, UIElement::kNoLimit, 40},
    // max(20, minimum 0, maximum 45) = 45 into both, raising the preferred.
    {"MaxSelfOverMinimumAndMaximum", [](UIElement& e) { e.AddLayoutRule(0x0C07, 20); }, 45, 45, 45,
     45},
    {"OperatorNineIsSkipped", [](UIElement& e) { e.AddLayoutRule(0x0409, 12); },
     UIElement::kNoLimit, 0, UIElement::kNoLimit, 40},
    // Eight other codes fill the slots: the forced width is not stored.
    {"NothingStoredWhenSlotsAreFull",
     [](UIElement& e) {
         for (UILayoutRule source = 0; source < 8; source++)
             e.AddLayoutRule(static_cast<UILayoutRule>(UI_SET_MINW | UI_RULE_IGNORED | source << 4),
                             0);
         e.AddLayoutRuleForceWidth(50);
     },
     UIElement::kNoLimit, 0, UIElement::kNoLimit, 40},
    // Operator 1 is skipped; cleared rules are gone.
    {"IgnoredOperatorAndClearedRules",
     [](UIElement& e) {
         e.AddLayoutRuleForceWidth(50);
         e.ClearLayoutRules();
         e.AddLayoutRule(0x0C11, 0);
     },
     UIElement::kNoLimit, 0, UIElement::kNoLimit, 40},
};

class LayoutRuleTest : public testing::TestWithParam<RuleCase>
{
};

TEST_P(LayoutRuleTest, PostProcessingEvaluatesRules)
{
    const RuleCase& c = GetParam();
    UIElement e(UI_FLAGS_NONE, 0, c.maxWidth, 0, UIElement::kNoLimit, 0, 0);
    e.SetPreferredSize(40, 10);
    c.addRules(e);
    e.ApplyLayoutPostProcessing();
    float minWidth = -1;
    float maxWidth = -1;
    float prefWidth = -1;
    e.GetSizeLimits(&minWidth, &maxWidth, nullptr, nullptr, nullptr, nullptr);
    e.GetPreferredSize(&prefWidth, nullptr);
    EXPECT_EQ(minWidth, c.expectedMin);
    EXPECT_EQ(maxWidth, c.expectedMax);
    EXPECT_EQ(prefWidth, c.expectedPref);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutRuleTest, testing::ValuesIn(kRuleCases), CaseName<RuleCase>);

TEST(UIElementLayoutTest, MeasuringAppliesRulesOnce)
{
    // The leaf applies its rules while measuring, as widgets do; the layout
    // must not apply them again: minimum width 40 + 8 = 48, not 56.
    auto group = Group(UI_GROUP_HORIZONTAL, 0);
    AddLeaf(*group, 40, 10)->AddLayoutRule(0x0412, 8);
    for (int pass = 0; pass < 2; pass++) {
        group->InvalidateLayout();
        group->CalculateLayout(0, 0);
        EXPECT_EQ(group->ChildAt(0)->Frame().Width(), 48) << "pass " << pass;
    }
}

// --- breakpoints ---------------------------------------------------------------------

TEST(UIElementLayoutTest, BreakpointSwitchesOncePerCrossing)
{
    auto group = Group(UI_GROUP_VERTICAL, 0);
    auto* inner = new UIElement(UI_GROUP_HORIZONTAL, "inner", 0.0f, 0.0f);
    inner->SetMinimumViewDistance(0);
    Leaf* left = AddLeaf(*inner, 20, 10);
    Leaf* right = AddLeaf(*inner, 20, 10);
    group->AddElement(inner);
    group->SetBreakpoint(true, 300, UI_BREAKPOINT_VERTICAL_WHEN_NARROW, inner, nullptr);
    group->CalculateLayoutBottomToTop();

    EXPECT_TRUE(group->CalculateLayoutTopToBottom(250, 100));
    EXPECT_EQ(inner->GroupKind(), UI_GROUP_VERTICAL);
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(250, 100));
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(300, 100)); // at the threshold: narrow
    EXPECT_TRUE(group->CalculateLayoutTopToBottom(350, 100));
    EXPECT_EQ(inner->GroupKind(), UI_GROUP_HORIZONTAL);
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(350, 100));

    // A whole layout at the narrow width ends with the children stacked.
    group->CalculateLayout(250, 100);
    EXPECT_EQ(inner->GroupKind(), UI_GROUP_VERTICAL);
    EXPECT_EQ(left->Frame().left, right->Frame().left);
    EXPECT_GE(right->Frame().top, left->Frame().bottom);
}

TEST(UIElementLayoutTest, BreakpointSwapsWhichElementIsShown)
{
    auto group = Group(UI_GROUP_HORIZONTAL, 0);
    Leaf* first = AddLeaf(*group, 20, 10);
    Leaf* second = AddLeaf(*group, 20, 10);
    second->Hide();
    group->SetBreakpoint(true, 100, UI_BREAKPOINT_SWAP_FIRST_AND_SECOND, first, second);
    group->CalculateLayoutBottomToTop();

    EXPECT_TRUE(group->CalculateLayoutTopToBottom(80, 20));
    EXPECT_EQ(first->HiddenCounter(), 1);
    EXPECT_NE(first->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
    EXPECT_EQ(second->HiddenCounter(), 0);
    // The hidden element no longer takes part: the shown one gets the row.
    group->CalculateLayoutTopToBottom(80, 20);
    EXPECT_EQ(second->Frame().Width(), 80);

    EXPECT_TRUE(group->CalculateLayoutTopToBottom(120, 20));
    EXPECT_EQ(first->HiddenCounter(), 0);
    EXPECT_EQ(second->HiddenCounter(), 1);
}

struct ThresholdCase {
    const char* name;
    bool horizontal;
    float threshold;
    float measured;
    bool narrow;
};

// The row measures minimum width 60 and preferred width 80. Narrow when the
// measured size is at most: the threshold in pixels (>= 0), the own minimum
// (-1), the own preferred size (-2), or 0 (any other negative threshold).
const ThresholdCase kThresholdCases[] = {
    {"PixelsAtThreshold", true, 100, 100, true},
    {"PixelsAbove", true, 100, 101, false},
    {"OwnMinimumAt", true, -1, 60, true},
    {"OwnMinimumAbove", true, -1, 61, false},
    {"OwnPreferredAt", true, -2, 80, true},
    {"OwnPreferredAbove", true, -2, 81, false},
    {"OtherNegativeAtZero", true, -5, 0, true},
    {"OtherNegativeAbove", true, -5, 1, false},
    {"VerticalMeasuresTheHeight", false, 15, 15, true},
    {"VerticalAbove", false, 15, 16, false},
};

class LayoutBreakpointThresholdTest : public testing::TestWithParam<ThresholdCase>
{
};

TEST_P(LayoutBreakpointThresholdTest, HidesTheFirstOnlyWhenNarrow)
{
    const ThresholdCase& c = GetParam();
    auto row = Group(UI_GROUP_HORIZONTAL, 0);
    Leaf* first = AddLeaf(*row, 80, 10);
    first->SetSizeLimits(60, -1, -1, -1, 0, 0);
    row->SetBreakpoint(c.horizontal, c.threshold, UI_BREAKPOINT_HIDE_FIRST, first, nullptr);
    row->CalculateLayoutBottomToTop();

    const float other = 1000; // far beyond the threshold on the other axis
    EXPECT_TRUE(
        row->ApplyBreakpoint(c.horizontal ? c.measured : other, c.horizontal ? other : c.measured));
    EXPECT_EQ(first->HiddenCounter(), c.narrow ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutBreakpointThresholdTest, testing::ValuesIn(kThresholdCases),
                         CaseName<ThresholdCase>);

TEST(UIElementLayoutTest, LayoutGivesUpAfterTwentyExtraRounds)
{
    // A row that turns vertical when no wider than its preferred width: as
    // a row it prefers 100, as a column 50, so at 75 it switches on every
    // round. The layout stops after the first pass and 20 more.
    CountingGroup row(UI_GROUP_HORIZONTAL);
    AddLeaf(row, 50, 10);
    AddLeaf(row, 50, 10);
    row.SetBreakpoint(true, -2, UI_BREAKPOINT_VERTICAL_WHEN_NARROW, &row, nullptr);
    row.CalculateLayout(75, 40);
    EXPECT_EQ(row.measured, 21);
    EXPECT_EQ(row.Frame(), PRect(0, 0, 75, 40));
}

// --- measuring ---------------------------------------------------------------------------

TEST(UIElementLayoutTest, LeavesAreMeasuredOnlyWhenInvalidatedOrForced)
{
    class CountingLeaf : public UIElement
    {
    public:
        CountingLeaf() : UIElement(UI_FLAGS_NONE, 0, kNoLimit, 0, kNoLimit, 0, 0) {}
        void CalculatePreferredSize() override
        {
            measured++;
            SetPreferredSize(30, 10);
            ApplyLayoutPostProcessing();
        }
        int measured = 0;
    };
    auto group = Group(UI_GROUP_VERTICAL, 0);
    auto* leaf = new CountingLeaf();
    group->AddElement(leaf);

    group->CalculateLayout(0, 0);
    EXPECT_EQ(leaf->measured, 1);
    group->CalculateLayout(0, 0); // the leaf keeps its size
    EXPECT_EQ(leaf->measured, 1);
    group->InvalidateLayout(); // the parent forces its children
    group->CalculateLayout(0, 0);
    EXPECT_EQ(leaf->measured, 2);
    leaf->InvalidateLayout(); // the leaf itself is not measured
    group->CalculateLayout(0, 0);
    EXPECT_EQ(leaf->measured, 3);
}

using Figures = std::array<float, 15>;

Figures CollectAll(UIElement& e)
{
    Figures f{};
    e.CalculateChildrenAndCollectMinMaxSizes(true, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                                             f[8], f[9], f[10], f[11], f[12], f[13], f[14]);
    return f;
}

Figures CollectOne(UIElement& e, UIElement* child)
{
    Figures f{};
    e.CalculateChildAndCollectMinMaxSizes(child, true, f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                                          f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14]);
    return f;
}

TEST(UIElementLayoutTest, CollectsTheFifteenFiguresInOrder)
{
    // a: width 10..40 (preferred 20), height 5..50 (30), weight 0;
    // b: width 6..30 (25), height 8..70 (12), weight 2; c takes no part.
    auto group = Group(UI_GROUP_HORIZONTAL, 0);
    AddLeaf(*group, 20, 30)->SetSizeLimits(10, 40, 5, 50, 0, 0);
    AddLeaf(*group, 25, 12, 2)->SetSizeLimits(6, 30, 8, 70, 2, 0);
    Leaf* c = AddLeaf(*group, 99, 99);
    c->SetFlags(UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT);
    // Largest minima, maxima, preferred; sums of the same; sum of weights;
    // smallest maxima.
    EXPECT_EQ(CollectAll(*group),
              (Figures{10, 8, 40, 70, 25, 30, 16, 13, 70, 120, 45, 42, 2, 30, 50}));

    // One named child is folded in whether it takes part or not.
    const float n = UIElement::kNoLimit;
    EXPECT_EQ(CollectOne(*group, c), (Figures{0, 0, n, n, 99, 99, 0, 0, n, n, 99, 99, 0, n, n}));

    // Without children: the element's own values (declared minimum 1).
    auto empty = Group(UI_GROUP_VERTICAL, 0);
    EXPECT_EQ(CollectAll(*empty), (Figures{1, 1, n, n, 1, 1, 1, 1, n, n, 1, 1, 0, n, n}));
    EXPECT_EQ(CollectOne(*empty, c), CollectAll(*empty));
}

TEST(UIElementLayoutTest, LayoutInAWindowMeasuresOnlyWhenALayoutIsPending)
{
    class LayoutWindow : public test_support::NullElementWindow
    {
    public:
        bool IsLayoutPending() override { return pending; }
        void DisableUpdatesNoInvalidate() override { disabled++; }
        void EnableUpdatesNoInvalidate() override { enabled++; }
        void Invalidate(PRect area, int, UIElement*) override { redrawn.push_back(area); }
        bool pending = false;
        int disabled = 0;
        int enabled = 0;
        std::vector<PRect> redrawn;
    };
    LayoutWindow window;
    CountingGroup group(UI_GROUP_VERTICAL);
    AddLeaf(group, 30, 10);
    group.CalculateLayout(0, 0); // without a window: measured
    EXPECT_EQ(group.measured, 1);

    group.SetWindow(&window);
    group.CalculateLayout(0, 0);
    EXPECT_EQ(group.measured, 1);
    // Updates are held for the layout and the frame is redrawn once.
    EXPECT_EQ(window.disabled, 1);
    EXPECT_EQ(window.enabled, 1);
    EXPECT_EQ(window.redrawn, std::vector<PRect>{PRect(0, 0, 30, 10)});

    window.pending = true;
    group.CalculateLayout(0, 0);
    EXPECT_EQ(group.measured, 2);
    group.SetWindow(nullptr);
}

struct CrossMaximumCase {
    const char* name;
    UIGroupKind kind;
    UIFlags flags;
    float expected;
};

// Two leaves whose limits across the group are 10..30 and 12..50; margins
// of 2 on each side across. The group's maximum across is the largest
// maximum + 4 = 54, or with the flag max(minimum 12 + 4, smallest 30 + 4).
const CrossMaximumCase kCrossMaximumCases[] = {
    {"RowLargestMaximumHeight", UI_GROUP_HORIZONTAL, UI_FLAGS_NONE, 54},
    {"RowSmallestMaximumHeight", UI_GROUP_HORIZONTAL, UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS, 34},
    {"ColumnLargestMaximumWidth", UI_GROUP_VERTICAL, UI_FLAGS_NONE, 54},
    {"ColumnSmallestMaximumWidth", UI_GROUP_VERTICAL, UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS, 34},
};

class LayoutCrossMaximumTest : public testing::TestWithParam<CrossMaximumCase>
{
};

TEST_P(LayoutCrossMaximumTest, FollowsTheFlag)
{
    const CrossMaximumCase& c = GetParam();
    const bool row = c.kind == UI_GROUP_HORIZONTAL;
    auto group = Group(c.kind, 0);
    group->SetFlags(c.flags);
    if (row)
        group->SetInsideMargins(0, 2, 0, 2);
    else
        group->SetInsideMargins(2, 0, 2, 0);
    const float limits[2][2] = {{10, 30}, {12, 50}};
    for (const auto& l : limits) {
        Leaf* leaf = AddLeaf(*group, 10, 10);
        if (row)
            leaf->SetSizeLimits(-1, -1, l[0], l[1], 0, 0);
        else
            leaf->SetSizeLimits(l[0], l[1], -1, -1, 0, 0);
    }
    group->CalculateLayoutBottomToTop();
    float maxWidth = 0;
    float maxHeight = 0;
    group->GetSizeLimits(nullptr, &maxWidth, nullptr, &maxHeight, nullptr, nullptr);
    EXPECT_EQ(row ? maxHeight : maxWidth, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCrossMaximumTest, testing::ValuesIn(kCrossMaximumCases),
                         CaseName<CrossMaximumCase>);

TEST(UIElementLayoutTest, LayoutWithoutSizeUsesThePreferredSize)
{
    // Preferred: widest child 50; heights 20 + 6 + 40 = 66.
    auto group = Group(UI_GROUP_VERTICAL, 6);
    AddLeaf(*group, 30, 20);
    AddLeaf(*group, 50, 40);
    group->CalculateLayout(0, 0);
    EXPECT_EQ(group->Frame(), PRect(0, 0, 50, 66));
}

TEST(UIElementLayoutTest, LayoutWithoutSizeStaysAtThePreferredSizeAfterABreakpoint)
{
    // The row of two 20 x 10 leaves turns into a column at once (40 is
    // narrow against 1000); the round after the switch lays out at the new
    // preferred size 20 x 20 rather than at the minimum.
    auto group = Group(UI_GROUP_VERTICAL, 0);
    auto* inner = new UIElement(UI_GROUP_HORIZONTAL, "inner", 0.0f, 0.0f);
    inner->SetMinimumViewDistance(0);
    AddLeaf(*inner, 20, 10);
    AddLeaf(*inner, 20, 10);
    group->AddElement(inner);
    group->SetBreakpoint(true, 1000, UI_BREAKPOINT_VERTICAL_WHEN_NARROW, inner, nullptr);
    group->CalculateLayout(0, 0);
    EXPECT_EQ(inner->GroupKind(), UI_GROUP_VERTICAL);
    EXPECT_EQ(group->Frame(), PRect(0, 0, 20, 20));
}

TEST(UIElementLayoutTest, ContainerMeasuresFromChildrenMarginsAndSpacing)
{
    // Row of two leaves (30 x 20 and 50 x 40), margins 1, 2, 3, 4, spacing
    // 5: preferred width 30 + 50 + 5 + 4 = 89, height 40 + 6 = 46.
    auto row = Group(UI_GROUP_HORIZONTAL, 5);
    row->SetInsideMargins(1, 2, 3, 4);
    AddLeaf(*row, 30, 20);
    AddLeaf(*row, 50, 40);
    row->CalculateLayoutBottomToTop();
    float width = 0;
    float height = 0;
    row->GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 89);
    EXPECT_EQ(height, 46);
    // Placed at its size, the children sit inside the margins.
    row->CalculateLayout(89, 46);
    EXPECT_EQ(row->ChildAt(0)->Frame(), PRect(1, 2, 31, 42));
    EXPECT_EQ(row->ChildAt(1)->Frame(), PRect(36, 2, 86, 42));
}

TEST(UIElementLayoutTest, EmptyContainerKeepsItsSizeAcrossPasses)
{
    // Margins 4 on every side once made an empty group 8 pixels larger on
    // every pass, up to its declared maximum.
    auto group = Group(UI_GROUP_HORIZONTAL, 6);
    group->SetInsideMargins(4, 4, 4, 4);
    for (int pass = 0; pass < 3; pass++) {
        group->CalculateLayoutBottomToTop();
        float minWidth = 0;
        float minHeight = 0;
        float prefWidth = 0;
        float prefHeight = 0;
        group->GetSizeLimits(&minWidth, nullptr, &minHeight, nullptr, nullptr, nullptr);
        group->GetPreferredSize(&prefWidth, &prefHeight);
        EXPECT_EQ(minWidth, 8) << "pass " << pass;
        EXPECT_EQ(minHeight, 8) << "pass " << pass;
        EXPECT_EQ(prefWidth, 8) << "pass " << pass;
        EXPECT_EQ(prefHeight, 8) << "pass " << pass;
    }
}

// --- hostile sizes -------------------------------------------------------------------------

struct HostileCase {
    const char* name;
    // Spoils the tree: the group, its row and a leaf of the row.
    std::function<void(UIElement& group, UIElement& row, UIElement& leaf)> spoil;
    float width;
    float height;
};

const HostileCase kHostileCases[] = {
    {"NaNPreferredSize",
     [](UIElement&, UIElement&, UIElement& leaf) { leaf.SetPreferredSize(kNaN, kNaN); }, 300, 200},
    {"NaNAndInfiniteLimits",
     [](UIElement&, UIElement&, UIElement& leaf) {
         leaf.SetSizeLimits(kNaN, kInf, -5, 1e30f, kNaN, kNaN);
     },
     300, 200},
    {"NaNSpacingAndMargins",
     [](UIElement& group, UIElement& row, UIElement&) {
         group.SetMinimumViewDistance(kNaN);
         row.SetInsideMargins(kNaN, kInf, -kInf, kNaN);
     },
     300, 200},
    {"NaNRuleValue",
     [](UIElement&, UIElement&, UIElement& leaf) {
         leaf.AddLayoutRule(UI_SET_MINW | UI_SET_PREFH, kNaN);
         leaf.AddLayoutRule(UI_TO_PREFW | UI_RULE_MULTIPLY | UI_SET_MAXW, 1e30f);
     },
     300, 200},
    {"HugeWeights",
     [](UIElement&, UIElement& row, UIElement& leaf) {
         leaf.SetSizeLimits(-1, -1, -1, -1, 3e38f, 0);
         row.ChildAt(1)->SetSizeLimits(-1, -1, -1, -1, 3e38f, 0);
     },
     300, 200},
    {"NaNLayoutSize", [](UIElement&, UIElement&, UIElement&) {}, kNaN, kNaN},
    {"NegativeHugeLayoutSize", [](UIElement&, UIElement&, UIElement&) {}, -1e30f, -1e30f},
    {"InfiniteLayoutSize",
     [](UIElement&, UIElement&, UIElement& leaf) { leaf.SetSizeLimits(-1, kInf, -1, kInf, 1, 0); },
     kInf, kInf},
};

class LayoutHostileTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(LayoutHostileTest, GivesFiniteFrames)
{
    const HostileCase& c = GetParam();
    auto group = Group(UI_GROUP_VERTICAL, 4);
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, "row", 0.0f, 0.0f);
    Leaf* leaf = AddLeaf(*row, 30, 20, 1);
    AddLeaf(*row, 40, 10, 1);
    AddLeaf(*row, 10, 10, -2);
    group->AddElement(row);
    AddLeaf(*group, 50, 30);
    c.spoil(*group, *row, *leaf);
    group->CalculateLayout(c.width, c.height);
    group->CalculateLayout(c.width, c.height);
    ExpectFiniteFrames(*group);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutHostileTest, testing::ValuesIn(kHostileCases),
                         CaseName<HostileCase>);

} // namespace
