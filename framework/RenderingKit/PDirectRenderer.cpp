/*
 * Keeps a list of shapes, texts and images whose coordinates are offsets from anchors, and replays
 * it into a buffer. The Add methods only store an item and return its index; CalculateCoords turns
 * the stored x1, y1 and so on into the resolved X1, Y1 in list order, and Render takes positions
 * from the resolved ones, so a pass must come between adding and drawing. SetFrameRectangle with a
 * new frame and SetText run that pass themselves. Texts, and images copied when added, belong to
 * the list and are deleted with it. The tab shape is drawn by the free function render_tab.
 */
#include "framework/RenderingKit/PDirectRenderer.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/RenderingKit/PText2.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Corner alphas for render_tab, four to a row from the top row down, outermost column first for
// the left corner. The right corner reads each row backwards.
const std::uint8_t rounded_edge_alpha_4x4[16] = {
    0,   40,  178, 255, //
    40,  240, 255, 255, //
    176, 255, 255, 255, //
    242, 255, 255, 255,
};

namespace
{

// An anchor packs three fields. The top two bits are the kind: 0 low edge, 1 centre, 2 high edge,
// 3 percentage. The next seven bits name the reference: 0 the frame, 1 to 126 the items 0 to 125,
// 127 the item itself. The low seven bits hold the percentage, which Resolve reads for kind 3.
constexpr int kAnchorKindShift = 14;
constexpr int kAnchorKindCenter = 1;
constexpr int kReferenceSelf = 127;

int AnchorKind(std::uint16_t anchor)
{
    return anchor >> kAnchorKindShift;
}

// Anchors that place x1 (or y1) from this item's own right (or bottom): the
// second coordinate is resolved first, so an item can be given by its far
// edge and a size.
bool FromOwnFarEdge(std::uint16_t anchor)
{
    // The range is kind 2 with reference 127 and any low seven bits, which kind 2 ignores.
    return anchor >= 0xBF80 && anchor <= 0xBFFF;
}

// The rows of a tab shape beyond this count are never visited, whatever the
// coordinates; no buffer is that tall.
constexpr double kMostTabRows = double(1 << 30);

} // namespace

PDirectRenderer::PDirectRenderer(PRect frame) : fFrame(frame) {}

PDirectRenderer::PDirectRenderer(const PDirectRenderer& source)
    : fCount(source.fCount), fFrame(source.fFrame)
{
    // Plain assignment brings over the resolved coordinates too, but also the source's pointers.
    // Those the source owns must be replaced by copies here, or both destructors would delete the
    // same object.
    for (int i = 0; i < fCount; i++) {
        fItems[i] = source.fItems[i];
        Item& item = fItems[i];
        if (item.kind == kItemText && item.text != nullptr)
            item.text = new PText2(*item.text);
        // For a raster item the colour field is no colour: non-zero says that the list owns the
        // image. A borrowed image (0) stays shared between both lists.
        if (item.kind == kItemRaster && item.color != 0 && item.image != nullptr) {
            // Each list frees the copies it owns.
            item.image = item.image->CloneWithImageData();
            // A failed clone leaves an item without an image, which Render skips.
            if (item.image == nullptr)
                item.color = 0;
        }
    }
}

PDirectRenderer::~PDirectRenderer()
{
    // Follows the ownership rule of the copy constructor: texts are always the list's own, images
    // only when the colour field is non-zero.
    for (int i = 0; i < fCount; i++) {
        if (fItems[i].kind == kItemText)
            delete fItems[i].text;
        if (fItems[i].kind == kItemRaster && fItems[i].color != 0)
            delete fItems[i].image;
    }
}

int PDirectRenderer::Append(const Item& item)
{
    // A full list stays unchanged. Otherwise the index returned is the item's place in the drawing
    // order and, plus one, the number by which an anchor refers to it.
    if (fCount >= kMaxItems)
        return kAddRefused;
    fItems[fCount] = item;
    return fCount++;
}

