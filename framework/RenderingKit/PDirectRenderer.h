#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

class PFont;
class PText2;

// PDirectRenderer: a small retained drawing list. A fixed array of drawing
// items (pixels, lines, rectangles, gradients, text, images and tab shapes)
// whose coordinates are given relative to anchors: the list's frame
// rectangle, another item or the item itself. They are resolved whenever the
// frame changes (SetFrameRectangle) and drawn in order by Render. A tab strip
// builds one list per tab, asks each for its size and draws it.
//
// An anchor (16 bits) says how one coordinate value v is placed:
//   bits 14-15: 0 reference's left (or top) + v; 2 its right (or bottom) + v;
//               1 floor((left + right) / 2) + v; 3 the point p percent
//               across, floor(p x (right - left) / 100 + left) + v;
//   bits 7-13:  the reference: 0 the frame, 1 to 126 item n - 1 (its
//               resolved X1/X2 or Y1/Y2), 127 this item itself;
//   bits 0-6:   p, when bits 14-15 are 3.
// A reference to an item that does not exist reads it as an unused record,
// all coordinates 0.
//
// Owner: whoever made it; items own their text objects and the image copies
// they made. Threads: the caller's, one at a time (the window's
// view-hierarchy lock for the tab strip).
class PDirectRenderer
{
public:
    // Item kinds. 7 (and any other unused value) draws nothing.
    static constexpr int kItemPixel = 0;
    static constexpr int kItemHLine = 1;
    static constexpr int kItemVLine = 2;
    static constexpr int kItemLine = 3;
    static constexpr int kItemRect = 4;
    static constexpr int kItemFilledRect = 5;
    static constexpr int kItemText = 6;
    static constexpr int kItemShadedFilledRect = 8;
    static constexpr int kItemRaster = 9;
    static constexpr int kItemRectWithoutCorners = 10;
    static constexpr int kItemRectCorners = 11;
    static constexpr int kItemTab = 12;

    // Anchors of the frame (reference 0) and of this item (reference 127).
    static constexpr std::uint16_t kAnchorLeft = 0x0000;
    static constexpr std::uint16_t kAnchorCenter = 0x4000;
    static constexpr std::uint16_t kAnchorRight = 0x8000;
    static constexpr std::uint16_t kAnchorPercent = 0xC000; // | percentage
    static constexpr std::uint16_t kAnchorSelf = 127 << 7;
    // The same edges of item `index` (0 to 125).
    static constexpr std::uint16_t AnchorOfItem(int index)
    {
        return std::uint16_t((index + 1) << 7);
    }

    // At most this many items; a further Add... is refused.
    static constexpr int kMaxItems = 31;
    // What a refused Add... returns (never an item's index).
    static constexpr int kAddRefused = -1;

    struct Item {
        int kind = 7;
        std::uint16_t anchorX1 = 0, anchorY1 = 0, anchorX2 = 0, anchorY2 = 0;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Resolved coordinates.
        float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
        // Kind 9: 1 when the item owns a copy of its image.
        std::uint32_t color = 0;
        // The second gradient colour (kinds 8 and 12); the side or corner
        // colours (kinds 10 and 11).
        std::uint32_t color2 = 0, color3 = 0, color4 = 0;
        int mode = 0;
        // The gradient end points of kind 8; kind 12 keeps AddTab's float
        // argument in x3.
        std::uint16_t anchorX3 = 0, anchorY3 = 0, anchorX4 = 0, anchorY4 = 0;
        float x3 = 0, y3 = 0, x4 = 0, y4 = 0;
        float X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
        // Kind 9: the image (owned when `color` is 1); may be null.
        PBufferWindow* image = nullptr;
        // Kind 6: the text (owned).
        PText2* text = nullptr;
    };

    explicit PDirectRenderer(PRect frame);
    // Copies the items and the frame; text objects are copied, images the
    // source owns are copied with their pixels (an image that cannot be
    // copied leaves its item drawing nothing), other images are shared.
    PDirectRenderer(const PDirectRenderer& source);
    PDirectRenderer& operator=(const PDirectRenderer&) = delete;
    virtual ~PDirectRenderer();

