/*
 * Exercises the tab container from layout through selection to painting and hit testing, mostly by
 * calling it directly without a window. The base fixture loads the default colours, owns one group
 * per test and points a file-wide record at itself, so that the plain hook functions have
 * somewhere to write. Expected sizes come from measuring the titles with the same font, and
 * expected pixels from a small blending helper, so neither is hard-coded. A derived fixture puts a
 * group into a running window and sends presses through it. There the tree is changed under the
 * window's lock, and each click is waited for before results are read.
 */
#include "ui/containers/UITabGroup.h"

#include "framework/RenderingKit/PDirectRenderer.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontStyle.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::PlainElement;
using test_support::TestWindow;
using test_support::WaitForInputIdle;

// The default colour table's values (no theme).
constexpr std::uint32_t kWindowBackground = 0xFF1F1F1F;
constexpr std::uint32_t kTabSelected = 0xFF089EFD;
constexpr std::uint32_t kSeparator = 0x80787878;

// The second colour over the first by the second's alpha, the first's alpha
// kept.
std::uint32_t Over(std::uint32_t bottom, std::uint32_t top)
{
    // Example: the separator 0x80787878 over 0xFF1F1F1F has a = 128, so each channel is (120 * 128
    // + 31 * 128) >> 8 = 75 and the result is 0xFF4B4B4B.
    const std::uint32_t a = top >> 24;
    std::uint32_t result = bottom & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t b = (bottom >> shift) & 0xFF;
        const std::uint32_t t = (top >> shift) & 0xFF;
        // The weights add up to 256 so that the shift can divide. An alpha of 255 therefore still
        // leaves 1/256 of the bottom colour: 255 over 0 gives 254, which the default tolerance of
        // Near absorbs.
        result |= ((t * a + b * (256 - a)) >> 8) << shift;
    }
    return result;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 1)
{
    // Runs up to shift 24, so alpha is compared as well and an expected colour must carry the
    // right alpha.
    for (int shift = 0; shift <= 24; shift += 8) {
        // Both channels become int before the subtraction; as unsigned values a small negative
        // difference would wrap to a huge one.
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

std::string Hex(std::uint32_t color)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", color);
    return text;
}

// A macro rather than a function, so a failure is reported at the line of the test. The arguments
// are evaluated again for the message when the check fails, so they must have no side effects.
#define EXPECT_COLOR(actual, expected)                                                             \
    EXPECT_TRUE(Near((actual), (expected))) << Hex(actual) << " expected " << Hex(expected)

// The title's size as the text engine lays it out in the tabs' font.
void MeasureTitle(DefaultFontEngine& engine, const char* title, int* width, int* height)
{
    PFont* font = engine->GetFont("system", kFontMedium, 0, 0);
    PText2 text(title, font, 0xFF000000);
    text.GetTransformedExtents(width, height);
    // Gives back the reference taken by GetFont, after the measurement that needs the font.
    font->Release();
}

// What the hooks reported, in call order: the group hook adds the new selection, the tab hook adds
// index and event, such as "2S" for tab 2 selected or "0D" for tab 0 deselected.
struct HookRecord {
    std::vector<int> group;
    std::vector<std::string> tabs;
};
// The hooks are plain functions that capture nothing, so they reach the running test's record
// through this pointer. While it is null they drop what they are told.
HookRecord* sRecord = nullptr;

void RecordGroup(UITabGroup*, int selection)
{
    if (sRecord != nullptr)
        sRecord->group.push_back(selection);
}

void RecordTab(UITabGroup*, int index, std::uint32_t event)
{
    // The event name has to be qualified, because the bare kTabSelected in this file is a colour.
    // Any event other than that one is written as "D".
    if (sRecord != nullptr)
        sRecord->tabs.push_back(std::to_string(index) +
                                (event == UITabGroup::kTabSelected ? "S" : "D"));
}

class UITabGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Asks for a theme that does not exist, so the table keeps its default values, which the
        // colour constants above repeat.
        UIColorManager::Acquire(nullptr, "no such theme");
        sRecord = &record;
    }
    void TearDown() override
    {
        // Cleared first, so a hook called while the group is being deleted writes nothing. The
        // group then goes while the colour manager is still held. A test that made no group
        // deletes a null pointer, which does nothing.
        sRecord = nullptr;
        delete group;
        UIColorManager::Release(nullptr);
    }

    // A group of 300 x 100 at (10, 20) without a window, its tabs placed.
    UITabGroup* MakeGroup(std::initializer_list<const char*> titles, std::int32_t flags = 0,
                          float width = 300)
    {
        // Overwrites the pointer without deleting an earlier group, so a test that calls this
        // twice must delete the first one itself. Each title also serves as the name of its page
        // element.
        group = new UITabGroup(flags);
        for (const char* title : titles)
            group->AddTab(title, PlainElement(PRect(0, 0, 10, 10), title), -1, RecordTab);
        group->SetFrame(PRect(10, 20, 10 + width, 120));
        group->RecalculateElements(group->Frame());
        // Set last, so the group hook misses whatever happens while the tabs are added. The tab
        // hooks are in place from AddTab on, so tests that compare records clear them before each
        // step.
        group->SetHookFunction(RecordGroup);
        return group;
    }

    // Relative to the group's left-top corner: the first tab starts at (0, 0) although the group
    // lies at (10, 20). Tests that read pixels or hit points in outer coordinates add 10 and 20.
    PRect TabFrame(int index) const { return group->TabAt(index)->shape->FrameRectangle(); }

    DefaultFontEngine engine;
    HookRecord record;
    UITabGroup* group = nullptr;
};

