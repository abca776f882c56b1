#include "editor/shell/QorinEditor.h"

#include "editor/panels/UIToolButtons.h"
#include "editor/presets/PresetGeneration.h"
#include "editor/shell/EditorShellPrivate.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PRandom.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Generation runs in two halves. The thread that asks (the window's input
// thread, mostly) checks the options, draws the plan and copies the module
// presets it may use. The sound is then built, given its module settings
// and measured (five seconds of it rendered, up to seconds of work for a
// large graph at a high rate); it belongs to no sound manager meanwhile, so
// nothing renders it and host MIDI never reaches it, and its level depends
// on the random draws alone. With a window that half runs on a worker
// thread, and the finished sound is published on the window's looper thread
// in one step (the old sound and its panels go, the new one comes in);
// without a window (tests, a unit whose view never opened) all of it runs
// on the calling thread.
//
// Threads and locks of a run (GenerationRun): fGenerationMutex guards
// fGenerationRun; a run's `mutex` guards its `editor` link and whether it
// was published. The worker takes fWindowLinkMutex (to post) and nothing
// else of the editor; the publishing takes the run's mutex, then the view
// lock and the engine's locks. EndGeneration, the destructor's first step,
// cuts the link under the run's mutex and joins the worker, so neither
// half ever reaches an editor that is going.

struct QorinEditor::GenerationRun {
    std::mutex mutex;
    QorinEditor* editor = nullptr; // null once the editor let go
    bool published = false;
    // What the sound is built from, and renders with while it has no
    // manager.
    preset_generation::Plan plan;
    preset_generation::ModulePresets presets;
    int rate = 0;
    Tuning tuning;
    float tempo = 120.0f;
    // Seeded from the clock before the plan was drawn; the modules' settings
    // draw on from it, on the worker.
    rnd_context random{0, 0};
    Sound* sound = nullptr; // owned until published
    float gain = 1.0f;
    std::atomic<bool> cancel{false};
    std::atomic<bool> measured{false};
    std::thread worker;

    ~GenerationRun()
    {
        // Joined by whoever let go of the run before (EndGeneration, a
        // superseding request or the publishing); never by the worker.
        if (worker.joinable())
            worker.detach();
        delete sound;
    }
};

namespace preset_generation_ui
{

// Builds the run's sound and measures its level; the sound stays the run's.
// The worker's whole work, or the calling thread's without a window.
template <typename Run> void BuildAndMeasure(Run& run)
{
    ScopedRandomContext scope(&run.random);
    run.sound =
        preset_generation::BuildSound(run.plan, &run.presets, run.rate, &run.tuning, &run.tempo);
    if (run.sound != nullptr)
        run.gain = preset_generation::MeasurePresetGain(run.sound, &run.cancel);
    run.measured.store(true);
}

constexpr char const* kGenerateLabel = "Generate New Preset!";
constexpr char const* kGenerateWidthText = "XXX Generate New Preset!";
constexpr char const* kMutateLabel = "Mutate Preset By";
constexpr std::uint32_t kOptionsIconColour = 0xB20000;
constexpr std::uint32_t kOptionsIconSelected = 0xF10000;
constexpr std::uint32_t kHintColour = 0xFF0000;
constexpr std::uint32_t kToggleColour = 0xF30000;
constexpr std::uint32_t kToggleOnColour = 0xF10000;
constexpr std::uint32_t kListBorderColour = 0x28FFFFFF;
// Standard modal layer sides: below the anchor, centred on it (0x10).
constexpr int kOptionsLayerSide = 17;

float TextWidth(char const* text)
{
    PFontEngine* engine = PFontEngine::Default();
    std::int32_t width = 0;
    if (engine != nullptr)
        (void)engine->GetTextSize(text, &width, nullptr, nullptr);
    return static_cast<float>(width);
}

// The bottom centre of the element, read under the window's view lock.
PRect AnchorUnder(UIWindowBase* window, UIElement* element)
{
    PPoint point;
    if (window->LockViewHierarchy()) {
        point = element->Frame().BottomCenter();
        window->UnlockViewHierarchy();
    }
    return PRect(point.x, point.y, point.x, point.y);
}

// The icon button that opens an options layer.
UIButton* OptionsButton(char const* label, char const* help)
{
    UIButton* button = CreateToolButton(IconCode("gear"), IconCode("gear"), true, help, 0,
                                        kOptionsIconColour, kOptionsIconSelected);
    button->SetLabel(label, false);
    button->AddLayoutRule_NoResize();
    return button;
}

// A toggle icon button of a module row.
UIButton* RowToggle(std::uint32_t icon, bool on, bool enabled, char const* help, int size)
{
    UIButton* button =
        CreateToolButton(icon, icon, false, help, size, kToggleColour, kToggleOnColour);
    button->SetStateInternal(on ? 1 : 0);
    button->SetEnabled(enabled);
    button->AddLayoutRule_NoResize();
    return button;
}

// Opens `content` as a titled options layer under `anchor`.
void OpenOptionsLayer(UIButton* anchor, UIElement* content, char const* title)
{
    UIWindowBase* window = anchor != nullptr ? anchor->Window() : nullptr;
    if (window == nullptr) {
        delete content;
        return;
    }
    (void)window->OpenStandardModalLayer(AnchorUnder(window, anchor),
                                         static_cast<UISide>(kOptionsLayerSide), content, title,
                                         UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false,
                                         false, false, -1, -1, nullptr, nullptr);
}

// A list in a bordered scroll group, as both option layers show theirs.
UIElement* ScrolledList(UIList* list)
{
    auto* border =
        new UIBorder(1, kListBorderColour, kListBorderColour, kListBorderColour, kListBorderColour);
    auto* scroller =
        new UIScrollGroup(UIScrollGroup::kBorderAllSides, "scroller", 0, 2, list, border);
    if (UIScrollbar* bar = scroller->Scrollbar(1); bar != nullptr) {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(8);
    }
    return scroller;
}

// A new id for a preset that is in no database: the machine's number and a
// random non-zero count, as the database makes them.
std::uint64_t StandaloneID()
{
    std::uint32_t low = rnd32bit();
    if (low == 0)
        low = 1;
    return (static_cast<std::uint64_t>(GetVaxoHardwareID()) << 32) | low;
}

} // namespace preset_generation_ui