namespace
{

// Fills the fields common to the kinds; a caller whose kind needs extra colours, further points, a
// text or an image sets them afterwards.
PDirectRenderer::Item MakeItem(int kind, float x1, std::uint16_t ax1, float y1, std::uint16_t ay1,
                               float x2, std::uint16_t ax2, float y2, std::uint16_t ay2,
                               std::uint32_t color, int mode)
{
    PDirectRenderer::Item item;
    item.kind = kind;
    item.x1 = x1;
    item.anchorX1 = ax1;
    item.y1 = y1;
    item.anchorY1 = ay1;
    item.x2 = x2;
    item.anchorX2 = ax2;
    item.y2 = y2;
    item.anchorY2 = ay2;
    item.color = color;
    item.mode = mode;
    return item;
}

// Kinds 10 and 11 carry a colour for each side or corner.
PDirectRenderer::Item MakeFourColorItem(int kind, float x1, std::uint16_t ax1, float y1,
                                        std::uint16_t ay1, float x2, std::uint16_t ax2, float y2,
                                        std::uint16_t ay2, const std::uint32_t (&colors)[4],
                                        int mode)
{
    PDirectRenderer::Item item =
        MakeItem(kind, x1, ax1, y1, ay1, x2, ax2, y2, ay2, colors[0], mode);
    item.color2 = colors[1];
    item.color3 = colors[2];
    item.color4 = colors[3];
    return item;
}

} // namespace

int PDirectRenderer::AddPixel(float x, std::uint16_t ax, float y, std::uint16_t ay,
                              std::uint32_t color, int mode)
{
    // The zero second point is only a filler, since ResolveItem sets X2 and Y2 of a pixel from X1
    // and Y1.
    return Append(MakeItem(kItemPixel, x, ax, y, ay, 0, 0, 0, 0, color, mode));
}

int PDirectRenderer::AddHLine(float x1, std::uint16_t ax1, float y, std::uint16_t ay, float x2,
                              std::uint16_t ax2, std::uint32_t color, int mode)
{
    // The second y is y + 1 under the same anchor, so other items can anchor to the lower edge of
    // the line. Render itself derives the thickness from Y1.
    return Append(MakeItem(kItemHLine, x1, ax1, y, ay, x2, ax2, y + 1, ay, color, mode));
}

int PDirectRenderer::AddVLine(float x, std::uint16_t ax, float y1, std::uint16_t ay1, float y2,
                              std::uint16_t ay2, std::uint32_t color, int mode)
{
    return Append(MakeItem(kItemVLine, x, ax, y1, ay1, x + 1, ax, y2, ay2, color, mode));
}

int PDirectRenderer::AddLine(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                             std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t color,
                             int mode)
{
    return Append(MakeItem(kItemLine, x1, ax1, y1, ay1, x2, ax2, y2, ay2, color, mode));
}

int PDirectRenderer::AddRect(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                             std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t color,
                             int mode)
{
    return Append(MakeItem(kItemRect, x1, ax1, y1, ay1, x2, ax2, y2, ay2, color, mode));
}

int PDirectRenderer::AddFilledRect(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1,
                                   float x2, std::uint16_t ax2, float y2, std::uint16_t ay2,
                                   std::uint32_t color, int mode)
{
    return Append(MakeItem(kItemFilledRect, x1, ax1, y1, ay1, x2, ax2, y2, ay2, color, mode));
}

int PDirectRenderer::AddRectWithoutCorners(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1,
                                           float x2, std::uint16_t ax2, float y2, std::uint16_t ay2,
                                           std::uint32_t top, std::uint32_t right,
                                           std::uint32_t bottom, std::uint32_t left, int mode)
{
    // The colours go clockwise from the top into color, color2, color3 and color4; Render relies
    // on this order.
    return Append(MakeFourColorItem(kItemRectWithoutCorners, x1, ax1, y1, ay1, x2, ax2, y2, ay2,
                                    {top, right, bottom, left}, mode));
}

int PDirectRenderer::AddRectCorners(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1,
                                    float x2, std::uint16_t ax2, float y2, std::uint16_t ay2,
                                    std::uint32_t topLeft, std::uint32_t topRight,
                                    std::uint32_t bottomRight, std::uint32_t bottomLeft, int mode)
{
    return Append(MakeFourColorItem(kItemRectCorners, x1, ax1, y1, ay1, x2, ax2, y2, ay2,
                                    {topLeft, topRight, bottomRight, bottomLeft}, mode));
}

