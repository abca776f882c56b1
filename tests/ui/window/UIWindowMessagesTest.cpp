// Animated messages, feedback bubbles and entries, and highlights: their
// schedules on a virtual animation clock, their looks, and the entry list's
// stack semantics.

#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIProgressBar.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using test_support::TestWindow;

namespace
{

using W = UIWindowBase;
using ull = unsigned long long;

// Zero point of the virtual timeline: the clock starts here, and the offsets given to StepAt are
// counted from here, so 300000 means 300 ms after this moment.
constexpr ull kMessagesStart = test_support::kAnimationStart;

// One-byte characters, so the string's length in bytes is exactly `count`; the display and reading
// times below are worked out from byte counts.
std::string Bytes(std::size_t count)
{
    return std::string(count, 'a');
}

// An 800 x 300 window whose animations the test steps by hand at times it
// sets; the test holds the view lock throughout, so the window's own
// animation thread never gets to a step.
class MessagesTest : public ::testing::Test
{
protected:
    // The clock goes in before any message exists, so no animation can be stamped with real time.
    // sleepUntil ignores its deadline and naps briefly: only the test moves `now`, so waiting for
    // a virtual time could last forever.
    void SetUp() override
    {
        window = test_support::NewRootedWindow(800, 300);
        W::AnimationClock clock;
        clock.now = [this] { return now.load(); };
        clock.sleepUntil = [](ull) { p_snooze(1000); };
        window->SetAnimationClock(clock);
        ASSERT_TRUE(window->LockViewHierarchy());
        window->RunMainThreadPass();
    }
    // Quit comes while the fixture's members are still alive, which matters because the clock's
    // callback captures `this` and reads `now`. The view lock from SetUp is still held at this
    // point.
    void TearDown() override { window->Quit(); }

    // Offsets are absolute, not added to the previous step. The time is set before rendering
    // because the animations read the clock during that call.
    void StepAt(ull offset)
    {
        now = kMessagesStart + offset;
        window->RenderAllAnimations();
    }
    // -1 once the layer is gone.
    float Opacity(layer_id id)
    {
        // LayerInfo leaves the value untouched for an id it does not know, so the initial -1
        // doubles as the "gone" answer; a real opacity is never negative.
        float opacity = -1;
        window->LayerInfo(id, nullptr, &opacity, nullptr, nullptr);
        return opacity;
    }
    // Looked up afresh on each call. Callers dereference the result without a check, so the id
    // must belong to a live layer.
    UIElement* Root(layer_id id)
    {
        return window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr);
    }

    // Declared ahead of the window pointer and destroyed only after TearDown, so fonts are
    // available for as long as the test uses the window.
    test_support::DefaultFontEngine engine;
    // Atomic because the clock callback may also be run by the window's animation thread while the
    // test writes a new time.
    std::atomic<ull> now{kMessagesStart};
    TestWindow* window = nullptr;
};

// The floor is reached at 60 bytes: 60 x 50,000 = 3,000,000 us. Byte 61 is the first to add time,
// giving 3,050,000, and 200 bytes give 10,000,000. Null and empty text fall back to the floor.
TEST(GuessReadingTimeTest, FiftyMillisecondsPerByteButAtLeastThreeSeconds)
{
    EXPECT_EQ(GuessReadingTime(nullptr), 3000000);
    EXPECT_EQ(GuessReadingTime(""), 3000000);
    EXPECT_EQ(GuessReadingTime(Bytes(60).c_str()), 3000000);
    EXPECT_EQ(GuessReadingTime(Bytes(61).c_str()), 3050000);
    EXPECT_EQ(GuessReadingTime(Bytes(200).c_str()), 10000000);
}

