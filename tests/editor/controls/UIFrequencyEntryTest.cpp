#include "editor/controls/UIFrequencyEntry.h"

#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIValueMenu.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::PresenterScope;
using test_support::TestWindow;

// 440 x 2^((note - 69) / 12 + cents / 1200), as the box shows it: held in
// 1..192000 and rounded to three decimals.
double EntryExpectedHz(int note, double referenceHz = 440, double cents = 0)
{
    const double hz = referenceHz * std::pow(2.0, (note - 69) / 12.0 + cents / 1200.0);
    return std::round(std::min(192000.0, std::max(1.0, hz)) * 1000.0) / 1000.0;
}

// Picks the note the test names when the menu opens.
class NotePickingPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase*, PPoint, const std::vector<UIMenuEntry>&) override
    {
        opened++;
        const int note = next.load();
        return note >= 0 ? std::vector<int>{note} : std::vector<int>{};
    }
    std::atomic<int> next{-1};
    std::atomic<int> opened{0};
};

TEST(UIFrequencyEntryNames, NotesAreNamedWithSharpsAndFlats)
{
    struct Case {
        int note;
        const char* name;
    };
    const Case cases[] = {
        {0, "C-1"},      {1, "C#-1/Db-1"}, {3, "D#-1/Eb-1"}, {4, "E-1"},      {6, "F#-1/Gb-1"},
        {11, "B-1"},     {12, "C0"},       {60, "C4"},       {68, "G#4/Ab4"}, {69, "A4"},
        {70, "A#4/Bb4"}, {126, "F#9/Gb9"}, {127, "G9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        ASSERT_NE(UIFrequencyEntry::NoteName(c.note), nullptr);
        EXPECT_STREQ(UIFrequencyEntry::NoteName(c.note), c.name);
    }
    EXPECT_EQ(UIFrequencyEntry::NoteName(-1), nullptr);
    EXPECT_EQ(UIFrequencyEntry::NoteName(128), nullptr);
}

// The box: 1 to 192000 Hz in steps of 0.001, "%.3f Hz"; the menu holds the
// 128 notes under a "♪" label, its help telling whether a tuning is used.
TEST(UIFrequencyEntryBuild, BoxAndMenuAreSetUpAndTheValueIsHeldInRange)
{
    test_support::DefaultFontEngine engine;
    struct Case {
        float frequency;
        float shown;
        const char* label;
    };
    const Case cases[] = {
        {440.0f, 440.0f, "440.000 Hz"},
        {0.25f, 1.0f, "1.000 Hz"},
        {-3.0f, 1.0f, "1.000 Hz"},
        {500000.0f, 192000.0f, "192000.000 Hz"},
        {261.62557f, 261.626f, "261.626 Hz"},
    };
    Tuning tuning;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UIFrequencyEntry entry(c.frequency, "Pitch", c.frequency > 300 ? &tuning : nullptr);
        UIValueSelector<float>* box = entry.ValueBox();
        EXPECT_FLOAT_EQ(entry.Frequency(), c.shown);
        EXPECT_STREQ(box->Label().String(), c.label);
        EXPECT_EQ(box->fMinimum, 1.0f);
        EXPECT_EQ(box->fMaximum, 192000.0f);
        EXPECT_STREQ(box->HelpText(), "Pitch");
        UIUniversalMenu<int>* menu = entry.NoteMenu();
        EXPECT_EQ(entry.CountChildren(), 2);
        EXPECT_EQ(entry.ChildAt(0), box);
        EXPECT_EQ(entry.ChildAt(1), menu);
        ASSERT_EQ(menu->CountEntries(), 128);
        EXPECT_STREQ(menu->EntryAt(69)->label, "A4");
        EXPECT_EQ(menu->EntryAt(69)->value, 69);
        EXPECT_STREQ(menu->Label().String(), "♪");
        EXPECT_STREQ(menu->HelpText(), entry.GetTuning() != nullptr
                                           ? "MIDI note frequency. The current tuning is used."
                                           : "MIDI note frequency");
    }
    UIFrequencyEntry quiet(100, nullptr, nullptr);
    EXPECT_EQ(quiet.ValueBox()->HelpText(), nullptr);
}

