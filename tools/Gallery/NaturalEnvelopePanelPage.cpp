// The gallery's page of the Natural Envelope panel over a real module: a
// new module (no envelope yet), and one holding the envelope of a plucked
// tone (a short rise, then a decay with a slow beat) that sustains, its
// marker at 400 ms; each module in a sound of its own as on the workspace.

#include "editor/panels/envelopes/UIInstrumentEnvelope.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"

#include <cmath>
#include <mutex>
#include <numbers>

// Named: the batched build compiles several pages together.
namespace natural_envelope_page
{

constexpr float kPanelWidth = 640;
// As wide as the workspace shows a module.
constexpr float kNarrowPanelWidth = 320;
constexpr float kPanelHeight = 300;

// The sounds outlive every page built from them: the gallery may build the
// page more than once, and a panel does not own its module.
GallerySourceSound<InstrumentEnvelope>& NewModule()
{
    static auto* sound = new GallerySourceSound<InstrumentEnvelope>();
    return *sound;
}

GallerySourceSound<InstrumentEnvelope>& Plucked()
{
    static auto* sound = [] {
        auto* made = new GallerySourceSound<InstrumentEnvelope>();
        InstrumentEnvelope* m = made->source;
        // 120 points of 10 ms: 30 ms up, then down by e every 350 ms with
        // a beat of 2.5 Hz.
        for (int i = 0; i < 120; i++) {
            const double t = i * 0.010;
            const double rise = std::min(1.0, t / 0.03);
            const double beat = 0.85 + 0.15 * std::cos(2 * std::numbers::pi * 2.5 * t);
            m->envelope.AddItem(float(rise * std::exp(-t / 0.35) * beat));
        }
        m->sustain_mode.Set(InstrumentEnvelope::kSustainContinueWithEnvelope);
        m->sustain_point = 400.0f;
        return made;
    }();
    return *sound;
}

UIElement* Sized(const char* name, UIElement* panel, float width = kPanelWidth)
{
    panel->SetName(name);
    panel->AddLayoutRuleForceWidth(width);
    panel->AddLayoutRuleForceHeight(kPanelHeight);
    return panel;
}

UIElement* BuildNaturalEnvelopePage()
{
    RegisterGalleryPanelColors(false);
    static std::mutex building;
    std::lock_guard<std::mutex> guard(building);
    UIElement* page = GalleryPageColumn("Natural Envelope panel");
    page->AddElement(GallerySection(
        "Natural Envelope",
        GalleryRow({GalleryCaptioned("New module: no envelope yet",
                                     Sized("natural-new",
                                           new UIInstrumentEnvelope(NewModule().source, nullptr))),
                    GalleryCaptioned("A plucked tone, sustained at 400 ms",
                                     Sized("natural-plucked", new UIInstrumentEnvelope(
                                                                  Plucked().source, nullptr)))})));
    page->AddElement(GallerySection(
        "As narrow as on the workspace",
        GalleryRow({GalleryCaptioned("The plucked tone",
                                     Sized("natural-narrow",
                                           new UIInstrumentEnvelope(Plucked().source, nullptr),
                                           kNarrowPanelWidth))})));
    return page;
}

const GalleryPageEntry sNaturalEnvelope("natural-envelope", "Natural Envelope panel",
                                        BuildNaturalEnvelopePage, 283);

} // namespace natural_envelope_page
