// The gallery's page of the "Controller Setup" editor: the transfer-function
// editor of an adding and of a replacing assignment (one with a highlighted
// handle), and a row of the assignment thumbnails the controller buttons
// show.

#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UITransferFunction.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/SoundManager.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

#include <mutex>
#include <vector>

namespace controller_setup_page
{

// A token of the colour table, not a colour: the same entry appears as "button" among the theme
// surfaces of the colours page.
constexpr std::uint32_t kThumbnailBackground = 0xB00000;

// A sound whose module owns the page's parameters, so that they reach a
// roster; kept for the process's life, as the editors observe them.
struct SetupSound {
    // Declared first, so it is complete when the constructor below passes its source to both
    // parameters.
    GallerySourceSound<SimpleWaveforms> sound;
    MIDIParameter* adding = nullptr;    // owned here, listed by the module
    MIDIParameter* replacing = nullptr; // owned here, listed by the module
    // The keys returned by AddMIDIController; the editor needs one to know which assignment of a
    // parameter it edits.
    std::uint32_t addingKey = 0;
    std::uint32_t replacingKey = 0;

    SetupSound()
    {
        adding = new MIDIParameter("Brightness", "%.1f", "%", 0, 100, 0.1f, 1, 50, sound.source,
                                   "How bright.");
        (void)adding->AddMIDIController(1, -1); // the first assignment replaces
        // Being the second assignment of this parameter, CC 74 adds. Without the CC 1 assignment
        // above it would be the first and replace, and the page would lose its adding example.
        addingKey = adding->AddMIDIController(74, -1, [](MIDIControllerInfo& info) {
            MultiSegmentCurve curve;
            curve.AddPoint(0, 0.1f, 1, CurveExponential, false);
            // The point with index 1, the one the page highlights. Its third value bends the
            // curve, where 1 is straight.
            curve.AddPoint(0.4f, 0.3f, 2.5f, CurveExponentialConnected, false);
            curve.AddPoint(1, 0.9f, 1, CurveExponential, false);
            info.transfer_function = curve;
        });
        replacing = new MIDIParameter("Volume", "%.2f", "dB", -60, 0, 0.01f, 1, -6, sound.source,
                                      "How loud.");
        // The first assignment of this parameter, so it replaces. Its curve covers the full range
        // from 0 to 1.
        replacingKey = replacing->AddMIDIController(7, -1, [](MIDIControllerInfo& info) {
            MultiSegmentCurve curve;
            curve.AddPoint(0, 0, 0.4f, CurveExponential, false);
            curve.AddPoint(1, 1, 1, CurveExponential, false);
            info.transfer_function = curve;
        });
    }
};

SetupSound& PageSound()
{
    static std::mutex mutex;
    static SetupSound* sound = nullptr; // never destroyed
    // Held while the sound is made, so two callers cannot each create one. It guards the creation,
    // not later use of the returned sound.
    std::lock_guard<std::mutex> guard(mutex);
    if (sound == nullptr)
        sound = new SetupSound();
    return *sound;
}

UIElement* EditorOf(MIDIParameter& parameter, std::uint32_t key, const char* name, int highlight)
{
    auto* container = new UIElement(UI_GROUP_VERTICAL, name, 0, 0);
    // The editor is built into the container and not returned, which is why the curve has to be
    // searched for below.
    UIMIDIParameter::CreateTransferFunctionEditor(parameter, container, key, nullptr, nullptr);
    if (highlight >= 0) {
        UIElement* found = container->FindChildElement(
            [](UIElement* e) { return dynamic_cast<UITransferFunction*>(e) != nullptr; });
        // If the search finds nothing, the cast of null gives null again and the highlight is
        // skipped. The index is also checked against the curve: 1 passes for the three points of
        // CC 74, and the -1 of the other editor has already been turned away above.
        if (auto* curve = dynamic_cast<UITransferFunction*>(found);
            curve != nullptr && highlight < curve->Curve().points.CountItems())
            curve->Curve().points[highlight].highlighted = true;
    }
    return container;
}

UIElement* Thumbnail(MIDIControllerInfo const& info, bool plus)
{
    UIButton* button = PrepareSmallIconButton(IconCode("plus"), 0xB20000, nullptr);
    controller_setup::RenderAssignmentThumbnail(button, info, nullptr, kThumbnailBackground, plus,
                                                24);
    // The button is held to the same 24 that the thumbnail was rendered for; change all three
    // together.
    button->AddLayoutRuleForceWidth(24);
    button->AddLayoutRuleForceHeight(24);
    return button;
}

UIElement* ThumbnailRow()
{
    // One description is altered from thumbnail to thumbnail, so the order matters: each call gets
    // the values set up to that point.
    MIDIControllerInfo info;
    info.mode = MIDIControllerInfo::kModeReplace;
    info.transfer_function.AddPoint(0, 0, 1, CurveExponential, false);
    info.transfer_function.AddPoint(1, 1, 1, CurveExponential, false);
    UIElement* straight = Thumbnail(info, true);
    // Raising z from 1 to 3 at the first point bends the straight line.
    info.transfer_function.points[0].z = 3;
    UIElement* bent = Thumbnail(info, true);
    info.mode = MIDIControllerInfo::kModeAdd;
    info.transfer_function.points[0].y = 0.25f;
    // Puts z back to 1; otherwise the adding thumbnails would keep the bend. With y at 0.25 and
    // 0.75 the line now rises through the middle half of the range.
    info.transfer_function.points[0].z = 1;
    info.transfer_function.points[1].y = 0.75f;
    UIElement* adding = Thumbnail(info, true);
    UIElement* addingPlain = Thumbnail(info, false);
    return GalleryRow({GalleryCaptioned("Replace", straight), GalleryCaptioned("Bent", bent),
                       GalleryCaptioned("Add", adding),
                       GalleryCaptioned("Add, no mark", addingPlain)});
}

UIElement* BuildControllerSetupPage()
{
    // The curve editor's colour entries come with the spectral editors'.
    RegisterSpectralEditorColors();
    // The same sound is returned on each build, so a rebuilt page edits the same parameters and a
    // change made earlier is still there.
    SetupSound& sound = PageSound();
    UIElement* page = GalleryPageColumn("Controller Setup");
    // Each key must go with the parameter that issued it. The last argument is the index of the
    // highlighted point, or -1 for none.
    page->AddElement(GallerySection(
        "Transfer function",
        GalleryRow(
            {GalleryCaptioned("Adding CC 74, a highlighted handle",
                              EditorOf(*sound.adding, sound.addingKey, "setup-add", 1)),
             GalleryCaptioned("Replacing CC 7", EditorOf(*sound.replacing, sound.replacingKey,
                                                         "setup-replace", -1))})));
    page->AddElement(GallerySection("Thumbnails", ThumbnailRow()));
    return page;
}

// Passes the builder as a function, so the sound and its parameters are not created by this line
// itself.
const GalleryPageEntry sControllerSetup("controller-setup", "Controller Setup",
                                        BuildControllerSetupPage, 288);

} // namespace controller_setup_page