// A message has just two display times, unlike the gradual reading time: 3 s up to 100 bytes and 6
// s above. The sum of both lines decides, so 60 + 41 = 101 bytes is long although neither line is.
TEST_F(MessagesTest, DisplayTimeCountsTheBytesOfBothLines)
{
    struct Case {
        const char* name;
        std::size_t first;
        std::size_t second; // 0: no second line
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"100 bytes, one line", 100, 0, 3000000}, {"101 bytes, one line", 101, 0, 6000000},
        {"60 + 40 bytes", 60, 40, 3000000},       {"60 + 41 bytes", 60, 41, 6000000},
        {"empty first line", 0, 0, 3000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string one = Bytes(c.first);
        const std::string two = Bytes(c.second);
        std::uint32_t time = 0;
        // No window takes this box, so the test owns it and must delete it.
        std::unique_ptr<UIRoundedBackground> box(W::PrepareAnimatedMessageElement(
            0, 0, 0, one.c_str(), 0, 0, c.second != 0 ? two.c_str() : nullptr, 0, 0, &time));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(time, c.expected);
        EXPECT_EQ(box->UserData2() != nullptr, c.second != 0);
        float width = 0, height = 0;
        // The box must come back already sized to its preferred size, since a message is centred
        // by its frame.
        box->GetPreferredSize(&width, &height);
        EXPECT_EQ(box->Frame().Width(), width);
        EXPECT_EQ(box->Frame().Height(), height);
    }
    // 7 is a marker that no calculation yields: a null first line gives no box, even with a second
    // line present, yet the time must still be written.
    std::uint32_t time = 7;
    EXPECT_EQ(W::PrepareAnimatedMessageElement(0, 0, 0, nullptr, 0, 0, "x", 0, 0, &time), nullptr);
    EXPECT_EQ(time, 3000000u);
}

// Fade in 0 -> 0.8 over 300 ms, stay the display time, fade out over 500 ms
// from start + 300 ms + display time, then the layer is gone.
TEST_F(MessagesTest, MessageFadesInStaysAndFadesOutOnSchedule)
{
    for (ull display : {3000000ull, 6000000ull}) {
        SCOPED_TRACE(display);
        // Both rounds share one window, so the clock is wound back to make the second message's
        // schedule start from offset 0 as well.
        now = kMessagesStart;
        // Two lines, so that the box fits the window and is centred.
        const std::string one = Bytes(50);
        // 50 + 50 = 100 bytes is the longest short message, and 50 + 51 = 101 the shortest long
        // one, which selects the 3 s or 6 s display.
        const std::string two = Bytes(display == 3000000 ? 50 : 51);
        const layer_id id = window->AddAnimatedInfoMessageV2(one.c_str(), two.c_str(), true);
        ASSERT_NE(id, 0);
        EXPECT_EQ(window->LayerFlags(id), 0x818u);
        // The layer must be transparent from the moment it is added, before any step, or it would
        // flash at full strength for a frame.
        EXPECT_EQ(Opacity(id), 0.0f);
        const PRect frame = Root(id)->Frame();
        ASSERT_LT(frame.Width(), 800);
        EXPECT_EQ(frame.left, std::floor(0.5f * (800 - frame.Width())));
        EXPECT_EQ(frame.top, std::floor(0.5f * (300 - frame.Height())));

        // Halfway through the fade-in: 0.8 x 150 / 300 = 0.4.
        StepAt(150000);
        EXPECT_FLOAT_EQ(Opacity(id), 0.4f);
        StepAt(300000);
        EXPECT_FLOAT_EQ(Opacity(id), 0.8f);
        // The last microsecond of the stay. For a 3 s display this is offset 3,299,999; the
        // fade-out is then half done at 3,550,000 and the layer gone at 3,800,000.
        StepAt(300000 + display - 1);
        EXPECT_FLOAT_EQ(Opacity(id), 0.8f);
        StepAt(300000 + display + 250000);
        EXPECT_FLOAT_EQ(Opacity(id), 0.4f);
        StepAt(300000 + display + 500000);
        EXPECT_EQ(Opacity(id), -1.0f);
    }
}

