/*
 * Checks how a window handles its element tree, view lock, layout, drawing and scripted input,
 * with the test thread acting as the main thread. Changes such as an invalidation or a layout
 * request are mostly left pending until RunMainThreadPass carries them out; the tests then compare
 * frames, buffer pixels and what the window and its recording elements noted down. Setup work
 * leaves records too, so a test runs a pass and clears them before the step it measures. Tests
 * that need another scale or behaviour build their own window under a TestWindowHolder, beside the
 * fixture's. Extra threads appear where lock ownership or the origin of a change matters, and are
 * joined before the test ends.
 */
#include "ui/window/UIWindowBase.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The window tests' support: TestWindow, the test elements and colours.
using test_support::PlainElement;
using test_support::RecordingElement;
using test_support::ScriptStep;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitUntil;
using test_support::kBlue;
using test_support::kRed;
using test_support::kStale;

namespace
{

// Passed to DispatchMessage by the close-request test, which then reads the window's answer back
// from the "quit" field of the same message.
constexpr std::uint32_t kQuitRequest = 0x5F515251; // '_QRQ'

// Counts attach and detach calls.
class AttachCounter : public UIElement
{
public:
    // The maximum sizes are left at no limit, so an instance used as the root can be stretched
    // from its 15 x 15 frame to the whole 100 x 80 window.
    explicit AttachCounter(PRect frame)
        : UIElement(frame, "counter", 0, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
    }
    // The counters are plain integers, which is enough because the tests using this class change
    // the tree and read the counts on one thread.
    void AttachedToWindow() override { attached++; }
    void DetachedFromWindow() override { detached++; }
    int attached = 0;
    int detached = 0;
};

// A 100 x 80 window (scale 1) whose plain root fills it; the first tick has
// drawn everything.
class WindowBaseTest : public ::testing::Test
{
protected:
    // The order matters: the first pass uses up the layout and full redraw that installing the
    // root causes, and clearing the records after it leaves a test with nothing but its own
    // invalidations.
    void SetUp() override
    {
        window = new TestWindow(100, 80);
        // The small frame is deliberate: the root is fitted to the window, so a test that sees 100
        // x 80 knows the fitting took place.
        root = PlainElement(PRect(0, 0, 10, 10), "root");
        window->SetRootElement(root, false, true, false);
        window->RunMainThreadPass();
        window->ClearRecords();
    }
    // A test that gives up the window's last reference itself must set the pointer to null, or
    // this would call Quit on it a second time.
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
    }

    // Adds a child and lets one tick lay it out and draw it.
    RecordingElement* AddRecorder(PRect frame, std::uint32_t color)
    {
        // The root is the parent of the new element. Adding it causes a first drawing, so both the
        // element's list and the window's records are cleared after the pass; drawCount therefore
        // starts at 0 for the caller.
        auto* element = new RecordingElement(frame, color);
        root->AddElement(element);
        window->RunMainThreadPass();
        element->ClearDrawn();
        window->ClearRecords();
        return element;
    }

    TestWindow* window = nullptr;
    // The window does not update this pointer. A test that replaces the root must assign it again
    // before using it.
    UIElement* root = nullptr;
};

// --- lock, root element and life cycle --------------------------------------------

TEST_F(WindowBaseTest, SetRootElementAttachesTheTreeAndFitsTheRootToTheWindow)
{
    EXPECT_EQ(window->RootElement(), root);
    EXPECT_EQ(root->Frame(), PRect(0, 0, 100, 80));
    EXPECT_EQ(root->Window(), window);
    EXPECT_TRUE(root->IsAttached());

    // Starts away from the origin and with another size, so the frame check below proves that a
    // replacement root is fitted as the first one was.
    auto* replacement = new AttachCounter(PRect(5, 5, 20, 20));
    auto* child = new AttachCounter(PRect(0, 0, 4, 4));
    root->AddElement(child);
    // Taking over the children and keeping the old root: the old root is
    // handed back detached, the children now belong to the new one.
    window->SetRootElement(replacement, true, false, false);
    EXPECT_EQ(window->RootElement(), replacement);
    EXPECT_EQ(replacement->Frame(), PRect(0, 0, 100, 80));
    // Exactly one attach call is expected, although the replacement both becomes the root and
    // receives children in the same step.
    EXPECT_EQ(replacement->attached, 1);
    EXPECT_EQ(replacement->ChildAt(0), child);
    EXPECT_EQ(child->Window(), window);
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_EQ(root->ElementWindow(), nullptr);
    EXPECT_FALSE(root->IsAttached());
    delete root;
    // The old root has just been deleted, so the fixture's pointer is moved to the element that is
    // now installed.
    root = replacement;

    // A null root is ignored as a whole: the current root stays installed and is not deleted, even
    // though the second flag asks for the old root's deletion.
    window->SetRootElement(nullptr, false, true, false);
    EXPECT_EQ(window->RootElement(), replacement);
}

