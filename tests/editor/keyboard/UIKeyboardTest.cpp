#include "editor/keyboard/UIKeyboard.h"

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/TArray.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/LockCheckingWindow.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::EventLog;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

constexpr unsigned char kNone = UIKeyboard::kNoNote;

std::string Selection(const UIKeyboard* keyboard)
{
    TArray<unsigned char> notes;
    keyboard->GetListOfNotesPressed(notes);
    std::string text;
    for (int i = 0; i < notes.CountItems(); i++)
        text += (i > 0 ? "," : "") + std::to_string(int(notes[i]));
    return text;
}

bool IsBlackPitch(int note)
{
    const int pitch = note % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

// --- note names ----------------------------------------------------------------------------

TEST(UIKeyboardNames, NamesCarryTheOctaveCountedFromMinusOne)
{
    struct Case {
        short note;
        bool octave;
        const char* name;
    };
    const Case cases[] = {
        {60, true, "C4"},     {127, true, "G9"}, {0, true, "C-1"},       {61, true, "C#4"},
        {71, true, "B4"},     {69, false, "A"},  {70, false, "A#"},      {-12, true, "C-2"},
        {-120, true, "C-11"}, {-1, false, "B"},  {SHRT_MIN, false, "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_STREQ(Chord_GetNoteName(c.note, c.octave).String(), c.name);
    }
}

// --- geometry and hit test -----------------------------------------------------------------

// Key height 24: white keys 6 pixels wide, black keys 4 wide (2 each side of
// the white keys' boundary) and 16 high; the keyboard begins at C1 (x 0),
// each octave 42 pixels.
TEST(UIKeyboardGeometry, HitTestOverTheSoundPreviewRange)
{
    UIKeyboard keyboard(24, 108, 24, kKeyboardToggle, nullptr);
    ASSERT_EQ(keyboard.WhiteKeyWidth(), 6);
    ASSERT_EQ(keyboard.BlackKeyWidth(), 4);
    ASSERT_EQ(keyboard.BlackKeyHeight(), 16);
    struct Case {
        float x, y;
        unsigned char note;
    };
    const Case cases[] = {
        {1, 20, 24},          // C1, lower half
        {1, 2, 24},           // top left of a C is the C
        {5, 2, 25},           // top right of C1: C#1
        {6, 2, 25},           // top left of D1: C#1
        {8, 2, 26},           // D1 between its black neighbours
        {7, 15, 25},          // last row of C#1
        {7, 16, 26},          // first row below it
        {17, 2, 28},          // top right of an E is the E
        {18, 2, 29},          // top left of an F is the F
        {23, 2, 30},          // F#1
        {41, 2, 35},          // top right of a B is the B
        {42, 2, 36},          // C2
        {126 + 0.9f, 20, 60}, // C4, fractions truncated
        {294, 20, 108},       // C8, the highest note
        {299, 2, 108},        // top right of the highest note: no C#8 above the range
        {300, 2, kNone},      // right of C8: D8's black neighbour C#8 is out of range
        {300, 20, kNone},     {335, 2, kNone}, // the far end of the last octave
        {-1, 20, kNone},      {1e9f, 20, kNone}, {NAN, 20, kNone}, {1, NAN, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(int(keyboard.GetNoteUnderPoint(c.x, c.y)), int(c.note));
    }
}

// The top octave ends with G9 (127) and F#9 (126).
TEST(UIKeyboardGeometry, HitTestAtTheTopOfTheMidiRange)
{
    UIKeyboard keyboard(108, 127, 24, kKeyboardToggle, nullptr);
    struct Case {
        float x, y;
        unsigned char note;
    };
    // Octave 10 begins at x 42; G9 spans 66 to 71.
    const Case cases[] = {
        {66, 20, 127}, {71, 2, 127},  {70, 2, 127},    {66, 2, 126},
        {65, 2, 126},  {61, 20, 125}, {72, 20, kNone}, {72, 2, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(int(keyboard.GetNoteUnderPoint(c.x, c.y)), int(c.note));
    }
}

TEST(UIKeyboardGeometry, WhiteKeyIndicesCountBlackKeysAsANeighbour)
{
    // 61 (C#4) lies between C4 (index 35) and D4 (36).
    EXPECT_EQ(UIKeyboard::CalcWhiteKeyIndexMin(61), 35);
    EXPECT_EQ(UIKeyboard::CalcWhiteKeyIndexMax(61), 36);
    EXPECT_EQ(UIKeyboard::CalcWhiteKeyIndexMin(71), 41);
    EXPECT_EQ(UIKeyboard::CalcWhiteKeyIndexMax(127), 74);
    // A negative note belongs to the octave below 0, not to a table index
    // below 0.
    EXPECT_EQ(UIKeyboard::CalcWhiteKeyIndexMin(-1), -1);
}

// Heights under 4 would make the white keys 0 pixels wide, and the hit test
// would divide by that width.
TEST(UIKeyboardGeometry, TinyAndHugeKeyHeightsAreKeptInBounds)
{
    struct Case {
        float size;
        int height, white;
    };
    const Case cases[] = {{2, 4, 1}, {0.5f, 4, 1}, {1e30f, 400, 100}, {NAN, 24, 6}, {0, 24, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UIKeyboard keyboard(24, 108, c.size, kKeyboardToggle, nullptr);
        EXPECT_EQ(keyboard.KeyHeight(), c.height);
        EXPECT_EQ(keyboard.WhiteKeyWidth(), c.white);
        EXPECT_EQ(int(keyboard.GetNoteUnderPoint(0, 0)), 24);
    }
    UIKeyboard keyboard(24, 108, 24, kKeyboardToggle, nullptr);
    for (int height : {3, 0, -7, INT_MIN}) {
        SCOPED_TRACE(height);
        keyboard.SetHeight(height);
        EXPECT_EQ(keyboard.WhiteKeyWidth(), 1);
        EXPECT_EQ(int(keyboard.GetNoteUnderPoint(7, 0)), 36); // C2 at x 7
        EXPECT_EQ(keyboard.Frame().Width(), 7 * 8);
    }
    keyboard.SetHeight(INT_MAX);
    EXPECT_EQ(keyboard.KeyHeight(), 400);
}

TEST(UIKeyboardGeometry, RangeIsKeptInsideTheMidiNotes)
{
    struct Case {
        int lowest, highest, wantLowest, wantHighest;
    };
    const Case cases[] = {
        {24, 108, 24, 108},
        {-50, 500, 0, 127},
        {0, 5, 0, 11},
        {60, -3, 60, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lowest) + ".." + std::to_string(c.highest));
        UIKeyboard keyboard(c.lowest, c.highest, 24, kKeyboardToggle, nullptr);
        EXPECT_EQ(keyboard.LowestNote(), c.wantLowest);
        EXPECT_EQ(keyboard.HighestNote(), c.wantHighest);
    }
    // A range whose lowest note lies above its highest shows nothing and
    // answers no note.
    UIKeyboard inverted(60, 11, 24, kKeyboardToggle, nullptr);
    EXPECT_EQ(int(inverted.GetNoteUnderPoint(3, 20)), int(kNone));
}

TEST(UIKeyboardLayout, PreferredSizeCoversWholeOctavesAndTheOctaveNames)
{
    test_support::DefaultFontEngine engine;
    UIKeyboard keyboard(24, 108, 24, kKeyboardToggle, nullptr);
    // Octaves 2 to 9: eight of 42 pixels.
    EXPECT_EQ(keyboard.Frame().Width(), 336);
    keyboard.CalculatePreferredSize();
    float width = 0;
    float height = 0;
    keyboard.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 336);
    EXPECT_EQ(height, 24);
    keyboard.DisplayNotesBelowKeyboard();
    keyboard.CalculatePreferredSize();
    keyboard.GetPreferredSize(&width, &height);
    EXPECT_EQ(height, 24 + engine->GetStandardStringHeight(nullptr));
}

// A negative size fits the keys to the width: W = floor(width / span), the
// span being one less than the number of white keys.
TEST(UIKeyboardLayout, FittingLayoutProposesFourTimesTheKeyWidth)
{
    UIKeyboard keyboard(24, 108, -1, kKeyboardToggle, nullptr);
    EXPECT_EQ(int(keyboard.GroupKind()), 2000);
    // 24 to 108: 50 white keys, span 49.
    EXPECT_TRUE(keyboard.CalculateLayoutTopToBottom(49 * 8, 24));
    EXPECT_EQ(keyboard.KeyHeight(), 24);
    EXPECT_FALSE(keyboard.CalculateLayoutTopToBottom(49 * 8 + 3, 32));
    EXPECT_EQ(keyboard.KeyHeight(), 32);
    EXPECT_EQ(keyboard.WhiteKeyWidth(), 8);
    // Too narrow for keys of 6: the default height.
    EXPECT_FALSE(keyboard.CalculateLayoutTopToBottom(49 * 5, 24));
    EXPECT_EQ(keyboard.KeyHeight(), 24);
    EXPECT_TRUE(keyboard.CalculateLayoutTopToBottom(NAN, 0));

    keyboard.SetFrame(PRect(0, 0, 49 * 10, 40));
    keyboard.CalculateLayoutBottomToTop();
    float width = 0;
    float height = 0;
    keyboard.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 490);
    EXPECT_EQ(height, 40);
}

// A range of one white key has no span to divide the width by.
TEST(UIKeyboardLayout, OneKeyRangeFitsWithoutDividingByZero)
{
    UIKeyboard keyboard(60, 60, -1, kKeyboardToggle, nullptr);
    ASSERT_EQ(keyboard.HighestNote(), 60);
    // Counted as a span of one: a width of 7 fits keys of 7, height 28.
    EXPECT_FALSE(keyboard.CalculateLayoutTopToBottom(7, 28));
    EXPECT_EQ(keyboard.KeyHeight(), 28);
    // However wide, never beyond the largest key.
    EXPECT_FALSE(keyboard.CalculateLayoutTopToBottom(1e9f, 400));
    EXPECT_EQ(keyboard.KeyHeight(), 400);
    keyboard.SetFrame(PRect(0, 0, 5, 24));
    keyboard.CalculateLayoutBottomToTop();
    float width = 0;
    float height = 0;
    keyboard.GetPreferredSize(&width, &height);
    EXPECT_EQ(height, 24);
}

// --- selection model -----------------------------------------------------------------------

TEST(UIKeyboardSelection, MaskAndArrayFormsAgree)
{
    UIKeyboard keyboard(48, 96, 24, kKeyboardToggle, nullptr);
    keyboard.SetNotes(short(0x891)); // C, E, G, B of the lowest octave
    EXPECT_EQ(Selection(&keyboard), "48,52,55,59");
    EXPECT_EQ(keyboard.GetNotes(), short(0x891));
    EXPECT_EQ(keyboard.GetFirstSelectedNote(), 48);
    keyboard.SetNote(60, true);
    keyboard.SetNote(200, true);
    keyboard.SetNote(-1, true);
    EXPECT_EQ(keyboard.CountSelectedNotes(), 5);
    keyboard.TurnOffNoteInAllOctaves(-12); // pitch class C
    EXPECT_EQ(Selection(&keyboard), "52,55,59");
    keyboard.SetNoteLabel(55, 7, false);
    keyboard.SetNoteLabel(52, 3, true);
    keyboard.SetNoteLabel(300, 1, true);
    EXPECT_EQ(keyboard.GetNoteLabelCount(), 2);
    TArray<unsigned char> labels;
    keyboard.GetLabelsForListOfNotesPressed(labels);
    ASSERT_EQ(labels.CountItems(), 3);
    EXPECT_EQ(labels[0], 3);
    EXPECT_EQ(labels[1], 7);
    EXPECT_EQ(labels[2], 0);
    keyboard.Reset();
    EXPECT_EQ(keyboard.GetFirstSelectedNote(), -1);
    keyboard.SetBaseNote(300, true);
    EXPECT_EQ(keyboard.BaseNote(), 255);
    keyboard.SetBassNote(40, true);
    keyboard.SetBassNote(0, false);
    EXPECT_EQ(keyboard.BassNote(), 255);
}

// --- presses in a window -------------------------------------------------------------------

class RecordingContext : public Context
{
public:
    explicit RecordingContext(EventLog* log) : Context(nullptr, "keyboard"), fLog(log) {}
    int MessageReceived(PMessage* message) override
    {
        fLog->Add("message " + std::to_string(message->what) + " fields " +
                  std::to_string(message->CountFields()));
        return 0;
    }

private:
    EventLog* fLog;
};

// Picks one entry of the octave menu, recording what it showed.
class PickPresenter : public UIMenuPresenter
{
public:
    explicit PickPresenter(int index) : fIndex(index) {}
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        for (const UIMenuEntry& entry : entries)
            shown.push_back(std::string(entry.marked ? "* " : "") + entry.title.String());
        if (fIndex < 0)
            return {};
        return {fIndex};
    }
    std::vector<std::string> shown;

private:
    int fIndex;
};

// A keyboard of 24 to 108, key height 24, at (10, 10) in a 400 x 100 window
// that counts the elements changed off the main thread without the view
// lock.
class KeyboardInput : public ::testing::Test
{
protected:
    static constexpr float kLeft = 10;
    static constexpr float kTop = 10;

    void SetUp() override
    {
        window = new test_support::LockCheckingWindow(400, 100);
        ASSERT_NE(window->Run(), 0);
        root = test_support::PlainElement(PRect(0, 0, 400, 100), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override { window->Quit(); }

    UIKeyboard* Add(KeyboardEditingOptions option, std::initializer_list<int> selected,
                    const PMessage* message = nullptr)
    {
        auto* keyboard = new UIKeyboard(24, 108, 24, option, message);
        keyboard->SetFrame(PRect(kLeft, kTop, kLeft + 336, kTop + 24));
        for (int note : selected)
            keyboard->SetNote(note, true);
        keyboard->fChangedFunction = [this](UIKeyboard* k) { log.Add("changed " + Selection(k)); };
        keyboard->fPressFunction = [this](UIKeyboard*) { log.Add("pressed"); };
        UnderViewLock(window, [&] { root->AddElement(keyboard); });
        return keyboard;
    }
    // The lower half of a white key: (note - 24) / 12 octaves of 42 pixels,
    // then 6 per white key.
    static PPoint WhiteKey(int note)
    {
        const int whiteIndex[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
        const int octave = (note - 24) / 12;
        return PPoint(kLeft + float(octave * 42 + whiteIndex[note % 12] * 6 + 3), kTop + 20);
    }
    // Counts the refusal bubbles a press opened and closes them, since a
    // modal bubble takes the next click for itself.
    void Press(PPoint point, unsigned buttons = 1)
    {
        window->Press(point, buttons).ReleaseButtons(point);
        Settle();
        bubbles += CountHelpBubbles("Please select at least 2 notes!");
        while (window->CountLayers() > 0)
            window->RemoveLayer(window->LayerAt(0), true, false);
    }
    void Settle()
    {
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        window->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    int CountHelpBubbles(const char* text)
    {
        int count = 0;
        for (int i = 0; i < window->CountLayers(); i++) {
            UIElement* layerRoot = window->LayerAt(i)->root;
            if (layerRoot == nullptr || layerRoot->CountChildren() == 0)
                continue;
            auto* label = dynamic_cast<UIString*>(layerRoot->ChildAt(0));
            if (label != nullptr && std::string(label->Text()) == text)
                count++;
        }
        return count;
    }

    test_support::LockCheckingWindow* window = nullptr;
    UIElement* root = nullptr;
    EventLog log;
    int bubbles = 0;
};

TEST_F(KeyboardInput, EditingOptionsChangeTheSelectionByTheirRules)
{
    struct Case {
        const char* name;
        KeyboardEditingOptions option;
        std::vector<int> selected;
        std::vector<int> presses;
        std::vector<std::string> reports;
        const char* final;
        int bubbles;
    };
    const Case cases[] = {
        {"display only", kKeyboardDisplayOnly, {60}, {62, 60}, {"pressed", "pressed"}, "60", 0},
        {"toggle",
         kKeyboardToggle,
         {},
         {60, 62, 60},
         {"changed 60", "changed 60,62", "changed 62"},
         "62",
         0},
        {"single",
         kKeyboardSingle,
         {60, 64},
         {62, 62, 65},
         {"changed 62", "changed 62", "changed 65"},
         "65",
         0},
        {"keep two refuses the last two",
         kKeyboardToggleKeepTwo,
         {60, 62},
         {60, 62, 64, 60},
         {"changed 60,62,64", "changed 62,64"},
         "62,64",
         2},
        {"keep two lets one go", kKeyboardToggleKeepTwo, {60}, {60}, {"changed "}, "", 0},
        {"single or none",
         kKeyboardSingleOrNone,
         {60},
         {60, 62, 64},
         {"changed ", "changed 62", "changed 64"},
         "64",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        bubbles = 0;
        UIKeyboard* keyboard = Add(c.option, {});
        for (int note : c.selected)
            keyboard->SetNote(note, true);
        for (int note : c.presses)
            Press(WhiteKey(note));
        EXPECT_EQ(log.Lines(), c.reports);
        EXPECT_EQ(Selection(keyboard), c.final);
        EXPECT_EQ(bubbles, c.bubbles);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// The window hands a press over without the view lock, and the main thread
// draws the selection under it: the press takes the lock, and the owner
// hears of the change with it held.
TEST_F(KeyboardInput, PressesChangeAndReportUnderTheViewLock)
{
    UIKeyboard* keyboard = Add(kKeyboardToggle, {});
    std::atomic<int> reports{0};
    std::atomic<int> locked{0};
    keyboard->fChangedFunction = [this, &reports, &locked](UIKeyboard*) {
        reports++;
        if (window->ViewHierarchyLocker()->IsLockedByCurrentThread())
            locked++;
    };
    Press(WhiteKey(60));
    Press(WhiteKey(62));
    EXPECT_EQ(reports.load(), 2);
    EXPECT_EQ(locked.load(), 2);
    EXPECT_EQ(Selection(keyboard), "60,62");
}

TEST_F(KeyboardInput, PressesOutsideTheRangeOrUnlabelledKeysChangeNothing)
{
    UIKeyboard* keyboard = Add(kKeyboardToggle, {});
    // Right of C8, near the top and lower down.
    Press(PPoint(kLeft + 301, kTop + 2));
    Press(PPoint(kLeft + 320, kTop + 20));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    // Labels shown: only labelled keys answer.
    keyboard->fLabelMode = 3;
    keyboard->SetNoteLabel(62, 5, false);
    Press(WhiteKey(60));
    Press(WhiteKey(62));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"changed 62"});
}

TEST_F(KeyboardInput, BlackKeysAndRightClicksSelectLikeLeftClicks)
{
    UIKeyboard* keyboard = Add(kKeyboardToggle, {});
    // C#4: the top of the boundary between C4 and D4.
    Press(PPoint(kLeft + 126 + 6, kTop + 15));
    Press(WhiteKey(64), 2);
    EXPECT_EQ(Selection(keyboard), "61,64");
}

TEST_F(KeyboardInput, MessageIsPostedUnchangedToTheContext)
{
    auto* context = new RecordingContext(&log);
    window->SetContext(context);
    PMessage message(0x4B657973); // 'Keys'
    message.AddInt32("which", 3);
    UIKeyboard* keyboard = Add(kKeyboardSingle, {}, &message);
    Press(WhiteKey(60));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"changed 60", "message 1264941427 fields 1"}));
    // Nothing was added to the keyboard's own copy either.
    log.Clear();
    Press(WhiteKey(62));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"changed 62", "message 1264941427 fields 1"}));
    EXPECT_EQ(Selection(keyboard), "62");
    window->SetContext(nullptr);
    UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    context->Release();
}

