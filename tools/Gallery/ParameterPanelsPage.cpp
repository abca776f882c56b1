// The gallery's page of the parameter panels: the thirteen panels that show
// little more than their module's settings, each over a real module at its
// defaults. The Partial Viewer's module sits in a sound that has played a
// chord of three notes, and its viewer shows the set the module sampled.

#include "editor/panels/copies/UIDelay.h"
#include "editor/panels/copies/UIDuplicatePartials.h"
#include "editor/panels/copies/UIPartialScope.h"
#include "editor/panels/copies/UIPartialViewer.h"
#include "editor/panels/copies/UIRingModulator.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/panels/graph/UIAdder.h"
#include "editor/panels/graph/UISplitter.h"
#include "editor/panels/modulators/UIIrregulator.h"
#include "editor/panels/shapers/UICompressor.h"
#include "editor/panels/shapers/UIHarmonizer.h"
#include "editor/panels/shapers/UIInharmonicity.h"
#include "editor/panels/shapers/UIVolume.h"
#include "editor/panels/sources/UIFrequencyModulator.h"
#include "editor/panels/sources/UINoise.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/graph/Adder.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/copies/Delay.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/copies/PartialScope.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/modulators/Irregulator.h"
#include "engine/modules/shapers/Compressor.h"
#include "engine/modules/shapers/Harmonizer.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tools/Gallery/Gallery.h"
#include "ui/colour/UIColorManager.h"

#include <map>
#include <mutex>
#include <vector>

namespace parameter_panels_page
{

constexpr float kPanelWidth = 420;
constexpr int kRate = 48000;
constexpr int kBlock = 256;

// The entries the panels draw with, at the workspace's defaults: the page
// shows panels without a workspace, which would register them.
void RegisterParameterPanelColors()
{
    RegisterSpectralEditorColors();
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    colors->RegisterRGBColor(0x020000, 0xFF2D2D2D, "Synth Background");
    colors->RegisterRGBColor(0x040000, 0xFF000000, "Synth Header");
    colors->RegisterRGBColor(0x050000, 0xFF000000, "Effect Header");
    colors->RegisterRGBColor(0x090000, 0xFFFF0000, "Synth Header Stripe");
    colors->RegisterRGBColor(0x0A0000, 0xFF5591FF, "Effect Header Stripe");
}

// One module per class for the life of the process: the page may be built
// more than once and its panels only observe their modules.
PartialProcessor* PageModule(ProcessorClass id)
{
    static std::mutex mutex;
    static auto* modules = new std::map<int, PartialProcessor*>; // never destroyed
    std::lock_guard<std::mutex> guard(mutex);
    PartialProcessor*& module = (*modules)[int(id)];
    if (module == nullptr)
        module = CreateProcessorForClass(id);
    return module;
}

// A sound of the default Waveforms source with a Partial Viewer behind it,
// which has sampled one render cycle of a chord; kept for the process's
// life, as the viewer observes its module.
struct ViewerSound {
    SoundManager manager;
    PartialScope* scope = nullptr;
    std::vector<PartialScope::Record> set;

    ViewerSound()
    {
        p_build_lookup_tables();
        manager.SetSamplingRate(kRate);
        Sound* sound = manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        if (queue == nullptr)
            return;
        scope = new PartialScope();
        if (!sound->InsertProcessorAfter(scope, queue->LastProcessor(), nullptr)) {
            scope->Release();
            scope = nullptr;
            return;
        }
        for (unsigned note : {45u, 52u, 61u})
            manager.HandleExternalMIDIEvent(0x90u | note << 8 | 100u << 16);
        float block[kBlock];
        unsigned long long time = 0;
        auto render = [&] {
            manager.RenderFloatMono(time, kBlock, block);
            time += kBlock;
        };
        for (int i = 0; i < 40; i++)
            render();
        scope->RequestSample();
        for (int i = 0; i < 8 && !scope->SampleComplete(); i++)
            render();
        const PartialScope::Sample& sample = scope->LastSample();
        set.assign(sample.records.begin(), sample.records.begin() + sample.count);
    }
};

ViewerSound& PageViewerSound()
{
    static auto* sound = new ViewerSound; // never destroyed
    return *sound;
}

UIElement* Sized(const char* caption, UIPartialProcessor* panel)
{
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    if (panel->fReferenceWidth > 0 && panel->Body() != nullptr)
        panel->AddLayoutRuleForceHeight(
            float(int(panel->fReferenceHeight * kPanelWidth / panel->fReferenceWidth)));
    return GalleryCaptioned(caption, panel);
}

template <typename Panel, typename Module> UIElement* PanelOf(const char* caption, ProcessorClass id)
{
    auto* module = static_cast<Module*>(PageModule(id));
    if (module == nullptr)
        return nullptr;
    return Sized(caption, new Panel(module, nullptr));
}

UIElement* ViewerPanel()
{
    ViewerSound& sound = PageViewerSound();
    if (sound.scope == nullptr)
        return nullptr;
    auto* panel = new UIPartialScope(sound.scope, nullptr);
    if (panel->Viewer() != nullptr) {
        panel->Viewer()->SetSampledSet(sound.set.data(), int(sound.set.size()));
        // The ruler shows the lower fifth of the axis, and so does the
        // viewer it drives.
        panel->Ruler()->SetFromTo(0.0f, 0.2f, false);
    }
    return Sized("Partial Viewer: a chord of A2, E3 and C#4", panel);
}

UIElement* BuildParameterPanelsPage()
{
    RegisterParameterPanelColors();
    UIElement* page = GalleryPageColumn("Parameter panels");
    page->AddElement(GallerySection(
        "Routers", GalleryRow({PanelOf<UIAdder, Adder>("Adder", kClassAdder),
                               PanelOf<UISplitter, Splitter>("Splitter", kClassSplitter)})));
    page->AddElement(GallerySection("Viewer", ViewerPanel()));
    page->AddElement(GallerySection(
        "Sources",
        GalleryRow({PanelOf<UINoise, Noise>("Noise", kClassNoise),
                    PanelOf<UIFrequencyModulator, FrequencyModulator>("FM",
                                                                      kClassFrequencyModulator)})));
    page->AddElement(GallerySection(
        "Shapers",
        GalleryColumn(
            {GalleryRow({PanelOf<UIInharmonicity, Inharmonicity>("Inharmonicity",
                                                                 kClassInharmonicity),
                         PanelOf<UIVolume, Volume>("Gain", kClassVolume)}),
             GalleryRow({PanelOf<UIHarmonizer, Harmonizer>("Harmonizer", kClassHarmonizer),
                         PanelOf<UICompressor, Compressor>("Compressor", kClassCompressor)})})));
    page->AddElement(GallerySection(
        "Copies and modulators",
        GalleryColumn(
            {GalleryRow({PanelOf<UIDelay, Delay>("Delay", kClassDelay),
                         PanelOf<UIDuplicatePartials, DuplicatePartials>(
                             "Duplicate", kClassDuplicatePartials)}),
             GalleryRow({PanelOf<UIRingModulator, RingModulator>("Ring Modulator",
                                                                 kClassRingModulator),
                         PanelOf<UIIrregulator, Irregulator>("Jitter&Shimmer CC",
                                                             kClassIrregulator)})})));
    return page;
}

const GalleryPageEntry sParameterPanels("parameter-panels", "Parameter panels",
                                        BuildParameterPanelsPage, 282);

} // namespace parameter_panels_page