// Detaching has to reach the children of the old root, not just the root itself. The final
// replacement passes false for deleting the old root, so the counters can still be read once the
// tree is out of the window.
TEST_F(WindowBaseTest, SetRootElementReplacingTheRootDetachesTheOldTree)
{
    auto* old = new AttachCounter(PRect(0, 0, 10, 10));
    window->SetRootElement(old, false, true, false);
    auto* oldChild = new AttachCounter(PRect(0, 0, 4, 4));
    old->AddElement(oldChild);
    ASSERT_EQ(oldChild->attached, 1);
    int detachedBefore = 0;
    oldChild->OnDetachFromWindow([&detachedBefore](UIElement*) { detachedBefore++; });
    window->SetRootElement(PlainElement(PRect(0, 0, 1, 1)), false, false, false);
    EXPECT_EQ(old->detached, 1);
    EXPECT_EQ(oldChild->detached, 1);
    EXPECT_EQ(oldChild->Window(), nullptr);
    delete old;
}

TEST_F(WindowBaseTest, HasElementSearchesChildrenAndAttachedElementsWithoutTouchingThem)
{
    UIElement* child = PlainElement(PRect(0, 0, 5, 5));
    UIElement* grandchild = PlainElement(PRect(0, 0, 2, 2));
    UIElement* attached = PlainElement(PRect(0, 0, 2, 2));
    root->AddElement(child);
    child->AddElement(grandchild);
    // This element is attached by another route than AddElement, so the search must look beyond
    // the ordinary child list to find it.
    child->AddPluginElement(attached, nullptr);
    EXPECT_TRUE(window->HasElement(root));
    EXPECT_TRUE(window->HasElement(grandchild));
    EXPECT_TRUE(window->HasElement(attached));
    EXPECT_FALSE(window->HasElement(nullptr));

    // With false the element is handed back instead of deleted, which is why the test deletes it
    // itself after the lookup.
    child->RemovePluginElement(attached, false);
    EXPECT_FALSE(window->HasElement(attached));
    delete attached;
    // A deleted element is asked about by its address only.
    root->RemoveElement(child, false);
    // The grandchild was never removed from its own parent; it is no longer found because the
    // branch above it left the window's tree.
    EXPECT_FALSE(window->HasElement(grandchild));
}

