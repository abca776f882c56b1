/*
 * Exercises the UIElement tree against a fake window and checks what the tree asks of that window
 * and tells its elements. RecordingWindow logs redraws, layout requests and unsubscriptions, while
 * JournalElement appends its own events to a Journal shared by the whole tree, so a test acts on
 * the tree and then compares both logs with exact expected lists. The ElementTreeTest fixture
 * attaches root to the window before building the rest, then clears the logs, so tests start from
 * an attached tree and a clean record. Tests that need no window build elements directly, and
 * Probe opens up the protected layout fields. The last parts compare Dump's text and the pixels of
 * the resize grip.
 */
#include "ui/elements/UIElement.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Event codes pack four characters with the first in the highest byte: 0x52, 0x65, 0x6D, 0x6F read
// "Remo", the text that JournalElement writes when this code arrives.
constexpr int kRemo = 0x52656D6F;
constexpr int kHide = 0x48696465;
constexpr int kShow = 0x53686F77;

// Stands in for the window: records what the tree asks of it.
class RecordingWindow : public UIElementWindow
{
public:
    UIWindowBase* WindowBase() override { return nullptr; }
    // Counts only locks that were granted. A caller that unlocks after a refusal drives lockDepth
    // to -1, and one that forgets to unlock leaves it above 0; TearDown catches both.
    bool LockViewHierarchy() override
    {
        if (refuseLock)
            return false;
        lockDepth++;
        return true;
    }
    void UnlockViewHierarchy() override { lockDepth--; }
    // Keeps the area alone, in call order, so tests can compare the whole list of redraws and not
    // just the fact that one happened.
    void Invalidate(PRect area, int, UIElement*) override { invalidated.push_back(area); }
    void UpdateIfNeeded() override { updates++; }
    void DisableUpdatesNoInvalidate() override {}
    void EnableUpdatesNoInvalidate() override {}
    UIElement* RootElement() override { return root; }
    // Answers 7 for the element chosen as layerRoot and 0 for others. The tree under layerRoot
    // must then use InvalidateLayoutInLayer, while the fixture's tree goes through
    // InvalidateLayout.
    layer_id FindLayerByRootElement(UIElement* element) override
    {
        return element == layerRoot ? 7 : 0;
    }
    // The element may be null: removals ask for a layout without naming an element, and the tests
    // look for that nullptr in the list.
    void InvalidateLayout(UIElement* element, UILayoutWindowSize, PPoint) override
    {
        rootLayouts.push_back(element);
    }
    void InvalidateLayoutInLayer(layer_id layer, UIElement*, bool withoutSize) override
    {
        layerLayouts.push_back(layer);
        lastWithoutSize = withoutSize;
    }
    // Derived from the two lists, so clearing them in a test also ends the pending state.
    bool IsLayoutPending() override { return !rootLayouts.empty() || !layerLayouts.empty(); }
    bool IsHidden() override { return false; }
    // Gives the same value on all four sides, which lets tests tell these margins (4, 4, 4, 4)
    // from the (0, 1, 0, 0) that some elements set for themselves.
    void GetDefaultMargins(float* left, float* top, float* right, float* bottom) override
    {
        *left = *top = *right = *bottom = defaultMargin;
    }
    Context* GetContext() override { return context; }
    UIElement* PressedElement() override { return pressed; }
    UIElement* HoveredElement() override { return hovered; }
    // The two Forget calls clear the slots the tests fill by hand; a slot that is still set after
    // a removal shows that the tree did not ask the window to let go.
    void ForgetPressedElement() override { pressed = nullptr; }
    void ForgetHoveredElement() override { hovered = nullptr; }
    void UnsubscribeFromGlobalEvents(UIElement* element) override
    {
        unsubscribed.push_back(element);
    }

    // Compares addresses without following them, so a test can ask about elements that have
    // already been deleted.
    bool Unsubscribed(UIElement* element) const
    {
        return std::find(unsubscribed.begin(), unsubscribed.end(), element) != unsubscribed.end();
    }

    // When set, lock requests fail. Adding is expected to go on regardless, while removing single
    // elements and handling plugin elements are expected to do nothing.
    bool refuseLock = false;
    int lockDepth = 0;
    int updates = 0;
    float defaultMargin = 4;
    UIElement* root = nullptr;
    UIElement* layerRoot = nullptr;
    UIElement* pressed = nullptr;
    UIElement* hovered = nullptr;
    Context* context = nullptr;
    bool lastWithoutSize = false;
    std::vector<PRect> invalidated;
    std::vector<UIElement*> rootLayouts;
    std::vector<layer_id> layerLayouts;
    std::vector<UIElement*> unsubscribed;
};

// One line per event, attach, detach and deletion, shared by a whole tree.
using Journal = std::vector<std::string>;

// Writes a line "name what" for its events, attach, detach and deletion. Because the elements of a
// tree share one journal, the order of lines across elements can be checked too.
class JournalElement : public UIElement
{
public:
    // The limits run from 0 to kNoLimit and the weight and ortho are 0. The default 10 x 10 frame
    // is the area that the removal test expects to see redrawn.
    JournalElement(const char* name, Journal* journal, PRect frame = PRect(0, 0, 10, 10))
        : UIElement(frame, name, 0, 0, kNoLimit, 0, kNoLimit, 0, 0), fJournal(journal)
    {
    }
    // The name can still be read here because the base part of the object is destroyed after this
    // body has run.
    ~JournalElement() override { Note("deleted"); }

    void EventOccured(int code) override
    {
        // Unpacks the code from the high byte down and ends it with a zero: 0x48696465 becomes
        // "Hide".
        char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
        Note(text);
    }
    // Notes first and calls the base afterwards, so the line stands ahead of whatever the base
    // version triggers. DetachedFromWindow keeps the same order.
    void AttachedToWindow() override
    {
        Note("attach");
        UIElement::AttachedToWindow();
    }
    void DetachedFromWindow() override
    {
        Note("detach");
        UIElement::DetachedFromWindow();
    }
    // Neither press nor release calls the base version, so a journal line here means exactly that
    // the dispatch reached this virtual method.
    void MouseDown(PPoint, int, int, int) override { Note("MouseDown"); }
    void MouseUp(PPoint) override { Note("MouseUp"); }
    // The base call is what passes the wheel on to the parent; without it the climb from a1 to a
    // would end at the first JournalElement.
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        Note("MouseWheel");
        UIElement::MouseWheel(point, delta, modifiers);
    }
    // Records the transit as a number because forwarding changes it on the way up; the base call
    // does the forwarding.
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override
    {
        std::string line("MouseMoved ");
        line += std::to_string(int(mode));
        Note(line);
        UIElement::MouseMoved(point, mode, message);
    }
    void FontSizeChanged() override { Note("font"); }

private:
    // Appends to the shared journal, and does nothing when the element was made with a null
    // journal.
    void Note(const std::string& what)
    {
        if (fJournal == nullptr)
            return;
        // Elements may be unnamed, and a std::string cannot be built from a null pointer, hence
        // the "?".
        std::string line(Name() != nullptr ? Name() : "?");
        line += " ";
        line += what;
        fJournal->push_back(line);
    }

    // Not owned, and used as late as the destructor, so the journal must outlive the element. In
    // the fixture this holds because TearDown deletes root while the journal member still exists.
    Journal* fJournal;
};

// Reads and sets what the element keeps for its layout.
class Probe : public UIElement
{
public:
    using UIElement::UIElement;
    // Uses PRect merely as a bundle of four numbers that can be compared at once, in the order
    // minimum width, maximum width, minimum height, maximum height. It is not a rectangle on
    // screen.
    PRect Limits() const { return PRect(fMinWidth, fMaxWidth, fMinHeight, fMaxHeight); }
    // The declared limits are stored apart from the working ones above, and copying treats them
    // differently: the copy keeps the declared set while its working limits start over.
    PRect DeclaredLimits() const
    {
        return PRect(fDeclaredMinWidth, fDeclaredMaxWidth, fDeclaredMinHeight, fDeclaredMaxHeight);
    }
    // Reads (-1, -1) for a new element and again after InvalidateLayout has dropped the stored
    // size.
    PPoint Preferred() const { return PPoint(fPreferredWidth, fPreferredHeight); }
    void SetPreferred(float w, float h)
    {
        fPreferredWidth = w;
        fPreferredHeight = h;
    }
    float Weight() const { return fWeight; }
    float Ortho() const { return fOrtho; }
    // The slot is used unchecked as an index into both rule arrays, so it must lie within them.
    // Code and value of a rule share the same slot.
    void SetRule(int slot, UILayoutRule code, float value)
    {
        fLayoutRuleCodes[slot] = code;
        fLayoutRuleValues[slot] = value;
    }
};

