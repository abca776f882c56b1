// The settings screen's Tuning page: Middle A, the tuning presets, the base
// note and the twelve step columns (cents or ratios) of a relative tuning,
// the 128-note list of an absolute one, and the import and save of tuning
// files.
//
// The tuning belongs to the sound manager, whose audio thread reads it while
// rendering. Nothing here writes it in place: every change goes through the
// manager's tuning operations, which change a copy and swap it in whole
// (SoundManager.h), and what the page shows is read from a consistent copy
// (CopyTuning). So no render sees a half-written table, and a note already
// sounding takes the new tuning at the next block.
//
// Threads: the choosers and buttons report on the window's input thread,
// the text fields' Enter on the main thread, the file panels on their own
// looper thread. The element tree outlives a closed view and moves to the
// next window, so no window pointer is kept: the controls ask their own
// element for its window, and a panel callback asks the editor under
// fWindowLinkMutex and keeps holding it (then that window's view lock)
// while it changes the tree. With no window the tree is changed under the
// link alone, as the status updater does. Lock order: the link, the view
// lock; the manager's tuning operations take their locks only while they
// run and are never called with the view lock reserved for another thread.

#include "editor/shell/QorinEditor.h"

#include "editor/keyboard/UIKeyboard.h"
#include "editor/tuning/TuningPresets.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "engine/tuningfiles/TuningImport.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIFilePanel.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace
{

constexpr std::uint32_t kPageColor = 0xF00000;
// A font the engine handed out with a reference, given back with the scope.
struct TuningFontRelease {
    void operator()(PFont* font) const
    {
        if (font != nullptr)
            font->Release();
    }
};
using TuningHeldFont = std::unique_ptr<PFont, TuningFontRelease>;

constexpr std::uint32_t kTuningLabelColor = 0xFF0000;
constexpr int kStepCount = Tuning::kOffsetCount;
constexpr int kNoteCount = 128;
constexpr int kCentsNotation = 0;
constexpr int kRatioNotation = 1;
// 1200 / log10(2): cents from a decimal logarithm.
constexpr double kCentsPerDecade = 3986.313713864835;
// What a text field's box takes beside its text (an inset on either side).
constexpr float kFieldInsets = 10.0f;

constexpr char const* kBaseNoteNames[kStepCount] = {"C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb",
                                                    "G", "G#/Ab", "A", "A#/Bb", "B"};

constexpr char const* kNegativeMessage = "No negative numbers please";
// A ratio of 0, a zero denominator or no number would give no finite offset.
constexpr char const* kBadRatioMessage =
    "Please enter a ratio above 0: a number or a fraction like 3/2";
constexpr char const* kBadCentsMessage = "Please enter a number of cents";
constexpr char const* kBadFrequencyMessage = "Please enter a frequency above 0 Hz";
constexpr char const* kPresetsMessage = "Tuning presets could not be read from path:\n";
constexpr char const* kStepHelp =
    "Enter cents or ratio.\nYou can enter fractions like '15/14' for ratios.";
constexpr char const* kImportFilters =
    "Tuning Files (*.tun, *.scl, *.vxt)):*.tun;*.scl;*.vxt:All Files:*.*";
constexpr char const* kSaveFilters = "Vaxo Tuning Preset (*.vxt)):*.vxt:All Files:*.*";

float TextWidth(char const* text, PFont* font)
{
    PText2 measured(text, font, 0);
    return static_cast<float>(measured.Width());
}

// "%+.2f": a step in cents.
PString CentsText(double value)
{
    char text[64];
    // Every value formatted here is finite and fits a float: the tuning
    // hands out finite offsets and frequencies.
    std::snprintf(text, sizeof text, "%+.2f", value);
    return PString(text);
}

// "%.5f": a ratio or a frequency.
PString FiveDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", value);
    return PString(text);
}

bool IsBlackKey(int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 ||
           pitchClass == 10;
}

int PitchClass(int value)
{
    const int rest = value % kStepCount;
    return rest < 0 ? rest + kStepCount : rest;
}