TEST_F(WindowBaseTest, ViewLockIsRecursiveAndRefusedToOtherThreadsWhenReserved)
{
    // Two locks by the same thread need two unlocks; the check that follows would find the lock
    // still held if the nested call were not counted.
    ASSERT_TRUE(window->LockViewHierarchy());
    ASSERT_TRUE(window->LockViewHierarchy());
    window->UnlockViewHierarchy();
    window->UnlockViewHierarchy();
    EXPECT_FALSE(window->ViewHierarchyLocker()->IsLocked());

    // Nobody holds the lock at this point, so the refusal below comes from the reservation alone
    // and not from contention.
    window->AllowLockingForOneThread(PThread::FindCurrent());
    // Starts as true so that the check passes only if the thread really ran and was refused.
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = window->LockViewHierarchy(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_TRUE(window->LockViewHierarchy());
    window->UnlockViewHierarchy();
    window->AllowLockingForOneThread(0);
}

TEST_F(WindowBaseTest, AfterQuitTheWindowRefusesItsLockAndIgnoresChanges)
{
    int callbacks = 0;
    window->SetQuitCallback([&callbacks](UIWindowBase*) { callbacks++; });
    UIElement* child = PlainElement(PRect(0, 0, 5, 5));
    root->AddElement(child);
    // The extra reference keeps the window object alive through Quit, so the calls below can ask a
    // window that has quit how it behaves.
    window->Acquire();
    window->Quit();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(window->DeleteWindowCalls(), 1);
    // Quit empties the root but leaves the root element itself in place, as the later RootElement
    // check also relies on.
    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_FALSE(window->LockViewHierarchy());
    window->ClearRecords();
    // Both forms of Invalidate are tried, with an area and without; neither may reach the platform
    // after Quit.
    window->Invalidate(PRect(0, 0, 10, 10), 0, nullptr);
    window->Invalidate();
    EXPECT_TRUE(window->PlatformInvalidations().empty());
    UIElement* other = PlainElement(PRect(0, 0, 5, 5));
    // The refused element is not taken over by the window, so it still belongs to the test and is
    // deleted below.
    window->SetRootElement(other, false, true, false);
    EXPECT_EQ(window->RootElement(), root);
    delete other;
    // The last reference quits again, without running the window's steps.
    window->Release();
    // Keeps TearDown from calling Quit through a pointer whose last reference is gone.
    window = nullptr;
}

TEST_F(WindowBaseTest, CloseRequestHidesAWindowThatHidesOnClose)
{
    auto* hiding = new TestWindow(50, 50, 1.0f, int(UIWindowBase::kBehaviourHideOnClose));
    test_support::TestWindowHolder holder(hiding);
    PMessage request(kQuitRequest);
    // This is the lock for handling messages, separate from the view lock taken further down with
    // LockViewHierarchy.
    ASSERT_TRUE(hiding->Lock());
    EXPECT_FALSE(hiding->DispatchMessage(&request));
    hiding->Unlock();
    EXPECT_TRUE(hiding->HideCalled());
    // Set to the opposite of the expected answer, so a reply that left the value untouched would
    // be noticed.
    bool quit = true;
    EXPECT_EQ(request.FindBool("quit", &quit), kStatusOk);
    EXPECT_FALSE(quit);
    EXPECT_TRUE(hiding->IsOpen());
    // A window that has quit refuses this lock, so getting it shows that the close request merely
    // hid the window.
    EXPECT_TRUE(hiding->LockViewHierarchy());
    hiding->UnlockViewHierarchy();
}

TEST_F(WindowBaseTest, RunSizesTheWindowOnceAndNotAgainWhileRunning)
{
    auto* fresh = new TestWindow(10, 10, 2.0f);
    test_support::TestWindowHolder holder(fresh);
    UIElement* top = PlainElement(PRect(0, 0, 1, 1));
    top->SetSizeLimits(0, 300, 0, 100, 0, 0);
    fresh->SetRootElement(top, false, true, false);
    // 400 x 120 points at scale 2; the root's maximum height (100 pixels)
    // caps the height.
    fresh->SetInitialFrame(PRect(7, 9, 207, 69));
    // Position and size are treated differently: the origin 7, 9 is kept, while the size 200 x 60
    // is doubled to 400 x 120. That gives 7 + 400 = 407 and 9 + 120 = 129.
    EXPECT_EQ(fresh->GetInitialFrame(), PRect(7, 9, 407, 129));
    EXPECT_NE(fresh->Run(), 0);
    // The root's maximum sizes cut 400 x 120 pixels down to 300 x 100. Divided by the scale of 2
    // this is 150 x 50 points, so the window's own frame ends at 7 + 150 = 157 and 9 + 50 = 59.
    EXPECT_EQ(top->Frame(), PRect(0, 0, 300, 100));
    EXPECT_EQ(fresh->Frame(), PRect(7, 9, 157, 59));
    EXPECT_TRUE(fresh->IsToolkitResize());
    // Cleared so that the second Run, which returns 0, would be caught if it resized the window
    // again.
    fresh->ClearToolkitResize();
    EXPECT_EQ(fresh->Run(), 0);
    EXPECT_FALSE(fresh->IsToolkitResize());
    EXPECT_EQ(fresh->find_window_name(nullptr), nullptr);
}

TEST_F(WindowBaseTest, ARootInstalledInARunningWindowIsLaidOutAtTheNextTick)
{
    auto* fresh = new TestWindow(200, 100);
    test_support::TestWindowHolder holder(fresh);
    fresh->SetRootElement(PlainElement(PRect(0, 0, 1, 1)), false, true, false);
    fresh->SetInitialFrame(PRect(0, 0, 200, 100));
    ASSERT_NE(fresh->Run(), 0);
    // Carries out the work left from starting the window, so the pending layout checked below can
    // come only from the swapped-in tree.
    fresh->RunMainThreadPass();

    // A tree built apart, then swapped in: its children only get frames
    // from a layout pass.
    auto* column = new UIElement(UI_GROUP_VERTICAL, "column", 0.0f, 0.0f);
    UIElement* upper = PlainElement(PRect(0, 0, 1, 1));
    UIElement* lower = PlainElement(PRect(0, 0, 1, 1));
    // Both children get the same weight of 1, no minimum and no maximum, so nothing but the
    // weights decides how the column's height is divided.
    upper->SetSizeLimits(0, UIElement::kNoLimit, 0, UIElement::kNoLimit, 1, 0);
    lower->SetSizeLimits(0, UIElement::kNoLimit, 0, UIElement::kNoLimit, 1, 0);
    column->AddElement(upper);
    column->AddElement(lower);
    fresh->SetRootElement(column, false, true, false);
    EXPECT_TRUE(fresh->IsLayoutPending());
    fresh->RunMainThreadPass();
    EXPECT_EQ(column->Frame(), PRect(0, 0, 200, 100));
    // Two equal weights share the height; the group's margins and spacing
    // take the rest.
    EXPECT_EQ(upper->Frame().Width(), 200);
    EXPECT_EQ(lower->Frame().Width(), 200);
    // Of the 100 pixels of height each child gets more than 40, so margins and spacing together
    // may use less than 20.
    EXPECT_GT(upper->Frame().Height(), 40);
    EXPECT_EQ(upper->Frame().Height(), lower->Frame().Height());
    // The comparison is strict: the two children must not even touch, which shows that the group's
    // spacing was applied.
    EXPECT_LT(upper->Frame().bottom, lower->Frame().top);
}

// --- invalidation and update suspension ---------------------------------------------

TEST_F(WindowBaseTest, InvalidationsCollapseIntoOneClippedDirtyRectangle)
{
    // One row of the table. The expected rectangle is left as a default PRect, which is invalid,
    // where the areas must leave no trace.
    struct Case {
        const char* name;
        std::vector<PRect> areas;
        PRect dirty; // invalid: nothing recorded
    };
    const Case cases[] = {
        {"empty", {PRect(10, 10, 10, 20)}, PRect()},
        {"invalid", {PRect(10, 10, 5, 5)}, PRect()},
        {"outside bounds", {PRect(200, 10, 300, 20)}, PRect()},
        {"two apart", {PRect(0, 0, 10, 10), PRect(20, 20, 30, 30)}, PRect(0, 0, 30, 30)},
        {"clipped", {PRect(-5, 70, 10, 95)}, PRect(0, 70, 10, 80)},
    };
    // Each case starts with a pass that uses up the previous case's dirty rectangle; without it
    // the areas of one case would be joined with those of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->RunMainThreadPass();
        window->ClearRecords();
        for (const PRect& area : c.areas)
            window->Invalidate(area, 0, nullptr);
        std::vector<PRect> told = window->PlatformInvalidations();
        if (!c.dirty.IsValid()) {
            EXPECT_TRUE(told.empty());
            EXPECT_FALSE(window->DirtyRect().IsValid());
        } else {
            // Each accepted call tells the platform once, and the last report already carries the
            // joined area. For "two apart" the second report is 0, 0, 30, 30 and not 20, 20, 30,
            // 30. For "clipped" the area -5, 70, 10, 95 is cut by the 100 x 80 window to 0, 70,
            // 10, 80.
            ASSERT_EQ(told.size(), c.areas.size());
            EXPECT_EQ(told.back(), c.dirty);
            EXPECT_EQ(window->DirtyRect(), c.dirty);
        }
    }
}

