// The gallery's page of containers and decorations: borders of each type
// around a sample, separators, progress bars at several values, and flat
// backgrounds in each mode, with the resize grip and the window frame.

#include "tools/Gallery/Gallery.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIProgressBar.h"

#include <cstdio>

namespace
{

// A fixed-size filler that the borders frame.
UIElement* BackgroundsFiller(float width, float height, unsigned int color)
{
    // Two colour arguments and a zero fill a plain rectangle; the filler has no content of its
    // own, so without the limits below nothing here would give it a size.
    auto* filler = new UIBackground(color, 0);
    // The limits come in pairs, least and greatest width, then least and greatest height. Giving
    // the same number twice pins the filler, for example to 64 by 32 for the borders below.
    filler->SetSizeLimits(width, width, height, height, 0, 0);
    return filler;
}

UIElement* BackgroundsFramed(UIBorder* border, const char* caption)
{
    border->AddElement(BackgroundsFiller(64, 32, 0xFF404850u));
    return GalleryCaptioned(caption, border);
}

UIElement* BackgroundsBorders()
{
    // The border is handed pointers to these rows, so they are static and stay valid after this
    // function returns. A second build of the page refills them with the same values.
    static unsigned int sRamp[4][4];
    // Each call fills one row with four colours running between the two ends given. The first two
    // rows start at white and the last two at black, which gives opposite sides a lit and a shaded
    // look. The 4 here, the row length and the 4 passed to the "colour lists" border belong
    // together; change them as one.
    generate_color_lines(sRamp[0], 4, 0xFFFFFFFFu, 0xFF303030u);
    generate_color_lines(sRamp[1], 4, 0xFFFFFFFFu, 0xFF303030u);
    generate_color_lines(sRamp[2], 4, 0xFF000000u, 0xFF909090u);
    generate_color_lines(sRamp[3], 4, 0xFF000000u, 0xFF909090u);
    // The argument order differs between constructors: the "one colour" and "list frame" samples
    // give the colour first and then the width, while the samples with four colours or four lists
    // give the width first. A colour of 0 has no alpha, which is how "top and bottom" leaves two
    // of its sides empty.
    return GalleryRow({
        BackgroundsFramed(new UIBorder(0x80FF8040u, 3), "one colour"),
        BackgroundsFramed(new UIBorder(2, 0xFFE0E0E0u, 0xFFE0E0E0u, 0xFF202020u, 0xFF202020u),
                          "four colours"),
        BackgroundsFramed(new UIBorder(1, 0, 0xFF60A0FFu, 0, 0xFF60A0FFu), "top and bottom"),
        BackgroundsFramed(new UIBorder(4, sRamp[0], sRamp[1], sRamp[2], sRamp[3]), "colour lists"),
        BackgroundsFramed(new UIBorder(6.0f, 4.0f, 1, 0xFF000000u, 6, 0xFF5A6A7Au, 3), "rounded"),
        BackgroundsFramed(new UIBorder(0x28FFFFFFu, 1), "list frame"),
    });
}

// The horizontal separator goes between the items of a column and the vertical one between the
// items of a row, so each divides its neighbours across the direction of the layout.
UIElement* BackgroundsSeparators()
{
    UIElement* column = GalleryColumn();
    column->AddElement("Item above");
    column->AddElement(new UIBorder(kBorderSeparatorHorizontal, 160, 160));
    column->AddElement("Item below");
    UIElement* row = GalleryRow();
    row->AddElement("Left");
    row->AddElement(new UIBorder(kBorderSeparatorVertical, 40, 40));
    row->AddElement("Right");
    // Five entries, matching the count passed to the border: red, green and blue lines with a
    // transparent entry between each pair. Static for the same reason as the ramps, since only a
    // pointer is passed on.
    static unsigned int sLines[5] = {0xFFFF4040u, 0, 0xFF40FF40u, 0, 0xFF4040FFu};
    auto* lineSet = new UIBorder(5, 0, sLines, 8, 8, nullptr);
    lineSet->SetSizeLimits(120, 120, 12, 12, 0, 0);
    return GalleryRow({GalleryCaptioned("horizontal", column), GalleryCaptioned("vertical", row),
                       GalleryCaptioned("line set, insets 8", lineSet)});
}

UIElement* BackgroundsProgress()
{
    UIElement* row = GalleryRow();
    // The last two values lie outside 0 to 1, to show what the bar makes of them. The caption
    // prints the value requested, so that bar reads "1.5" whatever it draws.
    for (float progress : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f, 1.5f, -0.5f}) {
        auto* bar = new UIProgressBar(ui_color(0xF10000));
        bar->SetProgress(progress);
        char caption[32];
        std::snprintf(caption, sizeof caption, "%.1f", double(progress));
        row->AddElement(GalleryCaptioned(caption, bar));
    }
    return row;
}

// Overwrites the limits of the background it is given with a fixed 110 by 56, so a sample that
// needs other limits has to be captioned directly.
UIElement* BackgroundsSample(UIBackground* background, const char* caption)
{
    background->SetSizeLimits(110, 110, 56, 56, 0, 0);
    return GalleryCaptioned(caption, background);
}

UIElement* BackgroundsFlat()
{
    // These three are built ahead of the row because their options are plain fields, which need a
    // statement each. SetBottomLineColor returns the background and can be chained inside the
    // list.
    auto* corner = new UIBackground(0xFF3A4450u, 0);
    corner->fResizeCorner = true;
    auto* frame = new UIBackground(0xFF3A4450u, 0);
    frame->fWindowFrame = true;
    auto* hatched = new UIBackground(0xFF2A3038u, 0);
    hatched->fHatchColor = 0xFF404A56u;
    return GalleryRow({
        BackgroundsSample(new UIBackground(0xFF485868u, 0), "flat"),
        BackgroundsSample(new UIBackground(0xFF506070u, 0xFF101820u, true), "vertical"),
        BackgroundsSample(new UIBackground(0xFF705040u, 0xFF102030u, false), "horizontal"),
        BackgroundsSample((new UIBackground(0xFF304050u, 0))->SetBottomLineColor(0xFF8098B0u),
                          "bottom line"),
        BackgroundsSample((new UIBackground(0xFF2050C0u, 0))->SetBottomLineColor(1),
                          "derived line"),
        BackgroundsSample(corner, "resize corner"),
        // A frame of fixed size hides its grip; this one may grow a pixel.
        GalleryCaptioned("window frame", frame->SetSizeLimits(110, 111, 56, 56, 0, 0)),
        BackgroundsSample(hatched, "hatched"),
    });
}

UIElement* BuildBackgroundsPage()
{
    UIElement* page = GalleryPageColumn("Borders and backgrounds");
    page->AddElement(GallerySection("Borders", BackgroundsBorders()));
    page->AddElement(GallerySection("Separators", BackgroundsSeparators()));
    page->AddElement(GallerySection("Progress bars", BackgroundsProgress()));
    page->AddElement(GallerySection("Flat backgrounds", BackgroundsFlat()));
    return page;
}

// Constructed with the program's other static objects. It is given the builder function and not a
// finished page, so no element is created until the builder is called.
const GalleryPageEntry sBackgrounds("backgrounds", "Borders and backgrounds", BuildBackgroundsPage,
                                    100);

} // namespace
