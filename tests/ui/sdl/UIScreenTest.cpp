// Screens, cursors and the toolkit's start-up on SDL's dummy video driver.
// Cursor creations and frees are counted through the cursor cache's SDL
// calls (UICursor::SetBackend), which make real SDL cursors here.

#include "ui/sdl/UIScreen.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PTextEmbeds.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "ui/sdl/UICursor.h"
#include "ui/sdl/UIInterfaceKit.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace
{

using test_support::SDLWindowTest;

// --- screens ---------------------------------------------------------------------------

class ScreenTest : public SDLWindowTest
{
};

TEST_F(ScreenTest, FramePointsIsTheDisplaySizeWithoutItsPosition)
{
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0) << SDL_GetError();
    // PRect takes left, top, right and bottom, so a rectangle that starts at 0, 0 has the width
    // and height as its last two values, wherever the display itself lies.
    const PRect expected(0, 0, float(bounds.w), float(bounds.h));
    EXPECT_EQ(UIScreen::FramePoints(nullptr), expected);
    UIWindowSDL* window = NewWindow();
    EXPECT_EQ(UIScreen::FramePoints(window), expected);
    // The dummy display tells no DPI: one pixel per point.
    EXPECT_EQ(UIScreen::GetRetinaScalingFactor(), 1.0f);
    EXPECT_EQ(UIScreen::FramePixels(window), expected);
    EXPECT_EQ(window->ScreenFramePixels(), expected);
    window->Quit();
}