TEST_F(MessagesTest, MessageWithoutAutoCloseStaysUntilRemoved)
{
    const layer_id id = window->AddAnimatedInfoMessageV2("Rendering", "partials", false);
    ASSERT_NE(id, 0);
    StepAt(300000);
    // A full minute later, far beyond either display time, so a message that had scheduled its own
    // end would be gone.
    StepAt(60000000);
    EXPECT_FLOAT_EQ(Opacity(id), 0.8f);
    // Id 0 and an id never handed out must not disturb the message that is open.
    window->RemoveMessage(0);
    window->RemoveMessage(id + 1000);
    EXPECT_FLOAT_EQ(Opacity(id), 0.8f);
    const int layers = window->CountLayers();

    // The fade-out counts from the virtual time of this call, offset 60,000,000, not from when the
    // message was added; hence half opacity 250 ms later and removal at 500 ms.
    window->RemoveMessage(id);
    StepAt(60000000 + 250000);
    EXPECT_FLOAT_EQ(Opacity(id), 0.4f);
    StepAt(60000000 + 500000);
    EXPECT_EQ(Opacity(id), -1.0f);
    EXPECT_EQ(window->CountLayers(), layers - 1);
    window->RemoveMessage(id); // gone: nothing
    // A finished fade must also leave the animation list; an entry left there would keep pointing
    // at a layer that no longer exists.
    EXPECT_EQ(window->GetActiveAnimation(), nullptr);
}

// The darkest and brightest pixel of the line's frame in the layer's bitmap,
// and a pixel of the box's margin.
struct LinePixels {
    // Starts at the opposite extreme, as does `brightest`, so the first pixel read can replace it.
    // If no pixel can be read, both keep these values.
    std::uint32_t darkest = 0xFFFFFFFF;
    std::uint32_t brightest = 0;
};

// The weights add up to 256, so the result is the grey level times 256: white gives 255 x 256 =
// 65280. Alpha is ignored.
std::uint32_t Luminance(std::uint32_t c)
{
    return 76 * ((c >> 16) & 0xFF) + 152 * ((c >> 8) & 0xFF) + 28 * (c & 0xFF);
}

// Scans the line's frame in whole-pixel steps, stopping short of the right and bottom edges.
// Points without a pixel in the bitmap are skipped, so a line that is partly cut off can still be
// probed.
LinePixels ProbeLine(PBufferWindow* bitmap, PRect line)
{
    LinePixels result;
    for (float y = line.top; y < line.bottom; y++) {
        for (float x = line.left; x < line.right; x++) {
            const std::uint32_t* p = bitmap->PointerForPoint(x, y);
            if (p == nullptr)
                continue;
            if (Luminance(*p) < Luminance(result.darkest))
                result.darkest = *p;
            if (Luminance(*p) > Luminance(result.brightest))
                result.brightest = *p;
        }
    }
    return result;
}

// Each channel of `c` lies between those of `a` and `b`.
bool ChannelsBetween(std::uint32_t c, std::uint32_t a, std::uint32_t b)
{
    // The bounds may come in either order and are inclusive, and alpha is not compared. With
    // bounds 0x10 and 0x40, a channel of 0x40 passes and 0x41 fails.
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t x = (c >> shift) & 0xFF, p = (a >> shift) & 0xFF,
                            q = (b >> shift) & 0xFF;
        if (x < std::min(p, q) || x > std::max(p, q))
            return false;
    }
    return true;
}

// The gloss at the top of a message: white at alpha 0x40 over the colour,
// (255 x 64 + c x 192) >> 8 per channel.
std::uint32_t GlossByHand(std::uint32_t c)
{
    std::uint32_t result = 0xFF000000u;
    // Per channel, 0 becomes 16320 >> 8 = 63, while 255 stays 65280 >> 8 = 255, so the gloss
    // lightens dark colours and leaves white as it is.
    for (int shift = 0; shift < 24; shift += 8)
        result |= ((255u * 64 + ((c >> shift) & 0xFF) * 192) >> 8) << shift;
    return result;
}

