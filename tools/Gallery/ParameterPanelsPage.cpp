// The gallery's page of the parameter panels: the thirteen panels that show
// little more than their module's settings, each over a real module at its
// defaults. The Partial Viewer's module sits in a sound that has played a
// chord of three notes, and its viewer shows the set the module sampled.
// The Gain panel's module follows a sawtooth and the FM panel's module is a
// source of its own, both heard: after every change each panel reports what
// a note played then sounds like.

#include "editor/panels/copies/UIDelay.h"
#include "editor/panels/copies/UIDuplicatePartials.h"
#include "editor/panels/copies/UIPartialScope.h"
#include "editor/panels/copies/UIPartialViewer.h"
#include "editor/panels/copies/UIRingModulator.h"
#include "editor/panels/graph/UIAdder.h"
#include "editor/panels/graph/UISplitter.h"
#include "editor/panels/modulators/UIIrregulator.h"
#include "editor/panels/shapers/UICompressor.h"
#include "editor/panels/shapers/UIHarmonizer.h"
#include "editor/panels/shapers/UIInharmonicity.h"
#include "editor/panels/shapers/UIVolume.h"
#include "editor/panels/sources/UIFrequencyModulator.h"
#include "editor/panels/sources/UINoise.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "editor/spectral/FrequencyScale.h"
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
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace parameter_panels_page
{

constexpr float kPanelWidth = 420;
constexpr int kRate = 48000;
constexpr int kBlock = 256;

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

// --- heard panels ------------------------------------------------------------

// Samples of a note listened to: 22 periods of its 220 Hz.
constexpr int kListen = 4800;

// The level of `samples` in decibels (RMS, -200 for silence).
double LevelDb(const float* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; i++)
        sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / count);
    return rms > 0 ? 20 * std::log10(rms) : -200.0;
}

// "h1,...,h8": the levels of harmonics 1 to 8 of a 220 Hz note, over the
// fundamental's.
std::string HarmonicLevels(const float* samples, int count, int rate)
{
    double levels[8] = {};
    for (int k = 1; k <= 8; k++) {
        const double w = 2 * std::numbers::pi * 220.0 * k / rate;
        double re = 0, im = 0;
        for (int i = 0; i < count; i++) {
            re += samples[i] * std::cos(w * i);
            im -= samples[i] * std::sin(w * i);
        }
        levels[k - 1] = std::sqrt(re * re + im * im);
    }
    std::string text;
    for (int k = 0; k < 8; k++) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%.4f", k > 0 ? "," : "",
                      levels[0] > 0 ? levels[k] / levels[0] : 0.0);
        text += item;
    }
    return text;
}

// A sawtooth (the Waveforms source at its defaults) through a Gain module;
// kept for the process's life, as the panel observes its module.
struct GainSound {
    GallerySourceSound<SimpleWaveforms> sound;
    Volume* gain = nullptr; // owned by the sound's graph

    GainSound()
    {
        auto* made = new Volume();
        if (sound.sound->InsertProcessorAfter(made, sound.source, nullptr))
            gain = made;
        else
            made->Release();
    }
};

GainSound& PageGainSound()
{
    static auto* sound = new GainSound; // never destroyed
    return *sound;
}

GallerySourceSound<FrequencyModulator>& PageFMSound()
{
    static auto* sound = new GallerySourceSound<FrequencyModulator>(); // never destroyed
    return *sound;
}

// The Gain panel over the heard module: "report: gain gain=<dB>
// level=<dB>" after every value the user sets, the gain and the level of
// a note played then.
class HeardVolume : public UIVolume
{
public:
    HeardVolume() : UIVolume(PageGainSound().gain, nullptr)
    {
        SetName("gain");
        if (Row() == nullptr)
            return;
        if (Row()->Slider() != nullptr)
            Row()->Slider()->SetName("gain-slider");
        Row()->fChangeFunction = [](UIMIDIParameter*) { Report(); };
    }

    static void Report()
    {
        static std::mutex playing; // panels of the page in two windows share the sound
        std::lock_guard<std::mutex> guard(playing);
        GainSound& sound = PageGainSound();
        const float* heard = sound.sound.PlayNote(kListen);
        GalleryReport("gain", "gain=%.2f level=%.2f", double(sound.gain->gain.Value()),
                      LevelDb(heard, kListen));
    }
};

