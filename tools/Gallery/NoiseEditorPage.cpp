// The gallery's pages of the noise editor: noise source modules of a few
// sections (selected and not, with a band drawn) and of 64 sections, each in
// an editor over its ruler; and a noise source that sounds, edited by hand,
// with its sections and the band it plays reported after every edit.

#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UINoiseEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"
#include "ui/widgets/UIButton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Named: the batched build compiles several pages together.
namespace noise_editor_page
{

constexpr float kNoiseEditorWidth = 600;
constexpr float kNoiseEditorHeight = 150;

// A section of `points` points from low to high under a bump that peaks at
// `peak` in its middle (a flat band for one of 0).
NoiseSegment* Bump(float low, float high, float peak, float bump, int points, bool selected)
{
    auto* segment = new NoiseSegment();
    segment->Init(points, low, high, peak);
    const int n = segment->points.CountItems();
    for (int k = 0; k < n; k++) {
        const float t = n > 1 ? float(k) / float(n - 1) : 0.5f;
        segment->points[k].amplitude = peak * (1 - bump * (2 * t - 1) * (2 * t - 1));
    }
    segment->selected = selected;
    return segment;
}

// The modules outlive every page built from them: the gallery may build the
// page more than once, and the editors do not own their module.
NoisePartials& FewSections()
{
    static NoisePartials* module = [] {
        auto* made = new NoisePartials();
        Partials& set = made->partials;
        set.AddNoiseSegment(Bump(1, 3, 0.8f, 0.6f, 9, false), false);
        set.AddNoiseSegment(Bump(4, 7.5f, 0.45f, 0, 2, true), false);
        set.AddNoiseSegment(Bump(8.5f, 9.2f, 0.15f, 0, 2, false), false);
        auto* ramp = new NoiseSegment();
        ramp->points.AddItem({10.5f, 0.1f});
        ramp->points.AddItem({13, 0.7f});
        ramp->points.AddItem({15, 0.3f});
        ramp->selected = true;
        ramp->partial_count = 400;
        set.AddNoiseSegment(ramp, false);
        made->PartialsChanged(true);
        return made;
    }();
    return *module;
}

// 64 narrow sections over harmonics 0 to 64, every fifth selected.
NoisePartials& SixtyFourSections()
{
    static NoisePartials* module = [] {
        auto* made = new NoisePartials();
        Partials& set = made->partials;
        for (int k = 0; k < 64; k++) {
            const float low = float(k) + 0.15f;
            const float peak = 0.2f + 0.75f * std::fabs(std::sin(float(k) * 0.37f));
            set.AddNoiseSegment(Bump(low, low + 0.7f, peak, 0.5f, 5, k % 5 == 2), false);
        }
        made->PartialsChanged(true);
        return made;
    }();
    return *module;
}

UIElement* NoiseEditorOverRuler(NoisePartials& module, const char* name, float maximum,
                                float bandStart, float bandEnd)
{
    auto* editor = new UINoiseEditor(&module);
    editor->SetSizeLimits(kNoiseEditorWidth, kNoiseEditorWidth, kNoiseEditorHeight,
                          kNoiseEditorHeight, 0, 0);
    editor->SetName(name);
    editor->SetHorizontalRange(0, maximum);
    editor->band_start = bandStart;
    editor->band_end = bandEnd;
    auto* ruler = new FrequencyScale(maximum, editor->scale_kind, editor);
    ruler->fZoomable = true;
    ruler->fHarmonicCountEntry = true;
    ruler->AddLayoutRuleForceWidth(kNoiseEditorWidth);
    editor->ruler = ruler;
    auto* column = GalleryColumn({editor, ruler});
    column->SetMinimumViewDistance(0);
    return column;
}

UIElement* BuildNoiseEditorPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Noise editor");
    page->AddElement(GallerySection(
        "A few sections",
        GalleryColumn({GalleryCaptioned("A bump, a flat band (selected), a low narrow band, a ramp "
                                        "(selected, 400 partials)",
                                        NoiseEditorOverRuler(FewSections(), "noise-few", 16, 0, 0)),
                       GalleryCaptioned("The same with a band from harmonic 3.5 to 9",
                                        NoiseEditorOverRuler(FewSections(), "noise-band", 16,
                                                             3.5f / 16, 9.0f / 16))})));
    page->AddElement(GallerySection(
        "64 sections",
        GalleryCaptioned("One a harmonic, every fifth selected",
                         NoiseEditorOverRuler(SixtyFourSections(), "noise-64", 64, 0, 0))));
    return page;
}

const GalleryPageEntry sNoiseEditor("noise-editor", "Noise editor", BuildNoiseEditorPage, 278);

// --- the page that is heard ----------------------------------------------------------

constexpr float kHeardWidth = 400;
constexpr float kHeardHeight = 200;
constexpr float kHeardAxis = 20;

// A sound manager whose channel 0 plays one noise source, and what the page
// measures in it: the power spectrum of a fresh 220 Hz note up to its 30th
// harmonic.
struct HeardNoise : GallerySourceSound<NoisePartials> {
    static constexpr int kListen = 8192;
    static constexpr double kTopHarmonic = 30;

