#include "editor/shell/QorinEditor.h"

#include "editor/presets/PresetGeneration.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "presets/ProcessorPresetDB.h"
#include "ui/containers/UIBorder.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Mutation runs on the window's user-interface threads. The modules it
// changes belong to the sound the audio thread renders: every change
// (Mutate, a module preset) is made under the sound's mutex, which the
// audio thread holds for a block at most. Nothing here holds the view lock
// at the same time, and the sound's mutex is never taken under it except
// through the workspace (view lock, then the sound's mutex).

namespace preset_mutation
{

constexpr std::uint32_t kListBorderColour = 0x28FFFFFF;

// The sound's modules in graph order, each with a reference taken under the
// sound's mutex.
std::vector<PartialProcessor*> ModulesOf(Sound* sound)
{
    std::vector<PartialProcessor*> modules;
    if (sound == nullptr)
        return modules;
    sound->ForEachProcessor([&modules](PartialProcessor* module) {
        module->Acquire();
        modules.push_back(module);
    });
    return modules;
}

// Whether the module is in the sound's graph; the caller holds its mutex.
bool InGraph(Sound* sound, PartialProcessor* module)
{
    return module != nullptr && module->queue != nullptr && module->queue->sound == sound &&
           sound->queues.HasItem(module->queue);
}

// One module's boxes in one options list. The set's own box pointers name
// those of the list built last; a list still shown beside it (or after it
// closed) reaches its own boxes only through this.
struct ListedBoxes {
    UIElement* preset = nullptr;
    UIElement* parameter = nullptr;
    std::vector<UIElement*> parameters;
};

// Enables the listed parameter boxes while the set and its parameter
// changes are both on.
void EnableParameterBoxes(const ProcessorMutateOption& set, const ListedBoxes& boxes)
{
    const bool on = set.enabled && set.allow_parameter_changes;
    for (UIElement* element : boxes.parameters)
        element->SetEnabled(on);
}

} // namespace preset_mutation

void QorinEditor::UpdateMutationOptions()
{
    std::vector<ProcessorMutateOption*> taken;
    taken.reserve(static_cast<size_t>(fMutateOptions.CountItems()));
    for (int i = 0; i < fMutateOptions.CountItems(); i++)
        taken.push_back(fMutateOptions.ItemAt(i));
    fMutateOptions.SetOwning(false);
    fMutateOptions.MakeEmpty();
    fMutateOptions.SetOwning(true);

    Sound* sound = CurrentSound();
    std::vector<PartialProcessor*> modules = preset_mutation::ModulesOf(sound);
    for (PartialProcessor* module : modules) {
        // A set holds a reference to its module, so the pointer names that
        // module and no later one made at the same address.
        ProcessorMutateOption* set = nullptr;
        for (ProcessorMutateOption*& candidate : taken) {
            if (candidate != nullptr && candidate->processor == module) {
                set = candidate;
                candidate = nullptr;
                break;
            }
        }
        if (set == nullptr)
            set = new ProcessorMutateOption(module);
        // The index changes with the modules of its class around it.
        set->name = sound->GetProcessorNameAndIndex(module);
        fMutateOptions.AddItem(set);
    }
    for (PartialProcessor* module : modules)
        module->Release();
    // An options list still shown writes to its sets: those of modules
    // gone wait, without their modules, until no list is shown.
    const bool listShown = fMutationListsShown.use_count() > 1;
    if (!listShown)
        fRetiredMutateOptions.clear();
    for (ProcessorMutateOption* set : taken) {
        if (set == nullptr)
            continue;
        if (!listShown) {
            delete set;
            continue;
        }
        if (set->processor != nullptr)
            std::exchange(set->processor, nullptr)->Release();
        fRetiredMutateOptions.emplace_back(set);
    }
}