int PDirectRenderer::AddShadedFilledRect(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1,
                                         float x2, std::uint16_t ax2, float y2, std::uint16_t ay2,
                                         std::uint32_t color1, std::uint32_t color2, float x3,
                                         std::uint16_t ax3, float y3, std::uint16_t ay3, float x4,
                                         std::uint16_t ax4, float y4, std::uint16_t ay4, int mode)
{
    // Points 3 and 4 are where the gradient has color1 and color2. They carry anchors of their own
    // and may lie anywhere relative to the rectangle.
    Item item = MakeItem(kItemShadedFilledRect, x1, ax1, y1, ay1, x2, ax2, y2, ay2, color1, mode);
    item.color2 = color2;
    item.x3 = x3;
    item.anchorX3 = ax3;
    item.y3 = y3;
    item.anchorY3 = ay3;
    item.x4 = x4;
    item.anchorX4 = ax4;
    item.y4 = y4;
    item.anchorY4 = ay4;
    return Append(item);
}

int PDirectRenderer::AddTab(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                            std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t top,
                            std::uint32_t bottom, float unused, int mode)
{
    Item item = MakeItem(kItemTab, x1, ax1, y1, ay1, x2, ax2, y2, ay2, top, mode);
    item.color2 = bottom;
    item.x3 = unused;
    return Append(item);
}

int PDirectRenderer::AddText(float x, std::uint16_t ax, float y, std::uint16_t ay,
                             std::uint32_t color, const char* text, PFont* font, int mode)
{
    // Checked before the text is created: if Append refused the item later, nothing would own the
    // new PText2.
    if (fCount >= kMaxItems)
        return kAddRefused;
    Item item = MakeItem(kItemText, x, ax, y, ay, 0, 0, 0, 0, color, mode);
    item.text = new PText2(text, font, color);
    return Append(item);
}

int PDirectRenderer::AddRaster(float x, std::uint16_t ax, float y, std::uint16_t ay,
                               PBufferWindow* image, bool copy, int mode)
{
    // Refuses before cloning for the same reason as AddText: a clone made for a full list would
    // have no owner.
    if (fCount >= kMaxItems)
        return kAddRefused;
    Item item = MakeItem(kItemRaster, x, ax, y, ay, 0, 0, 0, 0, 0, mode);
    // Without copy the list only borrows the image, so the caller must keep it alive as long as
    // the list resolves or draws this item.
    item.image = image;
    if (copy && image != nullptr) {
        item.image = image->CloneWithImageData();
        if (item.image == nullptr)
            return kAddRefused;
        // Marks the clone as owned, which the destructor and the copy constructor test.
        item.color = 1;
    }
    return Append(item);
}

void PDirectRenderer::SetFrameRectangle(PRect frame)
{
    // With an equal frame no pass runs, so items added since the last one still need a call to
    // CalculateCoords.
    if (frame == fFrame)
        return;
    fFrame = frame;
    CalculateCoords();
}

void PDirectRenderer::Reference(int index, std::uint16_t anchor, bool vertical, float* low,
                                float* high) const
{
    // For example, anchor 0x0180 holds reference 3, which is item 2.
    const int reference = (anchor >> 7) & 0x7F;
    if (reference == 0) {
        *low = vertical ? fFrame.top : fFrame.left;
        *high = vertical ? fFrame.bottom : fFrame.right;
        return;
    }
    const int target = reference == kReferenceSelf ? index : reference - 1;
    // A reference to an item that does not exist acts as an empty span at 0, so the coordinate
    // becomes the bare offset.
    if (target < 0 || target >= fCount) {
        *low = 0;
        *high = 0;
        return;
    }
    // Reads the resolved edges as they are now. A reference to a later item therefore sees the
    // values of the previous pass.
    const Item& item = fItems[target];
    *low = vertical ? item.Y1 : item.X1;
    *high = vertical ? item.Y2 : item.X2;
}

