// The gallery's page of rounded panels and speech bubbles: rounded
// backgrounds with flat and gradient fills, plain edges and bevels, and
// bubbles with their arrow on each side. Each sample is drawn off screen and
// laid over the page by its alpha, as a layer would be, so the cut corners
// and the arrow's surroundings show.

#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Gallery/Gallery.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIRoundedBackground.h"

#include <functional>
#include <memory>

namespace
{

// Draws `element` (sized to `frame`) into a buffer of its own and blends
// that over the page.
void BubblesComposite(PBufferWindow* buffer, PRect frame, UIElement* element)
{
    // Fractions are dropped, so a frame 110.6 wide is drawn as 110 columns. The same whole numbers
    // size the buffer, the element and the loops, which keeps every read inside the layer.
    const int width = int(frame.Width());
    const int height = int(frame.Height());
    PBufferWindow layer;
    // A nonzero result means the buffer could not be set up; the sample is then left out and the
    // page beneath stays as it was.
    if (layer.SetTo(PRect(0, 0, float(width), float(height)), 4) != 0)
        return;
    // The layer has its own coordinates starting at 0, 0, so the element is placed there and not
    // at the frame's position; the frame's offset is added back when blending. Position and size
    // are set on each draw, before Render, so the element follows a frame that has changed.
    element->MoveTo(PPoint(0, 0), false);
    element->ResizeTo(float(width), float(height), false);
    element->Render(&layer);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint32_t* under =
                buffer->PointerForPoint(frame.left + float(x), frame.top + float(y));
            // No pointer is returned for a point without a pixel in the target, so those pixels
            // are skipped and the rest of the sample is still drawn.
            if (under == nullptr)
                continue;
            // Alpha sits in the top byte, with the three colour channels below it.
            const std::uint32_t over = layer.GetPixel(x, y);
            const std::uint32_t a = over >> 24;
            // The result starts out opaque and the loop adds only colour, so blending never leaves
            // a see-through pixel in the page.
            std::uint32_t out = 0xFF000000u;
            // Shifts of 0, 8 and 16 visit the colour channels; the loop stops before 24, which is
            // the alpha.
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t o = (over >> shift) & 0xFF;
                const std::uint32_t u = (*under >> shift) & 0xFF;
                // The layer's colour is weighted by its alpha here, so it must not be
                // premultiplied. With o 200, a 128 and u 100 the sum is 25600 + 12700 = 38300, and
                // dividing by 255 gives 150. Alpha 0 returns the page's value and 255 the layer's.
                // The result cannot exceed 255, so it never spills into the next channel.
                out |= ((o * a + u * (255 - a)) / 255) << shift;
            }
            *under = out;
        }
    }
}

using BubblesMaker = std::function<UIElement*()>;

UIElement* BubblesSample(const char* caption, float width, float height, BubblesMaker make)
{
    // The maker runs once, here, and the same element is drawn again on every paint. It is not
    // added to the page's tree: the drawing function shares ownership and keeps it alive. A shared
    // pointer also leaves that function copyable, which a unique one would not.
    auto element = std::shared_ptr<UIElement>(make());
    return GalleryCaptioned(
        caption, new GalleryCanvas(width, height, [element](PBufferWindow* buffer, PRect frame) {
            BubblesComposite(buffer, frame, element.get());
        }));
}

// Mode 0 is a flat fill and ignores c2, mode 1 passes true for a vertical gradient, and any other
// value gives the horizontal one.
UIElement* BubblesRounded(const char* caption, std::uint32_t c1, std::uint32_t c2, int mode,
                          int edgeStyle, float edgeWidth, int radius, bool grip)
{
    return BubblesSample(caption, 110, 64, [=]() -> UIElement* {
        auto* panel =
            mode == 0 ? new UIRoundedBackground(c1, 0) : new UIRoundedBackground(c1, c2, mode == 1);
        panel->fCornerRadius = radius;
        panel->fEdgeStyle = edgeStyle;
        panel->fEdgeWidth = edgeWidth;
        panel->fEdgeColor = 0xFF202830;
        panel->fResizeHandle = grip;
        return panel;
    });
}

// The offset runs along the chosen side, from 0 at one end through 0.5 in the middle to 1 at the
// other. Unlike the rounded panels, the edge width here is a whole number.
UIElement* BubblesBubble(const char* caption, UISide side, float offset, int edgeStyle,
                         int edgeWidth)
{
    return BubblesSample(caption, 110, 72, [=]() -> UIElement* {
        auto* bubble = new UIBubbleLayer(0xFFB8DCF0, 0xFF91CCEA, true, 0);
        bubble->SetArrowPosition(side, offset, 8);
        bubble->fCornerRadius = 8;
        bubble->fEdgeStyle = edgeStyle;
        bubble->fEdgeWidth = edgeWidth;
        bubble->fEdgeColor = 0xFF305060;
        return bubble;
    });
}

UIElement* BuildBubblesPage()
{
    UIElement* page = GalleryPageColumn("Rounded backgrounds and bubbles");
    // The flat samples pass 0 as their second colour because mode 0 never reads it. "edge 2.5" is
    // the sample that needs the width to be a float.
    page->AddElement(
        GallerySection("Rounded backgrounds",
                       GalleryRow({
                           BubblesRounded("flat", 0xFF5A7890, 0, 0, 0, 1, 6, false),
                           BubblesRounded("vertical", 0xFFB0D0F0, 0xFF4070A0, 1, 0, 1, 6, false),
                           BubblesRounded("horizontal", 0xFFF0C080, 0xFFA05020, 2, 0, 1, 10, false),
                           BubblesRounded("edge 1", 0xFF5A7890, 0, 0, 1, 1, 6, false),
                           BubblesRounded("edge 2.5", 0xFF5A7890, 0, 0, 1, 2.5f, 12, false),
                           BubblesRounded("bevel", 0xFFB0D0F0, 0xFF4070A0, 1, 2, 1, 6, false),
                           BubblesRounded("bevel 3, grip", 0xFF5A7890, 0, 0, 2, 3, 16, true),
                       })));
    // The first four differ only in their side. The last two push the arrow to the ends of a side,
    // where it meets the rounded corner.
    page->AddElement(GallerySection("Bubbles, arrow on each side",
                                    GalleryRow({
                                        BubblesBubble("left", UI_SIDE_LEFT, 0.5f, 1, 1),
                                        BubblesBubble("top", UI_SIDE_TOP, 0.5f, 1, 1),
                                        BubblesBubble("right", UI_SIDE_RIGHT, 0.5f, 1, 1),
                                        BubblesBubble("bottom", UI_SIDE_BOTTOM, 0.5f, 1, 1),
                                        BubblesBubble("top, offset 0", UI_SIDE_TOP, 0, 1, 1),
                                        BubblesBubble("bottom, offset 1", UI_SIDE_BOTTOM, 1, 1, 1),
                                    })));
    // "no arrow" passes a cast number in place of one of the four named sides, so it depends on
    // the numeric values of UISide.
    page->AddElement(
        GallerySection("Bubble edges", GalleryRow({
                                           BubblesBubble("no edge", UI_SIDE_TOP, 0.5f, 0, 1),
                                           BubblesBubble("edge 2", UI_SIDE_TOP, 0.5f, 1, 2),
                                           BubblesBubble("bevel", UI_SIDE_LEFT, 0.5f, 2, 1),
                                           BubblesBubble("no arrow", UISide(4), 0.5f, 1, 1),
                                       })));
    return page;
}

const GalleryPageEntry kBubblesPage("bubbles", "Bubbles", BuildBubblesPage, 90);

} // namespace