// The text of a path after its last "/".
PString FileNameOf(char const* path)
{
    char const* slash = std::strrchr(path, '/');
    return PString(slash != nullptr ? slash + 1 : path);
}

// Centred across a vertical group, limits kept.
void CentreInColumn(UIElement* element)
{
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    element->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    element->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, weight, 0.5f);
}

} // namespace

// What the page's actions share. Made with the page and kept for the
// editor's life, so a control's action never outlives it; the panels are
// ended first (EndTuningPage), before the tree and the preferences.
struct QorinEditor::TuningPage {
    // Main thread only: set with the page, cleared when the editor begins
    // to go (EndTuningPage), so a task queued for the main thread can tell.
    QorinEditor* editor = nullptr;
    TuningPresets presets;
    // Elements of the page (owned by the tree).
    UIValueSelector<float>* middleA = nullptr;
    UIUniversalController* presetMenu = nullptr;
    UIUniversalController* baseNote = nullptr;
    UIElement* columns = nullptr;
    std::uint32_t darkColor = 0;
    std::uint32_t lightColor = 0;
    float stepFieldWidth = 0;
    // Guards the two panel pointers. No callback takes it, so a panel may
    // be deleted (which waits for its callback) while it is held.
    std::mutex panelMutex;
    // Last: deleted first, so a callback in progress ends while the rest
    // is still there.
    std::unique_ptr<UIFilePanel> importPanel;
    std::unique_ptr<UIFilePanel> savePanel;
};