    HeardNoise() { Reset(); }

    // No sections.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(sound->mutex);
        Partials& set = source->partials;
        while (set.noise_segments.CountItems() > 0)
            set.RemoveNoiseSegment(0);
        source->PartialsChanged(true);
    }

    // The power of a note started after every other has ended, in bins of
    // a Hann-windowed spectrum, with each bin's frequency in harmonics.
    struct Spectrum {
        std::vector<double> harmonic;
        std::vector<double> power;
    };
    Spectrum Listen()
    {
        const float* heard = PlayNote(kListen);
        Spectrum spectrum;
        const double binHz = double(kRate) / kListen;
        const int lastBin = int(kTopHarmonic * 220.0 / binHz);
        for (int k = 1; k <= lastBin; k++) {
            const double w = 2 * M_PI * k / kListen;
            double re = 0, im = 0;
            for (int i = 0; i < kListen; i++) {
                const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / kListen);
                const double sample = heard[i] * hann;
                re += sample * std::cos(w * i);
                im -= sample * std::sin(w * i);
            }
            spectrum.harmonic.push_back(k * binHz / 220.0);
            spectrum.power.push_back(re * re + im * im);
        }
        return spectrum;
    }
};

HeardNoise& Heard()
{
    static HeardNoise* heard = new HeardNoise();
    return *heard;
}

// "sections=<low>:<high>:<peak>:<selected>,... centroid=<harmonic>
// inside=<share> power=<total>": the module's sections as the engine holds
// them, and of a note played now the power-weighted mean frequency (in
// harmonics), the share of its power within the sections' bands (half a
// harmonic of slack at each edge) and its total power.
void ReportHeard(UINoiseEditor* editor)
{
    HeardNoise& heard = Heard();
    std::string sections;
    std::vector<std::pair<double, double>> bands;
    {
        std::lock_guard<std::mutex> lock(heard.sound->mutex);
        const Partials* set = heard.source->GetActivePartials();
        for (int n = 0; set != nullptr && n < set->noise_segments.CountItems(); n++) {
            const NoiseSegment* s = set->noise_segments.ItemAt(n);
            char item[96];
            std::snprintf(item, sizeof item, "%s%.4f:%.4f:%.4f:%d", n > 0 ? "," : "",
                          double(s->LowEdge()), double(s->HighEdge()), double(s->GetMaxAmplitude()),
                          s->selected ? 1 : 0);
            sections += item;
            bands.emplace_back(s->LowEdge(), s->HighEdge());
        }
    }
    const HeardNoise::Spectrum spectrum = heard.Listen();
    double total = 0, weighted = 0, inside = 0;
    for (std::size_t k = 0; k < spectrum.power.size(); k++) {
        const double h = spectrum.harmonic[k];
        const double p = spectrum.power[k];
        total += p;
        weighted += p * h;
        for (auto const& band : bands)
            if (h >= band.first - 0.5 && h <= band.second + 0.5) {
                inside += p;
                break;
            }
    }
    GalleryReport(editor->Name(), "sections=%s centroid=%.4f inside=%.4f power=%.6g",
                  sections.c_str(), total > 0 ? weighted / total : 0.0,
                  total > 0 ? inside / total : 0.0, total);
}

UINoiseEditor* HeardEditor(const char* name, int pencil)
{
    auto* editor = new UINoiseEditor(Heard().source);
    editor->SetSizeLimits(kHeardWidth, kHeardWidth, kHeardHeight, kHeardHeight, 0, 0);
    editor->SetName(name);
    editor->SetHorizontalRange(0, kHeardAxis);
    editor->pencil_mode = pencil;
    // A stroke changes the set at every step: one report, when it ends.
    editor->on_change = [](UINoiseEditor* changed) {
        if (!GalleryGestureRuns(changed))
            ReportHeard(changed);
    };
    return editor;
}

UIElement* BuildHeardPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Noise editor, heard");
    UINoiseEditor* edit = HeardEditor("noise-edit", 0);
    UINoiseEditor* pencil = HeardEditor("noise-pencil", 1);
    // Back to no sections; both editors follow.
    auto* reset = new UIButton("Reset", [edit, pencil](UIButton*) {
        Heard().Reset();
        for (UINoiseEditor* editor : {edit, pencil}) {
            editor->SetSourcePartials(Heard().source, true);
            editor->Invalidate();
        }
        ReportHeard(edit);
    });
    reset->SetName("noise-reset");
    page->AddElement(GallerySection("A sounding noise source, harmonics 0 to 20",
                                    GalleryColumn({GalleryCaptioned("Select and edit", edit),
                                                   GalleryCaptioned("Pencil", pencil), reset})));
    return page;
}

const GalleryPageEntry sNoiseEditorHeard("noise-editor-heard", "Noise editor, heard",
                                         BuildHeardPage, 279);

} // namespace noise_editor_page
