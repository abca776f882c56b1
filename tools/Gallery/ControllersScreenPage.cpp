// The gallery's page of the editor's controllers screen: two real editors
// over a sound of three modules whose parameters follow a few controllers
// and an automation, one screen grouped by module, the other by
// controller.

#include "editor/shell/QorinEditor.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"

#include <cstdint>

namespace controllers_screen_page
{

constexpr float kScreenWidth = 640;
constexpr float kScreenHeight = 520;

// A sound manager playing "Waveforms", "Detune" and an "ADSR" envelope,
// their parameters following: the first of each module CC 1; the second of
// the first module also channel aftertouch (switched off), the second of
// the second an LFO automation; the first of the last also pitch bend.
SoundManager* NewGallerySounds()
{
    auto* sounds = new SoundManager;
    if (sounds->CreatePresetWithPartialSourceFilterADS() == nullptr)
        return sounds;
    MIDIParameterRoster* roster = sounds->GetMIDIParameterRoster();
    VirtualControllerRoster* automations = sounds->GetVirtualControllerRoster();
    TList<MIDIParameter*> parameters;
    roster->GetParametersSortedByProcessor(parameters);
    std::int32_t const lfo = automations->CreateVirtualController(kVirtualControllerLFO, nullptr);
    PString location;
    int module = -1;
    int indexInModule = 0;
    for (MIDIParameter* parameter : parameters) {
        if (module < 0 || parameter->GetLocation() != location) {
            location = parameter->GetLocation();
            module++;
            indexInModule = 0;
        } else {
            indexInModule++;
        }
        if (indexInModule == 0) {
            parameter->AddMIDIController(1, -1);
            if (module == 2)
                parameter->AddMIDIController(kControllerPitchBend, -1);
        } else if (indexInModule == 1 && module == 0) {
            parameter->AddMIDIController(kControllerChannelAftertouch, -1,
                                         [](MIDIControllerInfo& info) { info.disabled = 1; });
        } else if (indexInModule == 1 && module == 1 && lfo > 0) {
            parameter->AddMIDIController(kControllerAutomation, lfo);
        }
    }
    return sounds;
}

// A new editor for every build (the gallery builds a page once per theme,
// and the trees live side by side); each is kept to the end of the process,
// with its sounds.
UIElement* ControllersScreen(int sortBy)
{
    auto* settings = new PMessage;
    auto* unit = new Context(settings, "GalleryControllersUnit");
    auto* editor = new QorinEditor(unit, NewGallerySounds(), nullptr, nullptr, nullptr, nullptr);
    editor->controller_list_sort_by = sortBy;
    UIElement* window = editor->BuildMainTree();
    editor->SetMainScreen(QorinEditor::kControllersScreen);
    window->SetSizeLimits(kScreenWidth, kScreenWidth, kScreenHeight, kScreenHeight, 0, 0);
    return window;
}

UIElement* BuildControllersScreenPage()
{
    UIElement* page = GalleryPageColumn("Controllers screen");
    page->AddElement(GalleryRow({GallerySection("Grouped by module", ControllersScreen(0)),
                                 GallerySection("Grouped by controller", ControllersScreen(1))}));
    return page;
}

const GalleryPageEntry sControllersScreen("controllers-screen", "Controllers screen",
                                          BuildControllersScreenPage, 306);

} // namespace controllers_screen_page
