// The gallery's pages of the partial editor: partial source modules of one,
// 64 and 1,024 partials, each in an editor over its ruler, and the 64 again
// with their phases; and a partial source that sounds, edited by hand, with
// what it plays reported after every edit.

#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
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

namespace
{

constexpr float kPartialEditorWidth = 600;
constexpr float kPartialEditorHeight = 150;

// The modules outlive every page built from them: the gallery may build the
// page more than once, and the editors do not own their module.
SourcePartials& OnePartial()
{
    static SourcePartials* module = [] {
        auto* made = new SourcePartials();
        made->partials.Reset();
        made->partials.AddPartial(3, 0.8f, 0);
        made->partials.RecalculateAmplitudes();
        return made;
    }();
    return *module;
}

// A sawtooth of 64 harmonics, every fourth one selected, phases rising.
SourcePartials& SixtyFourPartials()
{
    static SourcePartials* module = [] {
        auto* made = new SourcePartials();
        Partials& set = made->partials;
        set.SetSawtooth(64);
        for (int i = 0; i < set.GetPartialCount(); i++) {
            set.partial_records[i].selected = i % 4 == 3;
            set.SetPhaseDegrees(i, float((i * 37) % 360));
        }
        return made;
    }();
    return *module;
}

// 1,024 partials: harmonics under two formant bumps with a slightly
// stretched series above the 512th.
SourcePartials& ThousandPartials()
{
    static SourcePartials* module = [] {
        auto* made = new SourcePartials();
        Partials& set = made->partials;
        set.Reset();
        for (int k = 1; k <= 1024; k++) {
            const float f = k <= 512 ? float(k) : float(k) * (1 + 0.0004f * float(k - 512));
            const float formants = std::exp(-std::pow((float(k) - 60) / 40, 2.0f)) +
                                   0.5f * std::exp(-std::pow((float(k) - 300) / 90, 2.0f));
            set.AddPartial(f, 0.02f + 0.9f * formants / std::sqrt(float(k)), 0);
        }
        set.RecalculateAmplitudes();
        return made;
    }();
    return *module;
}

UIElement* PartialEditorOverRuler(SourcePartials& module, const char* name, int target, int hovered,
                                  float bandStart, float bandEnd)
{
    auto* editor = new UIPartialEditor(&module);
    editor->SetSizeLimits(kPartialEditorWidth, kPartialEditorWidth, kPartialEditorHeight,
                          kPartialEditorHeight, 0, 0);
    editor->SetName(name);
    editor->edit_target = target;
    editor->hovered_partial = hovered;
    editor->band_start = bandStart;
    editor->band_end = bandEnd;
    auto* ruler =
        new FrequencyScale(editor->CalculateMaximumFrequency(), editor->scale_kind, editor);
    ruler->fZoomable = true;
    ruler->fHarmonicCountEntry = true;
    ruler->AddLayoutRuleForceWidth(kPartialEditorWidth);
    editor->ruler = ruler;
    auto* column = GalleryColumn({editor, ruler});
    column->SetMinimumViewDistance(0);
    return column;
}

UIElement* BuildPartialEditorPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Partial editor");
    page->AddElement(GallerySection(
        "One partial",
        GalleryCaptioned("Harmonic 3 at 0.8, axis 0 to 10",
                         PartialEditorOverRuler(OnePartial(), "partials-1", 0, -1, 0, 0))));
    page->AddElement(GallerySection(
        "64 partials",
        GalleryColumn({GalleryCaptioned("Sawtooth, every fourth selected, the 8th hovered, a band",
                                        PartialEditorOverRuler(SixtyFourPartials(), "partials-64",
                                                               0, 7, 0.3f, 0.45f)),
                       GalleryCaptioned("The same partials' phases",
                                        PartialEditorOverRuler(SixtyFourPartials(), "phases-64", 1,
                                                               -1, 0, 0))})));
    page->AddElement(GallerySection(
        "1,024 partials", GalleryCaptioned("Two formants, stretched above the 512th",
                                           PartialEditorOverRuler(ThousandPartials(),
                                                                  "partials-1024", 0, -1, 0, 0))));
    return page;
}

const GalleryPageEntry sPartialEditor("partial-editor", "Partial editor", BuildPartialEditorPage,
                                      276);

// --- the page that is heard ----------------------------------------------------------

constexpr float kHeardWidth = 400;
constexpr float kHeardHeight = 200;

