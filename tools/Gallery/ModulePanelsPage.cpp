// The gallery's page of module panels: the panel base of real modules with
// the header each module's flags ask for (the partial viewer's, the partial
// editor's, the filter's with its live button, a muted one), the adder and
// splitter images, the placeholder left on the canvas while a panel is
// detached, the module-preset layer
// and a tool button without an icon.

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/UIToolButtons.h"
#include "engine/graph/PartialProcessor.h"
#include "tools/Gallery/Gallery.h"
#include "ui/colour/UIColorManager.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

#include <map>
#include <mutex>

namespace
{

constexpr float kPanelWidth = 320;
constexpr float kPanelHeight = 160;

// The entries the panels draw with, at the workspace's defaults: the page
// shows panels without a workspace, which would register them.
void RegisterPanelColors()
{
    RegisterGalleryPanelColors();
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    colors->RegisterRGBColor(0x3A0000, 0xFFFF8080, "'Remove...' Text Color ");
}

// One module per class for the life of the process: the page may be built
// more than once and its panels only observe their modules.
PartialProcessor* GalleryModule(ProcessorClass id, bool muted = false)
{
    static std::mutex mutex;
    // Never destroyed, so the modules stay reachable to the very end.
    static auto* modules = new std::map<int, PartialProcessor*>;
    std::lock_guard<std::mutex> guard(mutex);
    const int key = int(id) * 2 + (muted ? 1 : 0);
    PartialProcessor*& module = (*modules)[key];
    if (module == nullptr) {
        module = CreateProcessorForClass(id);
        if (module != nullptr)
            module->muted = muted ? 1 : 0;
    }
    return module;
}

UIElement* Sized(UIElement* panel)
{
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    panel->AddLayoutRuleForceHeight(kPanelHeight);
    return panel;
}

UIElement* Panel(const char* caption, ProcessorClass id, bool muted = false)
{
    PartialProcessor* module = GalleryModule(id, muted);
    if (module == nullptr)
        return nullptr;
    auto* panel = new UIPartialProcessor(module, nullptr);
    return GalleryCaptioned(caption,
                            id == kClassAdder || id == kClassSplitter ? panel : Sized(panel));
}

// A panel that elements of the page act on without showing it: kept, like
// the modules, for the life of the process.
UIPartialProcessor* KeptPanel(ProcessorClass id)
{
    static std::mutex mutex;
    static auto* panels = new std::map<int, UIPartialProcessor*>;
    std::lock_guard<std::mutex> guard(mutex);
    UIPartialProcessor*& panel = (*panels)[int(id)];
    if (panel == nullptr)
        panel = new UIPartialProcessor(GalleryModule(id), nullptr);
    return panel;
}

UIElement* PlaceHolder()
{
    auto* placeholder = new UIProcessorPlaceHolder(PRect(), KeptPanel(kClassFilter));
    return GalleryCaptioned("Placeholder of a detached Filter", Sized(placeholder));
}

UIElement* PresetLayer()
{
    return GalleryCaptioned("Module-preset layer, no presets",
                            KeptPanel(kClassVolume)->BuildPresetMenu());
}

UIElement* ToolButtons()
{
    UIButton* info =
        CreateToolButton(IconCode("info"), IconCode("info"), true, "Information", -4, 0, 0);
    UIButton* unknown =
        CreateToolButton(IconCode("zzz?"), IconCode("zzz?"), true, "No icon", -4, 0, 0);
    return GalleryRow({GalleryCaptioned("'info'", info), GalleryCaptioned("No icon", unknown)});
}

UIElement* BuildModulePanelsPage()
{
    RegisterPanelColors();
    UIElement* page = GalleryPageColumn("Module panels");
    page->AddElement(
        GallerySection("Headers by capability flags",
                       GalleryColumn({Panel("Partial Viewer (0x02)", kClassPartialScope),
                                      Panel("Partial Editor (0x47)", kClassSourcePartials),
                                      Panel("Filter (0xC7)", kClassFilter),
                                      Panel("Gain, muted", kClassVolume, true)})));
    page->AddElement(GallerySection(
        "Adder and splitter",
        GalleryRow({Panel("Adder", kClassAdder), Panel("Splitter", kClassSplitter)})));
    page->AddElement(GallerySection("Detached", PlaceHolder()));
    page->AddElement(GallerySection("Presets", PresetLayer()));
    page->AddElement(GallerySection("Tool buttons", ToolButtons()));
    return page;
}

const GalleryPageEntry sModulePanels("module-panels", "Module panels", BuildModulePanelsPage, 280);

} // namespace
