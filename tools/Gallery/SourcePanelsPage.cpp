// The gallery's page of the source panels: the Waveforms panel over a new
// module (a sawtooth) and over a mix of its own, and the Wave Morpher panel
// over a new module with a third keyframe, and the Noise Editor panel over
// a few bands, without and with its timeline; each module in a sound of
// its own as on the workspace. The new Waveforms module is heard: after
// every change its panel reports the levels of a note played then.

#include "editor/panels/sources/UINoisePartials.h"
#include "editor/panels/sources/UISimpleWaveforms.h"
#include "editor/panels/sources/UIWaveformsWithTimeline.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "engine/partials/NoiseSegment.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"
#include "ui/widgets/UIButton.h"

#include <cmath>
#include <numbers>
#include <string>

#include <cstdio>
#include <mutex>

// Named: the batched build compiles several pages together.
namespace source_panels_page
{

constexpr float kPanelWidth = 720;
constexpr float kPanelHeight = 660;
constexpr float kNoisePanelWidth = 480;
constexpr float kNoisePanelHeight = 300;

// The sounds outlive every page built from them: the gallery may build the
// page more than once, and a panel does not own its module.
GallerySourceSound<SimpleWaveforms>& NewWaveforms()
{
    static auto* sound = new GallerySourceSound<SimpleWaveforms>();
    return *sound;
}

GallerySourceSound<SimpleWaveforms>& MixedWaveforms()
{
    static auto* sound = [] {
        auto* made = new GallerySourceSound<SimpleWaveforms>();
        SimpleWaveforms* m = made->source;
        m->saw.SetValue(40);
        m->square.SetValue(-60);
        m->octaves.SetValue(35);
        m->odd_flip_sign.SetInt32(1);
        m->ignore_negative.SetInt32(1);
        m->harmonic_count = 48;
        m->SetHarmonicCount(48);
        return made;
    }();
    return *sound;
}

GallerySourceSound<WaveformsWithTimeline>& Morpher()
{
    static auto* sound = [] {
        auto* made = new GallerySourceSound<WaveformsWithTimeline>();
        WaveformsWithTimeline* m = made->source;
        auto* square = new WaveformsWithTimeline::WaveformOptions();
        square->sine.SetFloat(0);
        square->saw.SetFloat(0);
        square->square.SetFloat(100);
        const int index = m->timeline.AddPartials(0.5f, true, false);
        if (index > 0) {
            square->position = 0.5f;
            m->waveform_options.AddItem(square, index);
        } else {
            delete square;
        }
        m->PartialsChanged(true);
        return made;
    }();
    return *sound;
}

// Bands from harmonic 1 to 3, 5 to 6 and 9 to 14, the middle one selected.
void AddBands(NoisePartials& module)
{
    const float bands[][3] = {{1, 3, 0.8f}, {5, 6, 0.4f}, {9, 14, 0.6f}};
    for (int k = 0; k < 3; k++) {
        auto* band = new NoiseSegment();
        band->Init(6, bands[k][0], bands[k][1], bands[k][2]);
        band->selected = k == 1;
        module.partials.AddNoiseSegment(band, false);
    }
    module.PartialsChanged(true);
}

GallerySourceSound<NoisePartials>& Noise()
{
    static auto* sound = [] {
        auto* made = new GallerySourceSound<NoisePartials>();
        AddBands(*made->source);
        return made;
    }();
    return *sound;
}

GallerySourceSound<NoisePartials>& NoiseWithTimeline()
{
    static auto* sound = [] {
        auto* made = new GallerySourceSound<NoisePartials>();
        AddBands(*made->source);
        made->source->EnableTimeline(true);
        return made;
    }();
    return *sound;
}

// The Waveforms panel over the heard module: "report: waveforms-new
// levels=<h1>,...,<h8>" after every change, the levels of harmonics 1 to 8
// of a note played then, over the fundamental's.
class HeardWaveforms : public UISimpleWaveforms
{
public:
    HeardWaveforms() : UISimpleWaveforms(NewWaveforms().source, nullptr)
    {
        SetName("waveforms-new");
        if (UIMIDIParameter* square = Row(3); square != nullptr && square->Slider() != nullptr)
            square->Slider()->SetName("waveforms-square");
        if (GenerateButton() != nullptr)
            GenerateButton()->SetName("waveforms-generate");
    }

    void ProcessorInternalsChanged() override
    {
        UISimpleWaveforms::ProcessorInternalsChanged();
        auto& sound = NewWaveforms();
        constexpr int kListen = 4800; // 22 periods of 220 Hz
        const float* heard = sound.PlayNote(kListen);
        double levels[8] = {};
        for (int k = 1; k <= 8; k++) {
            const double w = 2 * std::numbers::pi * 220.0 * k / sound.kRate;
            double re = 0, im = 0;
            for (int i = 0; i < kListen; i++) {
                re += heard[i] * std::cos(w * i);
                im -= heard[i] * std::sin(w * i);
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
        GalleryReport("waveforms-new", "levels=%s", text.c_str());
    }
};

UIElement* Sized(const char* name, UIElement* panel)
{
    panel->SetName(name);
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    panel->AddLayoutRuleForceHeight(kPanelHeight);
    return panel;
}

UIElement* SizedNoise(const char* name, UIElement* panel)
{
    panel->SetName(name);
    panel->AddLayoutRuleForceWidth(kNoisePanelWidth);
    panel->AddLayoutRuleForceHeight(kNoisePanelHeight);
    return panel;
}

UIElement* BuildSourcePanelsPage()
{
    RegisterGalleryPanelColors(false);
    static std::mutex building;
    std::lock_guard<std::mutex> guard(building);
    UIElement* page = GalleryPageColumn("Source panels");
    page->AddElement(GallerySection(
        "Waveforms",
        GalleryRow(
            {GalleryCaptioned("New module: a sawtooth",
                              Sized("waveforms-new", new HeardWaveforms())),
             GalleryCaptioned("Saw, square, octaves, odd flip, wiped",
                              Sized("waveforms-mixed",
                                    new UISimpleWaveforms(MixedWaveforms().source, nullptr)))})));
    page->AddElement(GallerySection(
        "Wave Morpher", GalleryCaptioned("Sine, square at 50 %, saw",
                                         Sized("wave-morpher", new UIWaveformsWithTimeline(
                                                                   Morpher().source, nullptr)))));
    page->AddElement(GallerySection(
        "Noise Editor",
        GalleryRow({GalleryCaptioned(
                        "Three bands",
                        SizedNoise("noise-panel", new UINoisePartials(Noise().source, nullptr))),
                    GalleryCaptioned(
                        "With its timeline",
                        SizedNoise("noise-panel-timeline",
                                   new UINoisePartials(NoiseWithTimeline().source, nullptr)))})));
    return page;
}

const GalleryPageEntry sSourcePanels("source-panels", "Source panels", BuildSourcePanelsPage, 281);

} // namespace source_panels_page
