// The gallery's page of preset generation and mutation: the pop-up the
// status line's generate button opens, and the two option layers it opens
// in turn, laid side by side. A real editor over a sound manager that plays
// nothing backs them; its sound holds two Filters among other modules, so
// that the mutation options show numbered sets, and the generation options
// show the default list with Detune unticked.

#include "editor/presets/PresetGeneration.h"
#include "editor/shell/QorinEditor.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"

namespace preset_generation_page
{

// One editor for the program's run, left to the end of the process as the
// editor window's page leaves its own: the page's controls call back into
// it.
QorinEditor* GenerationEditor()
{
    static QorinEditor* editor = [] {
        auto* settings = new PMessage;
        auto* unit = new Context(settings, "GalleryGenerationUnit");
        auto* sounds = new SoundManager;
        auto* queue = new ProcessorQueue();
        for (ProcessorClass id : {kClassSimpleWaveforms, kClassADSREnvelope, kClassFilter,
                                  kClassFilterCC, kClassFilter})
            queue->AddProcessor(CreateProcessorForClass(id), nullptr);
        auto* sound = new Sound();
        sound->AddProcessorQueue(queue);
        sounds->AddChannel(new SoundChannel(0, sound));
        auto* made = new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
        made->UpdateGenerationOptions();
        for (int i = 0; i < made->fGenerationIDs.CountItems(); i++)
            if (preset_generation::EntryClass(made->fGenerationIDs[i]) == kClassDetune)
                made->fGenerationIDs[i] &= ~preset_generation::kUsable;
        return made;
    }();
    return editor;
}

UIElement* BuildPresetGenerationPage()
{
    QorinEditor* editor = GenerationEditor();
    editor->UpdateMutationOptions();
    UIElement* page = GalleryPageColumn("Preset generation and mutation");
    page->AddElement(GallerySection("The generate button's pop-up, mutation by 10 %",
                                    PrepareGenerationPopup(*editor)));
    page->AddElement(GalleryRow(
        {GallerySection("Generation Options (default layouts, Detune unticked)",
                        editor->PrepareGenerationOptions()),
         GallerySection("Mutation Options (two Filters)", editor->PrepareMutationOptions())}));
    return page;
}

const GalleryPageEntry sPresetGeneration("preset-generation", "Preset generation",
                                         BuildPresetGenerationPage, 258);

} // namespace preset_generation_page