namespace gen_ui = preset_generation_ui;

// --- The generation list ---------------------------------------------------------------

void QorinEditor::UpdateGenerationOptions()
{
    preset_generation::CompleteGenerationList(fGenerationIDs);
}

// --- Generation --------------------------------------------------------------------------

void QorinEditor::GenerateNewPreset()
{
    UIWindowBase* window = nullptr;
    {
        std::lock_guard<std::mutex> link(fWindowLinkMutex);
        window = fWindow;
    }
    GenerateNewPresetFromWindow(window);
}

void QorinEditor::GenerateNewPresetFromWindow(UIWindowBase* window)
{
    namespace pg = preset_generation;
    {
        std::lock_guard<std::mutex> lock(fGenerationMutex);
        if (fGenerationRun != nullptr && !fGenerationRun->measured.load())
            return; // one at a time: the running one publishes its own sound
    }
    // A run whose sound was measured but never published (its window went
    // before the looper took it) gives way. Its publishing may be under way
    // on the looper, waiting for the view lock the caller may hold while
    // EndGeneration waits for that publishing: the lock is set aside
    // meanwhile.
    {
        UIWindowBase::ViewLockSetAside aside(window);
        EndGeneration();
    }

    UpdateGenerationOptions();
    // A generation of its own every time, the first of a session included:
    // the process-wide sequence starts alike in every process.
    rnd_context random{0, 0};
    random.SetRandomSeed();
    pg::Plan plan;
    int status = pg::kPlanReady;
    {
        ScopedRandomContext scope(&random);
        status = pg::DrawPlan(generation_layout, fGenerationIDs, plan);
    }
    if (status != pg::kPlanReady) {
        // A caller that holds the window's view lock keeps it open; any
        // other finds the window that shows the editor under the link.
        if (window != nullptr && window->ViewHierarchyLocker()->IsLockedByCurrentThread()) {
            UIWindowBase::AddAnimatedErrorMessageV2(window, pg::PlanFailureMessage(status));
        } else {
            std::lock_guard<std::mutex> link(fWindowLinkMutex);
            UIWindowBase::AddAnimatedErrorMessageV2(fWindow, pg::PlanFailureMessage(status));
        }
        return;
    }

    auto run = std::make_shared<GenerationRun>();
    run->editor = this;
    run->plan = plan;
    run->random = random;
    // The module presets are copied here, on the database's thread.
    run->presets = pg::ModulePresets::CopyFor(plan, fProcessorPresetDB);
    if (fSoundManager != nullptr) {
        run->tuning = fSoundManager->CopyTuning();
        std::lock_guard<std::mutex> lock(fSoundManager->mutex);
        run->tempo = fSoundManager->tempo;
        run->rate = fSoundManager->sampling_rate.load();
    }

    if (window == nullptr) {
        gen_ui::BuildAndMeasure(*run);
        Sound* sound = std::exchange(run->sound, nullptr);
        if (sound != nullptr)
            PublishGeneratedSound(sound, run->gain);
        return;
    }

    std::lock_guard<std::mutex> lock(fGenerationMutex);
    fGenerationRun = run;
    GenerationRun* raw = run.get();
    // The editor outlives the worker: EndGeneration joins it first.
    run->worker = std::thread([raw, editor = this] {
        gen_ui::BuildAndMeasure(*raw);
        if (raw->cancel.load() || raw->sound == nullptr)
            return;
        // The run's mutex is taken before the window link when the sound is
        // published; the generation mutex is never held with either.
        std::shared_ptr<GenerationRun> kept;
        {
            std::lock_guard<std::mutex> runs(editor->fGenerationMutex);
            if (editor->fGenerationRun.get() == raw)
                kept = editor->fGenerationRun;
        }
        if (kept == nullptr)
            return;
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        if (editor->fWindow == nullptr)
            return;
        (void)editor->fWindow->PostLambda([kept] {
            Sound* sound = nullptr;
            std::lock_guard<std::mutex> runLock(kept->mutex);
            if (kept->editor == nullptr || kept->published)
                return;
            kept->published = true;
            sound = std::exchange(kept->sound, nullptr);
            kept->editor->PublishGeneratedSound(sound, kept->gain);
        });
    });
}

