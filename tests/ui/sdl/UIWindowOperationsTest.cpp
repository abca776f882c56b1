// The SDL window's operations on SDL's dummy video driver: changes handed to
// the main thread as requests, size limits (and none), geometry and the
// pointer, keyboard focus, the pointer capture and smooth resizing driven by
// a scripted pointer.

#include "ui/sdl/UIWindowSDL.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "ui/sdl/UICursor.h"
#include "ui/sdl/UIWindowSDLPrivate.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using test_support::SDLWindowTest;
using ui_sdl_detail::PackLimits;
using ui_sdl_detail::UnpackLimits;

// The scripted pointer: screen position in points and SDL's button mask.
struct ScriptedPointer {
    int x = 0;
    int y = 0;
    std::uint32_t buttons = 0;
};
// The mouse source is handed over as a plain function, which has no room for state, so the
// scripted values live here. SetUp resets them, so no test starts from where another left the
// pointer.
ScriptedPointer sPointer;

// Stands in for SDL's global mouse query and keeps its form: either coordinate may be null when
// the caller does not want it, and the button mask is returned whatever was asked for.
std::uint32_t ScriptedMouseState(int* x, int* y)
{
    if (x != nullptr)
        *x = sPointer.x;
    if (y != nullptr)
        *y = sPointer.y;
    return sPointer.buttons;
}

// A free 320 x 240 point window at (10, 10), shown by one pass.
class WindowOperationsTest : public SDLWindowTest
{
protected:
    // The scripted pointer goes in before the window is made, so none of this window's passes can
    // read the real mouse. The source it replaces is kept for TearDown to put back.
    void SetUp() override
    {
        SDLWindowTest::SetUp();
        sPointer = ScriptedPointer();
        fMouseBefore = UIWindowSDL::SetGlobalMouseSource(&ScriptedMouseState);
        window = NewWindow();
        ASSERT_NE(window->SDLWindow(), nullptr);
        Pass();
    }
    void TearDown() override
    {
        // googletest runs TearDown even after a fatal failure in SetUp, hence the null test. The
        // window quits first, while the scripted pointer and the base fixture still stand.
        if (window != nullptr)
            window->Quit();
        UIWindowSDL::SetGlobalMouseSource(fMouseBefore);
        SDLWindowTest::TearDown();
    }

    // Asks SDL itself for the size, in points, so that a test can tell a change that has reached
    // SDL from one the window has only recorded or queued.
    PPoint SDLSize()
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window->SDLWindow(), &w, &h);
        return PPoint(float(w), float(h));
    }

    // Runs the operation on a thread of its own, as the looper or input
    // thread would call it.
    template <typename F> static void OnOtherThread(F function)
    {
        // Joining here lets the function capture a test's locals by reference and lets the next
        // assertion see its effects. It also means the function must not wait for a pass, as
        // NewWindow and Quit do off the main thread: the main thread sits in join and would never
        // run it.
        std::thread thread(function);
        thread.join();
    }

    UIWindowSDL* window = nullptr;
    UIWindowSDL::GlobalMouseFunction fMouseBefore = nullptr;
};

// --- size limits ---------------------------------------------------------------------

TEST(WindowSizeLimitsPacking, NoLimitTravelsAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The width fills the upper 16 bits and the height the lower 16: 640 x 480 travels as 640 *
    // 65536 + 480 = 41943520. Negative and NaN sides become 0, 0.5 truncates to 0, and 70000 is
    // held at 65535 so that it cannot spill into the width.
    struct Case {
        float width, height;
        int packedWidth, packedHeight;
    } cases[] = {
        {640, 480, 640, 480}, {-1, 300, 0, 300}, {nan, -1, 0, 0},
        {0.5f, 70000, 0, 65535}, {64000, 1, 64000, 1},
    };
    for (const Case& c : cases) {
        const std::intptr_t packed = PackLimits(c.width, c.height);
        // The cast comes before the multiplication because 64000 * 65536 is 4194304000, more than
        // a 32-bit int holds.
        EXPECT_EQ(packed, std::intptr_t(c.packedWidth) * 65536 + c.packedHeight) << c.width;
        // Starting from -5 shows that both results are written, also when the unpacked side is 0.
        int w = -5, h = -5;
        UnpackLimits(packed, &w, &h);
        EXPECT_EQ(w, c.packedWidth);
        EXPECT_EQ(h, c.packedHeight);
    }
}