TEST_F(WindowBaseTest, SuspensionByOneThreadAloneDropsItsInvalidations)
{
    window->DisableUpdatesNoInvalidate();
    window->Invalidate(PRect(0, 0, 10, 10), 0, nullptr);
    window->EnableUpdatesNoInvalidate();
    // The suspending thread's own invalidation is dropped for good: resuming neither reports it
    // nor leaves it in the dirty rectangle.
    EXPECT_TRUE(window->PlatformInvalidations().empty());
    EXPECT_FALSE(window->DirtyRect().IsValid());

    // Another thread's change during the suspension makes the resume redraw
    // the whole window.
    window->DisableUpdatesNoInvalidate();
    std::thread other([this] { window->Invalidate(PRect(0, 0, 10, 10), 0, nullptr); });
    other.join();
    // The other thread's change is not passed on while updates are suspended; it is just
    // remembered until the resume.
    EXPECT_TRUE(window->PlatformInvalidations().empty());
    window->EnableUpdatesNoInvalidate();
    // The remembered change costs a full redraw: the dirty rectangle is the whole 100 x 80 window,
    // not the 10 x 10 area that was invalidated.
    EXPECT_EQ(window->DirtyRect(), PRect(0, 0, 100, 80));
    EXPECT_EQ(window->UpdateSuspensionCount(), 0);
}

