// The SDL window back end on SDL's dummy video driver (the window surface,
// or SDL's software renderer where a test asks for a renderer): creation
// and deletion on the main thread, the choice of the presenting path, the
// pass that renders, uploads and presents, allocation failures, and event
// routing.

#include "ui/sdl/UIWindowSDL.h"
#include "framework/ApplicationKit/PAlert.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace
{

using test_support::RecordingElement;
using test_support::SDLWindowTest;

constexpr std::uint32_t kBackground = 0xFF102030u;
constexpr std::uint32_t kPanel = 0xFFC04020u;
constexpr std::uint32_t kChanged = 0xFF20A040u;
constexpr std::uint32_t kMarker = 0xFFFF00FFu;

// The window's tree: a background over the whole window and a panel at
// (20, 30)-(120, 90).
class WindowSDLTest : public SDLWindowTest
{
protected:
    void SetUp() override
    {
        SDLWindowTest::SetUp();
        window = NewWindow();
        ASSERT_NE(window->SDLWindow(), nullptr);
        root = new RecordingElement(PRect(0, 0, 320, 240), kBackground, "background");
        panel = new RecordingElement(PRect(20, 30, 120, 90), kPanel, "panel");
        root->AddElement(panel);
        window->SetRootElement(root, false, true, false);
        Pass();
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        SDLWindowTest::TearDown();
    }

    // Writes into the pixel buffer behind the window's back, as no element
    // would: only an upload shows it.
    void MarkBuffer(int x, int y)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        window->BufferWindow()->pixels[y * window->BufferWindow()->width + x] = kMarker;
        window->UnlockViewHierarchy();
    }

    UIWindowSDL* window = nullptr;
    RecordingElement* root = nullptr;
    RecordingElement* panel = nullptr;
};

// The pass on both of its paths: the window surface and, as with a named
// render driver, a renderer's streaming texture.
class WindowSDLPassTest : public WindowSDLTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        sdl_present_through_texture = GetParam();
        WindowSDLTest::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_EQ(window->UsesWindowSurface(), !GetParam());
        }
    }
    void TearDown() override
    {
        WindowSDLTest::TearDown();
        sdl_present_through_texture = false;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, WindowSDLPassTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& path) {
                             return path.param ? "Texture" : "WindowSurface";
                         });

// --- creation and deletion ----------------------------------------------------------