void QorinEditor::EndGeneration()
{
    std::shared_ptr<GenerationRun> run;
    {
        std::lock_guard<std::mutex> lock(fGenerationMutex);
        run = std::move(fGenerationRun);
    }
    if (run == nullptr)
        return;
    run->cancel.store(true);
    {
        // Waits for a publishing in progress; none starts after this.
        std::lock_guard<std::mutex> lock(run->mutex);
        run->editor = nullptr;
    }
    if (run->worker.joinable() && run->worker.get_id() != std::this_thread::get_id())
        run->worker.join();
}

bool QorinEditor::GenerationRunning()
{
    std::shared_ptr<GenerationRun> run;
    {
        std::lock_guard<std::mutex> lock(fGenerationMutex);
        run = fGenerationRun;
    }
    if (run == nullptr)
        return false;
    std::lock_guard<std::mutex> runLock(run->mutex);
    return !run->published && !run->cancel.load();
}

void QorinEditor::PublishGeneratedSound(Sound* sound, float gain)
{
    if (sound == nullptr)
        return;
    UIWindowBase* window = LinkedWindow();
    UIWorkspace* canvas = Workspace();
    sound->preset_volume = gain;
    {
        // One change of the sound: the screens let go of the old one before it
        // goes, and show the new one once it is attached.
        ViewLockSetAside aside(this);
        SoundManager::ChangeScope change(fSoundManager, nullptr);
        if (fSoundManager != nullptr) {
            fSoundManager->Reset();
            // As loading does: the old sound's parameters and automations
            // leave with it, before the new ones register.
            if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
                roster->Reset();
            if (VirtualControllerRoster* automations = fSoundManager->GetVirtualControllerRoster())
                automations->Reset();
            // Attaching gives it the manager's rate, tuning and tempo in place
            // of the run's, and the gain as the preset volume.
            fSoundManager->AddChannel(new SoundChannel(0, sound));
        } else {
            delete sound;
            sound = nullptr;
        }

        // A new, unsaved preset: its own id and no link, so that saving never
        // writes over the entry the old sound came from. Author, tags, notes
        // and the rest stay.
        std::uint64_t id = 0;
        std::uint32_t flags = SynthPreset::kFlagUser;
        if (fPresetDB != nullptr) {
            std::unique_ptr<SynthPreset> fresh(fPresetDB->CreateNewPreset());
            id = fresh->id;
            flags = fresh->flags;
            if (fPresetDB->SelectedPreset() == LinkedPreset())
                fPresetDB->SetSelectedPreset(nullptr);
        } else {
            id = gen_ui::StandaloneID();
        }
        std::lock_guard<std::mutex> record(fCurrentPresetMutex);
        fCurrentPreset.id = id;
        fCurrentPreset.flags = flags;
        fCurrentPreset.name = "Generated";
        fCurrentPreset.file_name = PString();
        fCurrentPreset.folder = nullptr;
        fCurrentPresetRecord = nullptr;
    }

    if (canvas != nullptr) {
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        canvas->CenterAllComponents();
    }
    UpdateEditorTitleBarForPreset();
}