TEST_F(WindowBaseTest, NestedGuardsRedrawOnceAtTheOutermostEnd)
{
    // False suspends and true resumes, and the calls are counted. Two suspensions bring the count
    // to -2, so the first resume must stay silent and the second one reports a single redraw.
    window->EnableUpdates2(false, true);
    window->EnableUpdates2(false, true);
    window->EnableUpdates2(true, true); // -2 -> -1
    EXPECT_TRUE(window->PlatformInvalidations().empty());
    window->EnableUpdates2(true, true); // -1 -> 0
    EXPECT_EQ(window->PlatformInvalidations().size(), 1u);

    window->RunMainThreadPass();
    window->ClearRecords();
    {
        AutoDisableUpdates outer(window);
        {
            // This guard also takes the view lock, and gives up both the lock and its suspension
            // at the end of the inner block. The outer guard still suspends updates there, so no
            // redraw may be reported yet.
            AutoLockAndDisableUpdates inner(window, true);
            EXPECT_TRUE(inner.IsLocked());
            window->Invalidate(PRect(0, 0, 5, 5), 0, nullptr);
        }
        EXPECT_TRUE(window->PlatformInvalidations().empty());
    }
    ASSERT_EQ(window->PlatformInvalidations().size(), 1u);
    // The outermost end reports the whole window, although just a 5 x 5 area was invalidated
    // inside the guards.
    EXPECT_EQ(window->PlatformInvalidations()[0], PRect(0, 0, 100, 80));
    EXPECT_FALSE(window->ViewHierarchyLocker()->IsLocked());
    // A guard must accept having no window, both when it is created and when it goes out of scope
    // at the end of the test.
    AutoDisableUpdates none(nullptr);
}

// --- layout -------------------------------------------------------------------------------

TEST_F(WindowBaseTest, APendingWindowSizingLayoutIsNotDowngradedByAPlainOne)
{
    // The first request carries a new window size of 60 x 40 and is still waiting when the plain
    // one arrives. If the later request replaced it, the size would be lost and the root would
    // stay at 100 x 80.
    window->InvalidateLayout(nullptr, UI_LAYOUT_GIVEN_SIZE, PPoint(60, 40));
    window->InvalidateLayout(root, UI_LAYOUT_CURRENT_SIZE, PPoint());
    EXPECT_TRUE(window->IsLayoutPending());
    window->RunMainThreadPass(); // lays out, resizes the platform window
    EXPECT_FALSE(window->IsLayoutPending());
    EXPECT_EQ(root->Frame(), PRect(0, 0, 60, 40));
    EXPECT_EQ(window->Frame(), PRect(0, 0, 60, 40));
    // Resizing takes two passes: the first lays out the root and resizes the platform window, the
    // second handles the resulting resize event and brings the buffer to 60 x 40.
    window->RunMainThreadPass(); // the platform's resize event
    EXPECT_EQ(window->BufferWindow()->FrameRectangle(), PRect(0, 0, 60, 40));
}

TEST_F(WindowBaseTest, FrameResizeLaysOutTheRootAndRedrawsIt)
{
    window->SetScaleFactor(2.0f);
    // The size arrives in points, while the root, the buffer and the reported area use pixels: 30
    // x 20 at scale 2 becomes 60 x 40.
    window->HandleFrameResized(30, 20, true);
    EXPECT_EQ(root->Frame(), PRect(0, 0, 60, 40));
    EXPECT_EQ(window->BufferWindow()->FrameRectangle(), PRect(0, 0, 60, 40));
    EXPECT_EQ(window->PlatformInvalidations().back(), PRect(0, 0, 60, 40));
    // Hostile sizes make an empty buffer, nothing else.
    window->HandleFrameResized(-5, 1 << 30, true);
    // At scale 2 a height of 1 << 30 would be 2 to the power of 31, one more than a 32-bit signed
    // integer can hold. The buffer ends up without pixels, and the pass that follows must cope
    // with that.
    EXPECT_EQ(window->BufferWindow()->pixels, nullptr);
    window->RunMainThreadPass();
}

TEST_F(WindowBaseTest, RootLayoutPassesSizeLimitsInPointsAndKeepsTheRootOnScreen)
{
    auto* limited = new TestWindow(100, 80, 2.0f, int(UIWindowBase::kBehaviourLimitToScreen));
    test_support::TestWindowHolder holder(limited);
    UIElement* top = PlainElement(PRect(0, 0, 1, 1));
    // These limits are in pixels. At scale 2 the window reports them halved, as 20 to 200 points
    // wide and 10 to 150 points high.
    top->SetSizeLimits(40, 400, 20, 300, 0, 0);
    limited->SetRootElement(top, false, true, false);
    // The forced width of 90 points replaces the root's smaller minimum of 20, while the 0 for the
    // height leaves the root's 10 in force.
    limited->SetForceMinimumSize(90, 0);
    // The window is 100 x 80 points, thus 200 x 160 pixels, which is too large for this screen in
    // both directions; the root is cut to 120 x 100.
    limited->SetScreenFramePixels(PRect(0, 0, 120, 100));
    limited->InvalidateLayout(nullptr, UI_LAYOUT_CURRENT_SIZE, PPoint());
    limited->RunMainThreadPass();
    float minWidth, maxWidth, minHeight, maxHeight;
    limited->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    EXPECT_FLOAT_EQ(minWidth, 90); // forced, in points, not scaled
    EXPECT_FLOAT_EQ(maxWidth, 200);
    EXPECT_FLOAT_EQ(minHeight, 10);
    EXPECT_FLOAT_EQ(maxHeight, 150);
    // 200 x 160 pixels on a 120 x 100 pixel screen.
    EXPECT_EQ(top->Frame(), PRect(0, 0, 120, 100));
}

