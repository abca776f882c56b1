// The gallery's page of the partial editor: partial source modules of one,
// 64 and 1,024 partials, each in an editor over its ruler, and the 64 again
// with their phases.

#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "tools/Gallery/Gallery.h"

#include <cmath>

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

} // namespace