TEST_F(ScreenTest, WithoutADisplayTheScreenIs1920By1200)
{
    // With the video subsystem down SDL reports no display, which forces the fallback size. It
    // must be started again before the test ends, because the fixture's tear-down still follows.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(UIScreen::FramePoints(nullptr), PRect(0, 0, 1920, 1200));
    EXPECT_EQ(UIScreen::FramePixels(nullptr), PRect(0, 0, 1920, 1200));
    EXPECT_EQ(UIScreen::CountScreens(), 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
}

TEST(ScreenScale, TwoPixelsPerPointFrom144DPI)
{
    // The table pins both sides of the threshold: 143.9 stays at 1 and 144 gives 2. 288 still
    // gives 2, so the scale does not grow with the DPI. NaN compares false with every number and
    // has to end at 1, like zero and negative values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float dpi;
        float scale;
    } cases[] = {{96, 1}, {143.9f, 1}, {144, 2}, {192, 2}, {288, 2}, {0, 1}, {-96, 1}, {nan, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(UIScreen::ScaleForDPI(c.dpi), c.scale) << c.dpi;
}

TEST_F(ScreenTest, ScreensListTheDisplaysWithTheirPositions)
{
    ASSERT_GE(UIScreen::CountScreens(), 1);
    EXPECT_EQ(UIScreen::CountScreens(), SDL_GetNumVideoDisplays());
    SDL_Rect bounds, usable;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    PRect frame, free;
    ASSERT_EQ(UIScreen::GetScreenFrame(0, &frame, &free), kStatusOk);
    // Unlike FramePoints, this frame keeps the display's position, so right and bottom are
    // position plus size: a display at x 1920 that is 1280 wide would end at 3200.
    EXPECT_EQ(frame, PRect(float(bounds.x), float(bounds.y), float(bounds.x + bounds.w),
                           float(bounds.y + bounds.h)));
    EXPECT_EQ(free, PRect(float(usable.x), float(usable.y), float(usable.x + usable.w),
                          float(usable.y + usable.h)));
    // The indexes are one below the first screen, one past the last, and one far beyond. Both
    // rectangles still hold the valid frames of the call above when the loop starts, so the first
    // pass proves that a refused index overwrites them instead of leaving old values.
    for (int index : {-1, UIScreen::CountScreens(), 1 << 30}) {
        EXPECT_EQ(UIScreen::GetScreenFrame(index, &frame, &free), kStatusBadValue) << index;
        EXPECT_FALSE(frame.IsValid());
        EXPECT_FALSE(free.IsValid());
    }
}

// --- cursors -------------------------------------------------------------------------------

// SDL's dummy driver makes no cursors at all: the counting calls hand out
// addresses of their own, which nothing dereferences.
struct CursorCounts {
    // Failed colour attempts are not counted. The freed list keeps order and repeats, so a cursor
    // freed twice shows up as a list longer than its set of distinct addresses.
    int systemCreated = 0;
    int colorCreated = 0;
    bool colorFails = false;
    std::vector<SDL_SystemCursor> systemIds;
    // A multiset, because addresses repeat after 256 creations and one address may then stand for
    // two live cursors.
    std::multiset<SDL_Cursor*> live;
    std::vector<SDL_Cursor*> freed;
    std::vector<SDL_Cursor*> set;
    SDL_Cursor* current = nullptr;
    int next = 0;
};
CursorCounts sCursors;
// Elements of one array give distinct, non-null addresses without allocating anything, so there is
// nothing to release afterwards.
char sFakeCursors[256];

SDL_Cursor* NewFakeCursor()
{
    auto* cursor = reinterpret_cast<SDL_Cursor*>(&sFakeCursors[sCursors.next++ % 256]);
    sCursors.live.insert(cursor);
    return cursor;
}

SDL_Cursor* CountingCreateSystem(SDL_SystemCursor id)
{
    sCursors.systemCreated++;
    sCursors.systemIds.push_back(id);
    return NewFakeCursor();
}

// Refusing any surface that is not 32 by 32 makes a wrongly sized picture look like a failed
// creation, which then shows as a low colorCreated count. The hot spot is ignored here.
SDL_Cursor* CountingCreateColor(SDL_Surface* surface, int, int)
{
    if (sCursors.colorFails || surface == nullptr || surface->w != 32 || surface->h != 32)
        return nullptr;
    sCursors.colorCreated++;
    return NewFakeCursor();
}

// Erasing through the iterator removes a single entry, where erasing by value would drop all equal
// ones. An address that is not live is still logged in freed, so a double free stays visible to
// the tests.
void CountingFree(SDL_Cursor* cursor)
{
    sCursors.freed.push_back(cursor);
    auto it = sCursors.live.find(cursor);
    if (it != sCursors.live.end())
        sCursors.live.erase(it);
    if (sCursors.current == cursor)
        sCursors.current = nullptr;
}

void RecordingSet(SDL_Cursor* cursor)
{
    sCursors.set.push_back(cursor);
    sCursors.current = cursor;
}

SDL_Cursor* CurrentFake()
{
    return sCursors.current;
}

// The order matters at both ends. The counters are reset and the fake calls installed before the
// start-up, so that whatever it does is counted from zero. On the way out the window quits first,
// then the clean-up frees through the fake calls, and then the earlier backend returns.
class CursorTest : public SDLWindowTest
{
protected:
    void SetUp() override
    {
        SDLWindowTest::SetUp();
        sCursors = CursorCounts();
        UICursor::Backend backend;
        backend.createSystem = &CountingCreateSystem;
        backend.createColor = &CountingCreateColor;
        backend.free = &CountingFree;
        backend.set = &RecordingSet;
        backend.get = &CurrentFake;
        // SetBackend hands back the calls it replaces; they are kept so that TearDown can put them
        // back for later tests.
        fBackendBefore = UICursor::SetBackend(backend);
        ASSERT_EQ(InitializeInterfaceKit(), 0);
        window = NewWindow();
        Pass(); // records the main thread
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        // This must run while the fake calls are still installed: the cached addresses point into
        // a char array, and the real SDL_FreeCursor would treat them as cursor objects.
        CleanupInterfaceKit();
        // Whatever the test made, the clean-up freed, each cursor once.
        EXPECT_TRUE(sCursors.live.empty());
        UICursor::SetBackend(fBackendBefore);
        SDLWindowTest::TearDown();
    }

    UIWindowSDL* window = nullptr;
    UICursor::Backend fBackendBefore;
};

TEST_F(CursorTest, EachShapeIsMadeOnceAndFreedOnceAtEveryCleanup)
{
    // The second round must find every shape in the cache: 11 shapes set twice make 22 set calls
    // but 7 + 4 = 11 creations.
    for (int round = 0; round < 2; round++) {
        for (int shape = 0; shape < UICursor::kShapeCount; shape++)
            UICursor::SetTo(CursorShape(shape), window);
    }
    EXPECT_EQ(sCursors.systemCreated, 7);
    EXPECT_EQ(sCursors.colorCreated, 4);
    EXPECT_EQ(sCursors.set.size(), 22u);
    // The loop ends with the highest shape number, so the glue cursor is the one left current.
    EXPECT_EQ(sCursors.current, UICursor::CachedCursor(kCursorGlue));

    CleanupInterfaceKit();
    EXPECT_EQ(sCursors.freed.size(), 11u);
    EXPECT_TRUE(sCursors.live.empty());
    // Eleven frees of eleven distinct addresses: none was freed twice.
    EXPECT_EQ(std::set<SDL_Cursor*>(sCursors.freed.begin(), sCursors.freed.end()).size(), 11u);
    // A repeated clean-up finds an empty cache, so the count stays at 11 and lookups give null.
    CleanupInterfaceKit();
    EXPECT_EQ(sCursors.freed.size(), 11u);
    EXPECT_EQ(UICursor::CachedCursor(kCursorArrow), nullptr);
    EXPECT_EQ(UICursor::LastCursor(), nullptr);

    // Made anew after the clean-up; a second start-up replaces and frees it.
    UICursor::SetTo(kCursorPencil, window);
    EXPECT_EQ(sCursors.colorCreated, 5);
    // The first start-up here frees the pencil, 11 + 1 = 12; the next one finds nothing cached and
    // the count stays at 12.
    ASSERT_EQ(InitializeInterfaceKit(), 0);
    EXPECT_EQ(sCursors.freed.size(), 12u);
    ASSERT_EQ(InitializeInterfaceKit(), 0);
    EXPECT_EQ(sCursors.freed.size(), 12u);
}

TEST_F(CursorTest, AColourCursorThatCannotBeMadeIsTheArrowUntilCleanup)
{
    sCursors.colorFails = true;
    UICursor::SetTo(kCursorScissors, window);
    UICursor::SetTo(kCursorScissors, window);
    // One arrow for two calls shows that the substitute is cached too, and the failed creation is
    // not followed by another substitute.
    EXPECT_EQ(sCursors.systemIds, std::vector<SDL_SystemCursor>{SDL_SYSTEM_CURSOR_ARROW});
    // The shape owns its arrow: freeing the arrow shape's cursor leaves it.
    UICursor::SetTo(kCursorArrow, window);
    EXPECT_NE(UICursor::CachedCursor(kCursorArrow), UICursor::CachedCursor(kCursorScissors));
    CleanupInterfaceKit();
    // Two frees, one for the scissors' substitute and one for the arrow shape's own cursor;
    // sharing a single cursor between the shapes would risk freeing it twice.
    EXPECT_EQ(sCursors.freed.size(), 2u);

    // The clean-up also forgets the failure, so the next request tries the picture again and
    // colorCreated goes from 0 to 1.
    sCursors.colorFails = false;
    UICursor::SetTo(kCursorScissors, window);
    EXPECT_EQ(sCursors.colorCreated, 1);
}

TEST_F(CursorTest, ShapesBeyondTheTableAreRecordedButSetNothing)
{
    UICursor::SetTo(kCursorHand, window);
    SDL_Cursor* hand = UICursor::CachedCursor(kCursorHand);
    ASSERT_NE(hand, nullptr);
    // 11 is the first number past the table's last shape, 10. The window remembers such a number
    // as its current shape, while the cursor on screen, the set count and the last cursor stay
    // those of the hand.
    for (int shape : {11, 1000, -1}) {
        UICursor::SetTo(CursorShape(shape), window);
        EXPECT_EQ(window->CurrentCursorShape(), shape);
    }
    EXPECT_EQ(sCursors.set.size(), 1u);
    EXPECT_EQ(UICursor::LastCursor(), hand);
    EXPECT_EQ(sCursors.systemCreated, 1);
}

TEST_F(CursorTest, RestoreSetsTheCursorThatWasCurrentBeforeTheLastSetTo)
{
    // The second SetTo remembers the hand as the cursor it replaces. Restore then sets that one,
    // so the set calls run hand, I-beam, hand.
    UICursor::SetTo(kCursorHand, window);
    UICursor::SetTo(kCursorIBeam, window);
    UICursor::Restore(window);
    ASSERT_EQ(sCursors.set.size(), 3u);
    EXPECT_EQ(sCursors.set[2], UICursor::CachedCursor(kCursorHand));
    EXPECT_EQ(sCursors.current, UICursor::CachedCursor(kCursorHand));
}

TEST_F(CursorTest, SetCursorSkipsTheWindowsCurrentShapeUnlessForced)
{
    // A new window already counts as showing the arrow, which is why the unforced request for it
    // reaches no set call.
    EXPECT_EQ(window->CurrentCursorShape(), kCursorArrow);
    window->SetCursor(kCursorArrow, false);
    EXPECT_EQ(sCursors.set.size(), 0u);
    window->SetCursor(kCursorWait, false);
    window->SetCursor(kCursorWait, false);
    EXPECT_EQ(sCursors.set.size(), 1u);
    window->SetCursor(kCursorWait, true);
    EXPECT_EQ(sCursors.set.size(), 2u);
    EXPECT_EQ(window->CurrentCursorShape(), kCursorWait);
}

TEST_F(CursorTest, OtherThreadsHandTheShapeToTheMainThread)
{
    // Off the main thread, SetTo and Restore record the shape and queue requests for the window.
    // No cursor is created there, so systemCreated is still 0 after the join.
    std::thread thread([this] {
        UICursor::SetTo(kCursorHand, window);
        UICursor::Restore(window);
        UICursor::SetTo(kCursorIBeam, nullptr); // no window: nowhere to send it
    });
    // Joining first means the checks below read the shape and the counters after the thread has
    // finished with them.
    thread.join();
    EXPECT_EQ(window->CurrentCursorShape(), kCursorHand);
    EXPECT_EQ(sCursors.systemCreated, 0);
    EXPECT_TRUE(RequestQueued(UIWindowSDL::kSetCursorShape));
    EXPECT_TRUE(RequestQueued(UIWindowSDL::kSetSDLCursor));
    Pass();
}

TEST(CursorImages, EachColourShapeIsA32By32PictureUnderItsHotSpot)
{
    const struct {
        int shape, hotX, hotY;
    } shapes[] = {{kCursorPencil, 0, 30}, {kCursorEraser, 8, 24}, {kCursorScissors, 16, 8},
                  {kCursorGlue, 4, 4}};
    for (const auto& s : shapes) {
        const std::vector<std::uint8_t>& image = UICursor::StoredImage(s.shape);
        // A stored image is a 6-byte header, three little-endian 16-bit values for width, height
        // and tag, followed by 4 bytes per pixel: 6 + 4096 = 4102 bytes for these.
        ASSERT_EQ(image.size(), 6u + 32u * 32u * 4u) << s.shape;
        EXPECT_EQ(image[0] | image[1] << 8, 32);
        EXPECT_EQ(image[2] | image[3] << 8, 32);
        EXPECT_EQ(image[4] | image[5] << 8, 0x0820);
        // Alpha is the fourth byte of a pixel. For the pencil's hot spot (0, 30) that is pixel
        // 960, at byte 6 + 3840 + 3 = 3849.
        auto alpha = [&image](int x, int y) { return image[6 + std::size_t(y * 32 + x) * 4 + 3]; };
        // The hot spot has to lie on a visible pixel, or the user would point with an empty part
        // of the picture.
        EXPECT_GT(alpha(s.hotX, s.hotY), 0) << s.shape;
        // Counting transparent pixels rules out both a solid square and a wholly invisible
        // picture.
        int transparent = 0;
        for (int i = 0; i < 32 * 32; i++)
            transparent += alpha(i % 32, i / 32) == 0;
        EXPECT_GT(transparent, 0) << s.shape;
        EXPECT_LT(transparent, 32 * 32) << s.shape;
    }
    EXPECT_TRUE(UICursor::StoredImage(kCursorArrow).empty());
    EXPECT_TRUE(UICursor::StoredImage(99).empty());
}

TEST(CursorImages, SurfacesComeOnlyFromWholeWellFormedImages)
{
    // A 2 x 1 image: two pixels, little-endian 0xAARRGGBB.
    const std::vector<std::uint8_t> good = {2, 0, 1, 0, 0x20, 0x08, 0x44, 0x33, 0x22,
                                            0x11, 0x00, 0x00, 0x00, 0x80};
    SDL_Surface* surface = UICursor::SurfaceFromStoredImage(good.data(), good.size());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->w, 2);
    EXPECT_EQ(surface->h, 1);
    // The bytes 44 33 22 11 read as one little-endian word give 0x11223344, so the alpha ends up
    // in the top byte, matching the mask checked below.
    const auto* pixels = static_cast<const std::uint32_t*>(surface->pixels);
    EXPECT_EQ(pixels[0], 0x11223344u);
    EXPECT_EQ(pixels[1], 0x80000000u);
    EXPECT_EQ(surface->format->Amask, 0xFF000000u);
    SDL_FreeSurface(surface);

    // This covers an empty input, a cut header and cut pixels: the whole image needs 6 + 2 x 1 x 4
    // = 14 bytes, and lengths 0 to 13 must all fail.
    for (std::size_t length = 0; length < good.size(); length++)
        EXPECT_EQ(UICursor::SurfaceFromStoredImage(good.data(), length), nullptr) << length;
    // Works on a copy, so each bad image differs from the good one in a single byte.
    auto changed = [&good](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bad = good;
        bad.at(at) = value;
        return bad;
    };
    for (const auto& bad : {changed(4, 0x21), changed(0, 0), changed(2, 0), changed(1, 0x01)}) {
        // A wrong tag, a zero side, or 258 wide with the pixels of two.
        EXPECT_EQ(UICursor::SurfaceFromStoredImage(bad.data(), bad.size()), nullptr);
    }
    // The width is 1 + 256 = 257 and the height 1, with the right tag and the right length for
    // that size. That leaves the width itself as the reason for the refusal.
    std::vector<std::uint8_t> wide(6 + 257 * 4, 0);
    wide[0] = 1, wide[1] = 1, wide[2] = 1, wide[4] = 0x20, wide[5] = 0x08;
    EXPECT_EQ(UICursor::SurfaceFromStoredImage(wide.data(), wide.size()), nullptr);
    EXPECT_EQ(UICursor::SurfaceFromStoredImage(nullptr, 100), nullptr);
}

// --- start-up ---------------------------------------------------------------------------------

TEST(InterfaceKitStartUp, InstallsTheTextIconSource)
{
    // Setting a source returns the one before it. Clearing it first means that a non-null source
    // found afterwards was installed by the start-up.
    const PTextIconSourceFunction before = p_set_text_icon_source(nullptr);
    ASSERT_EQ(InitializeInterfaceKit(), 0);
    ASSERT_EQ(InitializeInterfaceKit(), 0);
    const PTextIconSourceFunction installed = p_set_text_icon_source(before);
    EXPECT_NE(installed, nullptr);
    CleanupInterfaceKit();
    CleanupInterfaceKit();
}

} // namespace