// Lines of the journal that belong to one element.
std::vector<std::string> LinesOf(const Journal& journal, const std::string& name)
{
    std::vector<std::string> lines;
    // The space belongs to the prefix: "a " matches "a Hide" but not "a1 Hide", so an element is
    // not mixed up with one whose name merely begins the same way.
    std::string prefix = name;
    prefix += " ";
    for (const std::string& line : journal) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

// A root shown in the recording window with two children, the first of
// which has a child of its own: root(a(a1), b).
class ElementTreeTest : public ::testing::Test
{
protected:
    // Root gets its window before the others are added, so a, a1 and b are attached through
    // AddElement itself. The building steps leave lines, redraws and layout requests behind, which
    // is why the logs are cleared last.
    void SetUp() override
    {
        root = new JournalElement("root", &journal, PRect(0, 0, 100, 100));
        window.root = root;
        UIElement::SetWindowAndCallAttachedToWindowRecursive(root, &window);
        a = new JournalElement("a", &journal);
        a1 = new JournalElement("a1", &journal);
        b = new JournalElement("b", &journal);
        a->AddElement(a1);
        root->AddElement(a);
        root->AddElement(b);
        journal.clear();
        window.invalidated.clear();
        window.rootLayouts.clear();
    }
    void TearDown() override
    {
        // Elements still in the tree go with root. A test that takes elements out without deleting
        // them must delete them itself or put them back.
        delete root;
        // Runs after the deletion, so locks taken while the tree is torn down are counted as well.
        EXPECT_EQ(window.lockDepth, 0);
    }

    RecordingWindow window;
    Journal journal;
    UIElement* root = nullptr;
    UIElement* a = nullptr;
    UIElement* a1 = nullptr;
    UIElement* b = nullptr;
};

// --- adding -------------------------------------------------------------------

TEST(UIElementAddTest, IndexesAppendOrInsert)
{
    struct Case {
        int index;
        int expectedPosition;
    };
    // With x and y already present, 5 (past the end), -1 and 2 (the end itself) all append at
    // position 2, whereas 0 and 1 insert there and push the later children along.
    const Case cases[] = {{5, 2}, {-1, 2}, {2, 2}, {0, 0}, {1, 1}};
    for (const Case& c : cases) {
        UIElement parent(UI_GROUP_VERTICAL, "parent", 0, 0);
        parent.AddElement(new UIElement(UI_GROUP_NONE, "x", 0, 0));
        parent.AddElement(new UIElement(UI_GROUP_NONE, "y", 0, 0));
        // The parent takes over the child and deletes it when it leaves scope, so the test does
        // not delete it.
        UIElement* child = new UIElement(UI_GROUP_NONE, "new", 0, 0);
        EXPECT_EQ(parent.AddElement(child, c.index), &parent) << c.index;
        EXPECT_EQ(parent.IndexOfChild(child), c.expectedPosition) << c.index;
        EXPECT_EQ(parent.CountChildren(), 3);
        EXPECT_EQ(child->Parent(), &parent);
    }
}

// A refused add returns nullptr where a successful one returns the parent. The counts at the end
// show that the refusals left the tree as it was.
TEST(UIElementAddTest, RefusesNullSelfParentedAndAncestors)
{
    UIElement root(UI_GROUP_VERTICAL, "root", 0, 0);
    UIElement* middle = new UIElement(UI_GROUP_VERTICAL, "middle", 0, 0);
    root.AddElement(middle);
    UIElement* leaf = new UIElement(UI_GROUP_NONE, "leaf", 0, 0);
    middle->AddElement(leaf);

    EXPECT_EQ(middle->AddElement(nullptr), nullptr);
    EXPECT_EQ(middle->AddElement(middle), nullptr);
    // Has a parent already.
    EXPECT_EQ(root.AddElement(leaf), nullptr);
    // The root has no parent, yet adding it below itself would close a
    // cycle.
    EXPECT_EQ(leaf->AddElement(&root), nullptr);
    // The other way of adding must refuse a cycle as well, because it links the child without
    // going through the same entry point.
    EXPECT_EQ(leaf->AddElementWithoutSettingHiddenCounter(&root), nullptr);
    EXPECT_EQ(root.CountChildren(), 1);
    EXPECT_EQ(middle->CountChildren(), 1);
    EXPECT_EQ(leaf->CountChildren(), 0);
    EXPECT_EQ(root.Parent(), nullptr);
}

// Passing a float adds a spacer child. Its limits are read from the Dump text: minimum and maximum
// width are both 25, so it can neither shrink nor grow, and weight and ortho are 0.
TEST(UIElementAddTest, SpacerHasTheGivenWidth)
{
    UIElement parent(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    EXPECT_EQ(parent.AddElement(25.0f), &parent);
    ASSERT_EQ(parent.CountChildren(), 1);
    std::string text = parent.ChildAt(0)->Dump(0, false, 0).String();
    EXPECT_NE(text.find("minW=25.00 maxW=25.00 minH=1.00 maxH=1.00"), std::string::npos) << text;
    EXPECT_NE(text.find("Weight=0.00 (PROPORTIONAL_RESIZE)"), std::string::npos) << text;
    EXPECT_NE(text.find("Ortho=0.000"), std::string::npos) << text;
    // The width lives in the limits alone at this point; the frame is still the 1 x 1 one that a
    // new element starts with.
    EXPECT_EQ(parent.ChildAt(0)->Frame(), PRect(0, 0, 1, 1));
}

// Adds a subtree that was built outside the window, so one AddElement call has to bring in both
// plain and its child.
TEST_F(ElementTreeTest, AddingInAWindowAttachesMarginsRedrawsAndAsksForLayout)
{
    JournalElement* plain = new JournalElement("plain", &journal, PRect(5, 5, 15, 25));
    JournalElement* plainChild = new JournalElement("plainChild", &journal);
    plain->AddElement(plainChild);
    JournalElement* own = new JournalElement("own", &journal);
    // Setting one side is enough for own to keep its margins, whereas plain has set none and takes
    // the window's default of 4 on every side.
    own->SetInsideMargins(0, 1, 0, 0);

    b->AddElement(plain);
    b->AddElement(own);

    float left = 0, top = 0, right = 0, bottom = 0;
    plain->GetInsideMargins(&left, &top, &right, &bottom);
    // The four margins are packed into a PRect so that one comparison covers them.
    EXPECT_EQ(PRect(left, top, right, bottom), PRect(4, 4, 4, 4));
    own->GetInsideMargins(&left, &top, &right, &bottom);
    EXPECT_EQ(PRect(left, top, right, bottom), PRect(0, 1, 0, 0));

    EXPECT_EQ(plainChild->ElementWindow(), &window);
    EXPECT_TRUE(plainChild->IsAttached());
    // Comparing the whole list also rules out a second attach, which would follow if both the
    // parent and the recursion attached the element.
    EXPECT_EQ(LinesOf(journal, "plain"), std::vector<std::string>{"attach"});
    EXPECT_EQ(LinesOf(journal, "plainChild"), std::vector<std::string>{"attach"});
    ASSERT_FALSE(window.invalidated.empty());
    // The first redraw covers the added element's own frame, not that of b.
    EXPECT_EQ(window.invalidated.front(), PRect(5, 5, 15, 25));
    EXPECT_EQ(window.rootLayouts.front(), plain);
    EXPECT_FALSE(plain->IsNotVisible());
}

TEST_F(ElementTreeTest, AddingStillWorksWhenTheLockIsRefused)
{
    window.refuseLock = true;
    UIElement* c = new UIElement(UI_GROUP_NONE, "c", 0, 0);
    EXPECT_EQ(root->AddElement(c), root);
    EXPECT_EQ(root->IndexOfChild(c), 2);
    // Refused locks leave the depth at 0, so a -1 here would mean that the add unlocked without
    // having locked.
    EXPECT_EQ(window.lockDepth, 0);
}

TEST_F(ElementTreeTest, LayerTreesAskTheirLayerForLayout)
{
    UIElement layerRoot(UI_GROUP_VERTICAL, "layer", 0, 0);
    window.layerRoot = &layerRoot;
    // This tree is separate from the fixture's root and gets the window directly, so the search
    // for its layer starts from layerRoot.
    UIElement::SetWindowAndCallAttachedToWindowRecursive(&layerRoot, &window);
    UIElement* child = new UIElement(UI_GROUP_NONE, "c", 0, 0);
    layerRoot.AddElement(child);
    ASSERT_EQ(window.layerLayouts.size(), 1u);
    EXPECT_EQ(window.layerLayouts[0], 7);
    // An add asks the layer for a layout with the flag false, while the explicit call below, with
    // UI_LAYOUT_FIT_WINDOW, passes true.
    EXPECT_FALSE(window.lastWithoutSize);
    child->InvalidateLayout(UI_LAYOUT_FIT_WINDOW, PPoint());
    EXPECT_TRUE(window.lastWithoutSize);
    layerRoot.RemoveAllChildElements(false, true);
}

// Records how AttachedToParent2 found it.
class AdoptedElement : public UIElement
{
public:
    // These margins differ from the window's default of 4, so the test can tell whether a way of
    // adding kept or replaced them.
    AdoptedElement() : UIElement(UI_GROUP_NONE, "adopted", 0, 0) { SetInsideMargins(0, 1, 0, 0); }
    // Stores parent and window as they are at the moment of the call, because afterwards both are
    // set and the order could no longer be seen.
    void AttachedToParent2() override
    {
        calls++;
        parentAtCall = Parent();
        windowAtCall = ElementWindow();
    }
    int calls = 0;
    UIElement* parentAtCall = nullptr;
    UIElementWindow* windowAtCall = nullptr;
};

// The three ways into a hidden parent differ in the hidden counter, the
// margins and the parent notice.
TEST_F(ElementTreeTest, EachWayOfAddingSetsItsOwnShareOfTheChild)
{
    enum Way { kAdd, kAddKeepingCounter, kReplace };
    struct Case {
        Way way;
        int hiddenCounter;
        PRect margins;
        int parentCalls;
    };
    // Each row is way, counter, margins and notices. The hidden parent has counter 1: AddElement
    // passes it on, keeps the margins (0, 1, 0, 0) and gives one notice. The counter-keeping way
    // leaves 0, puts the default 4s in and gives no notice. Replacing leaves both counter and
    // margins alone, also without a notice.
    const Case cases[] = {
        {kAdd, 1, PRect(0, 1, 0, 0), 1},
        {kAddKeepingCounter, 0, PRect(4, 4, 4, 4), 0},
        {kReplace, 0, PRect(0, 1, 0, 0), 0},
    };
    // Hidden before the loop, since with a visible parent the counter would be 0 for each way and
    // the rows could not be told apart.
    b->Hide();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.way));
        UIElement* old = new UIElement(UI_GROUP_NONE, "old", 0, 0);
        b->AddElement(old);
        AdoptedElement* child = new AdoptedElement;
        if (c.way == kAdd)
            EXPECT_EQ(b->AddElement(child), b);
        else if (c.way == kAddKeepingCounter)
            EXPECT_EQ(b->AddElementWithoutSettingHiddenCounter(child), b);
        else
            EXPECT_EQ(b->ReplaceElement(old, child, false), 0);
        // The counter separates kAdd from the other two ways; the margins then separate those two
        // from each other.
        EXPECT_EQ(child->HiddenCounter(), c.hiddenCounter);
        float left = 0, top = 0, right = 0, bottom = 0;
        child->GetInsideMargins(&left, &top, &right, &bottom);
        EXPECT_EQ(PRect(left, top, right, bottom), c.margins);
        EXPECT_EQ(child->calls, c.parentCalls);
        if (c.parentCalls > 0) {
            // After the parent is set, before the window is.
            EXPECT_EQ(child->parentAtCall, b);
            EXPECT_EQ(child->windowAtCall, nullptr);
        }
        EXPECT_EQ(child->ElementWindow(), &window);
        EXPECT_TRUE(child->IsAttached());
        // The second argument deletes the children. After kReplace, old is no longer among them
        // and is still the test's to delete.
        b->RemoveAllChildElements(false, true);
        if (c.way == kReplace)
            delete old;
    }
}