TEST_F(UITabGroupTest, NaturalTabSizesFollowTheTitleAndOverlapByFour)
{
    // The pixels a tab adds around its measured title for a given set of flags.
    struct Case {
        std::int32_t flags;
        int extraWidth;
        int extraHeight;
    };
    for (const Case& c : {Case{0, 24, 6}, Case{UITabGroup::kTabsCompact, 16, 2}}) {
        SCOPED_TRACE(c.flags);
        // MakeGroup replaces the pointer, so the group of the previous round is deleted here; in
        // the first round it is null.
        delete group;
        MakeGroup({"Tuning", "Miscellaneous", "About"}, c.flags);
        int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        MeasureTitle(engine, "Tuning", &w0, &h0);
        MeasureTitle(engine, "Miscellaneous", &w1, &h1);
        EXPECT_EQ(TabFrame(0), PRect(0, 0, w0 + c.extraWidth, h0 + c.extraHeight));
        // Each tab starts 4 pixels before the previous one ends. With titles 40 and 80 wide and 24
        // extra, tab 0 ends at 64, tab 1 spans 60 to 164 and tab 2 starts at 160, which is 40 + 80
        // + 48 - 8.
        EXPECT_EQ(TabFrame(1).left, float(w0 + c.extraWidth - 4));
        EXPECT_EQ(TabFrame(1).Width(), float(w1 + c.extraWidth));
        EXPECT_EQ(TabFrame(2).left, float(w0 + w1 + 2 * c.extraWidth - 8));
        EXPECT_EQ(group->TabHeight(), float(h0 + c.extraHeight));
        // The page sits under the strip, as wide as the group.
        EXPECT_EQ(group->TabElement(0)->Frame(), PRect(10, 20 + group->TabHeight(), 310, 120));
    }
}

