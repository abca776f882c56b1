// The Tuning settings page in an editor shown by a scripted test window: the
// step columns in cents and ratios, refused entries, the presets file, the
// base note's rotation, reset, the note list, and the import and save of
// tuning files through the file panel (a fake zenity answers it), with the
// pitch of a rendered note following an import.

#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::TestWindow;
using test_support::WaitUntil;

// The tests compare these texts with the whole text of a message layer, so they must match the
// page's wording character for character.
constexpr char const* kNegative = "No negative numbers please";
constexpr char const* kBadRatio = "Please enter a ratio above 0: a number or a fraction like 3/2";
constexpr char const* kBadFrequency = "Please enter a frequency above 0 Hz";

// Walks depth first and adds a parent before its children, and siblings in child order. The tests
// pick controls and rows by index from this order, so another walk would make those indices name
// other elements.
template <typename T> void Collect(UIElement* tree, std::vector<T*>& found)
{
    // A missing tree adds nothing. LayerTexts() relies on this when a window has no layer at an
    // index.
    if (tree == nullptr)
        return;
    // A match does not end the descent, so a T nested inside another T is found as well.
    if (auto* match = dynamic_cast<T*>(tree))
        found.push_back(match);
    for (int i = 0; i < tree->CountChildren(); i++)
        Collect(tree->ChildAt(i), found);
}

// The pointers are borrowed from the tree and hold only as long as its elements live.
template <typename T> std::vector<T*> FindAllOnPage(UIElement* tree)
{
    std::vector<T*> found;
    Collect(tree, found);
    return found;
}

// Two decimals with a forced sign, as the cents fields show them: 1.955 becomes "+1.96" and 0
// becomes "+0.00".
std::string Cents(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", value);
    return text;
}

// An editor whose window shows the Tuning page alone, its documents folder
// a temporary one, and a fake zenity (first in PATH, picked by
// VAXO_FILE_PANEL) that prints the reply file's text as the chosen path.
class TuningPageTest : public ::testing::Test
{
protected:
    // The environment, the fake script and the window are all in place before the editor is made,
    // and the page is left to BuildPage(), so a test can first write presets or set a tuning.
    void SetUp() override
    {
        fDocuments.emplace("VAXO_DOCUMENTS_DIR", fFolder.At("docs").c_str());
        // An unset PATH gives a null pointer here, which must not reach the string concatenation;
        // an empty string takes its place.
        const char* path = std::getenv("PATH");
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = fFolder.At("zenity");
        // The script reads the reply file on each run, so a test can change the answer between two
        // panels. The temporary stream is closed at the end of the statement, so the script is
        // complete before it is made executable.
        std::ofstream(script) << "#!/bin/sh\ncat '" << fFolder.At("reply") << "'\nexit 0\n";
        chmod(script.c_str(), 0755);
        fRoot = std::make_unique<Context>(&fSettings, "TestUnit");
        fWindow = new TestWindow(1200, 900);
        EXPECT_NE(fWindow->Run(), 0);
        fWindow->OpenWindow();
        fEditor = new QorinEditor(fRoot.get(), &fManager, nullptr, nullptr, nullptr, fWindow);
    }
    // The editor is released while its window and the sound manager still exist, because it was
    // given pointers to both.
    void TearDown() override
    {
        (void)fEditor->Release();
        fWindow->Quit();
        for (TestWindow* other : fOtherWindows)
            other->Quit();
    }

    // Call this before BuildPage(), since the menu is filled while the page is built. A failed
    // ASSERT returns from this helper only, not from the test that called it.
    void WritePresets(const char* text)
    {
        const std::string folder = fFolder.At("docs") + "/Vaxo/Tunings";
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        std::ofstream(folder + "/TuningPresets.txt") << text;
    }

    // An absolute tuning of 100 + n Hz for note n, shown in the note view.
    void ShowAbsoluteTable()
    {
        TArray<float> values{0, 128};
        for (int n = 0; n < 128; n++)
            values.AddItem(100.0f + n);
        const TuningDef table("table", values, true);
        ASSERT_EQ(fManager.SetTuning(&table), 0);
        // The switch between the octave and note views changes the shown tree, so it is done under
        // the view lock like every other tree change in this fixture.
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        fEditor->ShowOctaveTuningUI(false);
        fWindow->UnlockViewHierarchy();
    }

