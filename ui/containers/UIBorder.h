#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <memory>

// What a separator border draws: 1 a horizontal line, anything else a
// vertical one.
enum BorderSeparatorKind : std::int32_t {
    kBorderSeparatorHorizontal = 1,
    kBorderSeparatorVertical = 2,
};

// The layout kind of a border that frames one child.
inline constexpr UIGroupKind kBorderGroupKind = UIGroupKind(103);

// UIBorder: a frame of pixel lines around one child, which it lays out
// inside itself, or (type 3) a free-standing set of lines such as the
// separators between the items of menus, dialogs and lists.
//
// Types: 0 one ARGB colour on all sides, 1 one colour per side, 2 one colour
// list per side (index 0 the outermost line), 3 a line set, 4 a rounded
// frame. Types 0 to 2 inset the child by `width` on every side, type 4 by
// its margins. The colour lists are copied and owned.
//
// Threads: as every element, under the window's view-hierarchy lock.
class UIBorder : public UIElement
{
public:
    // Type 0.
    UIBorder(unsigned int color, int width);
    // Type 1; a side colour 0 leaves that side blank.
    UIBorder(int width, unsigned int left, unsigned int top, unsigned int right,
             unsigned int bottom);
    // Type 2; each list holds at least `width` entries (a null list leaves
    // its side blank).
    UIBorder(int width, unsigned int* left, unsigned int* top, unsigned int* right,
             unsigned int* bottom);
    // Type 3: `count` lines with `count` colours, drawn `startInset` and
    // `endInset` short of the ends; `partner` (not owned) is drawn again
    // inside this border's frame.
    UIBorder(int count, int vertical, unsigned int* colors, float startInset, float endInset,
             UIBorder* partner);
    // Type 3: a 12-pixel separator strip of the given length range.
    UIBorder(BorderSeparatorKind kind, float minLength, float maxLength);
    // Type 4: a rounded frame drawn by ui_render_rounded_rectangle.
    UIBorder(float horizontalMargin, float verticalMargin, unsigned int edgeWidth,
             unsigned int edgeColor, unsigned int radius, unsigned int fillColor,
             unsigned int shading);
    ~UIBorder() override;

    int Type() const { return fType; }
    int Width() const { return fWidth; }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

private:
    // The insets of the child on each side.
    float InsetLeft() const;
    float InsetTop() const;
    float InsetRight() const;
    float InsetBottom() const;
    void RenderRings(PBufferWindow* buffer, PRect frame);
    void RenderLineSet(PBufferWindow* buffer, PRect frame);

    int fType = 0;
    int fWidth = 0;
    unsigned int fColor = 0;
    unsigned int fSideColors[4] = {0, 0, 0, 0}; // left, top, right, bottom
    std::unique_ptr<unsigned int[]> fSideLists[4];
    int fVertical = 0;
    float fStartInset = 0;
    float fEndInset = 0;
    std::unique_ptr<unsigned int[]> fLineColors;
    UIBorder* fPartner = nullptr; // not owned
    float fHorizontalMargin = 0;
    float fVerticalMargin = 0;
    unsigned int fEdgeWidth = 0;
    unsigned int fEdgeColor = 0;
    unsigned int fRadius = 0;
    unsigned int fFillColor = 0;
    unsigned int fShading = 0;
};

// Writes `count` ARGB colours running linearly, channel by channel, from
// `first` to `last`; nothing when count <= 0, `first` alone when count is 1.
void generate_color_lines(unsigned int* list, int count, unsigned int first, unsigned int last);
