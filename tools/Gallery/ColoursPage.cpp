// The gallery's page of colour controls: plain swatches (rectangles and the
// circular swatch, a translucent colour drawn opaque), token-mode controls
// with their source and transformation menus on entries of the colour table
// (own colour, "Same As" and transformations), a stacked control, the
// theme's surfaces as swatches, and an open HSV and HCL selector bubble. The bubbles are layers,
// opened by their controls once the page is drawn and closed when it leaves the window.

#include "tools/Gallery/Gallery.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIColorControl.h"
#include "ui/window/UIWindowBase.h"

namespace
{

// A control that opens its selector the first time it is drawn, as a press
// on its swatch does.
class OpenColourControl : public UIColorControl
{
public:
    OpenColourControl(float swatchWidth, float swatchHeight, bool hcl)
        : UIColorControl(ui_color_manager, swatchWidth, swatchHeight, true, false, false, nullptr,
                         0)
    {
        if (hcl)
            SetHCLEditing(true);
    }
    void Render(PBufferWindow* buffer) override
    {
        UIColorControl::Render(buffer);
        if (!fOpened && Window() != nullptr) {
            fOpened = true;
            const PRect swatch = SwatchRect();
            MouseDown(PPoint(swatch.left + 2, swatch.top + 2), 1, 0, 1);
        }
    }

private:
    bool fOpened = false;
};

UIColorControl* PlainColour(const char* name, float width, float height, std::uint32_t color)
{
    auto* control =
        new UIColorControl(ui_color_manager, width, height, true, false, false, nullptr, 0);
    control->SetName(name);
    control->SetColor(color, false);
    control->fChangeFunction = [](UIColorControl* changed) {
        GalleryReport(changed->Name(), "color=%08X", changed->GetColor());
    };
    return control;
}

// As the settings panel builds them: menus, side by side, a circular swatch
// as tall as a button.
UIColorControl* Token(const char* name, std::uint32_t token, bool horizontal = true)
{
    auto* control =
        new UIColorControl(ui_color_manager, 0, 22, false, true, horizontal, "Color", -1);
    control->SetName(name);
    control->SetColorToken(token);
    control->fChangeFunction = [](UIColorControl* changed) {
        GalleryReport(changed->Name(), "token=%06X", changed->GetColor());
    };
    return control;
}

UIElement* BuildColoursPage()
{
    UIElement* page = GalleryPageColumn("Colour controls");

    page->AddElement(GallerySection(
        "Plain colours",
        GalleryRow(
            {GalleryCaptioned("rectangle 40x20", PlainColour("co-rect", 40, 20, 0xFF3A7BD5)),
             GalleryCaptioned("light, dark edge", PlainColour("co-light", 40, 20, 0xFFF2E6A0)),
             GalleryCaptioned("translucent, drawn opaque",
                              PlainColour("co-translucent", 40, 20, 0x40E04040)),
             GalleryCaptioned("circle", PlainColour("co-circle", 0, 22, 0xFF2EB872)),
             GalleryCaptioned("small circle", PlainColour("co-small", 0, 12, 0xFFE0A030))})));

    // Entries of the default table: one with its own colour, one taking
    // another's, three through a transformation.
    page->AddElement(GallerySection(
        "Colour-table entries, with menus",
        GalleryColumn({GalleryCaptioned("own colour", Token("co-own", 0xF10000)),
                       GalleryCaptioned("same as", Token("co-same", 0xF60000)),
                       GalleryCaptioned("transformed", Token("co-lighten", 0xEC0000)),
                       GalleryCaptioned("transformed too", Token("co-darken", 0xBF0000)),
                       GalleryCaptioned("stacked", Token("co-stacked", 0xB10000, false))})));

    // The surfaces that set the themes apart (each --theme column shows its
    // own): lists, buttons, fields, tabs, labels, the slider's range, the
    // workspace and its panels.
    struct Surface {
        const char* caption;
        std::uint32_t token;
    };
    const Surface surfaces[] = {
        {"list", 0xF60000},      {"button", 0xB00000}, {"field", 0xE80000},
        {"tab", 0xE00000},       {"label", 0xFF0000},  {"slider range", 0xE50000},
        {"workspace", 0x010000}, {"panel", 0x020000},  {"header", 0x040000},
    };
    UIElement* surfaceRow = GalleryRow();
    for (const Surface& surface : surfaces) {
        auto* swatch =
            new UIColorControl(ui_color_manager, 40, 20, false, false, false, nullptr, 0);
        swatch->SetColorToken(surface.token);
        surfaceRow->AddElement(GalleryCaptioned(surface.caption, swatch));
    }
    page->AddElement(GallerySection("Theme surfaces", surfaceRow));

    auto* hsv = new OpenColourControl(40, 20, false);
    hsv->SetName("co-hsv");
    hsv->SetColor(0xFFD04A8C, false);
    auto* hcl = new OpenColourControl(40, 20, true);
    hcl->SetName("co-hcl");
    hcl->SetColor(0xFF4A8CD0, false);
    UIElement* gap = new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 340, 340, 1, 1, 0, 0);
    // Room above the swatches: the bubbles reach up past their tips.
    UIElement* headroom = new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 16, 16, 0, 0);
    page->AddElement(
        GallerySection("Selectors (press on a swatch)",
                       GalleryColumn({headroom, GalleryRow({GalleryCaptioned("HSV", hsv), gap,
                                                            GalleryCaptioned("HCL", hcl)})})));

    page->OnDetachFromWindow([](UIElement* element) {
        UIWindowBase* window = element->Window();
        if (window != nullptr)
            window->ExecuteFromMainThread([window] { window->RemoveAllLayers(); });
    });
    return page;
}

const GalleryPageEntry sColours("colours", "Colour controls", BuildColoursPage, 210);

} // namespace