    // Builds the page, makes it the window's root and lays it out.
    void BuildPage()
    {
        // The page is built and made the root under one lock. The main thread pass comes after the
        // unlock and before the controls are looked up.
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        fPage = fEditor->CreateTuningSettingsPanel();
        fWindow->SetRootElement(fPage, false, true, false);
        fWindow->UnlockViewHierarchy();
        fWindow->RunMainThreadPass();
        // The three choosers are told apart by their order in the tree alone: presets, base note,
        // notation. The count is checked first, so that a chooser added to or removed from the
        // page stops here instead of shifting the indices.
        auto choosers = FindAllOnPage<UIUniversalController>(fPage);
        ASSERT_EQ(choosers.size(), 3u);
        fPresetMenu = choosers[0];
        fBaseNote = choosers[1];
        fEditNotesAs = choosers[2];
        auto selectors = FindAllOnPage<UIValueSelector<float>>(fPage);
        ASSERT_EQ(selectors.size(), 1u);
        fMiddleA = selectors[0];
    }

    // Returns the first button whose label matches exactly. If there is none, the failure is
    // recorded and null is returned.
    UIButton* Button(const char* label)
    {
        for (UIButton* button : FindAllOnPage<UIButton>(fPage)) {
            if (button->Label() == label)
                return button;
        }
        ADD_FAILURE() << "no button " << label;
        return nullptr;
    }

    // The step fields as the editor lists them (empty before the page).
    std::vector<UITextControl*> Steps()
    {
        // The list is read anew on each call, because building the page again can replace the
        // fields and leave older pointers stale.
        std::vector<UITextControl*> fields;
        for (int i = 0; i < fEditor->fTuningStepFields.CountItems(); i++)
            fields.push_back(fEditor->fTuningStepFields.ItemAt(i));
        return fields;
    }
    // at() throws when the editor lists too few fields, where plain indexing would read past the
    // end. A step read before BuildPage() therefore ends in an exception.
    UITextControl* Step(int i) { return Steps().at(std::size_t(i)); }
    std::string StepText(int i) { return Step(i)->String().String(); }
    // Setting the text alone does not enter it; DoOnEnter() stands for the Enter key and makes the
    // page accept or refuse the text.
    void Type(UITextControl* field, const char* text)
    {
        field->SetText(text);
        field->DoOnEnter();
    }
    // 0 shows the steps in cents and 1 shows them as ratios, the same values as edit_notes_as,
    // which follows this choice.
    void ChooseNotation(int notation) { fEditNotesAs->SetValueInternal(notation); }

    std::string MenuLabel()
    {
        // Work waiting for the main thread runs before the label is read. This also lets
        // WaitUntil() poll this method, as each try runs another pass.
        fWindow->RunMainThreadPass();
        UIMenuField* field = fPresetMenu->MenuField();
        return field != nullptr ? field->MenuLabel().String() : "";
    }

    // The texts of every layer of a window (messages are layers).
    static std::vector<std::string> LayerTexts(TestWindow* window)
    {
        std::vector<std::string> texts;
        // Without the lock the layers cannot be read, so the list stays empty. Shows() then
        // answers false, and a caller that polls simply tries again.
        if (!window->LockViewHierarchy())
            return texts;
        for (int i = 0; i < window->CountLayers(); i++) {
            UIWindowBase::layer_info* layer = window->LayerAt(i);
            // The texts are copied while the lock is held, so the result stays valid after the
            // layers change or go away.
            for (UIString* string : FindAllOnPage<UIString>(layer != nullptr ? layer->root : nullptr))
                texts.emplace_back(string->Text() != nullptr ? string->Text() : "");
        }
        window->UnlockViewHierarchy();
        return texts;
    }
    // Compares whole strings, not parts of them. It cannot tell a new message from an older one
    // with the same text that is still open; where that matters the tests count layers too.
    static bool Shows(TestWindow* window, const std::string& text)
    {
        for (const std::string& shown : LayerTexts(window)) {
            if (shown == text)
                return true;
        }
        return false;
    }