    // Each Add... appends an item and returns its index, or kAddRefused (and
    // adds nothing) when kMaxItems items are present. Coordinates come as a
    // value and its anchor; nothing is resolved until the next
    // CalculateCoords.
    int AddPixel(float x, std::uint16_t ax, float y, std::uint16_t ay, std::uint32_t color,
                 int mode);
    // y2 = y + 1 with y's anchor.
    int AddHLine(float x1, std::uint16_t ax1, float y, std::uint16_t ay, float x2,
                 std::uint16_t ax2, std::uint32_t color, int mode);
    // x2 = x + 1 with x's anchor.
    int AddVLine(float x, std::uint16_t ax, float y1, std::uint16_t ay1, float y2,
                 std::uint16_t ay2, std::uint32_t color, int mode);
    int AddLine(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t color, int mode);
    int AddRect(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t color, int mode);
    int AddFilledRect(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                      std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t color,
                      int mode);
    int AddRectWithoutCorners(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                              std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t top,
                              std::uint32_t right, std::uint32_t bottom, std::uint32_t left,
                              int mode);
    int AddRectCorners(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                       std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t topLeft,
                       std::uint32_t topRight, std::uint32_t bottomRight, std::uint32_t bottomLeft,
                       int mode);
    // A gradient from color1 at (X3, Y3) to color2 at (X4, Y4) over the
    // rectangle; the mode is kept but the gradient chooses its own.
    int AddShadedFilledRect(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
                            std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t color1,
                            std::uint32_t color2, float x3, std::uint16_t ax3, float y3,
                            std::uint16_t ay3, float x4, std::uint16_t ax4, float y4,
                            std::uint16_t ay4, int mode);
    // The float is kept with the item; the tab shape does not use it.
    int AddTab(float x1, std::uint16_t ax1, float y1, std::uint16_t ay1, float x2,
               std::uint16_t ax2, float y2, std::uint16_t ay2, std::uint32_t top,
               std::uint32_t bottom, float unused, int mode);
    // The image itself (not owned), or with `copy` a copy of it and its
    // pixels that the item owns. A null image draws nothing; a copy that
    // cannot be allocated refuses the item.
    // A text object of the text (null: empty) in the font (null: the system
    // font) and colour, placed by its top-left; a centre anchor centres it on
    // the point. The item's end is the text's measured size away.
    int AddText(float x, std::uint16_t ax, float y, std::uint16_t ay, std::uint32_t color,
                const char* text, PFont* font, int mode);
    int AddRaster(float x, std::uint16_t ax, float y, std::uint16_t ay, PBufferWindow* image,
                  bool copy, int mode);

    PRect FrameRectangle() const { return fFrame; }
    // A frame equal to the current one changes nothing; another one is taken
    // and every item resolved against it.
    void SetFrameRectangle(PRect frame);
    void CalculateCoords();
    // The text of every text item (index < 0) or of item `index` when it is
    // one; then every item is resolved again.
    void SetText(const char* text, int index);
    // The font of the same items; the new size takes effect at the next
    // resolving (SetText, a new frame).
    void SetFont(PFont* font, int index);
    // One coordinate of item `index` from its value and anchor.
    void CalculateXCoord(int index, float value, std::uint16_t anchor, float* out) const;
    void CalculateYCoord(int index, float value, std::uint16_t anchor, float* out) const;

    // The object of the n-th (from 0) item of the kind (the PText2 of a text
    // item, the PBufferWindow of a raster item), or null.
    void* GetRendererObject(int kind, int n) const;
    // The size of the drawing resolved against the frame (0, 0, 0, 0): from
    // the least to the greatest corner of all items; 0 x 0 for an empty list.
    // The items are resolved against the current frame again afterwards.
    void GetPhysicalExtents(float* width, float* height);

    // Draws every item in order; returns the buffer's clipping rectangle.
    PRect Render(PBufferWindow* buffer) const;

    int CountItems() const { return fCount; }
    // Null for an index that holds no item.
    const Item* ItemAt(int index) const;

private:
    int Append(const Item& item);
    void ResolveItem(int index);
    // The pair (low, high) that anchor `anchor` of item `index` refers to on
    // one axis.
    void Reference(int index, std::uint16_t anchor, bool vertical, float* low, float* high) const;
    float Resolve(int index, float value, std::uint16_t anchor, bool vertical) const;

    int fCount = 0;
    Item fItems[kMaxItems + 1];
    PRect fFrame;
};

// One tab shape over (x1, y1, x2, y2): rows shaded from `top` to `bottom`
// (opaque), the two upper corners rounded by rounded_edge_alpha_4x4. The
// float argument plays no part.
void render_tab(PBufferWindow* buffer, float x1, float y1, float x2, float y2, std::uint32_t top,
                std::uint32_t bottom, float unused, int mode);

// The alpha of a rounded 4 x 4 top-left corner, row by row.
extern const std::uint8_t rounded_edge_alpha_4x4[16];
