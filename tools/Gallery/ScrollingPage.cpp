// The gallery's page of scrolling: scroll groups with both bars (each
// corner arrangement), a single bar, bars that collapse while everything is
// in view, an empty content, and a knob under the pointer.

#include "framework/RenderingKit/PBufferFill.h"
#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"

namespace
{

// A scrolled content: a checkerboard of 20-pixel cells over a content of
// the given size, drawn at the element's scroll position, so that each
// position shows a different part.
class ScrollingContent : public UIElement
{
public:
    // The view size goes in as both minimum and maximum, so layout cannot stretch the element, and
    // the content rectangle alone decides how far there is to scroll.
    ScrollingContent(float viewWidth, float viewHeight, PRect content, PPoint position)
        : UIElement(PRect(0, 0, viewWidth, viewHeight), "content", UI_WILL_DRAW, viewWidth,
                    viewWidth, viewHeight, viewHeight, 0, 0)
    {
        SetDataRectangle(content, 1, 1, false);
        SetDataPosition(position, false);
    }

    void Render(PBufferWindow* buffer) override
    {
        const PRect f = Frame();
        p_bufferfill_rectangle(buffer, f, kDrawModeOpaque, 0xFF1C2630u);
        // Both are read afresh at each paint, so a move of the scroll position shows in the next
        // one.
        const PRect data = DataRectangle();
        const PPoint at = DataPosition();
        constexpr float kCell = 20;
        // Walks the whole content, not just the part in view: 480 by 360 gives 24 columns and 18
        // rows, half of them filled. A content whose bottom lies above its top runs no pass and
        // leaves the plain background.
        for (float y = data.top; y < data.bottom; y += kCell) {
            for (float x = data.left; x < data.right; x += kCell) {
                // Cells are counted from the content's own corner, so the pattern travels with the
                // content instead of standing still in the view.
                const int column = int((x - data.left) / kCell);
                const int row = int((y - data.top) / kCell);
                if ((column + row) % 2 != 0)
                    continue;
                // The remainder keeps the sum inside its colour channels: row 7 gives 0xFF746662,
                // then the shades start over, every 160 pixels. Without it red would carry into
                // alpha from row 21, and the tallest content here has 30 rows.
                const std::uint32_t shade = 0xFF2E4A62u + std::uint32_t(row % 8) * 0x000A0400u;
                // Content to view coordinates: at position (120, 90) the cell starting at (120,
                // 80) lands on the frame's left edge, 10 pixels above its top. The minimum trims a
                // last cell when the content is no multiple of 20.
                const PRect cell(f.left + x - at.x, f.top + y - at.y,
                                 f.left + std::min(x + kCell, data.right) - at.x,
                                 f.top + std::min(y + kCell, data.bottom) - at.y);
                p_bufferfill_rectangle(buffer, cell, kDrawModeOpaque, shade);
            }
        }
    }
};

// For either bar 0 means none; 1 puts it at the top or left, 2 at the bottom or right. The view is
// 160 by 100 throughout, so the furthest position is the content's size less that.
UIScrollGroup* ScrollingSample(const char* name, std::int32_t flags, std::int32_t horizontal,
                               std::int32_t vertical, PRect content, PPoint position,
                               int behaviour = UIScrollbar::kJumpOnDoubleClick)
{
    auto* target = new ScrollingContent(160, 100, content, position);
    auto* group = new UIScrollGroup(flags, name, horizontal, vertical, target, nullptr);
    group->SetUncoveredAreaColor(0xF00000);
    // Both bars are set even where a placement is 0, so the group has to hand out a bar for either
    // index.
    group->Scrollbar(0)->SetBehaviour(behaviour);
    group->Scrollbar(1)->SetBehaviour(behaviour);
    return group;
}

// A bar drawn as if the pointer were on its knob.
UIScrollGroup* ScrollingHoveredKnob(const char* name)
{
    // Position 150 is half of the 300 pixels of travel.
    UIScrollGroup* group = ScrollingSample(name, UIScrollGroup::kBorderAllSides, 0, 2,
                                           PRect(0, 0, 160, 400), PPoint(0, 150));
    UIScrollbar* bar = group->Scrollbar(1);
    const PRect knob = bar->CalculateKnobFrame();
    // Taken from the bar's own knob frame, so the point stays on the knob if the content or
    // position above changes.
    const PPoint inside(knob.left + knob.Width() / 2, knob.top + knob.Height() / 2);
    bar->MouseMoved(inside, UI_TRANSIT_ENTERED, nullptr);
    return group;
}

// Every call makes new elements and keeps none, so trees from repeated builds share nothing.
UIElement* BuildScrollingPage()
{
    UIElement* page = GalleryPageColumn("Scrolling");
    const PRect big(0, 0, 480, 360);

    // With this content the range ends at (320, 260), which is where the top and left sample
    // stands.
    page->AddElement(GallerySection(
        "Both bars, each corner",
        GalleryRow(
            {GalleryCaptioned("bottom and right",
                              ScrollingSample("scr-br", 0, 2, 2, big, PPoint(120, 90))),
             GalleryCaptioned("top and left",
                              ScrollingSample("scr-tl", 0, 1, 1, big, PPoint(320, 260))),
             GalleryCaptioned("top and right", ScrollingSample("scr-tr", 0, 1, 2, big, PPoint())),
             GalleryCaptioned("bottom and left",
                              ScrollingSample("scr-bl", UIScrollGroup::kLeaveCornerFree, 2, 1, big,
                                              PPoint(200, 0)))})));

    // Each content matches the view in one direction and exceeds it in the other. The bottom
    // sample is at its end, 1000 - 160 = 840; the left one is halfway, 60 of 120.
    page->AddElement(GallerySection(
        "One bar, with the default borders",
        GalleryRow(
            {GalleryCaptioned("right, top of content",
                              ScrollingSample("scr-right", UIScrollGroup::kBorderLeftTopBottom, 0,
                                              2, PRect(0, 0, 160, 600), PPoint())),
             GalleryCaptioned("right, middle",
                              ScrollingSample("scr-middle", UIScrollGroup::kBorderAllSides, 0, 2,
                                              PRect(0, 0, 160, 300), PPoint(0, 100))),
             GalleryCaptioned("bottom, at the end",
                              ScrollingSample("scr-bottom", UIScrollGroup::kBorderBottom, 2, 0,
                                              PRect(0, 0, 1000, 100), PPoint(840, 0))),
             GalleryCaptioned("left", ScrollingSample("scr-left", UIScrollGroup::kBorderLeftTop, 0,
                                                      1, PRect(0, 0, 160, 220), PPoint(0, 60)))})));

    // The same collapse behaviour on both sides of the limit: 80 pixels of content fit the 100 in
    // view, 300 do not. The empty sample's height of -2 is deliberate input for the case without
    // content.
    page->AddElement(GallerySection(
        "Collapsing bars and nothing to scroll",
        GalleryRow({GalleryCaptioned(
                        "collapsed: all in view",
                        ScrollingSample("scr-collapsed", UIScrollGroup::kBorderAllSides, 0, 2,
                                        PRect(0, 0, 160, 80), PPoint(), UIScrollbar::kCollapse)),
                    GalleryCaptioned("collapse, but scrolls",
                                     ScrollingSample("scr-open", UIScrollGroup::kBorderAllSides, 0,
                                                     2, PRect(0, 0, 160, 300), PPoint(0, 200),
                                                     UIScrollbar::kCollapse)),
                    GalleryCaptioned("empty content",
                                     ScrollingSample("scr-empty", UIScrollGroup::kBorderAllSides, 0,
                                                     2, PRect(0, 0, 160, -2), PPoint())),
                    GalleryCaptioned("knob hovered", ScrollingHoveredKnob("scr-hover"))})));
    return page;
}

// The only reference to the build function, and so the page's sole link to the gallery.
const GalleryPageEntry sScrolling("scrolling", "Scrolling", BuildScrollingPage, 220);

} // namespace