// --- The pop-up ----------------------------------------------------------------------------

UIElement* PrepareGenerationPopup(QorinEditor& editor)
{
    QorinEditor* self = &editor;
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetInsideMargins(10, 10, 10, 10);
    const float buttonWidth = gen_ui::TextWidth(gen_ui::kGenerateWidthText);

    auto* generateRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    auto* generate = new UIButton(gen_ui::kGenerateLabel, [self](UIButton* button) {
        // Reports under the view lock of the window that shows it.
        self->GenerateNewPresetFromWindow(button->Window());
    });
    generate->AddLayoutRuleForceWidth(buttonWidth);
    generate->AddLayoutRule_NoResizeVertically();
    generate->SetHelpText("Generate new preset randomly, based on the generation options");
    generateRow->AddElement(generate);
    UIButton* generationOptions =
        gen_ui::OptionsButton("Generation Options...", "Edit generation options");
    generationOptions->SetChangeFunction([self](UIButton* button) {
        gen_ui::OpenOptionsLayer(button, self->PrepareGenerationOptions(), "Generation Options");
    });
    generateRow->AddElement(generationOptions);
    group->AddElement(generateRow);

    auto* mutateRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    auto* mutate = new UIButton(gen_ui::kMutateLabel, [self](UIButton* button) {
        self->UpdateMutationOptions();
        self->MutateCurrentPreset(self->fMutationAmount);
        if (UIWindowBase* buttonWindow = button->Window(); buttonWindow != nullptr)
            buttonWindow->Invalidate();
    });
    mutate->AddLayoutRuleForceWidth(buttonWidth);
    mutate->AddLayoutRule_NoResizeVertically();
    mutate->SetHelpText("Mutate current preset, based on the mutation options");
    mutateRow->AddElement(mutate);
    auto* amount = new UISliderControl(gen_ui::TextWidth("0%___30%__100%"), "", "[b]%0F%%[/b]",
                                       0.01f, 1.0f, "1%", "100%", nullptr, 0);
    amount->SetValue(editor.fMutationAmount, 3);
    amount->SetHelpText("Set percentage to change parameters by.");
    amount->fChangeFunction = [self](UISliderControl* slider, ui_action) {
        self->fMutationAmount = std::clamp(slider->Value(), 0.01f, 1.0f);
    };
    mutateRow->AddElement(amount);
    UIButton* mutationOptions =
        gen_ui::OptionsButton("Mutation Options...", "Edit mutation options");
    mutationOptions->SetChangeFunction([self](UIButton* button) {
        self->UpdateMutationOptions();
        gen_ui::OpenOptionsLayer(button, self->PrepareMutationOptions(), "Mutation Options");
    });
    mutateRow->AddElement(mutationOptions);
    group->AddElement(mutateRow);
    return group;
}

void QorinEditor::OpenPresetGenerationPanel(UIButton* anchor)
{
    UIWindowBase* window = anchor != nullptr ? anchor->Window() : nullptr;
    if (window == nullptr)
        return;
    UpdateMutationOptions();
    UIElement* group = PrepareGenerationPopup(*this);

    const layer_id id =
        window->OpenStandardModalLayer(gen_ui::AnchorUnder(window, anchor), UI_SIDE_TOP, group,
                                       nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true,
                                       false, false, false, -1, -1, nullptr, nullptr);
    // The pop-up belongs to the status line's button, also when the empty
    // canvas's link opened it: it stays open while generations replace the
    // sound (and the canvas with it).
    if (id != 0)
        window->SetLayerOpener(id, anchor);
    // The anchor goes back to rest however the pop-up closes, and at once
    // when it never opened.
    auto settle = [anchor] {
        UIWindowBase* anchorWindow = anchor->Window();
        const bool locked = anchorWindow != nullptr && anchorWindow->LockViewHierarchy();
        anchor->SetState(0);
        if (locked)
            anchorWindow->UnlockViewHierarchy();
    };
    editor_shell::InstallLayerCloseCallback(window, id, settle);
}

// --- Generation Options --------------------------------------------------------------------