TEST_F(MessagesTest, ErrorLineIsBlackOnTheErrorBackgroundAndInfoLineWhite)
{
    W::AddAnimatedErrorMessageV2(window, "The sample could not be read");
    // The error call returns no id, so the layer is fetched as the topmost one; this must happen
    // before the info message is put above it.
    const layer_id error = window->TopLayer();
    const layer_id info = window->AddAnimatedInfoMessageV2("Preset saved", nullptr, true);
    ASSERT_NE(error, 0);
    ASSERT_NE(info, 0);
    // At the end of the fade-in both messages are at their steady opacity; the invalidation and
    // main-thread pass then draw them, so that their bitmaps hold pixels to probe.
    StepAt(300000);
    window->Invalidate();
    window->RunMainThreadPass();

    struct Case {
        const char* name;
        layer_id id;
        std::uint32_t token;
        bool blackText;
    };
    for (const Case& c :
         {Case{"error", error, 0xAE0000, true}, Case{"info", info, 0xAF0000, false}}) {
        SCOPED_TRACE(c.name);
        PBufferWindow* bitmap = nullptr;
        auto* box = static_cast<UIRoundedBackground*>(
            window->LayerInfo(c.id, nullptr, nullptr, &bitmap, nullptr));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(bitmap, nullptr);
        // A message keeps its first line's string in UserData and its second in UserData2; the
        // tests reach the lines through these.
        auto* line = static_cast<UIString*>(box->UserData());
        const LinePixels pixels = ProbeLine(bitmap, line->Frame());
        const std::uint32_t background = UIColorManager::ResolveWithDefault(c.token) | 0xFF000000u;
        if (c.blackText) {
            // The glyphs' full coverage lands within one step of black.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_LE((pixels.darkest >> shift) & 0xFF, 1u) << shift;
        } else {
            // ... and of white (a blend stops short of 255 on rising channels).
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_GE((pixels.brightest >> shift) & 0xFF, 253u) << shift;
            // With white text the darkest pixel is one the glyphs left alone, so it must show the
            // background, somewhere between fully glossed and plain.
            EXPECT_TRUE(ChannelsBetween(pixels.darkest, GlossByHand(background), background))
                << std::hex << pixels.darkest;
        }
        // Left margin, halfway down: between the gloss and the background.
        const PRect frame = box->Frame();
        // Four pixels in from the left edge lies outside the text, so this checks the background
        // itself for both kinds of message.
        const std::uint32_t* margin =
            bitmap->PointerForPoint(frame.left + 4, std::floor(0.5f * (frame.top + frame.bottom)));
        ASSERT_NE(margin, nullptr);
        EXPECT_TRUE(ChannelsBetween(*margin, GlossByHand(background), background))
            << std::hex << *margin;
    }
}

TEST_F(MessagesTest, MessageLinesAreReplacedOnlyWhereTheyExist)
{
    const layer_id one = window->AddAnimatedInfoMessageV2("first", nullptr, false);
    const layer_id two = window->AddAnimatedInfoMessageV2("first", "second", false);
    ASSERT_NE(one, 0);
    ASSERT_NE(two, 0);
    const PRect before = Root(one)->Frame();
    const int children = Root(one)->CountChildren();

    // A one-line message must not grow a second line: the child count, the second-line pointer and
    // the frame all stay as they were.
    window->SetInfoMessageLine2(one, "ignored");
    EXPECT_EQ(Root(one)->CountChildren(), children);
    EXPECT_EQ(Root(one)->UserData2(), nullptr);
    EXPECT_EQ(Root(one)->Frame(), before);

    window->SetInfoMessageLine1(one, "changed");
    window->SetInfoMessageLine2(two, "other");
    EXPECT_STREQ(static_cast<UIString*>(Root(one)->UserData())->Text(), "changed");
    EXPECT_STREQ(static_cast<UIString*>(Root(two)->UserData2())->Text(), "other");

    // A layer that is no message, and a gone one, are left alone.
    auto* panel = test_support::PanelElement(PRect(0, 0, 20, 20));
    // Non-null user data that is not a string: code that took any layer with user data for a
    // message would treat this panel as a text line.
    panel->SetUserData(panel);
    const layer_id other = window->AddLayer(panel, PPoint(5, 5), 1, 0, 0, false, 0, 0);
    window->SetInfoMessageLine1(other, "x");
    window->SetInfoMessageLine1(0, "x");
    window->SetInfoMessageLine1(one + 5000, "x");
}

