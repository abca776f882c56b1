// The gallery's page of the tempo control: at rest, with the pointer over
// it, disabled, in host mode and with a format of its own. Each control
// reports its changes, so a driver can follow the wheel, drags, typed
// values and taps.

#include "editor/controls/UITempoController2.h"
#include "tools/Gallery/Gallery.h"

namespace
{

UITempoController2* GalleryTempo(const char* element, float tempo, const char* format = nullptr)
{
    auto* control = new UITempoController2(format);
    control->SetName(element);
    control->SetTempo(tempo);
    control->fChangeFunction = [](UITempoController2* changed) {
        GalleryReport(changed->Name(), "tempo=%.2f text=%s", double(changed->Tempo()),
                      changed->TempoAsText().String());
    };
    return control;
}

UIElement* BuildTempoPage()
{
    UIElement* page = GalleryPageColumn("Tempo");

    auto* normal = GalleryTempo("tempo-normal", 120);
    auto* hovered = GalleryTempo("tempo-hovered", 96.5f);
    // The look under the pointer, without a pointer: the control's own
    // frame holds its top-left corner.
    hovered->MouseMoved(hovered->Frame().LeftTop(), UI_TRANSIT_ENTERED, nullptr);
    auto* disabled = GalleryTempo("tempo-disabled", 140);
    disabled->SetEnabled(false);
    page->AddElement(
        GallerySection("States", GalleryRow({GalleryCaptioned("normal", normal),
                                             GalleryCaptioned("pointer over it", hovered),
                                             GalleryCaptioned("disabled", disabled)})));

    auto* slowest = GalleryTempo("tempo-minimum", 1);
    auto* fastest = GalleryTempo("tempo-maximum", 1000);
    auto* host = GalleryTempo("tempo-host", 128);
    host->SetHostMode(true);
    auto* plain = GalleryTempo("tempo-format", 87.25f, "%.1f");
    page->AddElement(GallerySection("Range, host mode and formats",
                                    GalleryRow({GalleryCaptioned("held at 10", slowest),
                                                GalleryCaptioned("held at 360", fastest),
                                                GalleryCaptioned("host mode (help text)", host),
                                                GalleryCaptioned("format \"%.1f\"", plain)})));
    return page;
}

const GalleryPageEntry sTempo("tempo", "Tempo", BuildTempoPage, 260);

} // namespace
