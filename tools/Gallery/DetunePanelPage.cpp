// The gallery's page of the Detune panel: over a Detune module behind the
// Waveforms source of a sound at its defaults (six oscillators), and over a
// second module with all eight oscillators at levels of its own, so that
// lines of several heights and the widest axis show.

#include "editor/panels/copies/UIDetune.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/modules/copies/Detune.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/sound/Sound.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"

#include <mutex>

namespace detune_panel_page
{

// The workspace's default module width, and a wider panel.
constexpr float kWorkspaceWidth = 320;
constexpr float kWideWidth = 560;

// The Waveforms source at its defaults with a Detune behind it; kept for
// the process's life, as the panels observe their modules.
struct DetuneSound {
    GallerySourceSound<SimpleWaveforms> sound;
    Detune* detune = nullptr; // owned by the sound's graph

    explicit DetuneSound(bool eight)
    {
        auto* made = new Detune();
        if (!sound.sound->InsertProcessorAfter(made, sound.source, nullptr)) {
            made->Release();
            return;
        }
        detune = made;
        if (!eight)
            return;
        std::lock_guard<std::mutex> lock(sound.sound->mutex);
        detune->SetOscillatorCount(Detune::kTableSize);
        const float levels[Detune::kTableSize] = {1.0f, 0.9f, 0.75f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
        for (int i = 0; i < Detune::kTableSize; i++)
            detune->levels[i] = levels[i];
    }
};

DetuneSound& PageSound(bool eight)
{
    static std::mutex mutex;
    static DetuneSound* sounds[2] = {}; // never destroyed
    std::lock_guard<std::mutex> guard(mutex);
    DetuneSound*& sound = sounds[eight ? 1 : 0];
    if (sound == nullptr)
        sound = new DetuneSound(eight);
    return *sound;
}

UIElement* PanelOf(const char* caption, bool eight, const char* name, float width)
{
    Detune* module = PageSound(eight).detune;
    if (module == nullptr)
        return nullptr;
    auto* panel = new UIDetune(module, nullptr);
    panel->SetName(name);
    panel->AddLayoutRuleForceWidth(width);
    if (panel->fReferenceWidth > 0 && panel->Body() != nullptr)
        panel->AddLayoutRuleForceHeight(
            float(int(panel->fReferenceHeight * width / panel->fReferenceWidth)));
    return GalleryCaptioned(caption, panel);
}

UIElement* BuildDetunePanelPage()
{
    RegisterSpectralEditorColors();
    RegisterGalleryPanelColors();
    UIElement* page = GalleryPageColumn("Detune panel");
    page->AddElement(GallerySection(
        "Detune", GalleryRow({PanelOf("Six oscillators (the defaults), at the workspace's width",
                                      false, "detune-six", kWorkspaceWidth),
                              PanelOf("Eight oscillators at falling levels", true, "detune-eight",
                                      kWideWidth)})));
    return page;
}

const GalleryPageEntry sDetunePanel("detune-panel", "Detune panel", BuildDetunePanelPage, 287);

} // namespace detune_panel_page