float PDirectRenderer::Resolve(int index, float value, std::uint16_t anchor, bool vertical) const
{
    float low = 0;
    float high = 0;
    Reference(index, anchor, vertical, &low, &high);
    switch (AnchorKind(anchor)) {
    case 0:
        return low + value;
    case 2:
        return high + value;
    case kAnchorKindCenter:
        // The middle is floored before the offset is added: edges 10 and 15 give 12, plus the
        // offset.
        return std::floor((low + high) * 0.5f) + value;
    default: {
        // p x (high - low) / 100 rather than p x 0.01 x (high - low): 0.01
        // has no exact binary form, and 29 % of 100 must give 29, not 28.
        const double percent = double(anchor & 0x7F);
        // The percentage runs from the low edge, and the floor keeps the result on a whole pixel
        // before the offset. With edges 10 and 110, 29 percent and an offset of 2, it is 39 + 2 =
        // 41. Seven bits allow up to 127 percent, which lies beyond the high edge.
        return float(std::floor(percent * (double(high) - double(low)) / 100.0 + double(low))) +
               value;
    }
    }
}

void PDirectRenderer::CalculateXCoord(int index, float value, std::uint16_t anchor,
                                      float* out) const
{
    if (out != nullptr)
        *out = Resolve(index, value, anchor, false);
}

void PDirectRenderer::CalculateYCoord(int index, float value, std::uint16_t anchor,
                                      float* out) const
{
    if (out != nullptr)
        *out = Resolve(index, value, anchor, true);
}

// Resolves both corners of one item, then lets its kind adjust them: a pixel collapses to a point,
// while texts and images take their size from their content. The final X1 to Y2 are what later
// items anchor to, so each adjustment has to be finished before the next item is resolved.
void PDirectRenderer::ResolveItem(int index)
{
    Item& item = fItems[index];
    // The first coordinate is stored before the second is resolved, so a
    // second coordinate anchored to this item reads it (and the other way
    // round when the first is anchored to the item's own far edge).
    if (FromOwnFarEdge(item.anchorX1)) {
        // With the frame's right edge at 200, an x2 of 0 from there and an x1 of -20 from the
        // item's own right edge, X2 becomes 200 first and X1 then 180.
        item.X2 = Resolve(index, item.x2, item.anchorX2, false);
        item.X1 = Resolve(index, item.x1, item.anchorX1, false);
    } else {
        item.X1 = Resolve(index, item.x1, item.anchorX1, false);
        item.X2 = Resolve(index, item.x2, item.anchorX2, false);
    }
    // The vertical order is chosen separately, so an item may hang from its own bottom edge and
    // still start from its left.
    if (FromOwnFarEdge(item.anchorY1)) {
        item.Y2 = Resolve(index, item.y2, item.anchorY2, true);
        item.Y1 = Resolve(index, item.y1, item.anchorY1, true);
    } else {
        item.Y1 = Resolve(index, item.y1, item.anchorY1, true);
        item.Y2 = Resolve(index, item.y2, item.anchorY2, true);
    }
    switch (item.kind) {
    case kItemPixel:
        item.X2 = item.X1;
        item.Y2 = item.Y1;
        break;
    case kItemShadedFilledRect:
        // Self references of the end points read X1/X2 and Y1/Y2, which
        // are final by now.
        item.X3 = Resolve(index, item.x3, item.anchorX3, false);
        item.X4 = Resolve(index, item.x4, item.anchorX4, false);
        item.Y3 = Resolve(index, item.y3, item.anchorY3, true);
        item.Y4 = Resolve(index, item.y4, item.anchorY4, true);
        break;
    case kItemText: {
        int width = 0;
        int height = 0;
        if (item.text != nullptr)
            item.text->GetTransformedExtents(&width, &height);
        // A centred anchor means the middle of the text, so the start moves back by half the
        // width, floored: a width of 51 moves it by 25. Other anchors leave the start where it was
        // resolved.
        if (AnchorKind(item.anchorX1) == kAnchorKindCenter)
            item.X1 -= std::floor(float(width) * 0.5f);
        if (AnchorKind(item.anchorY1) == kAnchorKindCenter)
            item.Y1 -= std::floor(float(height) * 0.5f);
        item.X2 = item.X1 + float(width);
        item.Y2 = item.Y1 + float(height);
        break;
    }
    case kItemRaster: {
        const PBufferWindow* image = item.image;
        // Centring uses the size of the image's clipping rectangle, which is also the size Render
        // draws. X2 and Y2 below use the full width and height of the image, and those are what
        // items anchored to its far edges see. A null image counts as size 0.
        const float clipWidth = image != nullptr ? image->clip.Width() : 0.0f;
        const float clipHeight = image != nullptr ? image->clip.Height() : 0.0f;
        if (AnchorKind(item.anchorX1) == kAnchorKindCenter)
            item.X1 -= std::floor(clipWidth * 0.5f);
        if (AnchorKind(item.anchorY1) == kAnchorKindCenter)
            item.Y1 -= std::floor(clipHeight * 0.5f);
        item.X2 = item.X1 + float(image != nullptr ? image->width : 0);
        item.Y2 = item.Y1 + float(image != nullptr ? image->height : 0);
        break;
    }
    default:
        break;
    }
}