    // Both halves are checked, so a moment with both views visible or both hidden does not count
    // as shown. A failed lock also gives false, which suits polling.
    bool NoteViewShown()
    {
        if (!fWindow->LockViewHierarchy())
            return false;
        const bool shown = !fEditor->fNoteTuningView->IsHiddenComparedTo() &&
                           fEditor->fOctaveTuningView->IsHiddenComparedTo();
        fWindow->UnlockViewHierarchy();
        return shown;
    }

    // Answers the next panel with `path` and presses the button.
    void ChooseThrough(const char* button, const std::string& path)
    {
        // The reply must be written before the press, because the fake zenity prints it as soon as
        // it starts. The press does not wait for the answer, so callers poll for the effect.
        std::ofstream(fFolder.At("reply")) << path << "\n";
        Button(button)->DoPress(1);
    }

    // Members are destroyed in reverse order. The context holds a pointer to fSettings and so is
    // declared after it, and the folder comes before everything that uses its paths.
    test_support::DefaultFontEngine fFonts;
    TempFolder fFolder{"vaxo-tuningpage"};
    // Optional because their values are set in SetUp(), one by one, once the folder's paths are
    // known.
    std::optional<ScopedEnv> fDocuments, fPath, fDisplay, fBackend;
    PMessage fSettings;
    std::unique_ptr<Context> fRoot;
    SoundManager fManager;
    TestWindow* fWindow = nullptr;
    // Windows a test opens besides fWindow, for TearDown() to quit. One that becomes fWindow must
    // leave this list, or it would be quit twice.
    std::vector<TestWindow*> fOtherWindows;
    QorinEditor* fEditor = nullptr;
    // This and the control pointers below are null until BuildPage() sets them, and they belong to
    // the page's tree. Each further BuildPage() points them at the new page.
    UIElement* fPage = nullptr;
    UIUniversalController* fPresetMenu = nullptr;
    UIUniversalController* fBaseNote = nullptr;
    UIUniversalController* fEditNotesAs = nullptr;
    UIValueSelector<float>* fMiddleA = nullptr;
};

// With an untouched base 3/2 is stored as about 1.955 cents; with step 0 raised by 5 cents it is
// about 6.955. The ratio shown is 1.50000 both times, as it is measured from step 0.
TEST_F(TuningPageTest, RatioEntryBecomesTheStepsCentsFromTheTunedBase)
{
    // 3/2 at step 7: 1200 log2(1.5) - 700 cents above equal temperament,
    // plus whatever step 0 is bent by (ratios count from the tuned base).
    for (float base : {0.0f, 5.0f}) {
        SCOPED_TRACE(base);
        fManager.ResetTuning();
        fManager.SetTuningCentOffsetForNote(0, base);
        // Set before the page is built, so the page opens in ratios without the chooser being
        // used.
        fEditor->edit_notes_as = 1;
        BuildPage();
        ASSERT_EQ(fEditor->fTuningStepFields.CountItems(), 12);
        // Step 0 is what the ratios are measured from, so in ratios it is fixed at 1.00000 and
        // cannot be edited. In cents it can be bent like the others.
        EXPECT_FALSE(Step(0)->IsEnabled());
        EXPECT_TRUE(Step(1)->IsEnabled());
        EXPECT_EQ(StepText(0), "1.00000");
        Type(Step(7), "3/2");
        const double expected = 1200.0 * std::log2(1.5) - 700.0 + base;
        EXPECT_NEAR(fManager.CopyTuning().GetTuningCentOffsetForNote(7), expected, 1e-4);
        ChooseNotation(0);
        EXPECT_EQ(fEditor->edit_notes_as, 0);
        EXPECT_TRUE(Step(0)->IsEnabled());
        EXPECT_EQ(StepText(7), Cents(expected));
        ChooseNotation(1);
        EXPECT_EQ(StepText(7), "1.50000");
    }
    // Checks the helper itself against a literal, since the expectations above format their
    // expected text with it.
    EXPECT_EQ(Cents(1200.0 * std::log2(1.5) - 700.0), "+1.96");
}