TEST_F(WindowSDLTest, CreationOnTheMainThreadMakesAWindowOfTheFrameSize)
{
    EXPECT_TRUE(IsValidWindow(window));
    EXPECT_EQ(SDLWindowByID(SDL_GetWindowID(window->SDLWindow())), window);
    // Presented through the window surface: no renderer unless one is asked
    // for.
    EXPECT_TRUE(window->UsesWindowSurface());
    EXPECT_EQ(window->SDLRenderer(), nullptr);
    EXPECT_EQ(window->StreamingTexture(), nullptr);
    EXPECT_STREQ(window->PresenterName().String(), UIWindowSDL::kWindowSurfaceName);
    int width = 0, height = 0;
    SDL_GetWindowSize(window->SDLWindow(), &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(window->BitmapWidth(), 320);
    EXPECT_EQ(window->BitmapHeight(), 240);
    EXPECT_EQ(window->ScaleFactor(), 1.0f);
    EXPECT_EQ(window->Bounds(), PRect(0, 0, 320, 240));
    EXPECT_STREQ(window->Title(), "test");
}

TEST_F(WindowSDLTest, DeletionOnTheMainThreadLeavesTheRegistryAtOnce)
{
    const std::uint32_t id = SDL_GetWindowID(window->SDLWindow());
    window->Quit();
    window = nullptr;
    EXPECT_EQ(SDLCountWindows(), 0);
    EXPECT_EQ(SDLWindowByID(id), nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
}

TEST_F(WindowSDLTest, AWindowDestroyedWithoutQuittingLeavesTheRegistry)
{
    UIWindowSDL* other = NewWindow("other");
    ASSERT_TRUE(IsValidWindow(other));
    delete other;
    EXPECT_FALSE(IsValidWindow(other));
    EXPECT_EQ(SDLCountWindows(), 1);
    window->Invalidate();
    Pass(); // reaches the remaining window only
    EXPECT_EQ(ScreenPixel(window, 5, 5), kBackground);
}

// --- the pass -----------------------------------------------------------------------

TEST_P(WindowSDLPassTest, PassShowsWhatTheTreeDrew)
{
    const struct {
        int x, y;
        std::uint32_t color;
    } points[] = {
        {0, 0, kBackground}, {319, 239, kBackground}, {19, 29, kBackground},
        {20, 30, kPanel},    {119, 89, kPanel},       {120, 90, kBackground},
        {70, 60, kPanel},    {200, 200, kBackground},
    };
    for (const auto& point : points) {
        EXPECT_EQ(window->BufferWindow()->GetPixel(point.x, point.y), point.color)
            << point.x << "," << point.y;
        EXPECT_EQ(ScreenPixel(window, point.x, point.y), point.color) << point.x << "," << point.y;
    }
}

TEST_P(WindowSDLPassTest, PassUploadsOnlyTheDirtyPart)
{
    MarkBuffer(200, 200);
    window->ResetPresentedPixels();
    panel->color = kChanged;
    window->Invalidate(panel->Frame(), 0, nullptr);
    Pass();
    EXPECT_EQ(ScreenPixel(window, 70, 60), kChanged);
    // Outside the dirty rectangle the texture keeps what it had.
    EXPECT_EQ(ScreenPixel(window, 200, 200), kBackground);
    // The window surface presents the panel's 100 x 60 pixels; a texture is
    // presented whole.
    EXPECT_EQ(window->PresentedPixels(), GetParam() ? 320u * 240u : 100u * 60u);

    // A clean window is neither drawn nor uploaded, nor presented.
    MarkBuffer(201, 200);
    Pass();
    EXPECT_EQ(ScreenPixel(window, 201, 200), kBackground);
    EXPECT_EQ(window->PresentedPixels(), GetParam() ? 320u * 240u : 100u * 60u);
}

// --- the choice of the presenting path --------------------------------------------------

// The render driver asked for (the setting, or the environment's
// VAXO_RENDER_DRIVER in its place) picks the path of the next window or
// renderer change; a driver that cannot be had leaves the window surface.
TEST_F(WindowSDLTest, TheDriverAskedForPicksThePresentingPath)
{
    struct Case {
        const char* name;
        const char* setting;
        const char* environment; // null: unset
        const char* presenter;
    };
    const Case cases[] = {
        {"default", "", nullptr, UIWindowSDL::kWindowSurfaceName},
        {"named driver", "software", nullptr, "software"},
        {"unknown driver", "no-such-driver", nullptr, UIWindowSDL::kWindowSurfaceName},
        {"environment names one", "", "software", "software"},
        {"environment empties the setting", "software", "", UIWindowSDL::kWindowSurfaceName},
        {"back to the default", "", nullptr, UIWindowSDL::kWindowSurfaceName},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sdl_render_driver = test.setting;
        if (test.environment != nullptr)
            setenv("VAXO_RENDER_DRIVER", test.environment, 1);
        else
            unsetenv("VAXO_RENDER_DRIVER");
        // An existing window changes over ...
        window->SetRendererChangePending();
        panel->color = panel->color == kPanel ? kChanged : kPanel;
        window->Invalidate(panel->Frame(), 0, nullptr);
        Pass();
        const bool surface = std::string(test.presenter) == UIWindowSDL::kWindowSurfaceName;
        EXPECT_STREQ(window->PresenterName().String(), test.presenter);
        EXPECT_EQ(window->UsesWindowSurface(), surface);
        EXPECT_EQ(window->SDLRenderer() == nullptr, surface);
        // ... and shows the whole picture on its new path.
        EXPECT_EQ(ScreenPixel(window, 70, 60), panel->color);
        EXPECT_EQ(ScreenPixel(window, 200, 200), kBackground);

        // A new window takes the same path.
        UIWindowSDL* other = NewWindow("other");
        EXPECT_STREQ(other->PresenterName().String(), test.presenter);
        other->Quit();
    }
    unsetenv("VAXO_RENDER_DRIVER");
    sdl_render_driver = "";
}

// --- the window surface path ----------------------------------------------------------

// A pixel of what the window surface holds, in the buffer's layout; the
// alpha byte is not compared (the surface may leave it unused).
std::uint32_t SurfacePixel(UIWindowSDL* window, int x, int y)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window->SDLWindow());
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return 0;
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
    return reinterpret_cast<const std::uint32_t*>(row)[x] | 0xFF000000u;
}