namespace
{

using TuningPage = QorinEditor::TuningPage;

// The tuning in force, or the standard one without a manager.
Tuning CurrentTuning(QorinEditor* editor)
{
    SoundManager* manager = editor->GetSoundManager();
    return manager != nullptr ? manager->CopyTuning() : Tuning();
}

float StepOffset(Tuning const& tuning, int step)
{
    return tuning.GetTuningCentOffsetForNote(step);
}

double StepRatio(Tuning const& tuning, int step)
{
    return std::pow(10.0, (100.0 * step + StepOffset(tuning, step) - StepOffset(tuning, 0)) /
                              kCentsPerDecade);
}

PString StepText(Tuning const& tuning, int step, int notation)
{
    if (notation == kRatioNotation)
        return FiveDecimals(StepRatio(tuning, step));
    return CentsText(StepOffset(tuning, step));
}

int Notation(QorinEditor* editor)
{
    return editor->edit_notes_as == kRatioNotation ? kRatioNotation : kCentsNotation;
}

// The index of the first preset named `name`; -1 for none.
int PresetIndex(TuningPresets const& presets, PString const& name)
{
    for (int i = 0; i < presets.CountTunings(); i++) {
        if (presets.TuningAt(i)->name == name)
            return i;
    }
    return -1;
}

// Every step field shows its step of the tuning in force again; under the
// view lock, since a panel callback may be rebuilding the columns.
void RefreshStepFields(QorinEditor* editor, TuningPage* page)
{
    UIWindowBase* window = page->columns != nullptr ? page->columns->Window() : nullptr;
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return;
    const Tuning tuning = CurrentTuning(editor);
    const int notation = Notation(editor);
    for (int i = 0; i < editor->fTuningStepFields.CountItems() && i < kStepCount; i++)
        editor->fTuningStepFields.ItemAt(i)->SetText(StepText(tuning, i, notation));
}

// A step field's Enter: the typed cents or ratio become the step's offset.
// A refused entry shows the message and the step as the tuning has it.
void StepEntered(QorinEditor* editor, TuningPage* page, UITextControl* field, int step,
                 int notation)
{
    SoundManager* manager = editor->GetSoundManager();
    if (manager == nullptr || field->WasCancelled())
        return;
    const PString text = field->String();
    const Tuning tuning = manager->CopyTuning();
    auto refuse = [&](char const* message) {
        UIWindowBase::AddAnimatedErrorMessageV2(field->Window(), message);
        field->SetText(StepText(tuning, step, notation));
    };
    double cents = 0;
    if (notation == kRatioNotation) {
        double ratio = 0;
        bool number = false;
        char const* slash = std::strchr(text.String(), '/');
        if (slash != nullptr) {
            double numerator = 0, denominator = 0;
            number = ReadLeadingDecimal(text.String(), &numerator) &&
                     ReadLeadingDecimal(slash + 1, &denominator) && denominator != 0;
            ratio = number ? numerator / denominator : 0;
        } else {
            number = ReadLeadingDecimal(text.String(), &ratio);
        }
        if (number && ratio < 0)
            return refuse(kNegativeMessage);
        if (!number || !(ratio > 0) || !std::isfinite(ratio))
            return refuse(kBadRatioMessage);
        cents = kCentsPerDecade * std::log10(ratio) - 100.0 * step + StepOffset(tuning, 0);
    } else {
        // Text that is no number sets the step back to equal temperament.
        (void)ReadLeadingDecimal(text.String(), &cents);
    }
    // A number too large for a float has no offset either.
    if (!std::isfinite(static_cast<float>(cents)))
        return refuse(notation == kRatioNotation ? kBadRatioMessage : kBadCentsMessage);
    manager->SetTuningCentOffsetForNote(step, static_cast<float>(cents));
    // The field shows what the step now is, written as every step is ("25"
    // typed reads "+25.00"; text that was no number reads as the step it
    // set), so that it never shows a value the tuning does not hold.
    field->SetText(StepText(manager->CopyTuning(), step, notation));
    if (page->presetMenu != nullptr)
        page->presetMenu->SetMenuLabel(PString("Custom"));
}

// The column builder: the twelve step columns, coloured by pitch class, each
// with its note name and its field in the current notation. The caller has
// resolved the row's window (or holds the link while there is none).
void BuildColumns(QorinEditor* editor, TuningPage* page)
{
    UIElement* row = page->columns;
    if (row == nullptr)
        return;
    UIWindowBase* window = row->Window();
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return; // closing, or the lock is another thread's to give
    row->RemoveAllChildElements(false, true);
    editor->fTuningStepFields.MakeEmpty();

    const Tuning tuning = CurrentTuning(editor);
    const int notation = Notation(editor);
    const TuningHeldFont header(PFontEngine::Default()->GetSystemHeaderFont());
    for (int i = 0; i < kStepCount; i++) {
        const int pitchClass = PitchClass(tuning.GetBaseNote() + i);
        auto* column =
            new UIBackground(IsBlackKey(pitchClass) ? page->darkColor : page->lightColor, 0);
        column->SetGroupKind(UI_GROUP_VERTICAL);
        column->SetInsideMargins(8, 8, 8, 8);
        row->AddElement(column);

        auto* name = new UIString(Chord_GetNoteName(static_cast<short>(pitchClass), false).String(),
                                  header.get(), kTuningLabelColor, true);
        CentreInColumn(name);
        column->AddElement(name);

        auto* field = new UITextControl(page->stepFieldWidth, 0x10c3);
        // Never narrower than its text: where the window is too small for
        // the twelve columns the page scrolls instead of cutting the values.
        field->AddLayoutRule_NoResize();
        field->SetHelpText(kStepHelp);
        editor->fTuningStepFields.AddItem(field);
        column->AddElement(field);
        // Step 0 is the base of every ratio: always 1.
        if (notation == kRatioNotation && i == 0)
            field->SetEnabled(false);
        field->SetText(StepText(tuning, i, notation));
        field->OnEnter([editor, page, i, notation](UITextControl* entered) {
            StepEntered(editor, page, entered, i, notation);
        });
    }
    row->InvalidateLayout();
}

// A note row's Enter: the typed frequency becomes the note's (absolute
// tunings only). A refused entry shows the message and the note's frequency.
void NoteEntered(QorinEditor* editor, UITextControl* field, int note)
{
    SoundManager* manager = editor->GetSoundManager();
    if (manager == nullptr || field->WasCancelled())
        return;
    double hz = 0;
    const bool number = ReadLeadingDecimal(field->String().String(), &hz);
    if (!number || hz <= 0 || !Tuning::IsUsableFrequency(hz)) {
        UIWindowBase::AddAnimatedErrorMessageV2(
            field->Window(), number && hz < 0 ? kNegativeMessage : kBadFrequencyMessage);
        field->SetText(FiveDecimals(manager->CopyTuning().GetFrequencyForNote(note, 1200.0f)));
        return;
    }
    (void)manager->SetTuningFrequencyForNote(note, static_cast<float>(hz));
}

// The controls of a relative tuning follow the tuning in force.
void ShowRelativeTuning(QorinEditor* editor, TuningPage* page, Tuning const& tuning)
{
    if (page->middleA != nullptr)
        page->middleA->SetValue(tuning.GetReferenceFrequency());
    if (page->baseNote != nullptr)
        page->baseNote->SetValue(PitchClass(tuning.GetBaseNote()));
    BuildColumns(editor, page);
}

// A confirmed panel's folder becomes "last_tuning_directory". The caller
// holds the link. The preferences are the main thread's: it writes them back
// as the instance goes, which may be before the destructor ends the panels,
// so the folder is handed to it rather than written from the looper. With
// no window (the view closed, which also ends an open chooser) there is no
// main-thread queue to hand it to, and it is written under the link.
void RememberFolder(QorinEditor* editor, UIWindowBase* window, PString const& folder)
{
    if (window == nullptr) {
        editor->last_tuning_directory = folder;
        return;
    }
    std::weak_ptr<TuningPage> weak = editor->fTuningPage;
    window->ExecuteFromMainThread([weak, folder] {
        std::shared_ptr<TuningPage> page = weak.lock();
        if (page == nullptr || page->editor == nullptr)
            return;
        std::lock_guard<std::mutex> link(page->editor->fWindowLinkMutex);
        page->editor->last_tuning_directory = folder;
    });
}

// The import panel's confirmation, on its looper thread.
void ImportChosen(QorinEditor* editor, TuningPage* page, UIFilePanel* panel)
{
    SoundManager* manager = editor->GetSoundManager();
    const std::string path = panel->GetSaveFullPathAndFile();
    const PString folder(panel->PanelDirectory());
    if (manager == nullptr || path.empty())
        return;
    // The file is read before any lock is taken.
    const TuningImportResult result = ImportTuningFile(*manager, path.c_str());

    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    UIWindowBase* window = editor->Window();
    RememberFolder(editor, window, folder);
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return; // the window is closing; the tree goes with it
    if (!result.Succeeded()) {
        UIWindowBase::AddAnimatedErrorMessageV2(window, result.message.c_str());
        return;
    }
    const Tuning tuning = manager->CopyTuning();
    if (TuningFileKindOf(path.c_str()) == TuningFileKind::kOwn) {
        if (tuning.IsAbsolute()) {
            editor->UpdateNoteTuningList();
        } else {
            ShowRelativeTuning(editor, page, tuning);
            if (page->presetMenu != nullptr)
                page->presetMenu->SetMenuLabel(FileNameOf(path.c_str()));
        }
        editor->ShowOctaveTuningUI(!tuning.IsAbsolute());
        return;
    }
    if (page->presetMenu != nullptr)
        page->presetMenu->SetMenuLabel(tuning.name);
    editor->UpdateNoteTuningList();
    editor->ShowOctaveTuningUI(false);
    if (window != nullptr)
        window->Invalidate();
}

// The save panel's confirmation, on its looper thread.
void SaveChosen(QorinEditor* editor, UIFilePanel* panel)
{
    SoundManager* manager = editor->GetSoundManager();
    const std::string path = panel->GetSaveFullPathAndFile();
    const PString folder(panel->PanelDirectory());
    if (manager == nullptr || path.empty())
        return;
    const TuningImportResult result = SaveOwnTuningFile(*manager, path.c_str());

    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    UIWindowBase* window = editor->Window();
    RememberFolder(editor, window, folder);
    if (!result.Succeeded())
        UIWindowBase::AddAnimatedErrorMessageV2(window, result.message.c_str());
}

// Shows a tuning file panel on the window of `button`; one of a kind at a
// time (a second press while it is open does nothing).
void ShowPanel(QorinEditor* editor, TuningPage* page, UIButton* button, bool save)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    PString folder;
    {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        folder = editor->last_tuning_directory;
    }
    std::lock_guard<std::mutex> guard(page->panelMutex);
    std::unique_ptr<UIFilePanel>& slot = save ? page->savePanel : page->importPanel;
    if (slot != nullptr && !slot->IsFinished())
        return;
    // Empty: the platform's default place.
    char const* directory = folder.IsEmpty() ? nullptr : folder.String();
    if (save) {
        slot = std::make_unique<UIFilePanel>(
            UIFilePanel::kKindSave, directory, "Custom.vxt",
            "Export tuning as a Vaxo tuning preset",
            [editor](UIFilePanel* chosen) { SaveChosen(editor, chosen); });
        slot->SetFilters(kSaveFilters);
    } else {
        slot = std::make_unique<UIFilePanel>(
            0, directory, "", "Import tun/scl/vxt file",
            [editor, page](UIFilePanel* chosen) { ImportChosen(editor, page, chosen); });
        slot->SetFilters(kImportFilters);
    }
    if (slot->Show(window) != 0)
        slot.reset(); // never shown: the next press tries again
}