TEST_F(UITabGroupTest, SizeIsThePageSizePlusTheStrip)
{
    // Tabs added before any placement still count in the first measurement.
    group = new UITabGroup(0);
    UIElement* page = PlainElement(PRect(0, 0, 10, 10), "page");
    // Width may range from 50 to 200 while the height is fixed at 30, so the strip's share of the
    // height shows up as a plain difference.
    page->SetSizeLimits(50, 200, 30, 30, 0, 0);
    group->AddTab("Tuning", page);
    group->CalculateLayoutBottomToTop();
    int w = 0, h = 0;
    MeasureTitle(engine, "Tuning", &w, &h);
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    group->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    EXPECT_EQ(minWidth, 50);
    EXPECT_EQ(maxWidth, 200);
    // The strip adds the title height plus the 6 pixels of the non-compact style to both height
    // limits. The width limits are passed on from the page unchanged.
    EXPECT_EQ(minHeight, 30 + h + 6);
    EXPECT_EQ(maxHeight, 30 + h + 6);
}

TEST_F(UITabGroupTest, SharedPageSizeIsStoredInEveryTabAndPreferred)
{
    MakeGroup({"a", "b"}, UITabGroup::kTabsSharedPageSize);
    // No tab has this title, yet the size must arrive: with a shared page size the title does not
    // choose the receiver. Reading it back from tab 1 shows that it was stored beyond the first
    // tab.
    group->StoreTabElementFrame("no such tab", 120, 70);
    float w = 0, h = 0;
    ASSERT_TRUE(group->GetTabElementFrame(1, &w, &h));
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 70);
    group->CalculateLayoutBottomToTop();
    float prefW = 0, prefH = 0;
    group->GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(prefW, 120);
    EXPECT_EQ(prefH, 70 + group->TabHeight());
}

TEST_F(UITabGroupTest, EqualWidthTabsTakeTheWidestShape)
{
    MakeGroup({"A", "Much longer title"}, UITabGroup::kTabsEqualWidth);
    EXPECT_EQ(TabFrame(0).Width(), TabFrame(1).Width());
    // The usual overlap of 4 is taken from the widened first tab, not from its natural width.
    EXPECT_EQ(TabFrame(1).left, TabFrame(0).Width() - 4);
}

TEST_F(UITabGroupTest, WrappingStartsRowsAndMovesThePageDown)
{
    // Three tabs that cannot share a row of 80 pixels; the first never wraps
    // even though it alone is wider than the group.
    MakeGroup({"Oscillators long", "Partials", "Noise"}, UITabGroup::kTabsWrap, 60);
    // The height of one row, not of the whole strip. With h = 20 the rows start at 0, 20 and 40,
    // and the page at 20 + 60 = 80 in outer coordinates.
    const float h = group->TabHeight();
    EXPECT_EQ(group->RowCount(), 3);
    EXPECT_EQ(TabFrame(0).top, 0.0f);
    EXPECT_EQ(TabFrame(1), PRect(0, h, TabFrame(1).Width(), 2 * h));
    EXPECT_EQ(TabFrame(2).top, 2 * h);
    EXPECT_EQ(group->TabElement(0)->Frame().top, 20 + 3 * h);
}