TEST_F(WindowBaseTest, FontSizeChangeReachesTheTreeAndRedrawsOnce)
{
    int told = 0;
    auto* child = PlainElement(PRect(0, 0, 5, 5));
    child->OnFontSizeChanged([&told](UIElement*) { told++; });
    root->AddElement(child);
    // Adding the child causes a redraw of its own, which is used up here so that it is not counted
    // as part of the font change.
    window->RunMainThreadPass();
    window->ClearRecords();
    window->CallFontSizeChanged();
    EXPECT_EQ(told, 1);
    // One report is expected for the whole change, however many elements were told about the new
    // size.
    ASSERT_EQ(window->PlatformInvalidations().size(), 1u);
    EXPECT_EQ(window->PlatformInvalidations()[0], PRect(0, 0, 100, 80));
    EXPECT_FALSE(window->ViewHierarchyLocker()->IsLocked());
}

// --- rendering -------------------------------------------------------------------------------

TEST_F(WindowBaseTest, RendersOnlyTheDirtyRectangle)
{
    RecordingElement* element = AddRecorder(PRect(0, 0, 100, 80), kRed);
    // Fills the buffer with a colour the element never paints, so each pixel shows whether this
    // pass wrote to it.
    window->FillBuffer(kStale);
    window->Invalidate(PRect(10, 10, 20, 15), 0, nullptr);
    window->Invalidate(PRect(30, 20, 40, 25), 0, nullptr);
    ASSERT_TRUE(window->RunMainThreadPass());
    ASSERT_EQ(element->drawCount, 1);
    // The areas 10, 10, 20, 15 and 30, 20, 40, 25 are joined into 10, 10, 40, 25, so the gap
    // between them is drawn too, in a single call. Right and bottom edges are exclusive, which
    // gives the 30 x 15 pixels counted below.
    EXPECT_EQ(element->drawn[0], PRect(10, 10, 40, 25));
    int painted = 0;
    for (int y = 0; y < 80; y++) {
        for (int x = 0; x < 100; x++) {
            bool inside = x >= 10 && x < 40 && y >= 10 && y < 25;
            std::uint32_t pixel = window->Pixel(x, y);
            EXPECT_EQ(pixel, inside ? kRed : kStale) << x << "," << y;
            painted += pixel == kRed ? 1 : 0;
        }
    }
    EXPECT_EQ(painted, 30 * 15);
    // Nothing dirty, nothing drawn; a render without needs-redraw draws
    // nothing even with an area.
    EXPECT_FALSE(window->RunMainThreadPass());
    // Render is called directly here rather than through a pass, so the test takes the view lock
    // around it.
    ASSERT_TRUE(window->LockViewHierarchy());
    window->Render(PRect(0, 0, 50, 50));
    window->UnlockViewHierarchy();
    EXPECT_EQ(element->drawCount, 1);
}

TEST_F(WindowBaseTest, ChildrenOutsideTheAreaOrHiddenAreNotVisited)
{
    RecordingElement* left = AddRecorder(PRect(0, 0, 50, 80), kRed);
    RecordingElement* right = AddRecorder(PRect(50, 0, 100, 80), kBlue);
    left->ClearDrawn();
    right->Hide();
    window->RunMainThreadPass();
    // Hiding an element can cause drawing as well, so the counts are cleared after that pass and
    // before the full redraw being measured.
    right->ClearDrawn();
    left->ClearDrawn();
    window->Invalidate();
    window->RunMainThreadPass();
    EXPECT_EQ(left->drawCount, 1);
    EXPECT_TRUE(right->drawCount == 0);
    right->Show();
    window->RunMainThreadPass();
    left->ClearDrawn();
    right->ClearDrawn();
    // This area lies wholly in the right half, from x = 60 to 70, so the left element, which ends
    // at 50, must be skipped.
    window->Invalidate(PRect(60, 0, 70, 10), 0, nullptr);
    window->RunMainThreadPass();
    EXPECT_TRUE(left->drawCount == 0);
    ASSERT_EQ(right->drawCount, 1);
    EXPECT_EQ(right->drawn[0], PRect(60, 0, 70, 10));
}