void QorinEditor::MutateCurrentPreset(float amount)
{
    Sound* sound = CurrentSound();
    if (sound == nullptr)
        return;
    if (!(amount >= 0.01f))
        amount = 0.01f;
    if (amount > 1.0f)
        amount = 1.0f;
    // Drawn afresh in every session, not along the process-wide sequence.
    ClockSeededRandomScope random;

    for (int i = 0; i < fMutateOptions.CountItems(); i++) {
        ProcessorMutateOption* set = fMutateOptions.ItemAt(i);
        if (set == nullptr || !set->enabled || set->processor == nullptr)
            continue;
        PartialProcessor* module = set->processor;
        TList<ProcessorPreset*> presets;
        if (fProcessorPresetDB != nullptr)
            fProcessorPresetDB->GetProcessorPresets(
                ProcessorNameByID(static_cast<ProcessorClass>(module->processor_class)), presets);
        const int count = presets.CountItems();

        bool shift = false;
        bool load = false;
        if (count > 0) {
            if (set->allow_parameter_changes && set->allow_preset_selection) {
                if (rndflt_local(nullptr) < 0.5f)
                    shift = true;
                else
                    load = true;
            } else {
                shift = set->allow_parameter_changes;
                load = set->allow_preset_selection;
            }
        } else {
            shift = set->allow_parameter_changes;
        }

        if (shift) {
            std::lock_guard<std::mutex> lock(sound->mutex);
            // A set made before the sound changed may name a module that
            // has left it: that one is not touched.
            if (preset_mutation::InGraph(sound, module))
                module->Mutate(set->parameter_options, amount);
        } else if (load) {
            const float r = rndflt_local(nullptr);
            const int index = static_cast<int>(preset_generation::IndexByPercent(r, count));
            ProcessorPreset* preset = index >= 0 && index < count ? presets.ItemAt(index) : nullptr;
            if (preset == nullptr)
                continue;
            bool present = false;
            {
                std::lock_guard<std::mutex> lock(sound->mutex);
                present = preset_mutation::InGraph(sound, module);
            }
            if (!present)
                continue;
            // A copy: reading moves the cursor of the database's record.
            PBuffer data;
            data += preset->data;
            (void)sound->UnflattenProcessorPreset(module, data);
        }
    }

    // The pop-up's button calls this under the view lock of the window that
    // shows the canvas: the window link, which ranks before that lock, is
    // not waited for. The tree changes windows only under the view lock, so
    // the canvas's window, locked, is the one that shows the editor.
    if (UIWorkspace* canvas = Workspace(); canvas != nullptr) {
        UIWindowBase* window = canvas->Window();
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        canvas->ProcessorInternalsChanged(nullptr);
        if (window != nullptr && lock.IsLocked() && canvas->Window() == window)
            window->Invalidate();
    }
}

namespace
{

// The mutation options list keeps the editor's token while it lives: the
// option sets it writes to stay while it is shown.
class MutationOptionsList : public UIList
{
public:
    explicit MutationOptionsList(std::shared_ptr<char> shown)
        : UIList(UIList::kDeselectOnBackgroundPress), fShown(std::move(shown))
    {
    }

private:
    std::shared_ptr<char> fShown;
};

} // namespace