// An accepted entry reads back as every step is written, never as typed.
TEST_F(TuningPageTest, AcceptedEntryShowsTheStepFormatted)
{
    BuildPage();
    // In cents the leading number counts and the text after it is ignored, so " -3.456 cents" is
    // shown as -3.46, while text without a number gives 0. Spaces around a ratio are allowed.
    struct Case {
        int notation;
        const char* typed;
        const char* shown;
    } const cases[] = {
        {0, "25", "+25.00"},      {0, " -3.456 cents", "-3.46"}, {0, "abc", "+0.00"},
        {0, "+0", "+0.00"},       {1, "3/2", "1.50000"},         {1, "1.5", "1.50000"},
        {1, " 4/3 ", "1.33333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ChooseNotation(c.notation);
        Type(Step(7), c.typed);
        EXPECT_EQ(StepText(7), c.shown);
    }
}

// A refusal must do three things: show the right message, put the field's former text back and
// leave the tuning alone.
TEST_F(TuningPageTest, RefusedEntriesShowWhyAndKeepTheTuning)
{
    fEditor->edit_notes_as = 1;
    BuildPage();
    // A negative number has its own message. Zero, a zero divisor, a missing part and an empty
    // field all get the general one.
    struct Case {
        const char* text;
        const char* message;
    } const ratios[] = {
        {"0", kBadRatio},    {"0/4", kBadRatio}, {"3/0", kBadRatio},
        {"abc", kBadRatio},  {"/2", kBadRatio},  {"3/x", kBadRatio},
        {"-3/2", kNegative}, {"-1", kNegative},  {"", kBadRatio},
    };
    const std::string shown = StepText(3);
    for (const Case& c : ratios) {
        SCOPED_TRACE(c.text);
        // Messages stay open and pile up, and many cases share one text. Only the layer count
        // proves that this entry added a message of its own.
        const int layers = fWindow->CountLayers();
        Type(Step(3), c.text);
        EXPECT_EQ(fWindow->CountLayers(), layers + 1);
        EXPECT_TRUE(Shows(fWindow, c.message));
        EXPECT_EQ(StepText(3), shown);
        EXPECT_EQ(fManager.CopyTuning().GetTuningCentOffsetForNote(3), 0.0f);
    }

    // Cents: a number beyond a float is refused; text that is no number
    // takes the step back to equal temperament.
    ChooseNotation(0);
    // Starting from 25 tells the two outcomes apart: a refusal leaves "+25.00", while a reset
    // would show 0.
    Type(Step(3), "25");
    // 400 nines are about 1e400, beyond the largest float (about 3.4e38) and the largest double
    // too.
    Type(Step(3), std::string(400, '9').c_str());
    EXPECT_TRUE(Shows(fWindow, "Please enter a number of cents"));
    EXPECT_EQ(StepText(3), "+25.00");
    Type(Step(3), "abc");
    EXPECT_EQ(fManager.CopyTuning().GetTuningCentOffsetForNote(3), 0.0f);

    // The note list of an absolute tuning refuses frequencies the same way.
    ASSERT_NO_FATAL_FAILURE(ShowAbsoluteTable());
    ASSERT_EQ(fEditor->fNoteTuningList->CountItems(), 128);
    // The fields are collected once and used again after each entry, so this test also needs the
    // rows to stay in place when a frequency is typed.
    auto fields = FindAllOnPage<UITextControl>(fEditor->fNoteTuningList);
    ASSERT_EQ(fields.size(), 128u);
    // The table holds 100 + n, so note 69 reads 169.
    EXPECT_EQ(std::string(fields[69]->String().String()), "169.00000");
    // Each row: its label, its field and "Hz".
    auto labels = FindAllOnPage<UIString>(fEditor->fNoteTuningList);
    // Two strings per row make 2 * 128 = 256. Row n has its label at 2n and "Hz" at 2n + 1, so
    // note 60 is at 120 and 121.
    ASSERT_EQ(labels.size(), 256u);
    EXPECT_STREQ(labels[120]->Text(), "[b]Note 60[/b] (C4):");
    EXPECT_STREQ(labels[121]->Text(), "Hz");
    const Case frequencies[] = {
        {"0", kBadFrequency}, {"abc", kBadFrequency}, {"-5", kNegative}, {"", kBadFrequency}};
    for (const Case& c : frequencies) {
        SCOPED_TRACE(c.text);
        Type(fields[69], c.text);
        EXPECT_TRUE(Shows(fWindow, c.message));
        EXPECT_EQ(std::string(fields[69]->String().String()), "169.00000");
        EXPECT_EQ(fManager.CopyTuning().GetFrequencyForNote(69, 1200), 169.0f);
    }
    // The unit after the number is ignored. 432.5 has an exact float value, so the comparison
    // needs no tolerance.
    Type(fields[69], "432.5 Hz");
    EXPECT_EQ(fManager.CopyTuning().GetFrequencyForNote(69, 1200), 432.5f);
}

TEST_F(TuningPageTest, PresetsFillTheMenuAndShortOnesRepeatTheirLastValue)
{
    // The lines cover a comment, a quoted name, unquoted names, and a preset that announces 12
    // values but gives only 5.
    WritePresets("# presets\n"
                 "name=\"Equal Temperament\";count=12;notes=0,0,0,0,0,0,0,0,0,0,0,0;\n"
                 "name=Just;count=12;notes=0,11.7,3.9,15.6,-13.7,-2,-9.8,2,13.7,-15.6,17.6,-11.7;\n"
                 "name=Short;count=12;notes=0,10,20,30,40;\n");
    // Set before any preset is chosen, so the later check can show that choosing one leaves the
    // reference alone.
    ASSERT_EQ(fManager.SetTuningReferenceFrequency(442.0f), 0);
    BuildPage();
    EXPECT_FALSE(Shows(fWindow, "Tuning presets could not be read from path:\n" +
                                    fFolder.At("docs") + "/Vaxo/Tunings/TuningPresets.txt"));
    ASSERT_EQ(fPresetMenu->CountStates(), 3);
    EXPECT_EQ(fPresetMenu->GetValue(), 0);
    EXPECT_EQ(fEditor->fTuningDefinitions.CountItems(), 3);

    fPresetMenu->SetValueInternal(1);
    const float just[12] = {0,     11.7f, 3.9f,  15.6f,  -13.7f, -2,
                            -9.8f, 2,     13.7f, -15.6f, 17.6f,  -11.7f};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(StepText(i), Cents(just[i])) << i;
    // Steps 0 to 4 read 0, 10, 20, 30 and 40 cents; steps 5 to 11 repeat the 40.
    fPresetMenu->SetValueInternal(2);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(StepText(i), Cents(i < 5 ? 10.0 * i : 40.0)) << i;
    const Tuning tuning = fManager.CopyTuning();
    EXPECT_EQ(tuning.name, "Short");
    // A preset carries no reference frequency.
    EXPECT_EQ(tuning.GetReferenceFrequency(), 442.0f);

    // A cent entry makes the tuning custom; a frequency entry does not.
    EXPECT_EQ(MenuLabel(), "Short");
    Type(Step(4), "12.5");
    EXPECT_EQ(fManager.CopyTuning().GetTuningCentOffsetForNote(4), 12.5f);
    EXPECT_EQ(MenuLabel(), "Custom");
    fPresetMenu->SetValueInternal(0);
    EXPECT_EQ(MenuLabel(), "Equal Temperament");
    // The table goes straight to the manager, past the menu, so the menu still names the chosen
    // preset. That label must survive the frequency entry below.
    ASSERT_NO_FATAL_FAILURE(ShowAbsoluteTable());
    auto notes = FindAllOnPage<UITextControl>(fEditor->fNoteTuningList);
    ASSERT_EQ(notes.size(), 128u);
    Type(notes[0], "120");
    EXPECT_EQ(fManager.CopyTuning().GetFrequencyForNote(0, 1200), 120.0f);
    EXPECT_EQ(MenuLabel(), "Equal Temperament");
}

// A new user's data folder gets the built-in presets, equal temperament
// first and chosen.
TEST_F(TuningPageTest, NewUserGetsTheBuiltInPresets)
{
    // No presets were written, so the file found afterwards was made while the page was built.
    BuildPage();
    const std::string file = fFolder.At("docs") + "/Vaxo/Tunings/TuningPresets.txt";
    EXPECT_TRUE(std::ifstream(file).good());
    ASSERT_EQ(fPresetMenu->CountStates(), 6);
    EXPECT_EQ(fPresetMenu->GetValue(), 0);
    EXPECT_EQ(MenuLabel(), "Equal Temperament");
    EXPECT_FALSE(Shows(fWindow, "Tuning presets could not be read from path:\n" + file));
}

// Where the file can neither be read nor made (a plain file stands where
// its folder should), the page says so once per editor.
TEST_F(TuningPageTest, UnreadablePresetsFileIsReportedOncePerEditor)
{
    // A plain file at the folder's path blocks both reading the presets and creating the folder
    // for them.
    ASSERT_EQ(std::system(("mkdir -p '" + fFolder.At("docs") + "/Vaxo'").c_str()), 0);
    std::ofstream(fFolder.At("docs") + "/Vaxo/Tunings") << "not a folder";
    const std::string message = "Tuning presets could not be read from path:\n" +
                                fFolder.At("docs") + "/Vaxo/Tunings/TuningPresets.txt";
    BuildPage();
    EXPECT_TRUE(Shows(fWindow, message));
    // With nothing read the menu has no entries, and -1 means that none is chosen.
    EXPECT_EQ(fPresetMenu->CountStates(), 0);
    EXPECT_EQ(fPresetMenu->GetValue(), -1);
    const int layers = fWindow->CountLayers();
    // The second page comes from the same editor and meets the same unreadable file, yet must add
    // no layer.
    BuildPage();
    EXPECT_EQ(fWindow->CountLayers(), layers);
}

TEST_F(TuningPageTest, BaseNoteRotatesTheColumnsAndColoursFollowPitchClass)
{
    BuildPage();
    // 2 is D, counting semitones from C, so the first column becomes D and the last C#.
    fBaseNote->SetValueInternal(2);
    EXPECT_EQ(fManager.CopyTuning().GetBaseNote(), 2);
    ASSERT_EQ(fEditor->fTuningStepFields.CountItems(), 12);
    const char* names[12] = {"D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "C", "C#"};
    // The 2nd, 5th, 7th, 9th and 12th columns are black keys.
    const bool dark[12] = {false, true,  false, false, true,  false,
                           true,  false, true,  false, false, true};
    // D and D# serve as samples of a white and a black key, so no colour value is fixed here. They
    // must differ, or the comparisons in the loop would prove nothing.
    auto* first = dynamic_cast<UIBackground*>(Step(0)->Parent());
    auto* second = dynamic_cast<UIBackground*>(Step(1)->Parent());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->Color(), second->Color());
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        auto* column = dynamic_cast<UIBackground*>(Step(i)->Parent());
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->Color(), dark[i] ? second->Color() : first->Color());
        auto strings = FindAllOnPage<UIString>(column);
        ASSERT_FALSE(strings.empty());
        EXPECT_STREQ(strings[0]->Text(), names[i]);
    }
}

