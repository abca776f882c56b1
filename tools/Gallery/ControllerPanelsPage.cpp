// The gallery's page of the controller panels of the filter and modulation
// modules: the nine panels that show their module's parameters as rows with
// choosers, each over a real module at its defaults, with the Tremolo CC
// module set to a square LFO (its shape button shows the icon and the
// name) and a Resonance CC module with a negative gain (its preview dips).

#include "editor/panels/filters/UIEvenOddHarmonicsCC.h"
#include "editor/panels/filters/UIFilterCC.h"
#include "editor/panels/filters/UIHarmonicsSetterCC.h"
#include "editor/panels/filters/UIOctaveFilterCC.h"
#include "editor/panels/filters/UIResonanceCC.h"
#include "editor/panels/modulators/UIPWM.h"
#include "editor/panels/modulators/UIPitchBendCC.h"
#include "editor/panels/modulators/UITremoloVibratoCC.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/partials/LookupTables.h"
#include "tools/Gallery/Gallery.h"

#include <map>
#include <mutex>

namespace controller_panels_page
{

constexpr float kPanelWidth = UIWorkspace::kDefaultModuleWidth;

// One module per page slot for the life of the process: the page may be
// built more than once and its panels only observe their modules.
template <typename Module> Module* PageModule(int slot, ProcessorClass id)
{
    static std::mutex mutex;
    static auto* modules = new std::map<int, PartialProcessor*>; // never destroyed
    std::lock_guard<std::mutex> guard(mutex);
    PartialProcessor*& module = (*modules)[slot];
    if (module == nullptr)
        module = CreateProcessorForClass(id);
    return static_cast<Module*>(module);
}

UIElement* Sized(const char* caption, UIPartialProcessor* panel)
{
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    if (panel->fReferenceWidth > 0 && panel->Body() != nullptr)
        panel->AddLayoutRuleForceHeight(
            float(int(panel->fReferenceHeight * kPanelWidth / panel->fReferenceWidth)));
    return GalleryCaptioned(caption, panel);
}

template <typename Panel, typename Module>
UIElement* PanelOf(const char* caption, int slot, ProcessorClass id)
{
    Module* module = PageModule<Module>(slot, id);
    if (module == nullptr)
        return nullptr;
    return Sized(caption, new Panel(module, nullptr));
}

UIElement* SquareTremolo()
{
    auto* module = PageModule<TremoloCC>(100, kClassTremoloCC);
    if (module == nullptr)
        return nullptr;
    module->lfo_shape = kLFOSquare;
    module->depth.SetValue(40.0f);
    return Sized("Tremolo CC: Square LFO", new UITremoloCC(module, nullptr));
}

UIElement* DippingResonance()
{
    auto* module = PageModule<ResonanceCC>(101, kClassResonanceCC);
    if (module == nullptr)
        return nullptr;
    module->gain.SetValue(-4.0f);
    module->curve_type = CurveExponential;
    return Sized("Resonance CC: -4 dB, exponential", new UIResonanceCC(module, nullptr));
}

UIElement* BandPassFilter()
{
    auto* module = PageModule<FilterCC>(102, kClassFilterCC);
    if (module == nullptr)
        return nullptr;
    module->filter_type = FilterCC::kBandPass;
    module->curve.SetValue(0.7f);
    return Sized("Filter CC: band-pass", new UIFilterCC(module, nullptr));
}

UIElement* BuildControllerPanelsPage()
{
    p_build_lookup_tables();
    RegisterSpectralEditorColors();
    RegisterGalleryPanelColors();
    UIElement* page = GalleryPageColumn("Controller panels");
    page->AddElement(GallerySection(
        "Filters with preview",
        GalleryColumn(
            {GalleryRow(
                 {PanelOf<UIFilterCC, FilterCC>("Filter CC", 0, kClassFilterCC), BandPassFilter()}),
             GalleryRow({PanelOf<UIResonanceCC, ResonanceCC>("Resonance CC", 1, kClassResonanceCC),
                         DippingResonance()})})));
    page->AddElement(GallerySection(
        "Harmonic levels",
        GalleryColumn({GalleryRow({PanelOf<UIOctaveFilterCC, OctaveFilterCC>("Octave Filter CC", 2,
                                                                             kClassOctaveFilterCC),
                                   PanelOf<UIEvenOddHarmonicsCC, EvenOddHarmonicsCC>(
                                       "Even/Odd Harmonics Filter", 3, kClassEvenOddHarmonicsCC)}),
                       PanelOf<UIHarmonicsSetterCC, HarmonicsSetterCC>("Harmonic Modifier", 4,
                                                                       kClassHarmonicsSetterCC)})));
    page->AddElement(GallerySection(
        "Modulation",
        GalleryColumn(
            {GalleryRow({PanelOf<UITremoloCC, TremoloCC>("Tremolo CC", 5, kClassTremoloCC),
                         SquareTremolo()}),
             GalleryRow(
                 {PanelOf<UIVibratoCC, VibratoCC>("Vibrato CC", 6, kClassVibratoCC),
                  PanelOf<UIPitchBendCC, PitchBendCC>("Pitch Bend CC", 7, kClassPitchBendCC)}),
             PanelOf<UIPWM, PWM>("PWM", 8, kClassPWM)})));
    return page;
}

const GalleryPageEntry sControllerPanels("controller-panels", "Controller panels",
                                         BuildControllerPanelsPage, 283);

} // namespace controller_panels_page