TEST_F(UITabGroupTest, SelectionClampsAndReportsOnlyChanges)
{
    MakeGroup({"a", "b", "c"});
    struct Step {
        int index;
        bool force;
        int selection;
        std::vector<int> groupHook;
        std::vector<std::string> tabHooks;
    };
    // The steps share one group, so each starts from the selection the one before left, the first
    // from tab 0. Tab hooks come in index order, not deselection first: going from 2 to 1 gives
    // "1S" and then "2D".
    const Step steps[] = {
        {7, false, 2, {2}, {"0D", "2S"}}, // past the end: the last tab
        {2, false, 2, {}, {}},            // already selected: nothing
        {2, true, 2, {2}, {}},            // forced: the group hook alone
        {-1, true, 2, {}, {}},            // negative: nothing
        {1, false, 1, {1}, {"1S", "2D"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        // Starts each step with an empty record, so the comparison sees the calls of this Select
        // alone.
        record = HookRecord();
        group->Select(step.index, step.force);
        EXPECT_EQ(group->Selection(), step.selection);
        EXPECT_EQ(record.group, step.groupHook);
        EXPECT_EQ(record.tabs, step.tabHooks);
        // Exactly the selected page may have a hidden counter of 0; this must hold after the steps
        // that change nothing, too.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(group->TabElement(i)->HiddenCounter() > 0, i != step.selection) << i;
    }
}

TEST_F(UITabGroupTest, RemovingTabsKeepsASensibleSelection)
{
    MakeGroup({"a", "b", "c"});
    // Kept as a pointer because the index of this page changes when an earlier tab is removed.
    UIElement* c = group->TabElement(2);
    group->Select(2, false);
    group->RemoveTab(0); // before the selection: the same page, one lower
    EXPECT_EQ(group->Selection(), 1);
    EXPECT_EQ(group->TabElement(1), c);
    // Exactly 0 rather than merely visible: a hide without its matching show would leave the
    // counter off and surface at a later selection.
    EXPECT_EQ(c->HiddenCounter(), 0);
    group->RemoveTab(1); // the selected last tab: the one before
    EXPECT_EQ(group->Selection(), 0);
    EXPECT_EQ(group->CountTabs(), 1);
    EXPECT_EQ(group->TabElement(0)->HiddenCounter(), 0);
    // The pages of removed tabs must also leave the group's children, not just its tab list.
    EXPECT_EQ(group->CountChildren(), 1);
    group->RemoveTab(5); // outside: nothing
    EXPECT_EQ(group->CountTabs(), 1);
    EXPECT_EQ(group->TabElement(5), nullptr);
}

TEST_F(UITabGroupTest, HidingTheSelectedTabSelectsAShownOne)
{
    MakeGroup({"a", "b", "c"});
    struct Step {
        bool hide;
        int index;
        int selection;
    };
    // Runs on one group from selection 0. After the third step all tabs are hidden and 1 is still
    // selected, which is why showing tab 2 then moves the selection.
    const Step steps[] = {
        {true, 0, 1},  // the next shown tab
        {true, 2, 1},  // not selected: the selection stays
        {true, 1, 1},  // no shown tab left: the selection stays
        {false, 2, 2}, // the only shown tab takes over from the hidden one
        {false, 0, 2}, // a shown selection stays
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        if (step.hide)
            group->HideTab(step.index);
        else
            group->ShowTab(step.index);
        EXPECT_EQ(group->Selection(), step.selection);
        // The flag of the tab follows the call even where the selection stays put.
        EXPECT_EQ(group->TabAt(step.index)->hidden, step.hide);
    }
}

TEST_F(UITabGroupTest, FindersAndStoredFrames)
{
    MakeGroup({"Tuning", "About"});
    EXPECT_EQ(group->FindTab("About"), 1);
    EXPECT_EQ(group->FindTab("about"), -1);
    EXPECT_EQ(group->FindTabByElementName("Tuning"), 0);
    // A tab without a title is found by the name of its element instead.
    group->AddTab(nullptr, PlainElement(PRect(0, 0, 1, 1), "Named"));
    EXPECT_EQ(group->FindTab("Named"), 2);
    group->StoreTabElementFrame("About", 40, 50);
    float w = 0, h = 0;
    // Room for three characters and the terminator, fewer than "About" needs.
    char title[4];
    ASSERT_TRUE(group->GetTabElementFrame(1, &w, &h, title, sizeof(title)));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 50);
    EXPECT_STREQ(title, "Abo"); // cut to the buffer
    EXPECT_FALSE(group->GetTabElementFrame(3, &w, &h));
}

TEST_F(UITabGroupTest, DrawsTheStripWithThePixelsOfEachPart)
{
    MakeGroup({"Tuning", "About"});
    const int h = int(group->TabHeight());
    PBufferWindow buffer;
    ASSERT_EQ(buffer.SetTo(PRect(0, 0, 400, 200), 4), 0);
    group->Render(&buffer);
    const PRect t0 = TabFrame(0);
    const PRect t1 = TabFrame(1);
    // Near compares alpha too, so the looked-up colour is made opaque before it is blended.
    const std::uint32_t unselected = UIColorManager::Default()->GetRGBColor(0xE00000) | 0xFF000000u;
    // The selected tab's bottom row lies over the separator. Its gradient
    // steps from the lighter top towards the fill and may stop a step or two
    // short of it.
    const std::uint32_t selectedBottom = buffer.GetPixel(10 + int(t0.left) + 10, 20 + h - 1);
    EXPECT_TRUE(Near(selectedBottom, kTabSelected, 2)) << Hex(selectedBottom);
    // An unselected tab's bottom row is its fill under the separator.
    EXPECT_COLOR(buffer.GetPixel(10 + int(t1.right) - 10, 20 + h - 1),
                 Over(unselected, kSeparator));
    // Past the last tab: the window background, the separator under it.
    EXPECT_COLOR(buffer.GetPixel(300, 20), kWindowBackground);
    EXPECT_COLOR(buffer.GetPixel(300, 20 + h - 1), Over(kWindowBackground, kSeparator));
    // The first tab's rounded corner leaves the background showing.
    EXPECT_COLOR(buffer.GetPixel(10, 20), kWindowBackground);
    // Nothing below the strip: the pages draw themselves.
    EXPECT_EQ(buffer.GetPixel(300, 20 + h), 0u);
}

TEST_F(UITabGroupTest, ThemeChangeRebuildsTheTabImages)
{
    MakeGroup({"Tuning", "About"});
    PBufferWindow buffer;
    ASSERT_EQ(buffer.SetTo(PRect(0, 0, 400, 200), 4), 0);
    // The first drawing creates the image that is read below, so there is something to compare
    // with after the colour change.
    group->Render(&buffer);
    const PRect t1 = TabFrame(1);
    const int x = int(t1.right) - 10;
    const int y = int(t1.bottom) - 2; // above the separator row
    // The image has its own origin at the tab's left-top, so the tab's left is taken off x. The
    // tab's top is 0, so y needs no change.
    const std::uint32_t before = group->TabAt(1)->image->GetPixel(x - int(t1.left), y);

    UIColorManager::Default()->SetRGBColor(0xE00000, 0xFF20A040);
    // The colour is changed behind the group's back; the group picks it up during this drawing,
    // not earlier.
    group->Render(&buffer);
    const std::uint32_t after = group->TabAt(1)->image->GetPixel(x - int(t1.left), y);
    EXPECT_NE(after, before);
    // The bottom row of the gradient is the new fill itself.
    EXPECT_COLOR(group->TabAt(1)->image->GetPixel(x - int(t1.left), int(t1.Height()) - 1),
                 0xFF20A040u);
    // The same column in the buffer. Here the separator has been blended over the fill, while the
    // tab image above holds the fill alone.
    EXPECT_COLOR(buffer.GetPixel(10 + x, 20 + int(t1.Height()) - 1), Over(0xFF20A040u, kSeparator));
}

TEST_F(UITabGroupTest, ThemeChangeOfTheSelectedColourRebuildsToo)
{
    MakeGroup({"Tuning", "About"});
    PBufferWindow buffer;
    ASSERT_EQ(buffer.SetTo(PRect(0, 0, 400, 200), 4), 0);
    group->Render(&buffer);
    const PRect t0 = TabFrame(0);
    UIColorManager::Default()->SetRGBColor(0xE10000, 0xFFC03020);
    group->Render(&buffer);
    // Tab 0 is the selected one. Its gradient may end a step or two short of the fill, hence the
    // wider tolerance below.
    const std::uint32_t bottom = group->TabAt(0)->image->GetPixel(10, int(t0.Height()) - 1);
    EXPECT_TRUE(Near(bottom, 0xFFC03020u, 2)) << Hex(bottom);
}

TEST_F(UITabGroupTest, TransparentCornerIsNoHit)
{
    MakeGroup({"Tuning", "About"});
    // The points below are in outer coordinates, so the tab's edges are shifted by the group's
    // left of 10.
    const PRect t1 = TabFrame(1);
    EXPECT_FALSE(group->WasClickOnTab(PPoint(10, 20)));    // rounded corner of tab 0
    EXPECT_FALSE(group->WasClickOnTab(PPoint(9.5f, 22)));  // just left of the group
    EXPECT_FALSE(group->WasClickOnTab(PPoint(300, 22)));   // past the last tab
    EXPECT_TRUE(group->WasClickOnTab(PPoint(10 + 8, 22))); // inside tab 0
    EXPECT_TRUE(group->WasClickOnTab(PPoint(10 + t1.right - 8, 22)));
    EXPECT_FALSE(group->WasClickOnTab(PPoint(10 + t1.right - 1, 20))); // its corner
}

// The group in a running window: presses go through the window's hit search.
class UITabGroupInputTest : public UITabGroupTest
{
protected:
    void SetUp() override
    {
        UITabGroupTest::SetUp();
        window = new TestWindow(400, 200);
        ASSERT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 400, 200), "root", UI_REQUIRES_MOUSE_DOWN_EVENTS);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        // Held in inWindow rather than in the base fixture's group, which stays null, so the base
        // TearDown does not delete an element that belongs to the window's tree.
        auto* tabs = new UITabGroup(0);
        for (const char* title : {"Tuning", "Miscellaneous", "About"})
            tabs->AddTab(title, PlainElement(PRect(0, 0, 10, 10), title), -1, RecordTab);
        tabs->SetHookFunction(RecordGroup);
        // The window is already running, so the tree is changed under its lock, held until SetUp
        // returns. The tabs could be added before this because the group was not yet attached.
        UIViewLock lock(window);
        root->AddElement(tabs);
        tabs->SetFrame(PRect(10, 20, 310, 120));
        tabs->RecalculateElements(tabs->Frame());
        inWindow = tabs;
    }
    void TearDown() override
    {
        // The window is told to quit before the base class clears the record and releases the
        // colours that its group uses.
        window->Quit();
        UITabGroupTest::TearDown();
    }

    void Click(PPoint point)
    {
        // Scripts a press and a release at the same point; nothing is sent until ReplayScript.
        window->Press(point).ReleaseButtons(point);
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        // A lambda posted behind the input works as a barrier: once it has run in the window, the
        // caller can read the selection and the record. A timeout ends Click but not the test that
        // called it.
        window->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    UITabGroup* inWindow = nullptr;
};