TEST_F(TuningPageTest, ResetRestoresTheStandardTuningAndEveryControl)
{
    // Equal temperament stands second, so a reset that merely chose the first entry would fail.
    WritePresets("name=Just;count=12;notes=0,11.7,3.9,15.6,-13.7,-2,-9.8,2,13.7,-15.6,17.6,-11.7;\n"
                 "name=Equal Temperament;count=12;notes=0,0,0,0,0,0,0,0,0,0,0,0;\n");
    // Out of the selector's range: kept in the tuning, shown at the bound.
    ASSERT_EQ(fManager.SetTuningReferenceFrequency(400.0f), 0);
    BuildPage();
    // Only the display is limited to 415. Building the page must not write that bound back over
    // the 400 Hz in the tuning.
    EXPECT_EQ(fMiddleA->fValue, 415.0f);
    EXPECT_EQ(fManager.CopyTuning().GetReferenceFrequency(), 400.0f);
    EXPECT_EQ(fPresetMenu->GetValue(), 1);
    // The preset and base note are moved away from their defaults, and the reference already is,
    // so the reset has something to restore in each control.
    fPresetMenu->SetValueInternal(0);
    fBaseNote->SetValueInternal(4);

    Button("Reset Tuning")->DoPress(1);
    const Tuning tuning = fManager.CopyTuning();
    EXPECT_EQ(tuning.GetReferenceFrequency(), 440.0f);
    EXPECT_EQ(tuning.GetBaseNote(), 0);
    EXPECT_EQ(tuning.name, "Equal Temperament");
    EXPECT_FALSE(tuning.IsAbsolute());
    EXPECT_EQ(fMiddleA->fValue, 440.0f);
    EXPECT_EQ(fBaseNote->GetValue(), 0);
    EXPECT_EQ(fPresetMenu->GetValue(), 1);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(StepText(i), "+0.00") << i;
}