TEST_F(WindowOperationsTest, ResizesFollowTheLimitsAndNoLimitStaysUnlimited)
{
    struct Case {
        float minWidth, maxWidth, minHeight, maxHeight;
        float width, height;
        PPoint expected;
    } cases[] = {
        {200, 500, 150, 400, 100, 100, PPoint(200, 150)},  // below the minimum
        {200, 500, 150, 400, 900, 900, PPoint(500, 400)},  // above the maximum
        {200, 500, 150, 400, 300, 250, PPoint(300, 250)},  // inside
        {-1, -1, -1, -1, 900, 700, PPoint(900, 700)},      // no limit at all
        {300, -1, 200, -1, 100, 100, PPoint(300, 200)},    // minimum only
        {300, -1, 200, -1, 1000, 800, PPoint(1000, 800)},   // ... and no maximum
        {-1, 400, -1, 300, 1, 1, PPoint(1, 1)},            // maximum only
    };
    // One window serves all the cases, so each also replaces the limits before it. SetSizeLimits
    // only posts a request, and the pass after it brings the limits to SDL before the resize. Its
    // arguments go minimum, maximum per side, unlike ApplySizeLimits, which takes a packed minimum
    // and a packed maximum.
    for (const Case& c : cases) {
        window->SetSizeLimits(c.minWidth, c.maxWidth, c.minHeight, c.maxHeight);
        Pass();
        window->ResizeTo(c.width, c.height, false);
        Pass();
        EXPECT_EQ(SDLSize(), c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(window->Bounds(), PRect(0, 0, c.expected.x, c.expected.y));
    }
}

TEST_F(WindowOperationsTest, LimitRequestsApplyInAnOrderSDLAccepts)
{
    // In turn from 320 x 240: a minimum above the old maximum, a maximum
    // below the old minimum (SDL refuses either set against the other's old
    // value), no limit (SDL's smallest minimum and the largest window side),
    // and a maximum below the minimum, which rises to it.
    const struct {
        float minWidth, minHeight, maxWidth, maxHeight;
        int sdl[4]; // SDL's minimum width, height, maximum width, height
        PPoint size;
    } cases[] = {
        {100, 100, 300, 300, {100, 100, 300, 300}, PPoint(300, 240)},
        {400, 350, 800, 700, {400, 350, 800, 700}, PPoint(400, 350)},
        {50, 40, 120, 90, {50, 40, 120, 90}, PPoint(120, 90)},
        {-1, -1, -1, -1, {1, 1, 8192, 8192}, PPoint(120, 90)},
        {500, 500, 200, 200, {500, 500, 500, 500}, PPoint(500, 500)},
    };
    // Each case starts from the size the one before it left: 320 x 240 is cut to 300 x 240, raised
    // to 400 x 350, cut to 120 x 90, left alone without limits, then raised to 500 x 500.
    // Reordering the table changes the expected sizes.
    for (const auto& c : cases) {
        // Called directly on the main thread, this needs no request and no pass, so SDL's values
        // can be read back straight away.
        window->ApplySizeLimits(PackLimits(c.minWidth, c.minHeight),
                                PackLimits(c.maxWidth, c.maxHeight));
        int sdl[4] = {0, 0, 0, 0};
        SDL_GetWindowMinimumSize(window->SDLWindow(), &sdl[0], &sdl[1]);
        SDL_GetWindowMaximumSize(window->SDLWindow(), &sdl[2], &sdl[3]);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(sdl[i], c.sdl[i]) << c.minWidth << " side " << i;
        EXPECT_EQ(SDLSize(), c.size) << c.minWidth;
    }
}

TEST_F(WindowOperationsTest, UnchangedLimitsAndSizesPostNothing)
{
    window->SetSizeLimits(100, 600, 80, 500);
    EXPECT_TRUE(RequestQueued(UIWindowSDL::kSizeLimits));
    Pass();
    // The pass above emptied the queue, so a request found now could only come from this second,
    // identical call.
    window->SetSizeLimits(100, 600, 80, 500);
    EXPECT_FALSE(RequestQueued(UIWindowSDL::kSizeLimits));
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 100);
    EXPECT_EQ(maxW, 600);
    EXPECT_EQ(minH, 80);
    EXPECT_EQ(maxH, 500);
    window->GetSizeLimits(nullptr, nullptr, nullptr, nullptr);

    // Run off the main thread on purpose: there a real change would be queued, whereas the main
    // thread resizes at once and the queue would stay empty whatever the size.
    OnOtherThread([this] { window->ResizeTo(320, 240, false); });
    EXPECT_FALSE(RequestQueued(UIWindowSDL::kResizeWindow));
}

