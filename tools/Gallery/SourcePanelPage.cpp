// The gallery's page of the partial source panel: the panel over a real
// module (a sawtooth of 24 harmonics with a second keyframe, its phases
// edited with the pencil tool), and the contents of its three layers: "Set
// Up Partials" with the stored waveform preset and the time-mode layer;
// and, on a page of its own, the quick-preview options.

#include "editor/panels/sources/UISourcePartials.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIButton.h"

#include <mutex>

namespace source_panel_page
{

constexpr float kSourcePanelWidth = 520;
constexpr float kSourcePanelHeight = 260;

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
    RegisterGalleryPanelColors(false);
    UIElement* page = GalleryPageColumn("Partial source panel");
    page->AddElement(
        GallerySection("Panel", GalleryColumn({ShownPanel("Sawtooth, two keyframes", false),
                                               ShownPanel("Phases, pencil tool", true)})));
    UISourcePartials* kept = KeptSourcePanel();
    page->AddElement(GallerySection(
        "Layers", GalleryRow({GalleryCaptioned("Set Up Partials", kept->BuildAddWaveformMenu()),
                              GalleryCaptioned("Time mode", kept->CreateTimeModeMenu())})));
    return page;
}

// The preview options on a page of their own: the keyboard of nine octaves
// is wider than the panel's page leaves room for.
UIElement* BuildSourcePreviewPage()
{
    RegisterGalleryPanelColors(false);
    UIElement* page = GalleryPageColumn("Partial source panel: quick preview");
    page->AddElement(GallerySection(
        "Layer", GalleryCaptioned("Quick preview options, note 45 (A2) selected",
                                  KeptSourcePanel()->CreateQuickPreviewOptions(false))));
    return page;
}

const GalleryPageEntry sSourcePanel("source-panel", "Partial source panel", BuildSourcePanelPage,
                                    281);
const GalleryPageEntry sSourcePreview("source-panel-preview", "Partial source panel: preview",
                                      BuildSourcePreviewPage, 282);

} // namespace source_panel_page