UIElement* QorinEditor::PrepareMutationOptions()
{
    auto* list = new MutationOptionsList(fMutationListsShown);
    list->SetPreferredSize(320, 500);

    for (int i = 0; i < fMutateOptions.CountItems(); i++) {
        ProcessorMutateOption* set = fMutateOptions.ItemAt(i);
        if (set == nullptr || set->processor == nullptr ||
            (set->processor->flags & PartialProcessor::kFlagHasPresets) == 0)
            continue;
        set->parameter_elements.MakeEmpty();
        auto listed = std::make_shared<preset_mutation::ListedBoxes>();

        auto* moduleBox = new UICheckBox(set->name.String(), [set, listed](UIButton* box) {
            set->enabled = box->State() == 1;
            if (listed->preset != nullptr)
                listed->preset->SetEnabled(set->enabled);
            if (listed->parameter != nullptr)
                listed->parameter->SetEnabled(set->enabled);
            UIWindowBase* window = box->Window();
            AutoDisableUpdates updates(window);
            preset_mutation::EnableParameterBoxes(*set, *listed);
        });
        moduleBox->SetStateInternal(set->enabled ? 1 : 0);
        moduleBox->SetHelpText("Allow mutating processor options");
        UIListItem* moduleRow = list->AddItem(moduleBox);

        auto* presetBox = new UICheckBox("Allow Preset Selection", [set](UIButton* box) {
            set->allow_preset_selection = box->State() == 1;
        });
        presetBox->SetStateInternal(set->allow_preset_selection ? 1 : 0);
        presetBox->SetEnabled(set->enabled);
        presetBox->SetHelpText("Allow selecting a random processor preset");
        list->AddItem(presetBox, -1, moduleRow);

        auto* parameterBox =
            new UICheckBox("Allow Parameter Changes", [set, listed](UIButton* box) {
                set->allow_parameter_changes = box->State() == 1;
                UIWindowBase* window = box->Window();
                AutoDisableUpdates updates(window);
                preset_mutation::EnableParameterBoxes(*set, *listed);
            });
        parameterBox->SetStateInternal(set->allow_parameter_changes ? 1 : 0);
        parameterBox->SetEnabled(set->enabled);
        parameterBox->SetHelpText("Allow random parameter changes");
        UIListItem* parameterRow = list->AddItem(parameterBox, -1, moduleRow);

        set->module_box = moduleBox;
        set->preset_box = presetBox;
        set->parameter_box = parameterBox;
        listed->preset = presetBox;
        listed->parameter = parameterBox;

        const bool parametersOn = set->enabled && set->allow_parameter_changes;
        auto* options = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
        for (int j = 0; j < set->parameter_options.CountItems(); j++) {
            ProcessorParameterMutateOption* option = set->parameter_options.ItemAt(j);
            if (option == nullptr)
                continue;
            UIElement* control = nullptr;
            char const* name = option->name.String();
            if (name != nullptr && std::strchr(name, '|') != nullptr) {
                // "Label|First|Second...": a chooser bound to the value.
                auto* chooser =
                    new UIUniversalControllerT<int>(kUniSingleChoice, kUniButtonsOneRow);
                PString text(name);
                int value = 0;
                int start = 0;
                const int length = text.Length();
                for (int k = 0; k <= length; k++) {
                    if (k < length && name[k] != '|')
                        continue;
                    PString word(name + start, k - start);
                    if (start == 0)
                        chooser->SetLabel(word.String());
                    else
                        chooser->AddState(word.String(), value++);
                    start = k + 1;
                }
                chooser->SetExternalData(&option->enabled);
                chooser->SetEnabled(parametersOn);
                control = chooser;
            } else {
                auto* box = new UICheckBox(name, [option](UIButton* check) {
                    option->enabled = check->State() != 0 ? 1 : 0;
                });
                box->SetStateInternal(option->enabled != 0 ? 1 : 0);
                box->SetEnabled(parametersOn);
                box->SetHelpText("Allow parameter change");
                control = box;
            }
            set->parameter_elements.AddItem(control);
            listed->parameters.push_back(control);
            options->AddElement(control);
        }
        list->AddItem(options, -1, parameterRow);
    }

    auto* border =
        new UIBorder(1, preset_mutation::kListBorderColour, preset_mutation::kListBorderColour,
                     preset_mutation::kListBorderColour, preset_mutation::kListBorderColour);
    auto* scroller =
        new UIScrollGroup(UIScrollGroup::kBorderAllSides, "scroller", 0, 2, list, border);
    if (UIScrollbar* bar = scroller->Scrollbar(1); bar != nullptr) {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(8);
    }
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->AddElement(scroller);
    return group;
}
