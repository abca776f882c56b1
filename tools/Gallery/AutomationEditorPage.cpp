// The gallery's page of the automations' own views: the settings panels of
// an LFO and a Random Sample And Hold (each with its preview), a Passing
// Time and a Custom Envelope (its curve editor over the time ruler), and the
// icons of every kind.

#include "editor/automation/VirtualControllerViews.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"

namespace gallery_automation_editor
{

constexpr int kIconWidth = 40;
constexpr int kIconHeight = 20;

// The roster lives as long as the program: the page may be built again while
// earlier panels still hold its automations.
VirtualControllerRoster& GalleryAutomations()
{
    static VirtualControllerRoster* roster = new VirtualControllerRoster(nullptr);
    return *roster;
}

std::int32_t Make(VirtualControllerType kind)
{
    return GalleryAutomations().CreateVirtualController(kind, nullptr);
}

UIElement* Panel(std::int32_t id)
{
    return VirtualControllerViews::GenerateUI(GalleryAutomations(), id);
}

UIElement* LFOPanel()
{
    const std::int32_t id = Make(kVirtualControllerLFO);
    VirtualControllerReference lfo(GalleryAutomations().FindController(id));
    lfo->SetSetting(0, 4.0f);  // rate
    lfo->SetSetting(1, 0.3f);  // depth
    lfo->SetSetting(3, 1.5f);  // final rate
    lfo->SetSetting(4, 0.9f);  // final depth
    lfo->SetSetting(5, 2.0f);  // final time: at three quarters of the preview
    return Panel(id);
}

UIElement* EnvelopePanel()
{
    const std::int32_t id = Make(kVirtualControllerCustomEnvelope);
    MultiSegmentCurve curve;
    curve.ResetTo(0.0f, -1.0f, 1.0f, CurveExponentialConnected);
    curve.AddPoint(0.4f, 0.9f, 1.0f, CurveExponentialConnected, true);
    curve.AddPoint(1.5f, 0.2f, 0.4f, CurveExponentialConnected, true);
    curve.AddPoint(3.5f, 0.5f, 1.0f, CurveExponentialConnected, true);
    curve.AddPoint(5.0f, -1.0f, 2.0f, CurveExponentialConnected, true);
    (void)GalleryAutomations().SetCustomCurve(id, curve);
    return Panel(id);
}

UIElement* Icon(std::int32_t id)
{
    auto* image = new PBufferWindow(PRect(0, 0, kIconWidth, kIconHeight), 4);
    VirtualControllerViews::RenderIcon(GalleryAutomations(), id, image,
                                       PRect(0, 0, kIconWidth, kIconHeight), 0xB00000, 0xF10000);
    return new UIRasterGraphics(image, true);
}

UIElement* Icons()
{
    const std::int32_t ids[] = {
        Make(kVirtualControllerUnspecified),  Make(kVirtualControllerLFO),
        Make(kVirtualControllerRandomSampleAndHold), Make(kVirtualControllerPassingTime),
        Make(kVirtualControllerCustomEnvelope), VirtualControllerRoster::kFirstMacroID};
    UIElement* row = GalleryRow({});
    for (std::int32_t id : ids)
        row->AddElement(Icon(id));
    return row;
}

UIElement* BuildAutomationEditorPage()
{
    UIElement* page = GalleryPageColumn("Automation editor");
    page->AddElement(GalleryRow(
        {GallerySection("LFO: the final time at three quarters of the preview", LFOPanel()),
         GallerySection("Random Sample And Hold",
                        Panel(Make(kVirtualControllerRandomSampleAndHold)))}));
    page->AddElement(GalleryRow(
        {GallerySection("Custom Envelope", EnvelopePanel()),
         GallerySection("Passing Time", Panel(Make(kVirtualControllerPassingTime)))}));
    page->AddElement(GallerySection(
        "Icons: unspecified, LFO, random, passing time, custom envelope, macro", Icons()));
    return page;
}

const GalleryPageEntry sAutomationEditor("automation-editor", "Automation editor",
                                         BuildAutomationEditorPage, 256);

} // namespace gallery_automation_editor