void PDirectRenderer::CalculateCoords()
{
    // Runs in the order of adding, so a chain of items, each anchored to an earlier one, settles
    // in one pass.
    for (int i = 0; i < fCount; i++)
        ResolveItem(i);
}

void PDirectRenderer::SetText(const char* text, int index)
{
    // A negative index changes the text items all at once. Otherwise index is a position in the
    // whole list, as returned by AddText, and an item of another kind there is left alone.
    for (int i = 0; i < fCount; i++)
        if (fItems[i].kind == kItemText && fItems[i].text != nullptr && (index < 0 || i == index))
            fItems[i].text->SetText(text);
    // The new text may have another size, which moves its own box, centred starts and whatever is
    // anchored to it.
    CalculateCoords();
}

void PDirectRenderer::SetFont(PFont* font, int index)
{
    // Selects items as SetText does but runs no pass: the boxes keep the extents of the old font
    // until CalculateCoords is called.
    for (int i = 0; i < fCount; i++)
        if (fItems[i].kind == kItemText && fItems[i].text != nullptr && (index < 0 || i == index))
            fItems[i].text->SetFont(font);
}

void* PDirectRenderer::GetRendererObject(int kind, int n) const
{
    if (kind != kItemRaster && kind != kItemText)
        return nullptr;
    int seen = 0;
    // n counts from 0 among items of the requested kind, since seen grows only when the kind
    // matches. In a list of line, text, raster, text, asking for text 1 gives the fourth item. The
    // object stays with its owner; the caller must not delete it.
    for (int i = 0; i < fCount; i++)
        if (fItems[i].kind == kind && seen++ == n)
            return kind == kItemText ? static_cast<void*>(fItems[i].text)
                                     : static_cast<void*>(fItems[i].image);
    return nullptr;
}