TEST_F(MessagesTest, RefusedLayerGivesIdZeroAndNoAnimation)
{
    // The id of another thread, used to reserve the view lock for somebody other than the test;
    // the thread itself has nothing to do and is joined at once.
    std::atomic<thread_id> otherThread{0};
    std::thread([&] { otherThread = PThread::FindCurrent(); }).join();
    // The fixture's own hold has to go first. Once the lock is reserved for the other thread,
    // requests from this one are refused, and the calls below must cope with that.
    window->UnlockViewHierarchy();
    window->ViewHierarchyLocker()->AllowLockingForOneThread(otherThread);
    const int layers = window->CountLayers();
    EXPECT_EQ(window->AddAnimatedInfoMessageV2("refused", nullptr, true), 0);
    W::AddAnimatedErrorMessageV2(window, "refused");
    window->HighlightArea(PRect(10, 10, 50, 50), 0);
    window->ViewHierarchyLocker()->AllowLockingForOneThread(0);
    EXPECT_EQ(window->CountLayers(), layers);
    // A refused layer must leave no fade behind, as that fade would have no layer to work on.
    EXPECT_EQ(window->GetActiveAnimation(), nullptr);
    // Takes back the lock that SetUp acquired, so TearDown runs in the same state as after the
    // other tests.
    ASSERT_TRUE(window->LockViewHierarchy());
}

// Runs without the fixture, so neither a window nor a font engine exists. Both the plain-string
// and the PString forms have to return before needing either.
TEST(MessagesNullWindowTest, NullWindowDoesNothing)
{
    W::AddAnimatedErrorMessageV2(nullptr, "no window");
    W::AddAnimatedErrorMessageV2(nullptr, PString("no window"));
    EXPECT_EQ(W::AddAnimatedInfoMessageV2(nullptr, "no window", "second", true), 0);
    EXPECT_EQ(W::AddAnimatedInfoMessageV2(nullptr, PString("no window")), 0);
}

TEST_F(MessagesTest, FeedbackBubbleKindsPrefixAndColour)
{
    struct Case {
        int kind;
        const char* prefix;
        std::uint32_t color;
    };
    // Kinds 2 and -1 have no prefix and share the colour of kind 0, so an unknown kind still opens
    // a usable bubble.
    const Case cases[] = {{0, "['chck']", 0xFF2BA9FF},
                          {1, "['warn']", 0xFFFF6060},
                          {2, "", 0xFF2BA9FF},
                          {3, "[*2]['AI!!'][/*]\n", 0xFF00A055},
                          {-1, "", 0xFF2BA9FF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const layer_id id = window->OpenStandardFeedbackLayer(PPoint(200, 100), UI_SIDE_TOP,
                                                              PString("Saved"), c.kind, false, 0);
        ASSERT_NE(id, 0);
        auto* bubble = dynamic_cast<UIBubbleLayer*>(Root(id));
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->SecondColor(), c.color);
        auto* label = static_cast<UIString*>(bubble->UserData());
        ASSERT_NE(label, nullptr);
        // The prefix is part of the label's text, so reading the label back gives more than the
        // caller passed in.
        EXPECT_EQ(std::string(label->Text()), std::string(c.prefix) + "Saved");
        window->RemoveLayer(id, true, false);
    }
}