// --- the hidden counter ---------------------------------------------------------

TEST_F(ElementTreeTest, AddingBelowAHiddenParentHidesTheWholeSubtree)
{
    // Raises b to 1, the amount that the subtree added below must take on at every level.
    b->Hide();
    journal.clear();
    JournalElement* c = new JournalElement("c", &journal);
    JournalElement* c1 = new JournalElement("c1", &journal);
    JournalElement* c2 = new JournalElement("c2", &journal);
    c->AddElement(c1);
    c1->AddElement(c2);
    c2->Hide(); // hidden on its own: 1 before, 2 after

    b->AddElement(c);

    EXPECT_EQ(c->HiddenCounter(), 1);
    EXPECT_EQ(c1->HiddenCounter(), 1);
    EXPECT_EQ(c2->HiddenCounter(), 2);
    // The Hide event comes before the attach, so an element already knows that it is hidden when
    // it reaches the window.
    EXPECT_EQ(LinesOf(journal, "c1"), (std::vector<std::string>{"Hide", "attach"}));
    EXPECT_EQ(LinesOf(journal, "c2"), (std::vector<std::string>{"Hide", "attach"}));
    // Measures an element against its parent: c has 1 like b, so it is hidden only through b,
    // while c2 has 2 against the 1 of c1 and is hidden on its own account as well.
    EXPECT_FALSE(c->IsHiddenComparedTo());
    EXPECT_TRUE(c2->IsHiddenComparedTo());
    EXPECT_TRUE(c->IsNotVisible());
}