// A .tun that bends A4 up by 50 cents: AnaMark notes count in cents above
// 8.1757989156 Hz (MIDI note 0 at A4 = 440 Hz).
const double kImportedA4 = 8.1757989156 * std::exp2(6950.0 / 1200.0);

// The held key is never pressed again, so a change in the measured pitch shows that the import
// reaches a note already sounding.
TEST_F(TuningPageTest, ImportThroughThePanelSwitchesToNotesAndRetunesAHeldNote)
{
    const std::string file = fFolder.At("bent.tun");
    std::ofstream(file) << "[Tuning]\nnote 69 = 6950\n";
    BuildPage();
    ASSERT_FALSE(NoteViewShown());

    constexpr int kRate = 48000;
    ASSERT_EQ(fManager.SetupBenchmarkSound(SoundManager::kBenchmarkSine, 1), 0);
    fManager.SetSamplingRate(kRate);
    fManager.KeyPress(0, 0, 69, 1.0f);
    // Each buffer holds a tenth of a second, 4800 frames, so ten blocks make one second and the
    // count reads directly as Hz.
    std::vector<float> left(kRate / 10), right(kRate / 10);
    std::uint64_t time = 0;
    // Upward zero crossings over one second of the held note.
    auto crossingsPerSecond = [&] {
        int count = 0;
        // Starts from the last sample of the previous call, so a crossing that falls between two
        // calls is still counted. The buffer is all zeros on the first call.
        float last = left.back();
        for (int block = 0; block < 10; block++) {
            fManager.RenderFloatStereo(time, kRate / 10, left.data(), right.data());
            // The position runs on across blocks and calls, so the rendered sound is one unbroken
            // stretch.
            time += kRate / 10;
            for (float sample : left) {
                // Upward crossings alone are counted, one for each cycle of the sine. A sample of
                // exactly 0 belongs to the upper side, so it cannot be counted twice.
                if (last < 0.0f && sample >= 0.0f)
                    count++;
                last = sample;
            }
        }
        return count;
    };
    (void)crossingsPerSecond(); // the fade-in
    // One second can hold one crossing more or fewer, depending on the phase at its start.
    EXPECT_NEAR(crossingsPerSecond(), 440, 1);

    ChooseThrough("Import Tuning (.tun, .scl, .vxt)", file);
    ASSERT_TRUE(WaitUntil([&] { return NoteViewShown(); }));
    // Handed to the main thread, which owns the preferences.
    EXPECT_TRUE(WaitUntil([&] {
        // The directory is stored by work waiting for the main thread, so each try runs a pass
        // first and then reads the value under the link mutex.
        fWindow->RunMainThreadPass();
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        return fEditor->last_tuning_directory == fFolder.Path().c_str();
    }));
    const Tuning tuning = fManager.CopyTuning();
    EXPECT_TRUE(tuning.IsAbsolute());
    EXPECT_EQ(tuning.name, "bent");
    EXPECT_NEAR(tuning.GetFrequencyForNote(69, 1200), kImportedA4, 1e-3);
    EXPECT_EQ(MenuLabel(), "bent");
    ASSERT_EQ(fEditor->fNoteTuningList->CountItems(), 128);
    char text[32];
    // The table holds floats.
    std::snprintf(text, sizeof text, "%.5f", double(float(kImportedA4)));
    // The expected value goes through float before printing, because the rounding shows within
    // five decimals.
    EXPECT_STREQ(FindAllOnPage<UITextControl>(fEditor->fNoteTuningList)[69]->String().String(), text);

    // The target is 440 * 2^(50/1200), about 452.89 Hz, while the count is a whole number; the
    // tolerance covers both that and the phase.
    EXPECT_NEAR(crossingsPerSecond(), kImportedA4, 1.5);
}