// An entry as the root of a running test window, with a scripted menu.
class UIFrequencyEntryInput : public ::testing::Test
{
protected:
    void Start(Tuning* tuning)
    {
        window = new TestWindow(320, 60);
        ASSERT_NE(window->Run(), 0);
        entry = new UIFrequencyEntry(100, nullptr, tuning);
        entry->fChangeFunction = [this](float hz) {
            std::lock_guard<std::mutex> guard(mutex);
            reports.push_back(hz);
        };
        window->SetRootElement(entry, false, true, false);
        window->OpenWindow();
        window->RunMainThreadPass();
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
    }
    // Presses the note menu with `note` scripted as the pick (-1: dismissed)
    // and waits until the pick has been handled.
    void Pick(int note)
    {
        presenter->next = note;
        const PRect frame = entry->NoteMenu()->Frame();
        const PPoint middle((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
        window->Press(middle).ReleaseButtons(middle);
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
        std::promise<void> done;
        window->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        window->RunMainThreadPass();
    }
    std::vector<float> Reports()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reports;
    }

    test_support::DefaultFontEngine engine;
    std::shared_ptr<NotePickingPresenter> presenter = std::make_shared<NotePickingPresenter>();
    PresenterScope scope{presenter};
    TestWindow* window = nullptr;
    UIFrequencyEntry* entry = nullptr;
    std::mutex mutex;
    std::vector<float> reports;
};

// Picks under the default tuning and under tunings of other kinds; the box
// takes the note's frequency, the change function hears it, the menu shows
// "♪" again.
TEST_F(UIFrequencyEntryInput, PickedNotesEnterTheirFrequencyUnderTheTuning)
{
    Tuning offsets;
    ASSERT_EQ(offsets.SetReferenceFrequency(432), 0);
    offsets.SetTuningCentOffsetForNote(9, -15.6f); // A, from base note C
    offsets.SetTuningCentOffsetForNote(0, 13.7f);  // C
    Tuning absolute;
    TArray<float> table;
    for (int n = 0; n < 128; n++)
        table.AddItem(n == 64 ? 300000.0f : 1000.0f + float(n));
    TuningDef definition("table", table, true);
    ASSERT_EQ(absolute.SetTuning(&definition), 0);

    struct Case {
        const char* name;
        Tuning* tuning;
        int note;
        double hz;
    };
    const Case cases[] = {
        {"A4 without a tuning", nullptr, 69, 440.0},
        {"C-1 without a tuning", nullptr, 0, EntryExpectedHz(0)},
        {"G9 without a tuning", nullptr, 127, EntryExpectedHz(127)},
        {"A4 at 432 Hz, 15.6 cents flat", &offsets, 69, EntryExpectedHz(69, 432, -15.6)},
        {"C-1 at 432 Hz, 13.7 cents sharp", &offsets, 0, EntryExpectedHz(0, 432, 13.7)},
        {"D4 at 432 Hz", &offsets, 62, EntryExpectedHz(62, 432)},
        {"a table entry", &absolute, 10, 1010.0},
        {"a table entry past 192 kHz", &absolute, 64, 192000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.tuning);
        Pick(c.note);
        EXPECT_EQ(presenter->opened.exchange(0), 1);
        EXPECT_NEAR(entry->Frequency(), c.hz, 0.0005);
        const std::vector<float> heard = Reports();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], entry->Frequency());
        EXPECT_STREQ(entry->NoteMenu()->Label().String(), "♪");
        window->Quit();
        window = nullptr;
        reports.clear();
    }
}

// The menu reads the tuning in force at each pick: the sound manager's
// tuning, changed between two picks of A4, gives two frequencies. A
// dismissed menu changes nothing.
TEST_F(UIFrequencyEntryInput, PicksFollowTheCurrentTuning)
{
    SoundManager manager;
    Start(&manager.tuning);
    Pick(69);
    ASSERT_EQ(manager.SetTuningReferenceFrequency(415), 0);
    Pick(69);
    manager.SetTuningCentOffsetForNote(9, 50);
    Pick(69);
    Pick(-1);
    const std::vector<float> expected = {440.0f, 415.0f, float(EntryExpectedHz(69, 415, 50))};
    ASSERT_EQ(Reports().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++)
        EXPECT_NEAR(Reports()[i], expected[i], 0.0005) << i;
    EXPECT_NEAR(entry->Frequency(), expected.back(), 0.0005);
}

// Changes made in the box itself report the box's value; without a change
// function the entry still takes picks.
TEST_F(UIFrequencyEntryInput, BoxChangesReportAndPicksNeedNoListener)
{
    Start(nullptr);
    // The menu button is as wide as it is high, and ten pixels more.
    const PRect menu = entry->NoteMenu()->Frame();
    EXPECT_GT(menu.Height(), 0);
    EXPECT_EQ(menu.Width(), menu.Height() + 10);
    const PRect box = entry->ValueBox()->Frame();
    const PPoint inside(box.left + 5, (box.top + box.bottom) / 2);
    window->Wheel(inside, 1);
    window->ReplayScript();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], entry->Frequency());
    EXPECT_NE(entry->Frequency(), 100.0f);

    entry->fChangeFunction = nullptr;
    Pick(57);
    EXPECT_NEAR(entry->Frequency(), 220.0, 0.0005);
    EXPECT_EQ(Reports().size(), 1u);
}

} // namespace