TEST_F(MessagesTest, FeedbackBubbleFadesOutAfterTheReadingTimeOfItsText)
{
    const std::string text = Bytes(61); // 3,050,000 us; the prefix does not count
    // With auto-close on and a time of 0, the bubble derives its time from the text: 61 x 50,000 =
    // 3,050,000 us. Counting the 8-byte prefix of kind 0 would give 3,450,000 and fail the
    // half-opacity check. Unlike a message, the bubble has no fade-in, and its fade-out lasts 1 s.
    const layer_id id = window->OpenStandardFeedbackLayer(PPoint(200, 100), UI_SIDE_TOP,
                                                          PString(text.c_str()), 0, true, 0);
    ASSERT_NE(id, 0);
    StepAt(3050000);
    EXPECT_FLOAT_EQ(Opacity(id), 1.0f);
    StepAt(3550000);
    EXPECT_FLOAT_EQ(Opacity(id), 0.5f);
    StepAt(4050000);
    EXPECT_EQ(Opacity(id), -1.0f);
}

TEST_F(MessagesTest, FeedbackTextStaysCentredAndOnlyBubblesChange)
{
    const layer_id id = window->OpenStandardFeedbackLayer(PPoint(200, 100), UI_SIDE_TOP,
                                                          PString("Short"), 4, false, 0);
    ASSERT_NE(id, 0);
    const PRect before = Root(id)->Frame();
    window->SetFeedbackLayerText(id, "A much longer text than before");
    const PRect after = Root(id)->Frame();
    EXPECT_GT(after.Width(), before.Width());
    // The bubble grows to both sides, with the half difference rounded towards the left: from 60
    // to 151 wide, floor(-45.5) = -46 moves the left edge 46 pixels. The top stays put.
    EXPECT_EQ(after.left, before.left + std::floor(0.5f * (before.Width() - after.Width())));
    EXPECT_EQ(after.top, before.top);
    EXPECT_STREQ(static_cast<UIString*>(Root(id)->UserData())->Text(),
                 "A much longer text than before");

    // A plain help bubble and a message carry labels too, but are no
    // feedback bubbles.
    const layer_id help = window->OpenStandardHelpLayer(PPoint(100, 200), UI_SIDE_TOP,
                                                        PString("help"), nullptr, 0, nullptr);
    const layer_id message = window->AddAnimatedInfoMessageV2("message", nullptr, false);
    window->SetFeedbackLayerText(help, "changed");
    window->SetFeedbackLayerText(message, "changed");
    window->SetFeedbackLayerText(0, "changed");
    EXPECT_STREQ(static_cast<UIString*>(Root(message)->UserData())->Text(), "message");
    // The help bubble's label is reached as its first child; the feedback and message labels are
    // reached through UserData.
    auto* helpLabel = dynamic_cast<UIString*>(Root(help)->ChildAt(0));
    ASSERT_NE(helpLabel, nullptr);
    EXPECT_STREQ(helpLabel->Text(), "help");
}