void PokeSurface(UIWindowSDL* window, int x, int y, std::uint32_t color)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window->SDLWindow());
    ASSERT_NE(surface, nullptr);
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
    reinterpret_cast<std::uint32_t*>(row)[x] = color;
}

TEST_F(WindowSDLTest, ACellChangeIsCopiedAndPresentedAlone)
{
    ASSERT_TRUE(window->UsesWindowSurface());
    EXPECT_EQ(window->StreamingTexture(), nullptr);
    // Marks just outside the panel on every side, and far away.
    const struct {
        int x, y;
    } outside[] = {{19, 60}, {120, 60}, {70, 29}, {70, 90}, {300, 220}};
    for (const auto& point : outside)
        PokeSurface(window, point.x, point.y, kMarker);
    const int updates = window->WindowSurfaceUpdates();
    panel->color = kChanged;
    window->Invalidate(panel->Frame(), 0, nullptr);
    Pass();
    EXPECT_EQ(SurfacePixel(window, 20, 30), kChanged);
    EXPECT_EQ(SurfacePixel(window, 119, 89), kChanged);
    for (const auto& point : outside)
        EXPECT_EQ(SurfacePixel(window, point.x, point.y), kMarker) << point.x << "," << point.y;
    EXPECT_EQ(window->WindowSurfaceUpdates(), updates + 1);
    EXPECT_EQ(window->LastWindowSurfaceUpdate(), PRect(20, 30, 120, 90));

    // A clean window presents nothing.
    Pass();
    EXPECT_EQ(window->WindowSurfaceUpdates(), updates + 1);
}

// Whatever may have left the screen without the picture (a resize, a hide
// and show, an expose, a new renderer) sends the whole window again.
TEST_F(WindowSDLTest, TheWholeWindowIsPresentedAgainAfterLosingTheScreen)
{
    const struct {
        const char* name;
        std::function<void()> act;
        PRect whole;
    } cases[] = {
        {"resize", [&] { SDL_SetWindowSize(window->SDLWindow(), 400, 300); },
         PRect(0, 0, 400, 300)},
        {"hide and show",
         [&] {
             window->Hide();
             Pass();
             window->OpenWindow();
         },
         PRect(0, 0, 320, 240)},
        {"expose",
         [&] {
             SDL_Event expose{};
             expose.type = SDL_WINDOWEVENT;
             expose.window.event = SDL_WINDOWEVENT_EXPOSED;
             expose.window.windowID = window->SDLWindowID();
             ASSERT_EQ(SDL_PushEvent(&expose), 1);
         },
         PRect(0, 0, 320, 240)},
        {"new renderer",
         [&] {
             window->SetRendererChangePending();
             window->Invalidate(PRect(0, 0, 2, 2), 0, nullptr);
         },
         PRect(0, 0, 320, 240)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SDL_SetWindowSize(window->SDLWindow(), 320, 240);
        Pass();
        PokeSurface(window, 200, 200, kMarker);
        const int updates = window->WindowSurfaceUpdates();
        test.act();
        Pass();
        EXPECT_GT(window->WindowSurfaceUpdates(), updates);
        EXPECT_TRUE(window->UsesWindowSurface());
        EXPECT_EQ(window->LastWindowSurfaceUpdate(), test.whole);
        EXPECT_EQ(SurfacePixel(window, 200, 200), kBackground);
        EXPECT_EQ(SurfacePixel(window, 70, 60), kPanel);
        EXPECT_EQ(SurfacePixel(window, int(test.whole.right) - 1, int(test.whole.bottom) - 1),
                  kBackground);
    }
}

TEST_P(WindowSDLPassTest, RenderDeviceResetUploadsEveryWindowWhole)
{
    MarkBuffer(200, 200);
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    ASSERT_EQ(SDL_PushEvent(&reset), 1);
    Pass();
    EXPECT_EQ(ScreenPixel(window, 200, 200), kMarker);
    EXPECT_EQ(ScreenPixel(window, 70, 60), kPanel);
}

TEST_F(WindowSDLTest, SmallerBitmapRequestsKeepTheSurface)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    std::uint32_t* pixels = window->BufferWindow()->pixels;
    window->AllocateNewBitmap(100, 100);
    EXPECT_EQ(window->BufferWindow()->pixels, pixels);
    EXPECT_EQ(window->BitmapWidth(), 320);
    window->UnlockViewHierarchy();
}