TEST_F(TuningPageTest, SavedTuningLoadsBackEqualAndFailedSaveIsShown)
{
    WritePresets("name=Equal Temperament;count=12;notes=0,0,0,0,0,0,0,0,0,0,0,0;\n");
    // 442.5 and -13.25 have exact float values, and none of the three settings is a default, so a
    // field lost on the way to the file or back would show.
    ASSERT_EQ(fManager.SetTuningReferenceFrequency(442.5f), 0);
    fManager.SetTuningBaseNote(3);
    fManager.SetTuningCentOffsetForNote(5, -13.25f);
    BuildPage();
    const Tuning saved = fManager.CopyTuning();
    const std::string file = fFolder.At("mine.vxt");
    ChooseThrough("Save Tuning", file);
    // The save runs on its own after the press. The reset below must wait until the file is there.
    ASSERT_TRUE(WaitUntil([&] { return access(file.c_str(), F_OK) == 0; }));

    Button("Reset Tuning")->DoPress(1);
    // Base note 0 is confirmed first, so that a 3 seen later can only come from the file.
    ASSERT_EQ(fManager.CopyTuning().GetBaseNote(), 0);
    ChooseThrough("Import Tuning (.tun, .scl, .vxt)", file);
    ASSERT_TRUE(WaitUntil([&] { return fManager.CopyTuning().GetBaseNote() == 3; }));
    fWindow->RunMainThreadPass();
    // The menu shows the file's name with its extension, while the tuning keeps the name stored in
    // it, which is compared below.
    ASSERT_TRUE(WaitUntil([&] { return MenuLabel() == "mine.vxt"; }));
    const Tuning loaded = fManager.CopyTuning();
    EXPECT_EQ(loaded.GetReferenceFrequency(), saved.GetReferenceFrequency());
    EXPECT_EQ(loaded.name, saved.name);
    EXPECT_EQ(loaded.IsAbsolute(), saved.IsAbsolute());
    ASSERT_EQ(loaded.values.CountItems(), saved.values.CountItems());
    for (int i = 0; i < saved.values.CountItems(); i++)
        EXPECT_EQ(loaded.values[i], saved.values[i]) << i;
    // The saved tuning is made of step offsets, not absolute frequencies, so the octave view
    // stays.
    EXPECT_FALSE(NoteViewShown());
    EXPECT_EQ(fMiddleA->fValue, 442.5f);
    EXPECT_EQ(fBaseNote->GetValue(), 3);
    EXPECT_EQ(StepText(5), "-13.25");

    // A folder that does not exist: the writer fails and says so.
    ChooseThrough("Save Tuning", fFolder.At("missing") + "/x.vxt");
    EXPECT_TRUE(WaitUntil([&] { return Shows(fWindow, "Could not save the tuning file"); }));
}