TEST_F(UITabGroupInputTest, PressesSelectOnlyOnOpaqueTabPixels)
{
    const PRect t2 = inWindow->TabAt(2)->shape->FrameRectangle();
    struct Case {
        const char* what;
        PPoint point;
        int selection;
        std::vector<int> hooks;
    };
    // The cases run in order on one group, starting from selection 0, so the repeated press on the
    // last tab must report nothing and the final one must report 0.
    const Case cases[] = {
        {"corner of the first tab", PPoint(10, 20), 0, {}},
        {"past the last tab", PPoint(300, 22), 0, {}},
        {"the last tab", PPoint(10 + t2.left + 10, 24), 2, {2}},
        {"the selected tab again", PPoint(10 + t2.left + 10, 24), 2, {}},
        {"the first tab", PPoint(18, 24), 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record = HookRecord();
        {
            // The lock covers just this comparison. It has to be gone before Click, which waits
            // for the window to do work of its own.
            UIViewLock lock(inWindow->ElementWindow());
            // The hit search passes the group by where no tab is.
            EXPECT_EQ(window->FindElement(c.point, false, true) == inWindow,
                      inWindow->WasClickOnTab(c.point));
        }
        Click(c.point);
        EXPECT_EQ(inWindow->Selection(), c.selection);
        EXPECT_EQ(record.group, c.hooks);
    }
}

} // namespace

#undef EXPECT_COLOR