// The FM panel over the heard module: "report: fm ratio=<r> index=<i>
// levels=<h1>,...,<h8>" after every change through a row or a ratio
// preset, with the levels of harmonics 1 to 8 of a note played then.
class HeardFrequencyModulator : public UIFrequencyModulator
{
public:
    HeardFrequencyModulator() : UIFrequencyModulator(PageFMSound().source, nullptr)
    {
        SetName("fm");
        if (RatioRow() == nullptr)
            return;
        if (IndexRow()->Slider() != nullptr)
            IndexRow()->Slider()->SetName("fm-index-slider");
        RatioRow()->fChangeFunction = [](UIMIDIParameter*) { Report(); };
        IndexRow()->fChangeFunction = [](UIMIDIParameter*) { Report(); };
        RatioChooser()->fChangeFunction = [this](UIUniversalControllerT<float>* chooser,
                                                 ui_action) {
            ApplyRatioPreset(chooser->GetValue());
            Report();
        };
    }

    static void Report()
    {
        static std::mutex playing; // panels of the page in two windows share the sound
        std::lock_guard<std::mutex> guard(playing);
        auto& sound = PageFMSound();
        const float* heard = sound.PlayNote(kListen);
        GalleryReport("fm", "ratio=%.4f index=%.2f levels=%s", double(sound.source->ratio.Value()),
                      double(sound.source->index.Value()),
                      HarmonicLevels(heard, kListen, sound.kRate).c_str());
    }
};

UIElement* Sized(const char* caption, UIPartialProcessor* panel)
{
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    if (panel->fReferenceWidth > 0 && panel->Body() != nullptr)
        panel->AddLayoutRuleForceHeight(
            float(int(panel->fReferenceHeight * kPanelWidth / panel->fReferenceWidth)));
    return GalleryCaptioned(caption, panel);
}

template <typename Panel, typename Module>
UIElement* PanelOf(const char* caption, ProcessorClass id)
{
    auto* module = static_cast<Module*>(PageModule(id));
    if (module == nullptr)
        return nullptr;
    return Sized(caption, new Panel(module, nullptr));
}

// None when the sound could not take the module.
UIElement* GainPanel()
{
    if (PageGainSound().gain == nullptr)
        return nullptr;
    return Sized("Gain", new HeardVolume());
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
    RegisterSpectralEditorColors();
    RegisterGalleryPanelColors();
    UIElement* page = GalleryPageColumn("Parameter panels");
    page->AddElement(GallerySection(
        "Routers", GalleryRow({PanelOf<UIAdder, Adder>("Adder", kClassAdder),
                               PanelOf<UISplitter, Splitter>("Splitter", kClassSplitter)})));
    page->AddElement(GallerySection("Viewer", ViewerPanel()));
    page->AddElement(
        GallerySection("Sources", GalleryRow({PanelOf<UINoise, Noise>("Noise", kClassNoise),
                                              Sized("FM", new HeardFrequencyModulator())})));
    page->AddElement(GallerySection(
        "Shapers",
        GalleryColumn(
            {GalleryRow(
                 {PanelOf<UIInharmonicity, Inharmonicity>("Inharmonicity", kClassInharmonicity),
                  GainPanel()}),
             GalleryRow({PanelOf<UIHarmonizer, Harmonizer>("Harmonizer", kClassHarmonizer),
                         PanelOf<UICompressor, Compressor>("Compressor", kClassCompressor)})})));
    page->AddElement(GallerySection(
        "Copies and modulators",
        GalleryColumn(
            {GalleryRow({PanelOf<UIDelay, Delay>("Delay", kClassDelay),
                         PanelOf<UIDuplicatePartials, DuplicatePartials>("Duplicate",
                                                                         kClassDuplicatePartials)}),
             GalleryRow(
                 {PanelOf<UIRingModulator, RingModulator>("Ring Modulator", kClassRingModulator),
                  PanelOf<UIIrregulator, Irregulator>("Jitter&Shimmer CC", kClassIrregulator)})})));
    return page;
}

const GalleryPageEntry sParameterPanels("parameter-panels", "Parameter panels",
                                        BuildParameterPanelsPage, 282);

} // namespace parameter_panels_page