TEST_F(TuningPageTest, AfterTheViewReopensMessagesReachTheNewWindow)
{
    BuildPage();
    // The view closes: the unit takes the tree out and keeps it; the next
    // window gets it, and the old one goes.
    auto* next = new TestWindow(1200, 900);
    fOtherWindows.push_back(next);
    EXPECT_NE(next->Run(), 0);
    next->OpenWindow();
    {
        // The mutex is held over the whole move, so code that takes it sees the editor with the
        // old window or the new one, never between the two.
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        // The placeholder takes the page's place as root. The page must outlive this, since the
        // next window is given the same tree.
        fWindow->SetRootElement(new UIString("Closing...", false), false, false, false);
        fWindow->UnlockViewHierarchy();
        fEditor->SetWindow(nullptr);
        ASSERT_TRUE(next->LockViewHierarchy());
        next->SetRootElement(fPage, false, true, false);
        next->UnlockViewHierarchy();
        fEditor->SetWindow(next);
    }
    // The old window goes only after the tree has left it. The new one then becomes fWindow and
    // leaves the list, so TearDown() quits it once.
    fWindow->Quit();
    fWindow = next;
    fOtherWindows.clear();
    fWindow->RunMainThreadPass();

    // In cents this text has no leading number and so is no refusal; the 7 that follows shows that
    // the moved fields still reach the tuning.
    Type(Step(2), "abc 1/0");
    Type(Step(2), "7");
    EXPECT_EQ(fManager.CopyTuning().GetTuningCentOffsetForNote(2), 7.0f);
    ChooseNotation(1);
    Type(Step(2), "0");
    EXPECT_TRUE(Shows(fWindow, kBadRatio));
    // The message for a refused entry comes straight from typing, this one from a save that fails
    // later; both must find the new window.
    ChooseThrough("Save Tuning", fFolder.At("missing") + "/x.vxt");
    EXPECT_TRUE(WaitUntil([&] { return Shows(fWindow, "Could not save the tuning file"); }));
}

} // namespace