// A sound manager whose channel 0 plays one partial source, and what the
// page measures in it: harmonics 1 to 12 of a fresh 220 Hz note.
struct HeardSource : GallerySourceSound<SourcePartials> {
    static constexpr int kHarmonics = 12;
    // 22 periods of the note exactly: its harmonics do not leak.
    static constexpr int kListen = 4800;

    HeardSource() { Reset(); }

    // Harmonics 1, 3, 5 and 8 at 1, 0.5, 0.25 and 0.5, none selected.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(sound->mutex);
        Partials& set = source->partials;
        set.Reset();
        set.AddPartial(1, 1, 0);
        set.AddPartial(3, 0.5f, 0);
        set.AddPartial(5, 0.25f, 0);
        set.AddPartial(8, 0.5f, 0);
        set.RecalculateAmplitudes();
        set.Sort();
        source->PartialsChanged(true);
    }

    // The magnitudes of harmonics 1..12 of a note started after every
    // other has ended, rendered as the plug-in renders it.
    std::vector<double> Levels()
    {
        const float* heard = PlayNote(kListen);
        std::vector<double> levels;
        for (int k = 1; k <= kHarmonics; k++) {
            const double w = 2 * M_PI * 220.0 * k / kRate;
            double re = 0, im = 0;
            for (int i = 0; i < kListen; i++) {
                const double sample = heard[i];
                re += sample * std::cos(w * i);
                im -= sample * std::sin(w * i);
            }
            levels.push_back(2 * std::sqrt(re * re + im * im) / kListen);
        }
        return levels;
    }
};

HeardSource& Heard()
{
    static HeardSource* heard = new HeardSource();
    return *heard;
}

// "axis=<maximum> scale=<pixels per amplitude> set=<f>:<a>:<selected>,...
// levels=<l1>,...,<l12>": the editor's axes, the module's set as the engine
// holds it, and what a note of it sounds like now.
void ReportHeard(UIPartialEditor* editor)
{
    HeardSource& heard = Heard();
    std::string set;
    {
        std::lock_guard<std::mutex> lock(heard.sound->mutex);
        const Partials* partials = heard.source->GetActivePartials();
        for (int i = 0; partials != nullptr && i < partials->GetPartialCount(); i++) {
            char item[64];
            std::snprintf(item, sizeof item, "%s%.5f:%.5f:%d", i > 0 ? "," : "",
                          double(partials->GetFrequency(i)), double(partials->GetAmplitude(i)),
                          partials->partial_records[i].selected ? 1 : 0);
            set += item;
        }
    }
    std::string levels;
    for (double level : heard.Levels()) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%.6f", levels.empty() ? "" : ",", level);
        levels += item;
    }
    GalleryReport(editor->Name(), "axis=%.3f scale=%.4f set=%s levels=%s",
                  double(editor->CalculateMaximumFrequency()), double(editor->amplitude_scale),
                  set.c_str(), levels.c_str());
}

UIPartialEditor* HeardEditor(const char* name, int mode)
{
    auto* editor = new UIPartialEditor(Heard().source);
    editor->SetSizeLimits(kHeardWidth, kHeardWidth, kHeardHeight, kHeardHeight, 0, 0);
    editor->SetName(name);
    editor->edit_mode = mode;
    // A stroke changes the set at every step: one report, when it ends.
    editor->on_change = [](UIPartialEditor* changed) {
        if (!GalleryGestureRuns(changed))
            ReportHeard(changed);
    };
    return editor;
}

UIElement* BuildHeardPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Partial editor, heard");
    UIPartialEditor* edit = HeardEditor("heard-edit", 0);
    UIPartialEditor* pencil = HeardEditor("heard-pencil", 1);
    // Back to the first set; both editors follow it.
    auto* reset = new UIButton("Reset", [edit, pencil](UIButton*) {
        Heard().Reset();
        for (UIPartialEditor* editor : {edit, pencil}) {
            editor->SetSourcePartials(Heard().source, true);
            editor->Invalidate();
        }
        ReportHeard(edit);
    });
    reset->SetName("heard-reset");
    page->AddElement(GallerySection("A sounding source",
                                    GalleryColumn({GalleryCaptioned("Select and edit", edit),
                                                   GalleryCaptioned("Pencil", pencil), reset})));
    return page;
}

const GalleryPageEntry sPartialEditorHeard("partial-editor-heard", "Partial editor, heard",
                                           BuildHeardPage, 277);

} // namespace