TEST_F(MessagesTest, HighlightFlashesOverTheAreaAndGoes)
{
    const int layers = window->CountLayers();
    window->HighlightArea(PRect(30, 40, 130, 90), 0);
    ASSERT_EQ(window->CountLayers(), layers + 1);
    // HighlightArea returns no id, so the new layer is found as the topmost one, after the count
    // has shown that it was added.
    const layer_id id = window->TopLayer();
    EXPECT_EQ(window->LayerFlags(id), 0x818u);
    auto* highlight = dynamic_cast<UIBackground*>(Root(id));
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->Frame(), PRect(30, 40, 130, 90));
    // Colour 0 stands for the default, opaque green; the second highlight below shows that a given
    // colour is used as it is.
    EXPECT_EQ(highlight->Color(), 0xFF00FF00u);
    // The flash starts at half opacity without a fade-in and falls evenly to nothing over 2 s, so
    // 0.25 is left after 1 s.
    EXPECT_FLOAT_EQ(Opacity(id), 0.5f);
    StepAt(1000000);
    EXPECT_FLOAT_EQ(Opacity(id), 0.25f);
    StepAt(2000000);
    EXPECT_EQ(Opacity(id), -1.0f);

    window->HighlightArea(PRect(0, 0, 10, 10), 0xFFFF0000);
    auto* red = dynamic_cast<UIBackground*>(Root(window->TopLayer()));
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->Color(), 0xFFFF0000u);
    const int count = window->CountLayers();
    window->HighlightArea(PRect(0, 0, -1, -1), 0); // empty: nothing
    EXPECT_EQ(window->CountLayers(), count);
}

// --- feedback entries -------------------------------------------------------------------

class FeedbackEntriesTest : public MessagesTest
{
protected:
    void SetUp() override
    {
        MessagesTest::SetUp();
        // The handler runs within the call that changes the entries, so `calls` can be checked
        // straight afterwards. It is set after the base SetUp because that creates the window.
        window->SetFeedbackHandler([this](UIWindowBase* w) {
            EXPECT_EQ(w, window);
            calls++;
        });
    }
    int calls = 0;
};

