// The gallery's page of the "Assign MIDI Controllers" dialog: a parameter
// of a module in a sound of a sound manager, with a MIDI CC that adds, an
// automation (an LFO) and a disabled pitch bend, its row, the dialog as
// its layer shows it, and the learn's bubble text while a learn waits for a
// moved controller.

#include "editor/parameters/UIMIDIParameter.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIString.h"

#include <memory>
#include <vector>

namespace assign_dialog_page
{

// The manager and the parameters live as long as the program: the page
// may be built again while earlier rows still show them.
struct PageSound {
    SoundManager manager;
    PartialProcessor* module = nullptr;
    std::vector<std::unique_ptr<MIDIParameter>> parameters;

    PageSound()
    {
        Sound* sound = manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        module = queue != nullptr ? queue->FirstProcessor() : nullptr;
    }
};

PageSound& Shared()
{
    static auto* sound = new PageSound; // never destroyed: rows may outlive a page
    return *sound;
}

MIDIParameter* AssignedParameter()
{
    PageSound& sound = Shared();
    sound.parameters.push_back(std::make_unique<MIDIParameter>(
        "Cutoff", "%.0f", "Hz", 20, 20000, 1, 100, 8000, sound.module, "The filter's cutoff."));
    MIDIParameter* parameter = sound.parameters.back().get();
    parameter->AddMIDIController(74, -1, [](MIDIControllerInfo& info) {
        info.mode = MIDIControllerInfo::kModeAdd;
        info.minimum = -4000;
        info.maximum = 4000;
    });
    if (VirtualControllerRoster* roster = sound.manager.GetVirtualControllerRoster()) {
        const std::int32_t lfo = roster->CreateVirtualController(kVirtualControllerLFO, nullptr);
        if (lfo > 0)
            parameter->AddMIDIController(kControllerAutomation, lfo);
    }
    parameter->AddMIDIController(kControllerPitchBend, -1,
                                 [](MIDIControllerInfo& info) { info.disabled = 1; });
    return parameter;
}

UIElement* LearnBubble()
{
    auto* bubble = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    bubble->SetInsideMargins(10, 8, 10, 8);
    bubble->AddElement(new UIString("Move a physical MIDI controller...", true));
    return bubble;
}

UIElement* BuildAssignDialogPage()
{
    p_build_lookup_tables();
    RegisterGalleryPanelColors();
    UIElement* page = GalleryPageColumn("Assign MIDI Controllers");
    auto* row = new UIMIDIParameter(*AssignedParameter(), 110);
    row->fChangeFunction = [](UIMIDIParameter* changed) {
        GalleryReport("row", "value=%.1f", double(changed->Parameter()->Value()));
    };
    page->AddElement(GallerySection("The row: \"M\" lit by its assignments", row));

    auto* dialog = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    row->CreateAssignMIDIControllersDialog(dialog, row->AssignButton());
    page->AddElement(GallerySection(
        "The dialog: CC 74 adding, an LFO automation, a disabled pitch bend", dialog));
    page->AddElement(GallerySection("A learn waiting for a moved controller",
                                    GalleryCaptioned("Add MIDI CC By Learning", LearnBubble())));
    return page;
}

const GalleryPageEntry sAssignDialog("assign-dialog", "Assign MIDI Controllers",
                                     BuildAssignDialogPage, 284);

} // namespace assign_dialog_page