TEST_P(WindowSDLPassTest, AResizeOfTheSDLWindowResizesTheTreeAndTheBuffer)
{
    SDL_SetWindowSize(window->SDLWindow(), 400, 300);
    Pass();
    EXPECT_EQ(window->Bounds(), PRect(0, 0, 400, 300));
    EXPECT_EQ(window->BitmapWidth(), 400);
    EXPECT_EQ(root->Frame(), PRect(0, 0, 400, 300));
    EXPECT_EQ(ScreenPixel(window, 390, 290), kBackground);
}

// --- allocation failures ---------------------------------------------------------------

// Alerts shown, and whether any of them came while the registry or the
// window's view lock was held.
struct AlertRecord {
    int count = 0;
    bool underLock = false;
    std::string title;
    UIWindowSDL* window = nullptr;
};
AlertRecord sAlerts;

void RecordAlert(const char* title, const char*, bool)
{
    sAlerts.count++;
    sAlerts.title = title != nullptr ? title : "";
    if (SDLWindowsMutex().try_lock())
        SDLWindowsMutex().unlock();
    else
        sAlerts.underLock = true;
    if (sAlerts.window != nullptr &&
        sAlerts.window->ViewHierarchyLocker()->IsLockedByCurrentThread())
        sAlerts.underLock = true;
}

TEST_P(WindowSDLPassTest, SizesBeyondTheRendererAreSkippedReportedOnceAndRetried)
{
    sAlerts = AlertRecord();
    sAlerts.window = window;
    PAlertPresenter previous = p_set_alert_presenter(RecordAlert);
    // Wider than any surface or texture may be.
    SDL_SetWindowMaximumSize(window->SDLWindow(), 20000, 20000);
    SDL_SetWindowSize(window->SDLWindow(), UIWindowSDL::kMaxSidePixels + 16, 300);
    Pass();
    EXPECT_GE(window->SurfaceFailures(), 1);
    EXPECT_GE(window->TextureFailures(), 1);
    // The failed size does not count as allocated.
    EXPECT_EQ(window->BitmapWidth(), 320);
    EXPECT_EQ(window->BitmapHeight(), 240);
    EXPECT_EQ(sAlerts.count, 1);
    EXPECT_EQ(sAlerts.title, "Fatal error");
    EXPECT_FALSE(sAlerts.underLock);

    // The same failure again is not reported again.
    window->Invalidate();
    Pass();
    EXPECT_EQ(sAlerts.count, 1);

    // A size that fits is allocated and shown, although it is no larger
    // than the refused one in either direction.
    SDL_SetWindowSize(window->SDLWindow(), 400, 300);
    Pass();
    EXPECT_EQ(window->BitmapWidth(), 400);
    EXPECT_EQ(window->BitmapHeight(), 300);
    EXPECT_EQ(ScreenPixel(window, 390, 290), kBackground);
    EXPECT_EQ(ScreenPixel(window, 70, 60), kPanel);
    p_set_alert_presenter(previous);
}