// Removing an entry also takes away those added after it, so removing index 1 of three leaves one.
// The handler hears of the removal once, however many entries go, and not at all if nothing was
// removed.
TEST_F(FeedbackEntriesTest, EntriesFormAStack)
{
    struct Case {
        const char* name;
        int remove; // index of the entry removed; -1 null; 3 one not in the list
        int left;
        int handlerCalls;
    };
    const Case cases[] = {
        {"second of three", 1, 1, 1}, {"third of three", 2, 2, 1},  {"first clears", 0, 0, 1},
        {"null clears", -1, 0, 1},    {"not in the list", 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list from the case before, since some cases leave entries in it.
        window->RemoveFeedbackEntry(nullptr);
        W::FeedbackEntry* entries[3];
        for (auto& entry : entries)
            entry = window->AddFeedbackEntry("entry", false, false, true);
        // Never added to the window, so its address cannot match an entry in the list.
        W::FeedbackEntry outside;
        W::FeedbackEntry* removed = c.remove < 0    ? nullptr
                                    : c.remove == 3 ? &outside
                                                    : entries[c.remove];
        // Adding the three entries has already called the handler, so counting starts afresh for
        // the removal alone.
        calls = 0;
        window->RemoveFeedbackEntry(removed);
        EXPECT_EQ(calls, c.handlerCalls);
        EXPECT_EQ(window->CountFeedbackEntries(), c.left);
    }
    window->RemoveFeedbackEntry(nullptr);
}

TEST_F(FeedbackEntriesTest, UpdatesAndNegativeProgressHidesTheBarForGood)
{
    // Null text is stored as an empty string; the first flag asks for a progress bar.
    W::FeedbackEntry* entry = window->AddFeedbackEntry(nullptr, true, true, true);
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(entry->text.String(), "");
    window->UpdateFeedbackEntry(entry, "Loading", 0.25f);
    EXPECT_EQ(calls, 2);
    EXPECT_STREQ(entry->text.String(), "Loading");
    EXPECT_FLOAT_EQ(entry->progress, 0.25f);

    // The caller owns the built element, while the entry only remembers its parts: `entry->bar`
    // points at a child of this bubble and is good only while the bubble lives.
    std::unique_ptr<UIBubbleLayer> built(window->BuildFeedbackBubble());
    ASSERT_NE(built, nullptr);
    ASSERT_NE(entry->bar, nullptr);
    EXPECT_FLOAT_EQ(entry->bar->Progress(), 0.25f);
    EXPECT_EQ(built->CountChildren(), 2);

    // Any negative progress is stored as -1, not as the -0.5 given, and the later 0.75 no longer
    // counts. Null text in an update keeps the old text.
    window->UpdateFeedbackEntry(entry, nullptr, -0.5f);
    window->UpdateFeedbackEntry(entry, nullptr, 0.75f);
    EXPECT_FLOAT_EQ(entry->progress, -1.0f);
    EXPECT_STREQ(entry->text.String(), "Loading");
    // The new bubble is built before reset deletes the old one, so the entry already refers to the
    // new parts when the old ones go.
    built.reset(window->BuildFeedbackBubble());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(entry->bar, nullptr);
    EXPECT_EQ(built->CountChildren(), 1);

    // Updates for an entry outside the list, or for null, are dropped without telling the handler.
    W::FeedbackEntry outside;
    calls = 0;
    window->UpdateFeedbackEntry(&outside, "x", 0.5f);
    window->UpdateFeedbackEntry(nullptr, "x", 0.5f);
    EXPECT_EQ(calls, 0);
    window->RemoveFeedbackEntry(nullptr);
}

TEST_F(FeedbackEntriesTest, StatusElementsShowAllEntriesOnceOneIsShown)
{
    EXPECT_EQ(window->BuildFeedbackBubble(), nullptr);
    // The last flag says whether an entry asks to be shown. While none does, both builders return
    // null although the list is not empty.
    W::FeedbackEntry* first = window->AddFeedbackEntry("Scanning", false, false, false);
    W::FeedbackEntry* second = window->AddFeedbackEntry("Loading", true, false, false);
    EXPECT_EQ(window->BuildFeedbackBubble(), nullptr);
    EXPECT_EQ(window->BuildFeedbackInfo(), nullptr);

    // One shown entry is enough to bring out the whole list, including the two added without the
    // flag.
    W::FeedbackEntry* third = window->AddFeedbackEntry("Done", false, false, true);
    std::unique_ptr<UIBubbleLayer> bubble(window->BuildFeedbackBubble());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->CountChildren(), 4); // three strings and one bar
    // Children follow the order of the entries, each string directly before its bar: string,
    // string, bar, string. That puts the second entry's bar at index 2.
    EXPECT_EQ(bubble->ChildAt(0), first->string);
    EXPECT_EQ(bubble->ChildAt(2), second->bar);
    EXPECT_EQ(bubble->ChildAt(3), third->string);
    EXPECT_EQ(bubble->fCornerRadius, 8); // "Modal pop-up corner rounding"
    EXPECT_FALSE(bubble->fResizeHandle);

    // The bubble is still alive while the info element is built, so the check on its first child
    // further down proves that the entry's pointer moved to the newer element.
    std::unique_ptr<UIBubbleLayer> info(window->BuildFeedbackInfo());
    ASSERT_NE(info, nullptr);
    float width = 0, height = 0;
    info->GetPreferredSize(&width, &height);
    EXPECT_GT(width, 0);
    EXPECT_EQ(info->Frame().Width(), width);
    EXPECT_EQ(info->Frame().Height(), height);
    EXPECT_EQ(info->fCornerRadius, int(UIElement::Unit(0.66f)));
    // The newest build's elements are the ones remembered.
    EXPECT_EQ(info->ChildAt(0), first->string);
    // The text colour suits the info background: white on a dark one.
    const std::uint32_t background = UIColorManager::ResolveWithDefault(0xAF0000);
    // The threshold 0x8C00 is 35840 = 140 x 256, so a background darker than grey level 140 gets
    // white text and any other gets black.
    EXPECT_EQ(first->string->Color(), Luminance(background) < 0x8C00 ? 0xFFFFFFFFu : 0xFF000000u);
    window->RemoveFeedbackEntry(nullptr);
}

} // namespace
