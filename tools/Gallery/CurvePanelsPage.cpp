// The gallery's page of the curve panels: Filter, Octave Filter, Tremolo and
// Vibrato, each over a real module of a sound (a sawtooth through the four
// modules), with curves of a few points and second keyframes on their
// timelines. The Filter is shown in both modes, the Tremolo on each of its
// three targets.

#include "editor/panels/filters/UIFilter.h"
#include "editor/panels/filters/UIOctaveFilter.h"
#include "editor/panels/modulators/UITremolo.h"
#include "editor/panels/modulators/UIVibrato.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/OctaveFilter.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/Vibrato.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"

#include <initializer_list>
#include <utility>

namespace curve_panels_page
{

// Chains five modules behind a sound's source, gives their curves points, and lays eight panels
// over them, so that panels showing different targets share one module. CurveSound's constructor
// inserts the modules in signal order before it edits any curve, and PageCurveSound hands the same
// instance to each build. The page function checks the whole chain before it makes a panel.
constexpr float kPanelWidth = 420;
constexpr float kPanelHeight = 250;

// The first pair resets the curve and the rest are added after it, so the list must hold at least
// one pair: begin() is read without a check. For example, {{0, 3}, {6000, 7}} resets the curve to
// value 3 at x 0, then adds value 7 at x 6000.
void SetPoints(MultiSegmentCurve& curve, std::initializer_list<std::pair<float, float>> points)
{
    curve.ResetTo(points.begin()->first, points.begin()->second, 1.0f, CurveExponentialConnected);
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        curve.AddPoint(it->first, it->second, 1.0f, CurveExponentialConnected, false);
}

// A sawtooth through a Filter, an Octave Filter, a Tremolo and a Vibrato;
// kept for the process's life, as the panels observe its modules.
struct CurveSound {
    GallerySourceSound<SimpleWaveforms> sound;
    Filter* filter = nullptr;
    Filter* harmonic_filter = nullptr;
    OctaveFilter* octave = nullptr;
    Tremolo* tremolo = nullptr;
    Vibrato* vibrato = nullptr;

    // Returns the new module once it sits behind the given one, or null if that one is null or the
    // insertion fails. Each call is handed the previous result, so one failure leaves every later
    // module null as well. A module that did not get in is released here, as its pointer goes no
    // further.
    template <class Module> Module* Add(PartialProcessor* after)
    {
        auto* module = new Module();
        module->Reset();
        if (after == nullptr || !sound.sound->InsertProcessorAfter(module, after, nullptr)) {
            module->Release();
            return nullptr;
        }
        return module;
    }

    CurveSound()
    {
        filter = Add<Filter>(sound.source);
        harmonic_filter = Add<Filter>(filter);
        octave = Add<OctaveFilter>(harmonic_filter);
        tremolo = Add<Tremolo>(octave);
        vibrato = Add<Vibrato>(tremolo);
        if (filter != nullptr) {
            SetPoints(filter->keyframes.envelopes[0].curve,
                      {{0, 1}, {1500, 1.6f}, {4000, 0.4f}, {24000, 0}});
            filter->keyframes.AddEnvelope(0.6f, true, false);
            filter->KeyframesChanged();
        }
        if (harmonic_filter != nullptr) {
            // With this mapping the x values below count partials, up to 200, where the first
            // Filter's are frequencies up to 24000.
            harmonic_filter->keyframes.SetFreqMapping(FreqMappingHarmonic);
            SetPoints(harmonic_filter->keyframes.envelopes[0].curve,
                      {{0, 1}, {8, 1}, {40, 0.2f}, {200, 0}});
            harmonic_filter->KeyframesChanged();
        }
        if (octave != nullptr) {
            // There is no ResetTo here: the point at 1.5 joins the curve that the module already
            // has after Reset().
            MultiSegmentCurve& curve = octave->keyframes.envelopes[0].curve;
            curve.AddPoint(1.5f, 0.3f, 1.0f, CurveExponentialConnected, false);
            octave->KeyframesChanged();
        }
        if (tremolo != nullptr) {
            SetPoints(tremolo->rate_envelopes.envelopes[0].curve, {{0, 3}, {6000, 7}});
            SetPoints(tremolo->depth_envelopes.envelopes[0].curve, {{0, 0.2f}, {3000, 0.6f}});
            tremolo->depth_envelopes.AddEnvelope(0.5f, true, false);
            // The phase is a single envelope, not a list of keyframes like rate and depth, hence
            // no timeline on its panel.
            SetPoints(tremolo->phase_envelope.curve, {{0, 0}, {12000, 0.75f}});
            tremolo->PrepareWorkingCurves();
        }
        if (vibrato != nullptr) {
            SetPoints(vibrato->depth_envelopes.envelopes[0].curve, {{0, 0.01f}, {8000, 0.05f}});
            vibrato->PrepareWorkingCurves();
        }
    }
};

CurveSound& PageCurveSound()
{
    // Built on the first call, and once only even if calls overlap; later builds get the same
    // modules in whatever state they are then.
    static auto* sound = new CurveSound; // never destroyed
    return *sound;
}

UIElement* Sized(const char* caption, UIPartialProcessor* panel)
{
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    panel->AddLayoutRuleForceHeight(kPanelHeight);
    return GalleryCaptioned(caption, panel);
}

// The target picks the curve: 0 is the rate, 1 the depth, 2 the phase. It is set before Sized,
// which returns the captioned element and not the panel.
UIElement* TremoloOn(const char* caption, Tremolo* module, EditingTarget target)
{
    auto* panel = new UITremolo(module, nullptr);
    panel->SetEditingTarget(target);
    return Sized(caption, panel);
}

UIElement* BuildCurvePanelsPage()
{
    RegisterSpectralEditorColors();
    RegisterGalleryPanelColors();
    CurveSound& sound = PageCurveSound();
    UIElement* page = GalleryPageColumn("Curve panels");
    // A break anywhere in the chain leaves the page with its title alone, as the panels below are
    // built on all five modules.
    if (sound.filter == nullptr || sound.harmonic_filter == nullptr || sound.octave == nullptr ||
        sound.tremolo == nullptr || sound.vibrato == nullptr)
        return page;
    page->AddElement(GallerySection(
        "Filters",
        GalleryColumn(
            {GalleryRow(
                 {Sized("Filter: frequency mode, two keyframes",
                        new UIFilter(sound.filter, nullptr)),
                  Sized("Filter: partials mode", new UIFilter(sound.harmonic_filter, nullptr))}),
             GalleryRow({Sized("Octave Filter", new UIOctaveFilter(sound.octave, nullptr))})})));
    page->AddElement(GallerySection(
        "Modulators",
        GalleryColumn({GalleryRow({TremoloOn("Tremolo: rate", sound.tremolo, 0),
                                   TremoloOn("Tremolo: depth, two keyframes", sound.tremolo, 1)}),
                       GalleryRow({TremoloOn("Tremolo: phase (no timeline)", sound.tremolo, 2),
                                   Sized("Vibrato: rate", new UIVibrato(sound.vibrato, nullptr))}),
                       GalleryRow({[&] {
                           // The lambda runs on the spot, to switch this panel to the depth before
                           // it is wrapped; the Vibrato panel before it keeps its initial target.
                           auto* panel = new UIVibrato(sound.vibrato, nullptr);
                           panel->SetEditingTarget(1);
                           return Sized("Vibrato: depth", panel);
                       }()})})));
    return page;
}

const GalleryPageEntry sCurvePanels("curve-panels", "Curve panels", BuildCurvePanelsPage, 286);

} // namespace curve_panels_page