void PDirectRenderer::GetPhysicalExtents(float* width, float* height)
{
    const PRect kZero(0, 0, 0, 0);
    const PRect saved = fFrame;
    // With an empty frame at 0 only offsets and content sizes remain, so the result is the space
    // the items ask for. A rectangle inset by 4 from both the left and right edge resolves to 4
    // and -4, a width of 8: the sum of its margins.
    fFrame = kZero;
    CalculateCoords();
    // The extents start empty, so drawings wholly at negative coordinates or
    // far out measure their true size. Coordinates that are not finite have
    // no size to give and are left out.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float minX = kInf, minY = kInf, maxX = -kInf, maxY = -kInf;
    auto extend = [](float v, float& lo, float& hi) {
        if (!std::isfinite(v))
            return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (int i = 0; i < fCount; i++) {
        const Item& item = fItems[i];
        extend(item.X1, minX, maxX);
        extend(item.X2, minX, maxX);
        extend(item.Y1, minY, maxY);
        extend(item.Y2, minY, maxY);
    }
    // If no finite coordinate was seen, the maximum is still below the minimum and the size is 0.
    if (width != nullptr)
        *width = maxX >= minX ? maxX - minX : 0.0f;
    if (height != nullptr)
        *height = maxY >= minY ? maxY - minY : 0.0f;
    fFrame = saved;
    // Puts back the coordinates of the real frame. For a frame that was already zero, the
    // measuring pass has left the right ones.
    if (saved != kZero)
        CalculateCoords();
}

// Paints the items in list order, later ones over earlier ones, from the coordinates of the last
// pass; it resolves nothing itself. The return value is the buffer's clipping rectangle, not the
// area painted.
PRect PDirectRenderer::Render(PBufferWindow* buffer) const
{
    if (buffer == nullptr)
        return PRect();
    for (int i = 0; i < fCount; i++) {
        const Item& it = fItems[i];
        switch (it.kind) {
        case kItemPixel:
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1, it.X1 + 1, it.Y1 + 1), it.mode,
                                   it.color);
            break;
        case kItemHLine:
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1, it.X2, it.Y1 + 1), it.mode,
                                   it.color);
            break;
        case kItemVLine:
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1, it.X1 + 1, it.Y2), it.mode,
                                   it.color);
            break;
        case kItemLine:
            p_stroke_line(*buffer, buffer->clip, PPoint(it.X1, it.Y1), PPoint(it.X2, it.Y2),
                          it.mode, it.color);
            break;
        case kItemRect:
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1, it.X2, it.Y1 + 1), it.mode,
                                   it.color);
            // The far edges are drawn inside the rectangle: with Y1 = 0 and Y2 = 10 the outline
            // covers rows 0 and 9.
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y2 - 1, it.X2, it.Y2), it.mode,
                                   it.color);
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1, it.X1 + 1, it.Y2), it.mode,
                                   it.color);
            p_bufferfill_rectangle(buffer, PRect(it.X2 - 1, it.Y1, it.X2, it.Y2), it.mode,
                                   it.color);
            break;
        case kItemFilledRect:
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1, it.X2, it.Y2), it.mode, it.color);
            break;
        case kItemText:
            if (it.text != nullptr) {
                // Set at each drawing, so the colour stored in the item decides, whatever colour
                // the PText2 held before.
                it.text->SetColor(it.color);
                it.text->Render(buffer, PPoint(it.X1, it.Y1), it.mode);
            }
            break;
        case kItemShadedFilledRect:
            p_fill_gradient_rectangle_all_channels(*buffer, PRect(it.X1, it.Y1, it.X2, it.Y2),
                                                   PPoint(it.X3, it.Y3), it.color,
                                                   PPoint(it.X4, it.Y4), it.color2);
            break;
        case kItemRaster:
            if (it.image != nullptr)
                p_copy_image_fast(*buffer, *it.image,
                                  PRect(it.X1, it.Y1, it.X1 + it.image->clip.Width(),
                                        it.Y1 + it.image->clip.Height()),
                                  it.mode);
            break;
        case kItemRectWithoutCorners:
            // Each side stops one pixel short at both ends, so no pixel belongs to two colours.
            // The corner kind below fills exactly the four pixels left out here.
            p_bufferfill_rectangle(buffer, PRect(it.X1 + 1, it.Y1, it.X2 - 1, it.Y1 + 1), it.mode,
                                   it.color);
            p_bufferfill_rectangle(buffer, PRect(it.X2 - 1, it.Y1 + 1, it.X2, it.Y2 - 1), it.mode,
                                   it.color2);
            p_bufferfill_rectangle(buffer, PRect(it.X1 + 1, it.Y2 - 1, it.X2 - 1, it.Y2), it.mode,
                                   it.color3);
            p_bufferfill_rectangle(buffer, PRect(it.X1, it.Y1 + 1, it.X1 + 1, it.Y2 - 1), it.mode,
                                   it.color4);
            break;
        case kItemRectCorners: {
            const PRect corners[4] = {
                PRect(it.X1, it.Y1, it.X1 + 1, it.Y1 + 1),
                PRect(it.X2 - 1, it.Y1, it.X2, it.Y1 + 1),
                PRect(it.X2 - 1, it.Y2 - 1, it.X2, it.Y2),
                PRect(it.X1, it.Y2 - 1, it.X1 + 1, it.Y2),
            };
            const std::uint32_t colors[4] = {it.color, it.color2, it.color3, it.color4};
            for (int c = 0; c < 4; c++)
                p_bufferfill_rectangle(buffer, corners[c], it.mode, colors[c]);
            break;
        }
        case kItemTab:
            render_tab(buffer, it.X1, it.Y1, it.X2, it.Y2, it.color, it.color2, 1.0f, it.mode);
            break;
        default:
            break;
        }
    }
    return buffer->clip;
}