TEST_F(WindowSDLTest, HostileBitmapSizesAllocateNothing)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    std::uint32_t* pixels = window->BufferWindow()->pixels;
    for (int side : {-5, 0, 1 << 30, 0x7fffffff}) {
        window->AllocateNewBitmap(side, side);
        EXPECT_EQ(window->BufferWindow()->pixels, pixels) << side;
        EXPECT_EQ(window->BitmapWidth(), 320) << side;
    }
    window->UnlockViewHierarchy();
}

// --- routing ---------------------------------------------------------------------------

TEST(WindowSDLRouting, WindowIDsComeFromTheEventsThatCarryOne)
{
    const std::uint32_t toolkit = ToolkitEventType();
    const struct {
        std::uint32_t type;
        bool hasWindow;
    } cases[] = {
        {SDL_MOUSEMOTION, true}, {SDL_MOUSEBUTTONDOWN, true},   {SDL_MOUSEWHEEL, true},
        {SDL_KEYDOWN, true},     {SDL_TEXTINPUT, true},         {SDL_WINDOWEVENT, true},
        {toolkit, true},         {UI_SDL_MOUSEBUTTONUP, true},  {SDL_DROPFILE, true},
        {SDL_SYSWMEVENT, false}, {SDL_FINGERDOWN, false},       {SDL_MULTIGESTURE, false},
        {SDL_QUIT, false},       {SDL_USEREVENT + 1000, false},
    };
    for (const auto& c : cases) {
        SDL_Event event{};
        event.type = c.type;
        if (c.type == SDL_DROPFILE)
            event.drop.windowID = 7;
        else
            event.window.windowID = 7;
        EXPECT_EQ(SDLGetWindowID(&event), c.hasWindow ? 7u : unsigned(-1)) << std::hex << c.type;
    }
    EXPECT_EQ(SDLGetWindowID(nullptr), unsigned(-1));
}

int sForeignEvents = 0;
void CountForeignEvent(SDL_Event*)
{
    sForeignEvents++;
}

TEST_F(WindowSDLTest, EventsReachOnlyLiveWindowsAndForeignHandlers)
{
    sForeignEvents = 0;
    SDL_Window* foreign = SDL_CreateWindow("foreign", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(foreign, nullptr);
    SDL_SetWindowData(foreign, "EventHandler", reinterpret_cast<void*>(&CountForeignEvent));
    const std::uint32_t deletedID = SDL_GetWindowID(window->SDLWindow());

    // Requests queued for a window that is then deleted.
    window->MoveTo(PPoint(40, 40));
    window->ExecuteFromMainThread([] { ADD_FAILURE() << "ran for a deleted window"; });
    window->Quit();
    window = nullptr;

    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_EXPOSED;
    event.window.windowID = deletedID;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event.window.windowID = SDL_GetWindowID(foreign);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    Pass();
    EXPECT_EQ(sForeignEvents, 1);
    SDL_DestroyWindow(foreign);
}

TEST_F(WindowSDLTest, QueuedFunctionsMayQueueMoreForTheirWindow)
{
    int ran = 0;
    window->ExecuteFromMainThread([&] {
        ran++;
        window->ExecuteFromMainThread([&] { ran++; });
    });
    Pass();
    Pass();
    EXPECT_EQ(ran, 2);
}

TEST_F(WindowSDLTest, ApplicationTasksRunInThePass)
{
    int ran = 0;
    ASSERT_EQ(application->TaskQueue()->AddTask([&ran] { ran++; }), 0);
    Pass();
    EXPECT_EQ(ran, 1);
}

TEST_F(WindowSDLTest, RenderersInfoListsTheSoftwareDriver)
{
    const std::string info = UIWindowSDL::GetRenderersInfo().String();
    EXPECT_EQ(info.rfind(std::to_string(SDL_GetNumRenderDrivers()) + " render drivers found:\n", 0),
              0u);
    EXPECT_NE(info.find("'software':   SW "), std::string::npos) << info;
    EXPECT_NE(info.find("formats={0x"), std::string::npos) << info;
}

} // namespace