TEST_F(ElementTreeTest, HideAndShowCountAndRedrawOnlyAtTheEdges)
{
    a->Hide();
    a->Hide();
    a->Show();
    // The counter went 0, 1, 2, 1, so one Show does not undo two Hides and the element stays
    // invisible.
    EXPECT_EQ(a->HiddenCounter(), 1);
    EXPECT_TRUE(a->IsNotVisible());
    EXPECT_EQ(a1->HiddenCounter(), 1);
    // Only the first Hide redrew.
    EXPECT_EQ(window.invalidated.size(), 1u);
    a->Show();
    EXPECT_EQ(a->HiddenCounter(), 0);
    EXPECT_EQ(window.invalidated.size(), 2u);
    // The element itself hears nothing of its own Hide and Show.
    EXPECT_TRUE(LinesOf(journal, "a").empty());
    // The child hears every change of the counter, including the second Hide and the first Show,
    // which changed nothing on screen.
    EXPECT_EQ(LinesOf(journal, "a1"), (std::vector<std::string>{"Hide", "Hide", "Show", "Show"}));
    EXPECT_TRUE(window.rootLayouts.empty());

    b->SetFlags(UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    // Both children count here, because a was shown again above; hiding b then leaves 1.
    EXPECT_EQ(root->CountChildrenNotHidden(), 2);
    b->Hide();
    // The flag makes the difference: hiding and showing a asked for no layout, but b gives up its
    // place when hidden and so the rest must be laid out again.
    EXPECT_EQ(window.rootLayouts, std::vector<UIElement*>{b});
    EXPECT_EQ(root->CountChildrenNotHidden(), 1);
}

TEST_F(ElementTreeTest, SetHiddenCounterShiftsDescendantsAndRedrawsOnVisibilityChange)
{
    // The descendant moves by the difference, not to a fixed value: a1 goes up by 3, then down by
    // 1 and by 2. Only steps between zero and non-zero redraw: 0 to 3, 2 to 0 and 0 to 1 do, 3 to
    // 2 does not.
    a->SetHiddenCounter(3);
    EXPECT_EQ(a1->HiddenCounter(), 3);
    EXPECT_EQ(window.invalidated.size(), 1u);
    a->SetHiddenCounter(2);
    EXPECT_EQ(window.invalidated.size(), 1u);
    a->SetHiddenCounter(0);
    EXPECT_EQ(a1->HiddenCounter(), 0);
    EXPECT_EQ(window.invalidated.size(), 2u);
    a->SetHiddenCounter(1);
    EXPECT_EQ(window.invalidated.size(), 3u);
}

// --- removing -------------------------------------------------------------------

TEST_F(ElementTreeTest, RemoveElementDetachesNotifiesAndDeletes)
{
    window.hovered = a1;
    window.pressed = a;
    // Only direct children can be removed; a refusal returns -1 and must leave the hovered element
    // alone.
    EXPECT_EQ(root->RemoveElement(a1, true), -1); // a grandchild
    EXPECT_EQ(root->RemoveElement(nullptr, true), -1);
    EXPECT_EQ(window.hovered, a1);

    // A sibling's removal leaves the pointer elements alone: the press held
    // on `a` still gets its release.
    UIElement* extra = new UIElement(PRect(0, 0, 5, 5), "extra", 0, 0, UIElement::kNoLimit, 0,
                                     UIElement::kNoLimit, 0, 0);
    root->AddElement(extra);
    EXPECT_EQ(root->RemoveElement(extra, true), 0);
    EXPECT_EQ(window.hovered, a1);
    EXPECT_EQ(window.pressed, a);
    // Adding and removing extra has already filled these logs, and the comparisons below expect
    // the entries of the removal of a alone.
    window.invalidated.clear();
    window.rootLayouts.clear();

    EXPECT_EQ(root->RemoveElement(a, true), 0);
    // Hovered was a1, below the removed element, and pressed was a itself, so the whole subtree is
    // checked against the window's pointers and not just its top.
    EXPECT_EQ(window.hovered, nullptr);
    EXPECT_EQ(window.pressed, nullptr);
    EXPECT_EQ(root->CountChildren(), 1);
    EXPECT_EQ(root->ChildAt(0), b);
    // Detached before the notice, notified before deletion, the whole
    // subtree.
    EXPECT_EQ(LinesOf(journal, "a"), (std::vector<std::string>{"detach", "Remo", "deleted"}));
    EXPECT_EQ(LinesOf(journal, "a1"), (std::vector<std::string>{"detach", "Remo", "deleted"}));
    EXPECT_TRUE(window.Unsubscribed(a));
    EXPECT_TRUE(window.Unsubscribed(a1));
    // The request names no element, since the one that caused it is gone.
    EXPECT_EQ(window.rootLayouts, std::vector<UIElement*>{nullptr});
    EXPECT_EQ(window.invalidated, std::vector<PRect>{PRect(0, 0, 10, 10)});
}

TEST_F(ElementTreeTest, RemovalIsRefusedWithoutTheLock)
{
    window.refuseLock = true;
    // Can be a local because the refused call does not link it; were it taken in, the tree would
    // later try to delete an object on the stack.
    UIElement replacement(UI_GROUP_NONE, "r", 0, 0);
    // Unlike adding, removal gives up when the lock is refused: it returns -1, keeps both links
    // and sends no event.
    EXPECT_EQ(root->RemoveElement(a, false), -1);
    EXPECT_EQ(root->ReplaceElement(a, &replacement, false), -1);
    EXPECT_EQ(root->CountChildren(), 2);
    EXPECT_EQ(a->Parent(), root);
    EXPECT_EQ(replacement.Parent(), nullptr);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ElementTreeTest, RemoveButDontDeleteHandsTheSubtreeBack)
{
    EXPECT_EQ(root->RemoveElementButDontDelete(a, false), 0);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(a->ElementWindow(), nullptr);
    // Only the link to root is cut. The subtree below a stays whole, but each element in it loses
    // the window.
    EXPECT_EQ(a1->ElementWindow(), nullptr);
    EXPECT_FALSE(a1->IsAttached());
    EXPECT_EQ(a->ChildAt(0), a1);
    EXPECT_TRUE(window.rootLayouts.empty());
    // Free again: it can join another parent.
    EXPECT_EQ(b->AddElement(a), b);
    // Joining b attaches the subtree again and also returns a to the tree that TearDown deletes.
    EXPECT_TRUE(a1->IsAttached());
}

// A child that runs a worker while it is in a tree and stops it when told
// it was removed; its destructor records whether the worker outlived it.
class WorkerElement : public UIElement
{
public:
    // The result list belongs to the test, because the element is gone by the time the answer is
    // read.
    WorkerElement(std::vector<bool>* outlived)
        : UIElement(UI_GROUP_NONE, "worker", 0, 0), fOutlived(outlived)
    {
    }
    // Pushes true if the worker still ran, which happens when the element is deleted without
    // having been told of its removal.
    ~WorkerElement() override { fOutlived->push_back(fRunning); }
    // Starts the worker only once the element reaches a window, so a worker that was never
    // attached would report false and prove nothing.
    void AttachedToWindow() override { fRunning = true; }
    void EventOccured(int code) override
    {
        if (code == kRemo)
            fRunning = false;
    }

private:
    std::vector<bool>* fOutlived;
    bool fRunning = false;
};

TEST_F(ElementTreeTest, RemoveAllChildElementsNotifiesEveryRemovedElement)
{
    std::vector<bool> outlived;
    UIElement* holder = new UIElement(UI_GROUP_VERTICAL, "holder", 0, 0);
    UIElement* inner = new UIElement(UI_GROUP_VERTICAL, "inner", 0, 0);
    inner->AddElement(new WorkerElement(&outlived));
    holder->AddElement(new WorkerElement(&outlived));
    holder->AddElement(inner);
    // This add attaches both workers, the direct one and the one nested in inner, and so sets them
    // running.
    root->AddElement(holder);

    holder->RemoveAllChildElements(true, true);

    // Two entries show that both workers were destroyed, and false in each shows that the notice
    // came first, at the nested level too.
    EXPECT_EQ(outlived, (std::vector<bool>{false, false}));
    EXPECT_EQ(holder->CountChildren(), 0);
    // Holder stays in the tree, so the layout request names no element and the redraw covers
    // holder's frame as a whole.
    EXPECT_EQ(window.rootLayouts.back(), nullptr);
    EXPECT_EQ(window.invalidated.back(), holder->Frame());
}

TEST_F(ElementTreeTest, RemoveAllChildElementsIntoAListKeepsOrderAndDetaches)
{
    window.pressed = a1;
    window.refuseLock = true; // the work is done without the lock as well
    TList<UIElement*> removed;
    // This overload hands the direct children to the list instead of deleting them, and the false
    // asks for no layout.
    root->RemoveAllChildElements(false, removed);

    ASSERT_EQ(removed.CountItems(), 2);
    EXPECT_EQ(removed.ItemAt(0), a);
    EXPECT_EQ(removed.ItemAt(1), b);
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_EQ(window.pressed, nullptr);
    for (UIElement* e : {a, a1, b}) {
        EXPECT_EQ(e->ElementWindow(), nullptr);
        EXPECT_FALSE(e->IsAttached());
        EXPECT_TRUE(window.Unsubscribed(e));
    }
    EXPECT_EQ(a->Parent(), nullptr);
    // The list takes only the direct children; a1 still hangs below a, though it too was detached
    // and notified.
    EXPECT_EQ(a1->Parent(), a);
    EXPECT_EQ(LinesOf(journal, "a1"), (std::vector<std::string>{"detach", "Remo"}));
    EXPECT_TRUE(window.rootLayouts.empty());
    // The list does not own its elements, so they are deleted here; a takes a1 with it.
    delete a;
    delete b;
}

TEST_F(ElementTreeTest, ReplaceElementTakesTheSlotAndFrame)
{
    // Gives a frame unlike the 5 x 5 one of the replacement, so that taking over the old frame can
    // be seen.
    a->SetFrame(PRect(20, 30, 50, 40));
    JournalElement* r = new JournalElement("r", &journal, PRect(0, 0, 5, 5));
    JournalElement* r1 = new JournalElement("r1", &journal);
    r->AddElement(r1);
    journal.clear();

    EXPECT_EQ(root->ReplaceElement(a, r, false), 0);

    EXPECT_EQ(root->ChildAt(0), r);
    // The replacement gives up its own size for the old element's frame, and its subtree joins the
    // window with it.
    EXPECT_EQ(r->Frame(), PRect(20, 30, 50, 40));
    EXPECT_EQ(r->Parent(), root);
    EXPECT_EQ(r1->ElementWindow(), &window);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(a->ElementWindow(), nullptr);
    EXPECT_EQ(LinesOf(journal, "a1"), (std::vector<std::string>{"detach", "Remo"}));
    EXPECT_EQ(LinesOf(journal, "r1"), std::vector<std::string>{"attach"});
    EXPECT_EQ(window.invalidated.back(), PRect(20, 30, 50, 40));

    // A replacement with a parent, or the root itself, is refused.
    EXPECT_EQ(root->ReplaceElement(r, b, false), -1);
    UIElement* top = root;
    EXPECT_EQ(r->ReplaceElement(r1, top, false), -1);
    EXPECT_EQ(root->ReplaceElement(nullptr, a, false), -1);
    EXPECT_EQ(root->ChildAt(0), r);
    // Replacing took a out without deleting it, so it belongs to the test now.
    delete a;
}

TEST_F(ElementTreeTest, DetachedElementsLeaveTheWindow)
{
    // Detaching is the quieter relative of RemoveElement: the subtree leaves the window and its
    // global events, but there is no "Remo" event and no redraw.
    root->DetachItem(a);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(a1->ElementWindow(), nullptr);
    EXPECT_TRUE(window.Unsubscribed(a));
    EXPECT_TRUE(window.Unsubscribed(a1));
    EXPECT_EQ(LinesOf(journal, "a1"), std::vector<std::string>{"detach"});
    EXPECT_TRUE(window.invalidated.empty());
    root->DetachAllChildren();
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_TRUE(window.Unsubscribed(b));
    delete a;
    delete b;
}

TEST_F(ElementTreeTest, AttachedElementsAreNotChildren)
{
    JournalElement* extra = new JournalElement("extra", &journal);
    JournalElement* extra1 = new JournalElement("extra1", &journal);
    extra->AddElement(extra1);
    // A plugin element gets a parent and a window like a child, but it is kept out of the child
    // list, so counts and searches pass it by.
    a->AddPluginElement(extra, nullptr);
    EXPECT_EQ(extra->Parent(), a);
    EXPECT_EQ(extra1->ElementWindow(), &window);
    EXPECT_EQ(a->CountChildren(), 1);
    EXPECT_FALSE(a->HasChildElement(extra));
    // The parents of extra1 lead up to root, so this false shows that the search goes down through
    // child lists and not up through parents.
    EXPECT_FALSE(root->HasChildElement(extra1));
    EXPECT_EQ(root->FindElement("extra"), nullptr);
    // An element with a parent cannot be attached as well.
    a->AddPluginElement(b, nullptr);
    EXPECT_EQ(a->CountPluginElements(), 1);

    window.pressed = extra;
    window.hovered = extra1;
    // The true deletes the elements. Pressed and hovered point into this subtree and must be
    // cleared before it goes.
    a->RemoveAllPluginElements(true);
    EXPECT_EQ(a->CountPluginElements(), 0);
    EXPECT_EQ(window.pressed, nullptr);
    EXPECT_EQ(window.hovered, nullptr);
    EXPECT_TRUE(window.Unsubscribed(extra));
    EXPECT_TRUE(window.Unsubscribed(extra1));
    // The order differs from RemoveElement: here "Remo" comes before the detach, while a removed
    // child is detached first.
    EXPECT_EQ(LinesOf(journal, "extra"),
              (std::vector<std::string>{"attach", "Remo", "detach", "deleted"}));
}

TEST_F(ElementTreeTest, AttachedElementsOutliveTheirHostWithoutNamingIt)
{
    UIElement* host = new UIElement(UI_GROUP_VERTICAL, "host", 0, 0);
    root->AddElement(host);
    UIElement extra(UI_GROUP_NONE, "extra", 0, 0);
    UIElement* extraChild = new UIElement(UI_GROUP_NONE, "extraChild", 0, 0);
    extra.AddElement(extraChild);
    host->AddPluginElement(&extra, nullptr);
    ASSERT_EQ(extra.Parent(), host);

    // Deletes host but not extra, which is a local. Its parent pointer must be cleared, or
    // FindRoot below would climb into the deleted host.
    EXPECT_EQ(root->RemoveElement(host, false), 0);
    EXPECT_EQ(extra.Parent(), nullptr);
    EXPECT_EQ(extraChild->FindRoot(), &extra);
    // Free again: it can join a tree.
    EXPECT_EQ(b->AddElement(&extra), b);
    // Takes the local out again before the test ends; left in the tree, it would be deleted by its
    // parent although it lives on the stack.
    EXPECT_EQ(b->RemoveElementButDontDelete(&extra, false), 0);
}

TEST_F(ElementTreeTest, AttachedElementOperationsDoNothingWithoutTheLock)
{
    UIElement extra(UI_GROUP_NONE, "extra", 0, 0);
    window.refuseLock = true;
    // A refusal shows only in the state here, as the test gets no return value to check: the count
    // stays 0 and the parent null.
    a->AddPluginElement(&extra, nullptr);
    EXPECT_EQ(a->CountPluginElements(), 0);
    EXPECT_EQ(extra.Parent(), nullptr);

    window.refuseLock = false;
    a->AddPluginElement(&extra, nullptr);
    // The lock had to be granted for the add in between, so that the two removals have something
    // to fail on.
    window.refuseLock = true;
    a->RemovePluginElement(&extra, false);
    a->RemoveAllPluginElements(false);
    EXPECT_EQ(a->CountPluginElements(), 1);
    EXPECT_EQ(extra.Parent(), a);
    EXPECT_TRUE(extra.IsAttached());
    window.refuseLock = false;
    // Extra is a local, so it must leave its host before it goes out of scope; the false keeps it
    // from being deleted.
    a->RemovePluginElement(&extra, false);
    EXPECT_EQ(extra.Parent(), nullptr);
}

// --- queries -------------------------------------------------------------------

TEST_F(ElementTreeTest, SearchesFollowTheirOrders)
{
    // a1 is also named "b", but the direct child b is found first.
    a1->SetName("b");
    // Direct children are all compared before any grandchildren, so b wins although a1 sits below
    // the earlier child.
    EXPECT_EQ(root->FindElement("b"), b);
    EXPECT_EQ(root->FindElement("a1"), nullptr);
    EXPECT_EQ(root->FindElement(nullptr), nullptr);
    // A search by name leaves out the element it starts from.
    EXPECT_EQ(root->FindElement("root"), nullptr);

    std::vector<UIElement*> visited;
    // Returning false throughout forces a full walk and so reveals its order. This search does
    // include its starting element and goes depth first, parents before children.
    UIElement* found = root->FindChildElement([&visited](UIElement* e) {
        visited.push_back(e);
        return false;
    });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(visited, (std::vector<UIElement*>{root, a, a1, b}));
    // Root is asked first but has two children, so the first match is a.
    EXPECT_EQ(root->FindChildElement([](UIElement* e) { return e->CountChildren() == 1; }), a);

    EXPECT_TRUE(root->HasChildElement(a1));
    EXPECT_FALSE(a->HasChildElement(b));
    EXPECT_FALSE(root->HasChildElement(root));
    EXPECT_FALSE(root->HasChildElement(nullptr));
    EXPECT_EQ(a1->FindRoot(), root);
    EXPECT_EQ(root->ChildAt(-1), nullptr);
    EXPECT_EQ(root->ChildAt(2), nullptr);
    EXPECT_EQ(root->IndexOfChild(a1), -1);
}

TEST(UIElementIdentityTest, HelpTextNamesAndFlags)
{
    UIElement e(UI_GROUP_NONE, nullptr, 0, 0);
    EXPECT_EQ(e.Name(), nullptr);
    // An empty text counts as no text: nothing is stored and the flag stays off.
    EXPECT_EQ(e.SetHelpText(""), &e);
    EXPECT_EQ(e.HelpText(), nullptr);
    EXPECT_EQ(e.Flags() & UI_SHOW_HELP_TEXT, 0u);
    e.SetHelpText("tip");
    EXPECT_STREQ(e.HelpText(), "tip");
    // Clearing with null drops the text but not the flag, which "tip" had turned on.
    e.SetHelpText(static_cast<const char*>(nullptr));
    EXPECT_EQ(e.HelpText(), nullptr);
    EXPECT_NE(e.Flags() & UI_SHOW_HELP_TEXT, 0u);

    char name[] = "temporary";
    e.SetName(name);
    // Changes the caller's buffer after the call; the name stays as it was because the element
    // keeps its own copy.
    name[0] = 'X';
    EXPECT_STREQ(e.Name(), "temporary");
    e.SetName(nullptr);
    EXPECT_EQ(e.Name(), nullptr);

    UIElement parent(UI_GROUP_VERTICAL, "p", 0, 0);
    parent.SetFlags(UI_WILL_DRAW);
    UIElement* child = new UIElement(UI_GROUP_NONE, "c", 0, 0);
    child->SetFlags(UI_ALLOW_H_RESIZE);
    parent.AddElement(child);
    EXPECT_TRUE(child->AnyParentsHasTheFlagSet(UI_WILL_DRAW));
    // The child carries this flag itself, but the question concerns its parents only.
    EXPECT_FALSE(child->AnyParentsHasTheFlagSet(UI_ALLOW_H_RESIZE));
    EXPECT_FALSE(parent.AnyParentsHasTheFlagSet(UI_WILL_DRAW));
}

TEST(UIElementIdentityTest, ConstructorsAndCopyFollowTheirTables)
{
    Probe group(UI_GROUP_HORIZONTAL, "g", 1.5f, 0.5f);
    // An element made from a group kind starts with 1 to 64000 in both directions, in the working
    // and the declared set alike.
    EXPECT_EQ(group.Limits(), PRect(1, 64000, 1, 64000));
    EXPECT_EQ(group.DeclaredLimits(), PRect(1, 64000, 1, 64000));
    EXPECT_EQ(group.Weight(), 1.5f);
    EXPECT_EQ(group.Ortho(), 0.5f);
    EXPECT_EQ(group.GroupKind(), UI_GROUP_HORIZONTAL);
    EXPECT_EQ(group.Preferred(), PPoint(-1, -1));
    EXPECT_EQ(group.Frame(), PRect(0, 0, 1, 1));
    // floor(0.6 x 12) with the size unit of 12 pixels.
    EXPECT_EQ(group.MinimumViewDistance(), 7);
    EXPECT_TRUE(group.IsEnabled());
    EXPECT_FALSE(group.VisibleAreaRectangle().IsValid());

    Probe source(PRect(1, 2, 30, 40), "src", UI_WILL_DRAW, 5, 50, 6, 60, 2, 1);
    EXPECT_EQ(source.DeclaredLimits(), PRect(5, 50, 6, 60));
    source.SetHelpText("help");
    source.SetPreferred(12, 13);
    source.AddElement(new UIElement(UI_GROUP_NONE, "child", 0, 0));
    // Raises the counter to 1 so that the copy can be seen to take it over, in contrast to the
    // child added above, which it does not.
    source.Hide();
    Probe copy(source);
    EXPECT_EQ(copy.Frame(), PRect(1, 2, 30, 40));
    EXPECT_STREQ(copy.Name(), "src");
    // Compares addresses, not text: the copy must hold its own string, or both destructors would
    // deal with the same one.
    EXPECT_NE(copy.Name(), source.Name());
    EXPECT_EQ(copy.Flags(), UI_WILL_DRAW | UI_SHOW_HELP_TEXT);
    EXPECT_STREQ(copy.HelpText(), "help");
    EXPECT_EQ(copy.CountChildren(), 0);
    EXPECT_EQ(copy.HiddenCounter(), 1);
    EXPECT_EQ(copy.Preferred(), PPoint(12, 13));
    // The copy starts with open working limits, and weight and ortho 0, although the source had 2
    // and 1; the declared limits, frame, preferred size and help text do carry over.
    EXPECT_EQ(copy.Limits(), PRect(0, 64000, 0, 64000));
    EXPECT_EQ(copy.DeclaredLimits(), PRect(5, 50, 6, 60));
    EXPECT_EQ(copy.Weight(), 0);
    EXPECT_EQ(copy.Ortho(), 0);
}

TEST_F(ElementTreeTest, ContextComesFromTheNearestAncestorThenTheWindow)
{
    // Only compared, never used.
    int windowSlot = 0, elementSlot = 0;
    Context* windowContext = reinterpret_cast<Context*>(&windowSlot);
    Context* elementContext = reinterpret_cast<Context*>(&elementSlot);
    EXPECT_EQ(a1->GetContext(), nullptr);
    window.context = windowContext;
    EXPECT_EQ(a1->GetContext(), windowContext);
    a->SetContext(elementContext);
    // The context set on a covers a1 but not its sibling b, which finds none on the way up and
    // falls back to the window's.
    EXPECT_EQ(a1->GetContext(), elementContext);
    EXPECT_EQ(b->GetContext(), windowContext);
}

TEST(UIElementIdentityTest, HelpElementIsLaidOutAtOnceAndNotOwned)
{
    UIElement help(PRect(0, 0, 1, 1), "help", 0, 30, 30, 20, 20, 0, 0);
    UIElement e(UI_GROUP_NONE, "e", 0, 0);
    e.SetHelpElement(&help);
    EXPECT_EQ(e.HelpElement(), &help);
    EXPECT_NE(e.Flags() & UI_SHOW_HELP_TEXT, 0u);
    // Minimum and maximum agree (30 wide, 20 high), so the layout has one possible result, and it
    // is there right after SetHelpElement without any window.
    EXPECT_EQ(help.Frame(), PRect(0, 0, 30, 20));
    // Forgets the element without deleting it, as help is a local. The flag stays on, as it does
    // when a help text is cleared.
    e.ResetHelpElement();
    EXPECT_EQ(e.HelpElement(), nullptr);
    EXPECT_NE(e.Flags() & UI_SHOW_HELP_TEXT, 0u);
}

// --- hooks and events -------------------------------------------------------

TEST_F(ElementTreeTest, HooksReplaceTheDispatchedOperations)
{
    std::vector<std::string> calls;
    // Before a hook is set, the dispatch ends in the virtual methods; this is the baseline for the
    // second half.
    a->DispatchMouseDown(PPoint(1, 1), 1, 0, 1);
    a->DispatchMouseUp(PPoint(1, 1));
    EXPECT_EQ(LinesOf(journal, "a"), (std::vector<std::string>{"MouseDown", "MouseUp"}));

    a->OnMouseDown([&calls](UIElement* e, PPoint p, int buttons, int, int clicks) {
        std::string call(e->Name());
        call += " down ";
        call += std::to_string(int(p.x));
        call += " ";
        call += std::to_string(buttons);
        call += " ";
        call += std::to_string(clicks);
        calls.push_back(call);
    });
    a->OnMouseUp([&calls](UIElement*, PPoint) { calls.push_back("up"); });
    a->OnMouseWheel([&calls](UIElement*, float delta, int) {
        std::string call("wheel ");
        call += std::to_string(int(delta));
        calls.push_back(call);
    });
    // Setting the hook also turns on the flag that asks for presses.
    EXPECT_NE(a->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
    journal.clear();
    a->DispatchMouseDown(PPoint(3, 1), 2, 0, 2);
    a->DispatchMouseUp(PPoint(3, 1));
    a->DispatchMouseWheel(PPoint(3, 1), -3, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a down 3 2 2", "up", "wheel -3"}));
    // Hooks replace the virtual methods instead of running beside them, so the journal stays
    // empty.
    EXPECT_TRUE(journal.empty());

    // Without a window a press reaches no virtual operation.
    JournalElement free("free", &journal);
    free.DispatchMouseDown(PPoint(), 1, 0, 1);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ElementTreeTest, DefaultsForwardToHooksAndParents)
{
    int drops = 0, helps = 0, attaches = 0, detaches = 0;
    UIElement* c = new UIElement(UI_GROUP_NONE, "c", 0, 0);
    c->OnDrop([&drops](UIElement*, PMessage*) { drops++; });
    c->OnHelpWillShow([&helps](UIElement*, PPoint) { helps++; });
    c->OnAttachToWindow([&attaches](UIElement*) { attaches++; });
    c->OnDetachFromWindow([&detaches](UIElement*) { detaches++; });
    // Asking for the help hook turns on the help flag, even though no text was ever set.
    EXPECT_NE(c->Flags() & UI_SHOW_HELP_TEXT, 0u);
    a1->AddElement(c);
    // These call the virtual methods directly; their default versions pass on to the hooks.
    c->MessageDropped(PPoint(), nullptr);
    c->HelpWillShow(PPoint());
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(attaches, 1);

    // The wheel climbs the parents; moves climb while forwarding is set.
    c->DispatchMouseWheel(PPoint(), 1, 0);
    // c has no wheel hook, so its default sends the wheel up; a1 and a each note it once and pass
    // it further.
    EXPECT_EQ(LinesOf(journal, "a1"), std::vector<std::string>{"MouseWheel"});
    EXPECT_EQ(LinesOf(journal, "a"), std::vector<std::string>{"MouseWheel"});
    journal.clear();
    // Only a1 forwards moves. The climb therefore ends at a, and root must hear nothing.
    a1->SetFlags(UI_FORWARD_MOUSE_MOVED_TO_PARENT);
    a->SetFrame(PRect(0, 0, 10, 10));
    a1->DispatchMouseMoved(PPoint(5, 5), UI_TRANSIT_EXITED, nullptr);  // inside a
    a1->DispatchMouseMoved(PPoint(50, 5), UI_TRANSIT_EXITED, nullptr); // outside a
    a1->DispatchMouseMoved(PPoint(5, 5), UI_TRANSIT_ENTERED, nullptr);
    // Forwarding restates the transit from the parent's side: the same EXITED arrives as 1 when
    // the point is still inside a, and as 3 when it is outside. ENTERED arrives as 2.
    EXPECT_EQ(LinesOf(journal, "a"),
              (std::vector<std::string>{"MouseMoved 1", "MouseMoved 3", "MouseMoved 2"}));
    EXPECT_TRUE(LinesOf(journal, "root").empty());

    EXPECT_EQ(a1->RemoveElement(c, false), 0);
    EXPECT_EQ(detaches, 1);
}

TEST_F(ElementTreeTest, EventsWalkPreOrderAndFontChangesPostOrder)
{
    root->SendEventToElementAndChildren(0x54657374); // 'Test'
    // Comparing the shared journal as a whole checks the order across elements: a parent hears an
    // event before its children.
    EXPECT_EQ(journal, (Journal{"root Test", "a Test", "a1 Test", "b Test"}));
    journal.clear();
    root->CallFontSizeChanged();
    // With fonts the children come first, so a parent that reacts finds them already updated.
    EXPECT_EQ(journal, (Journal{"a1 font", "a font", "b font", "root font"}));
}

TEST_F(ElementTreeTest, EnablingRedrawsOnlyOnChange)
{
    // Four elements change from enabled to disabled, which makes four redraws.
    root->SetEnabledRecursively(false);
    EXPECT_FALSE(a1->IsEnabled());
    EXPECT_EQ(window.invalidated.size(), 4u);
    // Already disabled by the recursive call, so the count stays at 4.
    a->SetEnabled(false);
    EXPECT_EQ(window.invalidated.size(), 4u);
    a->SetEnabled(true);
    EXPECT_TRUE(a->IsEnabled());
    // The plain setter changes its own element only, so one more redraw brings the count to 5
    // while a1 stays disabled.
    EXPECT_FALSE(a1->IsEnabled());
    EXPECT_EQ(window.invalidated.size(), 5u);
}

// --- moving and resizing ------------------------------------------------------

TEST_F(ElementTreeTest, MoveToRoundsAndCarriesTheSubtree)
{
    a->SetFrame(PRect(0, 0, 10, 10));
    a1->SetFrame(PRect(2, 3, 6, 8));
    // 10.5 rounds to 11 and 3.49 to 3. The subtree then moves by the same (11, 3): a1 goes from
    // (2, 3, 6, 8) to (13, 6, 17, 11).
    a->MoveTo(PPoint(10.5f, 3.49f), false);
    EXPECT_EQ(a->Frame(), PRect(11, 3, 21, 13));
    EXPECT_EQ(a1->Frame(), PRect(13, 6, 17, 11));

    // Already there: nothing moves, not even a child out of step.
    a1->SetFrame(PRect(0, 0, 4, 5));
    // Set so that the empty redraw list below is due to the move being skipped and not to an
    // element that does not draw.
    a->SetFlags(UI_WILL_DRAW);
    window.invalidated.clear();
    a->MoveTo(PPoint(11, 3), true);
    EXPECT_EQ(a1->Frame(), PRect(0, 0, 4, 5));
    EXPECT_TRUE(window.invalidated.empty());
}

TEST_F(ElementTreeTest, MoveToRedrawsOverlappingAreasOnceAndDistantOnesApart)
{
    struct Case {
        const char* what;
        float x;
        UIFlags flags;
        std::vector<PRect> expected;
    };
    // A 10 x 10 element: 5 pixels right, the areas overlap (100 + 100 >
    // 150); 20 pixels right, they do not (200 > 300 fails); touching
    // (10 pixels) counts as apart (200 > 200 fails).
    const Case cases[] = {
        {"overlap", 5, UI_WILL_DRAW, {PRect(0, 0, 15, 10)}},
        {"apart", 20, UI_WILL_DRAW, {PRect(0, 0, 10, 10), PRect(20, 0, 30, 10)}},
        {"touching", 10, UI_WILL_DRAW, {PRect(0, 0, 10, 10), PRect(10, 0, 20, 10)}},
        {"does not draw", 5, 0, {}},
    };
    for (const Case& c : cases) {
        b->SetFrame(PRect(0, 0, 10, 10));
        b->SetFlags(c.flags);
        window.invalidated.clear();
        // Two redraws are joined when the areas of old and new place add up to more than their
        // union; otherwise each place is redrawn by itself.
        b->MoveTo(PPoint(c.x, 0), true);
        EXPECT_EQ(window.invalidated, c.expected) << c.what;
    }

    // A drawing child repaints itself although its parent does not; the
    // parent's areas include its children.
    a->SetFrame(PRect(0, 0, 10, 10));
    a1->SetFrame(PRect(0, 0, 4, 4));
    a1->SetFlags(UI_WILL_DRAW);
    a->SetFlags(0);
    window.invalidated.clear();
    a->MoveTo(PPoint(2, 0), true);
    // Comes from a1 alone: (0, 0, 4, 4) and (2, 0, 6, 4) have 16 + 16 against a union of 24, so
    // they are joined.
    EXPECT_EQ(window.invalidated, std::vector<PRect>{PRect(0, 0, 6, 4)});
    a->SetFlags(UI_WILL_DRAW);
    a1->SetFlags(0);
    a1->SetFrame(PRect(-10, 0, -6, 4)); // outside its parent
    window.invalidated.clear();
    a->MoveTo(PPoint(4, 0), true);
    // Old area (-10, 0, 12, 10), new (-8, 0, 14, 10): 220 + 220 > 240.
    EXPECT_EQ(window.invalidated, std::vector<PRect>{PRect(-10, 0, 14, 10)});
}

TEST_F(ElementTreeTest, ResizeToRoundsAndRedrawsTheUnion)
{
    struct Case {
        float width, height;
        PRect expected;
    };
    // The start is 20 wide and 30 high. -1 keeps a side, 7.5 rounds up to 8 and 7.49 down to 7.
    // -0.6 rounds to -1 and so keeps the height of 30, while 0.2 rounds to 0 and gives an empty
    // side.
    const Case cases[] = {
        {-1, 20, PRect(10, 10, 30, 30)},
        {7.5f, 7.5f, PRect(10, 10, 18, 18)},
        {7.49f, -0.6f, PRect(10, 10, 17, 40)},
        {0.2f, 0, PRect(10, 10, 10, 10)},
    };
    for (const Case& c : cases) {
        b->SetFrame(PRect(10, 10, 30, 40));
        b->ResizeTo(c.width, c.height, false);
        EXPECT_EQ(b->Frame(), c.expected) << c.width << " x " << c.height;
    }
    b->SetFrame(PRect(10, 10, 30, 40));
    b->SetFlags(UI_WILL_DRAW);
    window.invalidated.clear();
    b->ResizeTo(40, 10, true);
    // The union of the old (10, 10, 30, 40) and the new (10, 10, 50, 20), so the strip given up at
    // the bottom is redrawn along with the one gained on the right.
    EXPECT_EQ(window.invalidated, std::vector<PRect>{PRect(10, 10, 50, 40)});
    window.invalidated.clear();
    // The same size again changes nothing and so must not redraw.
    b->ResizeTo(40, 10, true);
    EXPECT_TRUE(window.invalidated.empty());
}

TEST_F(ElementTreeTest, HostileFramesNeitherCrashNorRedrawNonsense)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    b->SetFlags(UI_WILL_DRAW);
    a->SetFlags(UI_WILL_DRAW);

    // A size that is not a number leaves the frame untouched.
    b->ResizeTo(nan, nan, true);
    EXPECT_EQ(b->Frame(), PRect(0, 0, 10, 10));
    b->MoveTo(PPoint(nan, 5), true);
    for (const PRect& r : window.invalidated)
        EXPECT_TRUE(r.IsValid());
    b->MoveTo(PPoint(0, 0), true);
    b->ResizeTo(1e30f, 1e30f, true);
    // 3e38 is close to the largest float, so adding a width or multiplying sides can overflow to
    // infinity, and infinity minus infinity is not a number. Whatever comes of that, the window
    // must see valid areas only.
    b->MoveTo(PPoint(3e38f, -3e38f), true);
    b->MoveTo(PPoint(inf, -inf), true);
    a->MoveTo(PPoint(-1e38f, 1e38f), true);
    a->MoveTo(PPoint(nan, nan), true);
    a->ResizeTo(inf, -inf, true);
    for (const PRect& r : window.invalidated)
        EXPECT_TRUE(r.IsValid());
    // Printing must cope with whatever frames the calls above have left behind.
    EXPECT_FALSE(root->Dump(0, false, 0).IsEmpty());
    // Comparisons with a value that is not a number are false, so the point must count as outside.
    EXPECT_FALSE(b->IsPointOver(PPoint(nan, nan)));
}

// --- invalidation -------------------------------------------------------------

TEST_F(ElementTreeTest, InvalidateOnlyValidAreasAndUpdatesWhenAsked)
{
    // The right edge lies left of the left one, so the area is dropped, but the update asked for
    // by the second argument still takes place.
    a->Invalidate(PRect(5, 5, 1, 1), true, 0);
    EXPECT_TRUE(window.invalidated.empty());
    EXPECT_EQ(window.updates, 1);
    a->Invalidate(PRect(1, 2, 3, 4));
    EXPECT_EQ(window.invalidated, std::vector<PRect>{PRect(1, 2, 3, 4)});
    Probe* probe = new Probe(UI_GROUP_NONE, "probe", 0, 0);
    a->AddElement(probe);
    window.rootLayouts.clear();
    // Stores a size so that its reset to (-1, -1) by InvalidateLayout can be seen.
    probe->SetPreferred(30, 40);
    probe->InvalidateLayout();
    EXPECT_EQ(probe->Preferred(), PPoint(-1, -1));
    EXPECT_EQ(window.rootLayouts, std::vector<UIElement*>{probe});
    window.invalidated.clear();

    UIElement free(UI_GROUP_NONE, nullptr, 0, 0);
    // Without a window both calls must simply return; the list checked below belongs to the
    // fixture's window.
    free.Invalidate(true);
    free.InvalidateLayout();
    EXPECT_TRUE(window.invalidated.empty());
}

// --- diagnostics --------------------------------------------------------------

std::string Pointer(const void* p)
{
    char text[32];
    // How %p looks depends on the platform, so the expected text is built with it instead of a
    // fixed form.
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(UIElementDumpTest, PrintsEveryPieceInOrder)
{
    UIElement parent(PRect(0, 0, 100, 50), "top", 0, 0, 64000, 0, 64000, 1, 0);
    // Picks a value of its own for nearly every field, so that two swapped numbers would show up
    // in the text.
    Probe* child =
        new Probe(PRect(1, 2, 11.5f, 22), "kid", UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_RADIO_BUTTON,
                  3, 40, 5, 60, -2, 0.5f);
    child->SetInsideMargins(1, 2, 3, 4);
    child->SetRule(0, 0x0C10, 0);
    // A second rule with a non-zero value: 8 prints with a plus sign, whereas the 0 of the first
    // rule prints without one.
    child->SetRule(1, 0x1422, 8);
    parent.AddElement(new UIElement(UI_GROUP_VERTICAL, "first", 0, 0));
    parent.AddElement(child);

    std::string expected = "    [b]UIElement*[/b]=";
    expected += Pointer(child);
    expected += "  [b]name[/b]=\"kid\" \n";
    expected += "     [b]Flags:[/b] [n]UI_WILL_DRAW|UI_ALLOW_H_RESIZE|UI_RADIO_BUTTON[/n]\n";
    expected += "     [b]Frame[/b]: 1.00 2.00 11.50 22.00  (w=10.50, h=20.00)  [b]Margin[/b]: "
                "1.00 2.00 3.00 4.00  [b]Ortho[/b]=0.500\n";
    expected += "     [b]Group[/b]:0 (Not Group)      [b]Weight[/b]=-2.00 (NO_RESIZE)   #1 in "
                "PARENT ";
    expected += Pointer(&parent);
    expected += " (name=top)\n";
    expected += "     [b]Limits[/b]: minW=3.00 maxW=40.00 minH=5.00 maxH=60.00 prefW=-1.00 "
                "prefH=-1.00\n";
    expected += "     [b]Data Rect[/b]: x=0.00 y=0.00 w=-1.00 h=-1.00\n";
    expected += "     [b]Layout rules:[/b] ";
    expected += "\n      UI_SET_MINW|UI_SET_MAXW|UI_TO_PREFW  0.000";
    expected += "\n      UI_SET_MINH|UI_SET_MINW|UI_TO_PREFH +   8.000\n";
    expected += "     0 children:\n";
    // The arguments are depth, markup and first child. Depth 1 is what the parent uses for its
    // children, which lets the same text be searched for in the parent's own dump.
    EXPECT_EQ(std::string(child->Dump(1, true, 0).String()), expected);

    // The parent lists its children from the given index on.
    std::string all = parent.Dump(0, true, 0).String();
    std::string fromSecond = parent.Dump(0, true, 1).String();
    EXPECT_NE(all.find("name[/b]=\"first\""), std::string::npos);
    EXPECT_EQ(fromSecond.find("name[/b]=\"first\""), std::string::npos);
    EXPECT_NE(fromSecond.find(expected), std::string::npos);
    // Starting at index 1 shortens the list but not the count, which still names both children.
    EXPECT_NE(fromSecond.find(" 2 children:\n"), std::string::npos);
    // Without a parent the position prints as -1.
    EXPECT_NE(fromSecond.find("[b]Weight[/b]=1.00    #-1 in PARENT "), std::string::npos);
}

TEST(UIElementDumpTest, PlainTextAndFlagNames)
{
    struct Case {
        UIFlags flags;
        const char* line;
    };
    // No flags print a name of their own, the single bit 0x800 prints two names, and a set of bits
    // that have no names prints an empty line and not UI_FLAGS_NONE.
    const Case cases[] = {
        {0, " Flags: UI_FLAGS_NONE\n"},
        {0x800,
         " Flags: UI_USE_PARENTS_DATAPOSITION|UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT\n"},
        {0x8000 | 0x400000 | 0x800000 | 0x20000000 | 0x40000000, " Flags: \n"},
        {0x1 | 0x2 | 0x4000, " Flags: UI_REQUIRES_MOUSE_MOVED_EVENTS|"
                             "UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT|"
                             "UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING\n"},
    };
    for (const Case& c : cases) {
        UIElement e(PRect(), nullptr, c.flags, 0, 1, 0, 1, 0, 0);
        std::string text = e.Dump(0, false, 0).String();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // With markup off, the tags for bold and for names must be gone while the text between
        // them stays.
        EXPECT_EQ(text.find("[b]"), std::string::npos);
        EXPECT_EQ(text.find("[n]"), std::string::npos);
        EXPECT_NE(text.find("Layout rules: none\n"), std::string::npos);
        EXPECT_NE(text.find("#-1 in PARENT"), std::string::npos);
    }
}

TEST(UIElementDumpTest, GroupKindTexts)
{
    struct Case {
        int kind;
        const char* text;
    };
    const Case cases[] = {
        {0, " Group:0 (Not Group)  "},       {1, " Group:1 (HORIZONTAL)  "},
        {2, " Group:2 (VERTICAL)  "},        {3, " Group:3 (VERTICAL_MATRIX)  "},
        {8, " Group:8 (unknown)  "},         {102, " Group:102 (AUTO_GROUP)  "},
        {104, " Group:104 (LABEL_GROUP)  "}, {2000, " Group:2000 (unknown)  "},
        {-1, " Group:-1 (unknown)  "},
    };
    for (const Case& c : cases) {
        // The cast lets through numbers that have no named kind, such as 8 or -1, which must print
        // as unknown with the number kept.
        UIElement e(static_cast<UIGroupKind>(c.kind), nullptr, 0, 0);
        std::string text = e.Dump(0, false, 0).String();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

class ResizeGripTest : public ::testing::Test
{
protected:
    // Draws the grip at (40, 40) into a 48 x 48 grey buffer and checks that
    // exactly the 28 squares of size d at pitch 2d changed: white where
    // r + c is even, black where it is odd.
    static void ExpectGrip(int d)
    {
        // The middle value 0x80 leaves room both ways, so a pixel can be told to have become
        // lighter, darker or stayed the same.
        const std::uint32_t grey = 0xFF808080;
        std::vector<std::uint32_t> pixels(48 * 48, grey);
        PBufferWindow buffer;
        buffer.width = 48;
        buffer.height = 48;
        buffer.bytes_per_pixel = 4;
        buffer.pixels = pixels.data();
        // The clip covers the whole buffer, so stray pixels outside the grip would be seen and not
        // cut off.
        buffer.clip = PRect(0, 0, 48, 48);
        UIElement e(UI_GROUP_NONE, nullptr, 0, 0);
        e.RenderResizeHandle(&buffer, PPoint(40, 40));

        int changed = 0;
        for (int y = 0; y < 48; y++) {
            for (int x = 0; x < 48; x++) {
                std::uint32_t p = pixels[y * 48 + x];
                int expected = 0;
                // Row r holds 7 - r squares, counted from the corner to the left and upwards: 7 +
                // 6 + 5 + 4 + 3 + 2 + 1 = 28.
                for (int r = 0; r <= 6; r++) {
                    for (int c = 0; c <= 6 - r; c++) {
                        // The first square starts at 37, 3 pixels in from the grip's point. With d
                        // = 2 the farthest one, c = 6, starts at 40 - 3 - 24 = 13, still inside
                        // the buffer.
                        int left = 40 - 3 - 2 * c * d;
                        int top = 40 - 3 - 2 * r * d;
                        if (x >= left && x < left + d && y >= top && y < top + d)
                            expected = (r + c) % 2 == 0 ? 1 : -1;
                    }
                }
                // One channel is enough because the squares are white or black, and only the
                // direction away from grey is compared.
                int green = (p >> 8) & 0xFF;
                int got = green > 0x80 ? 1 : green < 0x80 ? -1 : 0;
                EXPECT_EQ(got, expected) << x << ", " << y;
                changed += got != 0;
            }
        }
        // The area of the whole pattern: 28 pixels for d = 1 and 112 for d = 2.
        EXPECT_EQ(changed, 28 * d * d);
    }
};

TEST_F(ResizeGripTest, SquaresFollowTheSizeUnit)
{
    ASSERT_EQ(UIElement::Unit(1.0f), 12);
    ExpectGrip(1);

    test_support::DefaultFontEngine engine;
    // Adds 12 to the system font size, which doubles the unit from 12 to 24 and with it the side
    // of the squares from 1 to 2.
    engine->SetSystemFontDeltaSize(12, 1);
    ASSERT_EQ(UIElement::Unit(1.0f), 24);
    ExpectGrip(2);
    // The literals follow the unit in force: 1.5 x 24 = 36 and 2 x 24 = 48.
    EXPECT_EQ(1.5_unit, 36);
    EXPECT_EQ(2_unit, 48);
    // Puts the delta back to 0, since other tests count on a unit of 12, such as the one that
    // expects a minimum view distance of 7.
    engine->SetSystemFontDeltaSize(0, 1);
}

} // namespace