const PDirectRenderer::Item* PDirectRenderer::ItemAt(int index) const
{
    // An index outside the list, including a negative one, gives null.
    return index >= 0 && index < fCount ? &fItems[index] : nullptr;
}

// Draws a tab with rounded top corners and a vertical gradient, one row at a time. Red, green and
// blue run from top towards bottom in fixed point; the alpha of both colours is ignored and the
// rows are filled as opaque colours.
void render_tab(PBufferWindow* buffer, float x1, float y1, float x2, float y2, std::uint32_t top,
                std::uint32_t bottom, float, int mode)
{
    // An empty (or NaN) clipping rectangle has no rows to visit.
    if (buffer == nullptr || !(buffer->clip.top < buffer->clip.bottom))
        return;
    const float span = std::trunc(y2 - y1);
    // Heights below one whole row and NaN both fail this test, so n is at least 1 and the division
    // by it below is defined.
    if (!(span >= 1.0f))
        return;
    const double rows = std::min(double(span), kMostTabRows);
    const auto n = std::int64_t(rows);
    // Only the rows that can reach the clipping rectangle are visited; the
    // colour of row k is computed from k directly (k steps of the 16.16
    // accumulators).
    double from = std::floor(double(buffer->clip.top) - double(y1)) - 1.0;
    if (!(from > 0.0))
        from = 0.0;
    double to = std::ceil(double(buffer->clip.bottom) - double(y1)) + 1.0;
    if (!(to < rows))
        to = rows;
    // Also keeps the casts below in range: from is at least 0 here, and to is at most 2^30.
    if (!(from < to))
        return;

    std::int64_t start[3];
    std::int64_t step[3];
    for (int c = 0; c < 3; c++) {
        const int shift = 16 - 8 * c; // red, green, blue
        const std::int64_t a = (top >> shift) & 0xFF;
        const std::int64_t b = (bottom >> shift) & 0xFF;
        start[c] = a * 65536;
        // Integer division truncates toward zero, as the steps must.
        step[c] = (b - a) * 65536 / n;
    }
    // Partly covered columns count as whole ones: x1 = 10.3 and x2 = 50.2 fill columns 10 to 50.
    const float left = std::floor(x1);
    const float right = std::ceil(x2);
    for (auto k = std::int64_t(from); k < std::int64_t(to); k++) {
        std::uint32_t rgb = 0;
        for (int c = 0; c < 3; c++)
            rgb = rgb << 8 | std::uint32_t(((start[c] + k * step[c]) >> 16) & 0xFF);
        const std::uint32_t color = 0xFF000000u | rgb;
        const auto y = float(double(y1) + double(k));
        // Only the first four rows have rounded corners; from the fifth on the full width is
        // filled.
        if (k >= 4) {
            p_bufferfill_rectangle(buffer, PRect(left, y, right, y + 1), mode, color);
            continue;
        }
        // Leaves four columns free on each side for the corner pixels. With x1 = 10 and x2 = 50
        // the fill covers 14 to 45, and the corners take 10 to 13 and 46 to 49.
        p_bufferfill_rectangle(buffer, PRect(std::floor(x1 + 4), y, std::ceil(x2 - 4), y + 1), mode,
                               color);
        // The rounded corners are written, not blended: their alpha shapes
        // the tab against whatever lies behind it later.
        const float rightCorner = std::floor(x2) - 4;
        for (int j = 0; j < 4; j++) {
            const std::uint32_t a = rounded_edge_alpha_4x4[4 * k + j];
            // The same table row from its other end, which mirrors the left corner.
            const std::uint32_t b = rounded_edge_alpha_4x4[4 * k + 3 - j];
            // These writes go past the fill function, so a pixel for which the buffer gives no
            // address has to be skipped here.
            if (std::uint32_t* p = buffer->PointerForPoint(left + float(j), y))
                *p = a << 24 | rgb;
            if (std::uint32_t* p = buffer->PointerForPoint(rightCorner + float(j), y))
                *p = b << 24 | rgb;
        }
    }
}