UILabelGroup* LabelGroup(char const* label, float divider, UIElement* child)
{
    return new UILabelGroup(label, divider, child, 0, nullptr, kTuningLabelColor);
}

} // namespace

void QorinEditor::EndTuningPage()
{
    std::shared_ptr<TuningPage> page = fTuningPage;
    if (page == nullptr)
        return;
    page->editor = nullptr;
    std::unique_ptr<UIFilePanel> importPanel, savePanel;
    {
        std::lock_guard<std::mutex> guard(page->panelMutex);
        importPanel = std::move(page->importPanel);
        savePanel = std::move(page->savePanel);
    }
    // Closes a chooser still open and waits for a callback in progress.
    importPanel.reset();
    savePanel.reset();
}

UIElement* QorinEditor::CreateTuningSettingsPanel()
{
    if (fTuningPage == nullptr)
        fTuningPage = std::make_shared<TuningPage>();
    TuningPage* page = fTuningPage.get();
    page->editor = this;
    SoundManager* manager = fSoundManager;

    if (!fTuningPresetsRead) {
        fTuningPresetsRead = true;
        if (page->presets.ImportTunings() != 0) {
            PString message(kPresetsMessage);
            message += TuningPresets::DefaultPath();
            UIWindowBase::AddAnimatedErrorMessageV2(fWindow, message);
        }
        fTuningDefinitions.MakeEmpty();
        for (int i = 0; i < page->presets.CountTunings(); i++)
            fTuningDefinitions.AddItem(page->presets.TuningAt(i));
    }
    if (manager != nullptr) {
        (void)manager->ChangeTuning([](Tuning& next) {
            if (!next.name.IsEmpty())
                return 1; // nothing to publish
            next.name = Tuning::kDefaultName;
            return 0;
        });
    }
    const Tuning tuning = CurrentTuning(this);

    auto* root = new UIBackground(kPageColor, 0);
    root->fResizeCorner = true;
    root->SetFlags(root->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    root->SetGroupKind(UI_GROUP_VERTICAL);

    const TuningHeldFont font(PFontEngine::Default()->GetSystemFont());
    const float divider = TextWidth("Edit Notes As:XX", font.get());
    // The text's room plus the field's insets, so "1.00000" shows whole.
    page->stepFieldWidth = TextWidth("120.345", font.get()) + kFieldInsets;
    const std::uint32_t background = UIColorManager::Default()->GetRGBColor(kPageColor);
    page->darkColor = OverlayColor(background, 0x40000000);
    page->lightColor = OverlayColor(background, 0x40FFFFFF);

    // Middle A.
    auto* middleA = new UIValueSelector<float>(0);
    middleA->fMinimum = 415.0f;
    middleA->fMaximum = 466.0f;
    middleA->fStep = 0.1f;
    middleA->fIncrement = 1.0f;
    middleA->fFormat = "%.1f";
    middleA->fUnit = "Hz";
    middleA->SetLabel(middleA->GetLabelForMaximumWidthValue(), false);
    // A reference outside the range stays in the tuning; the selector shows
    // the nearest bound without writing it back.
    middleA->SetValue(tuning.GetReferenceFrequency());
    middleA->SetHelpText("Middle A frequency");
    middleA->fChangedFunction = [manager](UIValueSelector<float>* selector) {
        if (manager != nullptr)
            (void)manager->SetTuningReferenceFrequency(selector->fValue);
    };
    page->middleA = middleA;

    // Presets.
    auto* presetMenu = new UIUniversalController(kUniSingleChoice, kUniMenuField);
    presetMenu->AddLayoutRule_NoResize();
    for (int i = 0; i < page->presets.CountTunings(); i++)
        presetMenu->AddState(page->presets.TuningAt(i)->name.String(), i);
    int selected = PresetIndex(page->presets, tuning.name);
    if (selected < 0)
        selected = PresetIndex(page->presets, PString(Tuning::kDefaultName));
    presetMenu->SetValue(selected);
    presetMenu->fChangeFunction = [this, page](UIUniversalController* menu, ui_action) {
        if (fSoundManager == nullptr)
            return;
        // Outside the list (null): the standard tuning.
        (void)fSoundManager->SetTuning(page->presets.TuningAt(menu->GetValue()));
        ShowOctaveTuningUI(true);
        RefreshStepFields(this, page);
    };
    page->presetMenu = presetMenu;

    auto* baseNote = new UIUniversalController(kUniSingleChoice, 6);
    auto* editNotesAs = new UIUniversalController(kUniSingleChoice, 6);

    auto* importButton =
        new UIButton("Import Tuning (.tun, .scl, .vxt)",
                     [this, page](UIButton* button) { ShowPanel(this, page, button, false); });
    importButton->SetHelpText(
        "Import tuning file: TUN and SCL files can be imported,\nas well as Vaxo tuning presets "
        "(.vxt).\nThe imported file will assign a frequency to all individual MIDI notes.");

    auto* firstRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    firstRow->AddElement(LabelGroup("Tuning:", divider, presetMenu));
    firstRow->AddElement(importButton);
    root->AddElement(firstRow);

    // The note view.
    fNoteTuningView = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    fNoteTuningView->SetFlags(fNoteTuningView->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    fNoteTuningList = new UIList(3, nullptr);
    const float listWidth = TextWidth("   MIDI Note XX (C#3) :  1000.23456789123456  Hz ", font.get());
    // Rows enough to read, and no more: the list scrolls the rest, and the
    // page fits a small window.
    fNoteTuningList->SetSizeLimits(listWidth, listWidth, UIElement::Unit(10), UIElement::kNoLimit,
                                   0, 0);
    auto* scroller = new UIScrollGroup(2, "tuningscr", 0, 2, fNoteTuningList, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1)) {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(0);
    }
    fNoteTuningView->AddElement(LabelGroup("MIDI Notes:", divider, scroller));
    root->AddElement(fNoteTuningView);
    if (tuning.IsAbsolute())
        UpdateNoteTuningList();

    // The octave view.
    fOctaveTuningView = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    fOctaveTuningView->SetFlags(fOctaveTuningView->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    fOctaveTuningView->AddElement(LabelGroup("Middle A:", divider, middleA));
    fOctaveTuningView->AddElement(LabelGroup("Base Note:", divider, baseNote));
    fOctaveTuningView->AddElement(LabelGroup("Edit Notes As:", divider, editNotesAs));
    page->columns = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    fOctaveTuningView->AddElement(page->columns);
    root->AddElement(fOctaveTuningView);

    for (int i = 0; i < kStepCount; i++)
        baseNote->AddState(kBaseNoteNames[i], i);
    baseNote->SetValue(PitchClass(tuning.GetBaseNote()));
    baseNote->fChangeFunction = [this, page](UIUniversalController* chooser, ui_action) {
        if (fSoundManager != nullptr)
            fSoundManager->SetTuningBaseNote(PitchClass(chooser->GetValue()));
        BuildColumns(this, page);
    };
    page->baseNote = baseNote;
    editNotesAs->AddState("Cents", kCentsNotation)->AddState("Ratio", kRatioNotation);
    editNotesAs->SetHelpText("You can display and edit the tuning as\n• Cents: difference from the "
                             "equal temperament note\n• Ratio: multiplier for the base note (1.0)");
    editNotesAs->SetValue(Notation(this));
    editNotesAs->fChangeFunction = [this, page](UIUniversalController* chooser, ui_action) {
        edit_notes_as = chooser->GetValue() == kRatioNotation ? kRatioNotation : kCentsNotation;
        BuildColumns(this, page);
    };
    BuildColumns(this, page);

    auto* resetButton = new UIButton("Reset Tuning", [this, page](UIButton*) {
        if (fSoundManager == nullptr)
            return;
        fSoundManager->ResetTuning();
        const Tuning reset = fSoundManager->CopyTuning();
        page->presetMenu->SetValue(PresetIndex(page->presets, reset.name));
        ShowRelativeTuning(this, page, reset);
        ShowOctaveTuningUI(true);
    });
    resetButton->AddLayoutRule_NoResize();
    resetButton->SetHelpText("Set default values for tuning");
    auto* saveButton = new UIButton(
        "Save Tuning", [this, page](UIButton* button) { ShowPanel(this, page, button, true); });
    saveButton->AddLayoutRule_NoResize();
    saveButton->SetHelpText("Save all tunings settings as a Vaxo tuning preset (.vxt)");

    root->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 20, 20, -2, 0));
    auto* buttons = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    buttons->AddElement(resetButton);
    buttons->AddElement(saveButton);
    root->AddElement(buttons);
    root->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 1, UIElement::kNoLimit, 0, 0));

    ShowOctaveTuningUI(!tuning.IsAbsolute());
    return root;
}

