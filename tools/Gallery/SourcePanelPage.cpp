// The gallery's page of the partial source panel: the panel over a real
// module (a sawtooth of 24 harmonics with a second keyframe, its phases
// edited with the pencil tool), and the contents of its three layers: "Set
// Up Partials" with the stored waveform preset, the time-mode layer and
// the quick-preview options.

#include "editor/panels/sources/UISourcePartials.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "tools/Gallery/Gallery.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIButton.h"

#include <mutex>

namespace source_panel_page
{

constexpr float kSourcePanelWidth = 520;
constexpr float kSourcePanelHeight = 260;

void RegisterSourcePanelColors()
{
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    colors->RegisterRGBColor(0x020000, 0xFF2D2D2D, "Synth Background");
    colors->RegisterRGBColor(0x040000, 0xFF000000, "Synth Header");
    colors->RegisterRGBColor(0x090000, 0xFFFF0000, "Synth Header Stripe");
}

// Kept for the life of the process: the page may be built more than once
// and its panels only observe the module.
SourcePartials& SawtoothModule()
{
    static SourcePartials* module = [] {
        auto* made = new SourcePartials();
        made->Reset();
        made->partials.SetSawtooth(24);
        if (Partials* second = made->timeline.AddNewPartials(0.6f, false))
            second->SetSquare(24);
        made->PartialsChanged(true);
        return made;
    }();
    return *module;
}

// A panel the layers are built from without showing it.
UISourcePartials* KeptSourcePanel()
{
    static std::mutex mutex;
    static UISourcePartials* panel = nullptr;
    std::lock_guard<std::mutex> guard(mutex);
    if (panel == nullptr)
        panel = new UISourcePartials(&SawtoothModule(), nullptr);
    return panel;
}

UIElement* ShownPanel(const char* caption, bool phases)
{
    auto* panel = new UISourcePartials(&SawtoothModule(), nullptr);
    panel->SetName(phases ? "source-panel-phases" : "source-panel");
    if (phases) {
        panel->partial_editor->edit_target = 1;
        panel->partial_editor->edit_mode = 1;
        panel->amplitude_button->SetState(0);
        panel->phase_button->SetState(1);
        panel->select_button->SetState(0);
        panel->pencil_button->SetState(1);
    }
    panel->AddLayoutRuleForceWidth(kSourcePanelWidth);
    panel->AddLayoutRuleForceHeight(kSourcePanelHeight);
    return GalleryCaptioned(caption, panel);
}

UIElement* BuildSourcePanelPage()
{
    RegisterSpectralEditorColors();
    RegisterSourcePanelColors();
    UIElement* page = GalleryPageColumn("Partial source panel");
    page->AddElement(GallerySection(
        "Panel", GalleryColumn({ShownPanel("Sawtooth, two keyframes", false),
                                ShownPanel("Phases, pencil tool", true)})));
    UISourcePartials* kept = KeptSourcePanel();
    page->AddElement(GallerySection(
        "Layers",
        GalleryRow({GalleryCaptioned("Set Up Partials", kept->BuildAddWaveformMenu()),
                    GalleryCaptioned("Time mode", kept->CreateTimeModeMenu()),
                    GalleryCaptioned("Quick preview options",
                                     kept->CreateQuickPreviewOptions(false))})));
    return page;
}

const GalleryPageEntry sSourcePanel("source-panel", "Partial source panel", BuildSourcePanelPage,
                                    281);

} // namespace source_panel_page