// --- changes through the main thread ------------------------------------------------------

TEST_F(WindowOperationsTest, ChangesFromOtherThreadsTakeEffectAtTheNextPass)
{
    OnOtherThread([this] {
        window->ResizeTo(400, 300, false);
        window->MoveTo(PPoint(50, 60));
        window->SetTitle("moved");
        window->Hide();
    });
    // Between the calls and the pass there are two states: the window already answers with its new
    // title and hidden flag, while SDL still has the old size and title.
    EXPECT_EQ(SDLSize(), PPoint(320, 240));
    EXPECT_TRUE(RequestQueued(UIWindowSDL::kResizeWindow));
    EXPECT_STREQ(SDL_GetWindowTitle(window->SDLWindow()), "test");
    EXPECT_TRUE(window->IsHidden());
    EXPECT_STREQ(window->Title(), "moved");

    Pass();
    EXPECT_EQ(SDLSize(), PPoint(400, 300));
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->SDLWindow(), &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_STREQ(SDL_GetWindowTitle(window->SDLWindow()), "moved");
    EXPECT_EQ(SDL_GetWindowFlags(window->SDLWindow()) & SDL_WINDOW_SHOWN, 0u);
    // The frame joins both changes: the left top is the new position, and the right bottom is 50 +
    // 400 and 60 + 300.
    EXPECT_EQ(window->Frame(), PRect(50, 60, 450, 360));

    OnOtherThread([this] { window->OpenWindow(); });
    Pass();
    EXPECT_NE(SDL_GetWindowFlags(window->SDLWindow()) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_FALSE(window->IsHidden());
}

TEST_F(WindowOperationsTest, MainThreadChangesApplyAtOnceButTransparencyWaits)
{
    window->SetTitle("at once");
    EXPECT_STREQ(SDL_GetWindowTitle(window->SDLWindow()), "at once");
    // Fractions are cut off, not rounded: 330.6 becomes 330, where rounding would give 331.
    window->ResizeTo(330.6f, 250.2f, false);
    EXPECT_EQ(SDLSize(), PPoint(330, 250));
    EXPECT_FALSE(RequestQueued(UIWindowSDL::kResizeWindow));

    // Transparency goes through the queued functions even when set on the main thread. Only the
    // queueing and the emptying of the queue are checked here.
    window->SetTransparency(0.5f);
    EXPECT_TRUE(RequestQueued(UIWindowSDL::kRunQueuedFunctions));
    Pass();
    EXPECT_FALSE(RequestQueued(UIWindowSDL::kRunQueuedFunctions));
}

// --- geometry and the pointer ---------------------------------------------------------------

TEST_F(WindowOperationsTest, BoundsArePixelsAndTheFrameIsPointsOnTheScreen)
{
    // The scale multiplies the bounds alone: 320 x 240 points are 640 x 480 pixels, while the
    // frame still ends at 10 + 320 and 10 + 240. Screen conversion only adds or takes away the
    // window's position of 10, 10.
    window->SetScaleFactor(2.0f);
    EXPECT_EQ(window->Bounds(), PRect(0, 0, 640, 480));
    EXPECT_EQ(window->Frame(), PRect(10, 10, 330, 250));
    EXPECT_EQ(window->ConvertToScreen(PPoint(5, 7)), PPoint(15, 17));
    EXPECT_EQ(window->ConvertFromScreen(PPoint(15, 17)), PPoint(5, 7));

    // The pointer in window pixels: (110 - 10) x 2, (60 - 10) x 2.
    sPointer = {110, 60, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK};
    PPoint point;
    // A value no button mask here produces, so an output left unwritten would show.
    unsigned int buttons = 99;
    window->GetMouse(&point, &buttons);
    EXPECT_EQ(point, PPoint(200, 100));
    EXPECT_EQ(buttons, 1u | 4u);
    sPointer = {0, 0, SDL_BUTTON_RMASK};
    window->GetMouse(&point, &buttons);
    // A pointer left of and above the window is not clamped: (0 - 10) x 2 gives -20 on both axes.
    EXPECT_EQ(point, PPoint(-20, -20));
    EXPECT_EQ(buttons, 2u);
    window->SetScaleFactor(1.0f);
}

TEST_F(WindowOperationsTest, ForcedKeyboardFocusTellsTheBaseOncePerChange)
{
    std::vector<bool> changes;
    window->SetFocusChangedHandler([&changes](UIWindowBase*, bool focused) {
        changes.push_back(focused);
    });
    EXPECT_FALSE(window->IsKeyboardFocus());
    window->ForceKeyboardFocus(true, false);
    // The repeated call changes nothing, so the handler must not hear of it: the list below holds
    // a single entry.
    window->ForceKeyboardFocus(true, false);
    EXPECT_TRUE(window->IsKeyboardFocus());
    EXPECT_EQ(changes, std::vector<bool>{true});

    // By event: nothing until the main thread handles the request.
    window->ForceKeyboardFocus(false, true);
    EXPECT_TRUE(window->IsKeyboardFocus());
    EXPECT_TRUE(RequestQueued(UIWindowSDL::kKeyboardFocus));
    Pass();
    EXPECT_FALSE(window->IsKeyboardFocus());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // The handler holds a reference to a local of this test, so it is removed before that local
    // goes; TearDown still works with the window afterwards.
    window->SetFocusChangedHandler(nullptr);
}

// --- pointer capture ---------------------------------------------------------------------

TEST_F(WindowOperationsTest, ACaptureTakesMovesUntilItTakesTheRelease)
{
    std::vector<PPoint> moves;
    int releases = 0;
    int otherCalls = 0;
    EXPECT_FALSE(window->CaptureMouseMoved(PPoint(1, 1)));
    // Registered where a press handler runs: on the input thread.
    OnOtherThread([&] {
        window->RegisterMouseMoveCallback(
            true, [&moves](UIWindowSDL*, PPoint p) { moves.push_back(p); },
            [&releases](UIWindowSDL*) { releases++; });
    });
    // While one capture runs a second registration is ignored, not queued or swapped in: its
    // callbacks count into otherCalls, which must still be 0 at the end.
    window->RegisterMouseMoveCallback(
        true, [&otherCalls](UIWindowSDL*, PPoint) { otherCalls++; },
        [&otherCalls](UIWindowSDL*) { otherCalls++; });
    EXPECT_TRUE(window->IsCaptureActive());
    EXPECT_TRUE(window->CaptureMouseMoved(PPoint(3, 4)));
    EXPECT_TRUE(window->CaptureMouseMoved(PPoint(5, 6)));
    EXPECT_EQ(moves, (std::vector<PPoint>{PPoint(3, 4), PPoint(5, 6)}));
    EXPECT_TRUE(window->CaptureMouseReleased());
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(window->IsCaptureActive());
    EXPECT_FALSE(window->CaptureMouseMoved(PPoint(7, 8)));
    EXPECT_FALSE(window->CaptureMouseReleased());
    // With the capture already over this does nothing; the release callback has run once and must
    // not run again.
    window->UnregisterMouseMoveCallback();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(otherCalls, 0);
}

TEST_F(WindowOperationsTest, ACaptureWithoutTheReleaseEndsWhenUnregistered)
{
    int moves = 0, releases = 0;
    window->RegisterMouseMoveCallback(
        false, [&moves](UIWindowSDL*, PPoint) { moves++; },
        [&releases](UIWindowSDL*) { releases++; });
    // Registered with false, the capture declines the release and goes on taking moves. The
    // release callback then runs from UnregisterMouseMoveCallback, once, however often that is
    // called.
    EXPECT_FALSE(window->CaptureMouseReleased());
    EXPECT_TRUE(window->CaptureMouseMoved(PPoint(1, 2)));
    window->UnregisterMouseMoveCallback();
    window->UnregisterMouseMoveCallback();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(window->IsCaptureActive());
    // The slot is free again.
    window->RegisterMouseMoveCallback(true, nullptr, nullptr);
    // Null callbacks are allowed: the capture still consumes the move and the release, it just
    // tells nobody.
    EXPECT_TRUE(window->CaptureMouseMoved(PPoint(0, 0)));
    EXPECT_TRUE(window->CaptureMouseReleased());
}

// --- smooth resizing ----------------------------------------------------------------------

struct Step {
    int x, y;
    bool reports;
    int width, height;
};

TEST_F(WindowOperationsTest, SmoothResizeReportsSizesWithinTheLimitsAndRestartsOnJumps)
{
    window->ApplySizeLimits(PackLimits(200, 150), PackLimits(500, 400));
    std::vector<PPoint> reported;
    window->OnWindowSizeChanged(
        [&reported](int w, int h) { reported.push_back(PPoint(float(w), float(h))); });
    ASSERT_TRUE(window->HasPlatformSmoothResize());
    window->PlatformSmoothResize();
    ASSERT_TRUE(window->IsCaptureActive());

    // Sizes are start size + pointer travel since the (re)start, within
    // 200..500 x 150..400; the start size is the window's, 320 x 240.
    const Step steps[] = {
        {400, 300, false, 0, 0}, // first move: the gesture starts
        {410, 305, true, 330, 245},
        {450, 340, true, 370, 280},
        {490, 375, true, 410, 315},
        {530, 410, true, 450, 350},
        {570, 445, true, 490, 385},
        {610, 480, true, 500, 400}, // 530 x 420: held at the maximum
        {640, 500, true, 500, 400},
        {300, 200, false, 0, 0},   // a jump of more than 64 points: restart
        {260, 170, true, 280, 210},
        {220, 140, true, 240, 180},
        {180, 110, true, 200, 150},
        {150, 90, true, 200, 150}, // below the minimum: held there
    };
    // The gesture starts at (400, 300), so (410, 305) gives 320 + 10 by 240 + 5. The restart at
    // (300, 200) begins again from 320 x 240, because the callback here never resizes the window:
    // (260, 170) gives 280 x 210, and (150, 90) would give 170 x 130 and is held at 200 x 150.
    for (const Step& step : steps) {
        const std::size_t before = reported.size();
        sPointer = {step.x, step.y, SDL_BUTTON_LMASK};
        // The position the translation hands over is not read.
        EXPECT_TRUE(window->CaptureMouseMoved(PPoint(-999, -999)));
        if (step.reports) {
            ASSERT_EQ(reported.size(), before + 1) << step.x << ", " << step.y;
            EXPECT_EQ(reported.back(), PPoint(float(step.width), float(step.height)))
                << step.x << ", " << step.y;
        } else {
            EXPECT_EQ(reported.size(), before) << step.x << ", " << step.y;
        }
        EXPECT_TRUE(window->IsSmoothResizeActive());
        EXPECT_EQ(window->CurrentCursorShape(), kCursorResizeAll);
    }
    // The window itself is left to the callback's owner.
    EXPECT_EQ(SDLSize(), PPoint(320, 240));

    EXPECT_TRUE(window->CaptureMouseReleased());
    EXPECT_FALSE(window->IsSmoothResizeActive());
    EXPECT_FALSE(window->IsCaptureActive());
    EXPECT_EQ(window->CurrentCursorShape(), kCursorArrow);

    // A new gesture starts afresh from the current size.
    window->PlatformSmoothResize();
    sPointer = {100, 100, SDL_BUTTON_LMASK};
    window->CaptureMouseMoved(PPoint());
    sPointer = {110, 90, SDL_BUTTON_LMASK};
    window->CaptureMouseMoved(PPoint());
    // 320 + 10 by 240 - 10, counted from (100, 100): nothing of the first gesture's travel is
    // carried over.
    EXPECT_EQ(reported.back(), PPoint(330, 230));
    window->CaptureMouseReleased();
    window->OnWindowSizeChanged(nullptr);
}

TEST_F(WindowOperationsTest, SmoothResizeFollowsTheWindowsPointerEvents)
{
    std::vector<PPoint> reported;
    window->OnWindowSizeChanged(
        [&reported](int w, int h) { reported.push_back(PPoint(float(w), float(h))); });
    window->PlatformSmoothResize();
    // The event leaves its coordinates at 0 because the gesture reads the scripted pointer. The
    // pass follows each event, since moves queued together are merged into one.
    auto push = [this](std::uint32_t type) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = window->SDLWindowID();
            event.motion.state = SDL_BUTTON_LMASK;
        } else {
            event.button.windowID = window->SDLWindowID();
            event.button.button = SDL_BUTTON_LEFT;
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        Pass();
    };
    for (PPoint pointer : {PPoint(300, 300), PPoint(330, 320), PPoint(350, 330)}) {
        sPointer = {int(pointer.x), int(pointer.y), SDL_BUTTON_LMASK};
        push(SDL_MOUSEMOTION);
    }
    // The first of the three positions only starts the gesture. The others are measured from it:
    // 320 + 30 by 240 + 20, then 320 + 50 by 240 + 30.
    EXPECT_EQ(reported, (std::vector<PPoint>{PPoint(350, 260), PPoint(370, 270)}));
    EXPECT_TRUE(window->IsSmoothResizeActive());
    push(SDL_MOUSEBUTTONUP);
    EXPECT_FALSE(window->IsCaptureActive());
    EXPECT_FALSE(window->IsSmoothResizeActive());
    EXPECT_EQ(window->CurrentCursorShape(), kCursorArrow);
    window->OnWindowSizeChanged(nullptr);
}

TEST_F(WindowOperationsTest, SmoothResizeIsIgnoredWhileAnotherCaptureRuns)
{
    int reports = 0, moves = 0;
    window->OnWindowSizeChanged([&reports](int, int) { reports++; });
    window->RegisterMouseMoveCallback(true, [&moves](UIWindowSDL*, PPoint) { moves++; }, nullptr);
    window->PlatformSmoothResize();
    for (int i = 0; i < 3; i++) {
        sPointer = {100 + i * 10, 100, 0};
        window->CaptureMouseMoved(PPoint());
    }
    // The first capture keeps all three moves, and the refused gesture neither reports a size nor
    // becomes active later.
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(window->IsSmoothResizeActive());
    window->CaptureMouseReleased();
    window->OnWindowSizeChanged(nullptr);
}

} // namespace