void QorinEditor::ShowOctaveTuningUI(bool octave)
{
    if (fOctaveTuningView == nullptr || fNoteTuningView == nullptr)
        return;
    UIWindowBase* window = fOctaveTuningView->Window();
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return;
    const bool octaveHidden = fOctaveTuningView->IsHiddenComparedTo();
    const bool notesHidden = fNoteTuningView->IsHiddenComparedTo();
    if (octave) {
        if (octaveHidden) {
            fOctaveTuningView->Show();
            fOctaveTuningView->InvalidateLayout();
        }
        if (!notesHidden) {
            fNoteTuningView->Hide();
            fNoteTuningView->InvalidateLayout();
        }
        return;
    }
    if (!octaveHidden) {
        fOctaveTuningView->Hide();
        fOctaveTuningView->InvalidateLayout();
    }
    if (notesHidden) {
        UpdateNoteTuningList();
        fNoteTuningView->Show();
        fNoteTuningView->InvalidateLayout();
    }
}

void QorinEditor::UpdateNoteTuningList()
{
    UIList* list = fNoteTuningList;
    if (list == nullptr)
        return;
    UIWindowBase* window = list->Window();
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return;
    list->MakeEmpty();

    const TuningHeldFont font(PFontEngine::Default()->GetSystemFont());
    const float labelWidth = TextWidth("100.2345678900", font.get());
    const float fieldWidth = TextWidth("100.23456789", font.get());
    const Tuning tuning = CurrentTuning(this);
    for (int note = 0; note < kNoteCount; note++) {
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        char text[64];
        std::snprintf(text, sizeof text, "[b]Note %d[/b] (%s):", note,
                      Chord_GetNoteName(static_cast<short>(note), true).String());
        auto* label = new UIString(text, nullptr, kTuningLabelColor, true);
        label->AddLayoutRuleForceWidth(labelWidth);
        row->AddElement(label);

        auto* field = new UITextControl(fieldWidth, 0xc3);
        field->SetText(FiveDecimals(tuning.GetFrequencyForNote(note, 1200.0f)));
        field->AddLayoutRuleForceWidth(fieldWidth);
        field->SetHelpText("Enter frequency for MIDI note");
        field->OnEnter([this, note](UITextControl* entered) { NoteEntered(this, entered, note); });
        row->AddElement(field);

        // Button height, so that it sits on the line of the label and field.
        row->AddElement(new UIString("Hz", nullptr, kTuningLabelColor, true));
        list->AddItem(row);
    }
}
