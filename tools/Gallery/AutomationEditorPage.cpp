// The gallery's page of the automations' own views: the settings panels of
// an LFO and a Random Sample And Hold (each with its preview), a Passing
// Time and a Custom Envelope (its curve editor over the time ruler), and the
// icons of every kind; and the whole automation editor of a "dB" parameter
// whose adding assignment stores a maximum above the 0 its box stops at.

#include "editor/automation/VirtualControllerViews.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"

#include <mutex>

namespace gallery_automation_editor
{

constexpr int kIconWidth = 40;
constexpr int kIconHeight = 20;

// The roster lives as long as the program: the page may be built again while
// earlier panels still hold its automations.
VirtualControllerRoster& GalleryAutomations()
{
    static VirtualControllerRoster roster(nullptr);
    return roster;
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
    lfo->SetSetting(0, 4.0f); // rate
    lfo->SetSetting(1, 0.3f); // depth
    lfo->SetSetting(3, 1.5f); // final rate
    lfo->SetSetting(4, 0.9f); // final depth
    lfo->SetSetting(5, 2.0f); // final time: at three quarters of the preview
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
        Make(kVirtualControllerUnspecified),         Make(kVirtualControllerLFO),
        Make(kVirtualControllerRandomSampleAndHold), Make(kVirtualControllerPassingTime),
        Make(kVirtualControllerCustomEnvelope),      VirtualControllerRoster::kFirstMacroID};
    UIElement* row = GalleryRow({});
    for (std::int32_t id : ids)
        row->AddElement(Icon(id));
    return row;
}

// A sound whose module owns a "dB" parameter that follows an LFO, so that
// the parameter reaches a roster; kept for the process's life, as the
// editors observe it.
struct AutomatedSound {
    GallerySourceSound<SimpleWaveforms> sound;
    MIDIParameter* level = nullptr; // owned here, listed by the module
    std::uint32_t key = 0;

    AutomatedSound()
    {
        level = new MIDIParameter("Level", "%.1f", "dB", -60, 12, 0.1f, 1, -6, sound.source,
                                  "How loud.");
        VirtualControllerRoster* roster = level->ReachableVirtualControllers();
        const std::int32_t id =
            roster != nullptr ? roster->CreateVirtualController(kVirtualControllerLFO, nullptr) : 0;
        (void)level->AddMIDIController(7, -1); // the first assignment replaces
        key = level->AddMIDIController(254, id, [](MIDIControllerInfo& info) {
            info.maximum = 6; // above what the box shows
        });
    }
};

UIElement* AutomationEditor()
{
    static std::mutex mutex;
    static AutomatedSound* automated = nullptr; // never destroyed
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (automated == nullptr)
            automated = new AutomatedSound();
    }
    auto* container = new UIElement(UI_GROUP_VERTICAL, "automation editor", 0, 0);
    UIMIDIParameter::CreateVirtualCCEditor(*automated->level, container, automated->key, nullptr,
                                           nullptr);
    return container;
}

UIElement* BuildAutomationEditorPage()
{
    UIElement* page = GalleryPageColumn("Automation editor");
    page->AddElement(GalleryRow(
        {GallerySection("LFO: the final time at three quarters of the preview", LFOPanel()),
         GallerySection("Random Sample And Hold",
                        Panel(Make(kVirtualControllerRandomSampleAndHold)))}));
    page->AddElement(
        GalleryRow({GallerySection("Custom Envelope", EnvelopePanel()),
                    GallerySection("Passing Time", Panel(Make(kVirtualControllerPassingTime)))}));
    page->AddElement(GallerySection(
        "Icons: unspecified, LFO, random, passing time, custom envelope, macro", Icons()));
    page->AddElement(GallerySection(
        "The automation editor of a dB parameter, adding, its stored maximum 6 shown as 0",
        AutomationEditor()));
    return page;
}

const GalleryPageEntry sAutomationEditor("automation-editor", "Automation editor",
                                         BuildAutomationEditorPage, 256);

} // namespace gallery_automation_editor