UIElement* QorinEditor::PrepareGenerationOptions()
{
    namespace pg = preset_generation;
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);

    auto* menu = new UIPopUp();
    auto header = [menu](char const* text) {
        auto* item = new UIMenuItem(text, 0u, 0, 4);
        item->SetEnabled(false);
        menu->AddItem(item);
    };
    auto configurations = [this, menu](int first, int last) {
        for (int k = first; k <= last; k++) {
            // The field turns the mark over after the pick; the bit follows
            // the mark as it was, so that both agree afterwards.
            auto* item = new UIMenuItem(
                pg::ConfigurationAt(k).label,
                [this, k](UIMenuItem* picked) {
                    if (picked->IsMarked())
                        generation_layout &= ~(1 << k);
                    else
                        generation_layout |= 1 << k;
                },
                false);
            item->SetMarked((generation_layout & (1 << k)) != 0);
            menu->AddItem(item);
        }
    };
    header("Simple Linear:");
    configurations(0, 3);
    header("2 Sources, 1 ADSR:");
    configurations(4, 8);
    header("2 Sources, 2 ADSRs:");
    configurations(9, 16);
    auto* field = new UIMenuField("", "Select", -1, menu, UIMenuField::kSeveralChoices);
    group->AddElement(
        new UILabelGroup("Configuration:", -2, field, 0, nullptr, gen_ui::kHintColour));
    group->AddElement(new UIString("Select Usable Modules:", nullptr, gen_ui::kHintColour, false));
    group->AddElement(PrepareProcessorGenerationOptions());
    group->AddElement(new UIString("['hear']: use module preset    ['dice']: randomize parameters",
                                   nullptr, gen_ui::kHintColour, false));
    return group;
}

UIElement* QorinEditor::PrepareProcessorGenerationOptions()
{
    namespace pg = preset_generation;
    UpdateGenerationOptions();
    auto* list = new UIList(UIList::kDeselectOnBackgroundPress);
    list->SetPreferredSize(300, 400);

    PFontEngine* engine = PFontEngine::Default();
    PFont* bold = engine != nullptr ? engine->GetFont("system", kFontBold, 0, 0) : nullptr;
    TArray<std::uint32_t>* entries = &fGenerationIDs;
    for (int i = 0; i < fGenerationIDs.CountItems(); i++) {
        const std::uint32_t entry = fGenerationIDs[i];
        const int classID = pg::EntryClass(entry);
        // Every configuration needs an envelope: its row is always on.
        const bool usable = (entry & pg::kUsable) != 0 || classID == kClassADSREnvelope;
        if (classID == kClassADSREnvelope)
            fGenerationIDs[i] |= pg::kUsable;
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);

        // Rows find their entry by class: the list keeps one per class, and
        // its order never changes while the panel is open.
        auto setFlag = [entries, classID](std::uint32_t flag, bool on) {
            for (int j = 0; j < entries->CountItems(); j++) {
                if (pg::EntryClass((*entries)[j]) != classID)
                    continue;
                (*entries)[j] = on ? ((*entries)[j] | flag) : ((*entries)[j] & ~flag);
            }
        };

        UIButton* hear = gen_ui::RowToggle(IconCode("hear"), (entry & pg::kAllowPreset) != 0,
                                           usable, "Allow using a random processor preset.", 0);
        hear->SetChangeFunction(
            [setFlag](UIButton* button) { setFlag(pg::kAllowPreset, button->State() == 1); });
        UIButton* dice = nullptr;
        if ((entry & pg::kCanRandomise) != 0) {
            dice =
                gen_ui::RowToggle(IconCode("dice"), (entry & pg::kAllowRandom) != 0, usable,
                                  "Randomize module parameters.\nNot all modules offer this.", -2);
            dice->SetChangeFunction(
                [setFlag](UIButton* button) { setFlag(pg::kAllowRandom, button->State() != 0); });
        }

        auto* box = new UICheckBox(ProcessorNameByID(static_cast<ProcessorClass>(classID)).String(),
                                   [setFlag, hear, dice](UIButton* button) {
                                       const bool on = button->State() != 0;
                                       setFlag(pg::kUsable, on);
                                       hear->SetEnabled(on);
                                       if (dice != nullptr)
                                           dice->SetEnabled(on);
                                   });
        if (bold != nullptr)
            box->SetFont(bold, bold);
        box->SetStateInternal(usable ? 1 : 0);
        box->SetHelpText("Allow using module in the generated preset");
        if (classID == kClassADSREnvelope)
            box->SetEnabled(false);
        row->AddElement(box);
        row->AddElement(hear);
        if (dice != nullptr)
            row->AddElement(dice);
        list->AddItem(row);
    }
    if (bold != nullptr)
        bold->Release();
    return gen_ui::ScrolledList(list);
}
