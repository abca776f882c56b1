// The gallery's page of rounded rectangles: the box renderer that buttons,
// slider tracks, swatches and progress bars draw with, in every fill style,
// radius, edge and corner mask.

#include "framework/RenderingKit/PBufferFill.h"
#include "tools/Gallery/Gallery.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIRoundedRectangle.h"

#include <cstdio>

namespace
{

// Samples fill this by position, so the member order matters: {1, 6, 1, false, false, 2} is edge
// 1, radius 6, style 1, neither darker nor opaque, left corners. A new member belongs at the end.
struct Shape {
    unsigned edgeWidth;
    unsigned radius;
    // Runs from 0 to 6 and doubles as the index into kStyles for the caption.
    unsigned fillStyle;
    bool darker;
    bool opaque;
    // A bit mask: 2 rounds the left corners, 1 the right ones, 3 both and 0 none.
    std::uint8_t corners;
};

// The fill of the box: the theme's button colour, so that each theme
// shows its own.
std::uint32_t Resolve(std::uint32_t token, std::uint32_t fallback)
{
    // The fallback is used only while no colour manager exists.
    return ui_color_manager != nullptr ? ui_color_manager->GetRGBColor(token) : fallback;
}

// Colours are looked up at each paint rather than stored in the shape, so a repaint picks up the
// manager's current ones.
void PaintShape(PBufferWindow* buffer, PRect frame, const Shape& shape)
{
    const std::uint32_t fill = Resolve(0xB00000, 0xFF505860);
    const std::uint32_t edge = Resolve(0xB40000, 0xFF808890);
    // Setting the top byte forces full alpha whatever the lookup returned: 0x00505860 becomes
    // 0xFF505860.
    ui_render_rounded_rectangle(buffer, frame, shape.edgeWidth, edge | 0xFF000000u, shape.radius,
                                fill | 0xFF000000u, shape.fillStyle, shape.darker, shape.opaque,
                                shape.corners);
}

UIElement* ShapeSample(const Shape& shape, const char* caption)
{
    return GalleryCaptioned(caption,
                            new GalleryCanvas(72, 28, [shape](PBufferWindow* buffer, PRect frame) {
                                // The shape is captured by value because painting happens after
                                // ShapeSample has returned, when the temporary passed by the
                                // caller is gone.
                                PaintShape(buffer, frame, shape);
                            }));
}

UIElement* BuildShapesPage()
{
    UIElement* page = GalleryPageColumn("Rounded rectangles");
    // Seven captions for styles 0 to 6; the loops below index it directly, so a new style needs
    // its name here and a higher bound there.
    static const char* const kStyles[] = {"solid", "light",        "medium",       "strong",
                                          "glass", "darker glass", "darkest glass"};
    // One row per radius with the other settings fixed, which makes three rows of seven samples.
    for (unsigned radius : {0u, 1u, 6u}) {
        UIElement* row = GalleryRow();
        for (unsigned style = 0; style <= 6; style++)
            row->AddElement(ShapeSample({1, radius, style, false, false, 3}, kStyles[style]));
        char title[64];
        std::snprintf(title, sizeof title, "Fill styles, radius %u, edge 1", radius);
        page->AddElement(GallerySection(title, row));
    }
    // Repeats the glass styles of the radius 6 row with only the darker flag changed, so the two
    // rows can be compared directly.
    UIElement* darker = GalleryRow();
    for (unsigned style = 4; style <= 6; style++)
        darker->AddElement(ShapeSample({1, 6, style, true, false, 3}, kStyles[style]));
    page->AddElement(GallerySection("Glass styles, on (darker)", darker));
    // The first three samples vary the edge width with style 0; the rest keep edge 1 and style 1
    // and vary the corner mask, then the opaque flag.
    page->AddElement(
        GallerySection("Edges and corners (radius 6)",
                       GalleryRow({ShapeSample({0, 6, 0, false, false, 3}, "no edge"),
                                   ShapeSample({3, 6, 0, false, false, 3}, "edge 3"),
                                   ShapeSample({8, 6, 0, false, false, 3}, "edge 8"),
                                   ShapeSample({1, 6, 1, false, false, 2}, "left corners"),
                                   ShapeSample({1, 6, 1, false, false, 0}, "no corners"),
                                   ShapeSample({1, 6, 1, false, false, 1}, "right corners"),
                                   ShapeSample({1, 6, 1, false, true, 3}, "opaque")})));
    return page;
}

const GalleryPageEntry sShapes("shapes", "Rounded rectangles", BuildShapesPage, 20);

} // namespace