TEST_F(WindowBaseTest, AnEmptyVisibleAreaOrEmptyClipSuppressesTheSubtree)
{
    RecordingElement* parent = AddRecorder(PRect(0, 0, 50, 50), kRed);
    auto* child = new RecordingElement(PRect(10, 10, 20, 20), kBlue);
    parent->AddElement(child);
    window->RunMainThreadPass();

    parent->ClearDrawn();
    child->ClearDrawn();
    // A visible area of zero width suppresses the parent and its child. It differs from the
    // default PRect set later, which is invalid and removes the restriction.
    parent->SetVisibleAreaRectangle(PRect(0, 0, 0, 50));
    window->Invalidate();
    window->RunMainThreadPass();
    EXPECT_TRUE(parent->drawCount == 0);
    EXPECT_TRUE(child->drawCount == 0);

    // A drawing parent whose clip is empty (the area misses it) draws no
    // child, even one that reaches into the area.
    parent->SetVisibleAreaRectangle(PRect());
    // The child now reaches to 70, beyond its parent's edge at 50. The area 60 to 70 therefore
    // meets the child but misses the parent, and the parent's empty clip must win.
    child->SetFrame(PRect(45, 45, 70, 70));
    window->Invalidate(PRect(60, 60, 70, 70), 0, nullptr);
    window->RunMainThreadPass();
    EXPECT_TRUE(parent->drawCount == 0);
    EXPECT_TRUE(child->drawCount == 0);
}

TEST_F(WindowBaseTest, RestrictedClippingRectangleAppliesToOneDrawing)
{
    RecordingElement* parent = AddRecorder(PRect(0, 0, 40, 40), kRed);
    parent->SetFlags(UI_WILL_DRAW | UI_RESTRICT_CHILDREN_CLIPPING_RECT | UI_WILL_POST_DRAW);
    auto* child = new RecordingElement(PRect(30, 30, 60, 60), kBlue);
    parent->AddElement(child);
    window->RunMainThreadPass();
    child->ClearDrawn();
    parent->ClearDrawn();

    // The parent ends at 40 while the child spans 30 to 60. For the next drawing the given
    // rectangle takes the place of the parent's clip, so the child is drawn in full.
    window->SetRestrictClippingRect(PRect(30, 30, 60, 60), child);
    window->Invalidate();
    window->RunMainThreadPass();
    ASSERT_EQ(child->drawCount, 1);
    EXPECT_EQ(child->drawn[0], PRect(30, 30, 60, 60));
    ASSERT_EQ(parent->postDrawCount, 1);
    // Drawing after the children goes back to the parent's own clip of 0 to 40; the rectangle
    // meant for the child must not leak into it.
    EXPECT_EQ(parent->postDrawn[0], PRect(0, 0, 40, 40));

    window->Invalidate();
    window->RunMainThreadPass();
    ASSERT_EQ(child->drawCount, 2);
    // The rectangle was used up by the first drawing, so this time the parent's edge cuts the
    // child from 30..60 to 30..40.
    EXPECT_EQ(child->drawn[1], PRect(30, 30, 40, 40));
}