TEST_F(KeyboardInput, OctavePopupOffersRangesAndSwitchesToThePick)
{
    struct Case {
        const char* name;
        int pick;
        int lowest, highest;
    };
    const Case cases[] = {{"one octave up", 2, 60, 108}, {"dismissed", -1, 48, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        auto presenter = std::make_shared<PickPresenter>(c.pick);
        test_support::PresenterScope scope(presenter);
        auto* keyboard = new UIKeyboard(48, 96, 24, kKeyboardToggle, nullptr);
        keyboard->SetFrame(PRect(kLeft, kTop, kLeft + 210, kTop + 24));
        keyboard->fChangedFunction = [this](UIKeyboard* k) { log.Add("changed " + Selection(k)); };
        keyboard->SetOctavePopupForRightClick(-1, 1);
        UnderViewLock(window, [&] { root->AddElement(keyboard); });
        // The menu waits without the view lock; the range changes with it.
        window->WatchOtherThreads();
        Press(PPoint(kLeft + 3, kTop + 20), 2);
        EXPECT_EQ(window->UnlockedInvalidations(), 0);
        EXPECT_EQ(presenter->shown,
                  (std::vector<std::string>{"Display C2 To C6", "* Display C3 To C7",
                                            "Display C4 To C8"}));
        EXPECT_EQ(keyboard->LowestNote(), c.lowest);
        EXPECT_EQ(keyboard->HighestNote(), c.highest);
        EXPECT_EQ(keyboard->Frame().Width(), 42 * (c.highest / 12 - c.lowest / 12 + 1));
        // The right click chose a range; it selected nothing.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{});
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// --- drawing -------------------------------------------------------------------------------

constexpr std::uint32_t kBackdrop = 0xFF123456;

class KeyboardDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(400, 60);
        holder = std::make_unique<test_support::TestWindowHolder>(window);
        root = test_support::PlainElement(PRect(0, 0, 400, 60), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    UIKeyboard* Draw(int lowest, int highest, int keyHeight)
    {
        root->RemoveAllChildElements(false, true);
        auto* keyboard =
            new UIKeyboard(lowest, highest, float(keyHeight), kKeyboardToggle, nullptr);
        const PRect frame = keyboard->Frame();
        keyboard->SetFrame(PRect(0, 0, frame.Width(), float(keyHeight)));
        root->AddElement(keyboard);
        window->FillBuffer(kBackdrop);
        root->Invalidate(false);
        window->RunMainThreadPass();
        return keyboard;
    }

    TestWindow* window = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> holder;
    UIElement* root = nullptr;
    test_support::DefaultFontEngine engine;
};

// Every pixel of the keyboard: drawn as a black key exactly where the hit
// test answers a black key, as a white key where it answers a white one, and
// not as a key where it answers none.
TEST_F(KeyboardDrawing, BlackKeysAreDrawnExactlyWhereTheyAreHit)
{
    struct Case {
        int lowest, highest, keyHeight;
    };
    const Case cases[] = {{24, 108, 24}, {108, 127, 30}, {0, 40, 40}, {60, 72, 4}, {60, 72, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lowest) + ".." + std::to_string(c.highest) + " h " +
                     std::to_string(c.keyHeight));
        UIKeyboard* keyboard = Draw(c.lowest, c.highest, c.keyHeight);
        const int width = int(keyboard->Frame().Width());
        int mismatches = 0;
        for (int y = 0; y < c.keyHeight && mismatches < 5; y++) {
            for (int x = 0; x < width && mismatches < 5; x++) {
                const unsigned char note =
                    keyboard->GetNoteUnderPoint(float(x) + 0.5f, float(y) + 0.5f);
                const std::uint32_t pixel = window->Pixel(x, y);
                const bool drawnBlack = pixel == 0xFF000000u || pixel == 0xFF777777u;
                const bool drawnWhite = pixel == 0xFFFFFFFFu || pixel == 0xFFAAAAAAu;
                const bool ok = note == kNone        ? !drawnBlack && !drawnWhite
                                : IsBlackPitch(note) ? drawnBlack
                                                     : drawnWhite;
                if (!ok) {
                    mismatches++;
                    ADD_FAILURE() << "at " << x << "," << y << " note " << int(note) << " pixel "
                                  << std::hex << pixel;
                }
            }
        }
    }
}

TEST_F(KeyboardDrawing, SelectionAndDisabledStateColourTheKeys)
{
    UIKeyboard* keyboard = Draw(24, 108, 24);
    keyboard->SetNote(24, true); // C1: x 0 to 5
    keyboard->SetNote(25, true); // C#1: x 4 to 7, y 0 to 15
    keyboard->SetBaseNote(26, true);
    window->RunMainThreadPass();
    EXPECT_EQ(window->Pixel(2, 20), UIKeyboard::kSelectedWhiteKey);
    EXPECT_EQ(window->Pixel(5, 5), UIKeyboard::kSelectedBlackKey);
    EXPECT_EQ(window->Pixel(10, 20), 0xFF448888u);
    EXPECT_EQ(window->Pixel(0, 20), 0xFFAAAAAAu); // the white key's left edge
    EXPECT_EQ(window->Pixel(4, 5), 0xFF777777u);  // the black key's left edge

    keyboard->SetEnabled(false);
    keyboard->Invalidate(false);
    window->RunMainThreadPass();
    // Every channel half-way toward white.
    EXPECT_EQ(window->Pixel(2, 20), 0xFFAAD4AAu);
    EXPECT_EQ(window->Pixel(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(window->Pixel(10, 5), 0xFF777777u); // edges keep their grey
    EXPECT_EQ(window->Pixel(11, 5), 0xFF7F7F7Fu); // D#1 itself
}

// A selected key stands out clearly from a plain one of its kind, in every
// theme, and from the base and bass marks.
TEST_F(KeyboardDrawing, SelectedKeysStandOutInEveryTheme)
{
    auto luminance = [](std::uint32_t c) {
        return (0.2126 * double((c >> 16) & 0xFF) + 0.7152 * double((c >> 8) & 0xFF) +
                0.0722 * double(c & 0xFF)) /
               255.0;
    };
    UIKeyboard* keyboard = Draw(24, 47, 24);
    keyboard->SetNote(24, true);
    keyboard->SetNote(25, true);
    UIColorManager* manager = UIColorManager::Default();
    ASSERT_GE(ui_color_theme_count(), 10);
    for (int i = 0; i < ui_color_theme_count(); i++) {
        const UIColorTheme theme = ui_color_theme_at(i);
        SCOPED_TRACE(theme.name);
        manager->SetTheme(theme.name, false);
        EXPECT_GE(std::abs(luminance(keyboard->KeyColor(24, false)) -
                           luminance(keyboard->KeyColor(26, false))),
                  0.3);
        EXPECT_GE(std::abs(luminance(keyboard->KeyColor(25, true)) -
                           luminance(keyboard->KeyColor(27, true))),
                  0.3);
    }
    manager->SetTheme("Dark", false);
}

// Note names keep within their keys: "F#" and "A#" on the black keys are
// drawn smaller rather than run onto the white keys beside them.
TEST_F(KeyboardDrawing, LabelsKeepWithinTheirKeys)
{
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        UIKeyboard* keyboard = Draw(48, 71, 48);
        keyboard->fLabelMode = mode;
        const int notes[] = {48, 52, 55, 58, 62, 66, 69};
        unsigned char label = 1;
        for (int note : notes)
            keyboard->SetNoteLabel(note, label++, false);
        for (int note : notes) {
            SCOPED_TRACE(note);
            const PRect frame = keyboard->LabelFrame(note);
            ASSERT_TRUE(frame.IsValidAndNotEmpty());
            // The key: 12 pixels a white key; a black key 8 wide about its
            // boundary, 32 high.
            const int pitch = note % 12;
            const int whiteIndex = (note / 12 - 4) * 7 + UIKeyboard::CalcWhiteKeyIndexMin(pitch);
            const float left =
                IsBlackPitch(note) ? float((whiteIndex + 1) * 12 - 4) : float(whiteIndex * 12);
            const float right = left + (IsBlackPitch(note) ? 8.0f : 12.0f);
            EXPECT_GE(frame.left, left);
            EXPECT_LE(frame.right, right);
            EXPECT_LE(frame.bottom, IsBlackPitch(note) ? 32.0f : 48.0f);
        }
        EXPECT_FALSE(keyboard->LabelFrame(50).IsValid()) << "no label";
    }
}

} // namespace