TEST_F(WindowBaseTest, AReusedBitmapIsClearedBeforeAPartlyPaintingRootDraws)
{
    // Covers just 10 x 10 pixels; the plain root paints nothing around it, so old contents would
    // stay visible there unless the buffer were cleared.
    AddRecorder(PRect(0, 0, 10, 10), kRed);
    // An earlier picture in the memory the smaller buffer reuses.
    window->FillBuffer(kStale);
    window->HandleFrameResized(50, 40, false);
    EXPECT_EQ(window->BufferWindow()->FrameRectangle(), PRect(0, 0, 50, 40));
    ASSERT_TRUE(window->RunMainThreadPass());
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 50; x++) {
            // Outside the element the pixels must be zero, neither the stale colour nor anything
            // else left from the larger buffer.
            std::uint32_t expected = x < 10 && y < 10 ? kRed : 0u;
            ASSERT_EQ(window->Pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(WindowBaseTest, OffWindowRenderingDrawsByHiddenCounterAlone)
{
    // This tree is never added to a window, so drawing it must not depend on its elements being
    // attached.
    UIElement* tree = PlainElement(PRect(0, 0, 20, 20));
    auto* shown = new RecordingElement(PRect(0, 0, 10, 10), kRed);
    auto* hidden = new RecordingElement(PRect(10, 0, 20, 10), kBlue);
    tree->AddElement(shown);
    tree->AddElement(hidden);
    hidden->Hide();
    PBufferWindow image(PRect(0, 0, 20, 20), 4);
    window->RenderElementAndChildrenOffWindow(tree, PRect(0, 0, 20, 20), &image);
    EXPECT_EQ(shown->drawCount, 1);
    EXPECT_TRUE(hidden->drawCount == 0);
    EXPECT_EQ(image.GetPixel(5, 5), kRed);
    // An area beyond the buffer draws nothing.
    window->RenderElementAndChildrenOffWindow(tree, PRect(500, 500, 600, 600), &image);
    // Still 1 from the first rendering: the area starting at 500, 500 misses the 20 x 20 buffer,
    // so the elements are not called at all.
    EXPECT_EQ(shown->drawCount, 1);
    delete tree;
}

// --- main-thread requests ------------------------------------------------------------------

TEST_F(WindowBaseTest, WaitingForTheMainThreadIsRefusedWhileHoldingTheViewLock)
{
    bool ran = false;
    EXPECT_EQ(window->RunOnMainThreadAndWait([&ran] { ran = true; }), kStatusOk);
    EXPECT_TRUE(ran); // on the main thread: at once

    // The value 1 stands for "no answer yet"; the wait below ends as soon as the other thread
    // stores a different status.
    std::atomic<int> status{1};
    std::atomic<bool> otherRan{false};
    std::thread other([&] {
        if (!window->LockViewHierarchy())
            return;
        status = window->RunOnMainThreadAndWait([&otherRan] { otherRan = true; });
        window->UnlockViewHierarchy();
    });
    // The main thread's tick needs the lock the other thread holds; a wait
    // under the lock would never end.
    ASSERT_TRUE(test_support::WaitUntil([&] { return status.load() != 1; }));
    other.join();
    EXPECT_EQ(status.load(), kStatusNotAllowed);
    // A refused request must not stay behind in the queue. This pass would run it if it did, and
    // otherRan would become true.
    window->RunMainThreadPass();
    EXPECT_FALSE(otherRan.load());
    EXPECT_EQ(window->CountQueuedTasks(), 0);
}

// --- the test window's script ----------------------------------------------------------------

TEST_F(WindowBaseTest, ScriptReplaysPointerStateAndKeysInOrder)
{
    struct KeySeen {
        int key;
        int character;
        std::string mapped;
        int modifiers;
    };
    // Static because the message handler is a lambda without captures, which cannot reach a local
    // variable of the test. For the same reason it is cleared first, since its contents would
    // outlast a repeated run.
    static std::vector<KeySeen> keys;
    keys.clear();
    ASSERT_EQ(window->AddMessageHandler(
                  0x5F4B5944,
                  [](void*, PMessage* message) {
                      // The defaults of -1 and an empty string make a field that is absent from
                      // the message show up as a mismatch in the checks below.
                      KeySeen seen{message->GetInt32("key", -1), message->GetInt32("char", -1),
                                   message->GetString("mappedchar", ""),
                                   message->GetInt32("modifiers", -1)};
                      keys.push_back(seen);
                      return true;
                  },
                  nullptr),
              kStatusOk);
    std::vector<std::string> pointer;
    window->onPointerStep = [&](const test_support::ScriptStep& step) {
        PPoint where;
        unsigned int buttons = 0;
        // Asks the window for the pointer instead of reading the step's position, so the test
        // proves that the window's state is already updated when the callback runs.
        window->GetMouse(&where, &buttons);
        // Builds "kind:x,y/buttons"; a press at 7, 8 with button value 2 becomes "1:7,8/2".
        std::string line = std::to_string(int(step.kind));
        line += ":";
        line += std::to_string(int(where.x));
        line += ",";
        line += std::to_string(int(where.y));
        line += "/";
        line += std::to_string(buttons);
        pointer.push_back(line);
    };
    std::string typed;
    window->onTextStep = [&typed](const test_support::ScriptStep& step) { typed += step.text; };

    // These calls just queue steps, each returning the window so that they can be chained; nothing
    // happens until ReplayScript runs them in order.
    window->Move(PPoint(5, 6))
        .Press(PPoint(7, 8), 2)
        .Key(65, 'a', "a", 0x1)
        .ReleaseButtons(PPoint(9, 9))
        .Text("héllo");
    EXPECT_EQ(window->ReplayScript(), 5);
    EXPECT_TRUE(window->Script().empty());
    // Of the five steps the three pointer ones arrive here, while the key and the text go to their
    // own receivers. The button value rises to 2 with the press and returns to 0 with the release.
    EXPECT_EQ(pointer, (std::vector<std::string>{"0:5,6/0", "1:7,8/2", "2:9,9/0"}));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, 65);
    EXPECT_EQ(keys[0].character, 'a');
    EXPECT_EQ(keys[0].mapped, "a");
    EXPECT_EQ(keys[0].modifiers, 0x1);
    EXPECT_EQ(typed, "héllo");
}

} // namespace
