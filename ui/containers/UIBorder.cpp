/*
 * Draws lines around one child and lays that child out inside them, or draws a free-standing set
 * of parallel lines. The constructor picks a type, and that type decides both the drawing branch
 * in Render and the insets used by layout. Layout runs in two passes: the bottom-to-top pass adds
 * the insets to the child's limits and preferred size, and the top-to-bottom pass takes them off
 * the granted size and places the child. Both passes treat the border as a frame only while its
 * group kind is kBorderGroupKind, which the line-set constructors do not set. A line set may also
 * draw a partner border, clipped to its own frame.
 */
#include "ui/containers/UIBorder.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIRoundedRectangle.h"

#include <algorithm>
#include <cmath>

namespace
{

// No border needs more lines than half the largest element; a larger count
// is a caller's mistake and would only cost allocation and loops.
constexpr int kBorderMaxLines = 32000;
// One line per pixel of the separator's thickness, so this count and the thickness below have to
// change together.
constexpr int kBorderSeparatorLines = 12;
constexpr float kBorderSeparatorThickness = 12;
// A partner may have a partner of its own; a chain that loops back would
// otherwise recurse without end.
constexpr int kBorderMaxPartnerDepth = 4;
// Counts the partner renders now nested on this thread. Being per thread, it is not disturbed by
// another window drawing at the same time.
thread_local int sBorderPartnerDepth = 0;

// A negative count becomes 0, which turns the drawing loops into no-ops and makes BorderCopyList
// return null.
int BorderClampCount(int count)
{
    return std::clamp(count, 0, kBorderMaxLines);
}

// The copy lets the caller free or change its list once the constructor returns. Exactly `count`
// entries are read, so the source must hold at least the clamped width.
std::unique_ptr<unsigned int[]> BorderCopyList(const unsigned int* list, int count)
{
    if (list == nullptr || count <= 0)
        return nullptr;
    auto copy = std::make_unique<unsigned int[]>(std::size_t(count));
    std::copy(list, list + count, copy.get());
    return copy;
}

std::uint32_t BorderResolve(std::uint32_t value)
{
    // A value with a nonzero top byte is already ARGB: 0x80FFFFFF is returned unchanged, while
    // 0x000012 is looked up as a token. Without a colour manager the value passes through as it
    // is.
    if (value > 0xFFFFFFu || ui_color_manager == nullptr)
        return value;
    return ui_color_manager->GetRGBColor(value);
}

void BorderFill(PBufferWindow* buffer, float l, float t, float r, float b, std::uint32_t color)
{
    // Zero marks a blank line. Fully transparent black would add nothing in blend mode, so the
    // fill call is saved.
    if (color == 0)
        return;
    p_bufferfill_rectangle(buffer, PRect(l, t, r, b), kDrawModeBlend, color);
}

// The index is not checked here. It must stay below the fWidth with which the list was copied, as
// the loops in RenderRings ensure.
std::uint32_t BorderListEntry(const std::unique_ptr<unsigned int[]>& list, int index)
{
    return list ? BorderResolve(list[index]) : 0;
}

} // namespace

UIBorder::UIBorder(unsigned int color, int width)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0), fType(0),
      fWidth(BorderClampCount(width)), fColor(color)
{
    // Without this kind, CalculateLayoutTopToBottom returns early and the child is neither moved
    // nor resized.
    SetGroupKind(kBorderGroupKind);
}

UIBorder::UIBorder(int width, unsigned int left, unsigned int top, unsigned int right,
                   unsigned int bottom)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0), fType(1),
      fWidth(BorderClampCount(width)), fSideColors{left, top, right, bottom}
{
    SetGroupKind(kBorderGroupKind);
}

UIBorder::UIBorder(int width, unsigned int* left, unsigned int* top, unsigned int* right,
                   unsigned int* bottom)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0), fType(2),
      fWidth(BorderClampCount(width))
{
    // The order left, top, right, bottom is the index order of fSideLists, and RenderRings relies
    // on it when it asks for sides 0 to 3.
    const unsigned int* lists[4] = {left, top, right, bottom};
    for (int side = 0; side < 4; side++)
        fSideLists[side] = BorderCopyList(lists[side], fWidth);
    SetGroupKind(kBorderGroupKind);
}

// The colour list is copied with fWidth, which works because fWidth is declared before fLineColors
// and is therefore initialised first. The partner is a raw pointer, so it has to stay alive for as
// long as this border may draw; passing the border itself counts as having no partner.
UIBorder::UIBorder(int count, int vertical, unsigned int* colors, float startInset, float endInset,
                   UIBorder* partner)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0), fType(3),
      fWidth(BorderClampCount(count)), fVertical(vertical), fStartInset(startInset),
      fEndInset(endInset), fLineColors(BorderCopyList(colors, fWidth)),
      fPartner(partner != this ? partner : nullptr)
{
}

// make_unique zero-fills the twelve entries, so just the two middle ones need setting. The length
// range applies along the line, while the other dimension is pinned to 12 by equal minimum and
// maximum.
UIBorder::UIBorder(BorderSeparatorKind kind, float minLength, float maxLength)
    : UIElement(PRect(0, 0, 100, 12), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fType(3), fWidth(kBorderSeparatorLines),
      fVertical(kind != kBorderSeparatorHorizontal ? 1 : 0),
      fLineColors(std::make_unique<unsigned int[]>(kBorderSeparatorLines))
{
    // A dark line over a light one in the middle of the strip.
    fLineColors[5] = 0x80000000u;
    fLineColors[6] = 0x80FFFFFFu;
    if (fVertical == 0)
        SetSizeLimits(minLength, maxLength, kBorderSeparatorThickness, kBorderSeparatorThickness, 0,
                      0);
    else
        SetSizeLimits(kBorderSeparatorThickness, kBorderSeparatorThickness, minLength, maxLength, 0,
                      0);
}

UIBorder::UIBorder(float horizontalMargin, float verticalMargin, unsigned int edgeWidth,
                   unsigned int edgeColor, unsigned int radius, unsigned int fillColor,
                   unsigned int shading)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0), fType(4),
      fHorizontalMargin(horizontalMargin), fVerticalMargin(verticalMargin), fEdgeWidth(edgeWidth),
      fEdgeColor(edgeColor), fRadius(radius), fFillColor(fillColor), fShading(shading)
{
    // The type 4 insets are read from the element's fMargin fields, not from fHorizontalMargin and
    // fVerticalMargin, so the margins must be handed on here.
    SetInsideMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
    SetGroupKind(kBorderGroupKind);
}

UIBorder::~UIBorder() = default;

// --- drawing -----------------------------------------------------------------------

void UIBorder::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    // The frame is read once and passed down, so every line is placed in the same coordinates as
    // the element's own frame.
    const PRect f = Frame();
    const float w = float(fWidth);
    switch (fType) {
    case 0:
        // The bands overlap at the corners, which a translucent colour shows.
        if (fWidth <= 0)
            return;
        p_bufferfill_rectangle(buffer, PRect(f.left, f.top, f.right, f.top + w), kDrawModeBlend,
                               fColor);
        p_bufferfill_rectangle(buffer, PRect(f.left, f.top, f.left + w, f.bottom), kDrawModeBlend,
                               fColor);
        p_bufferfill_rectangle(buffer, PRect(f.right - w, f.top, f.right, f.bottom), kDrawModeBlend,
                               fColor);
        p_bufferfill_rectangle(buffer, PRect(f.left, f.bottom - w, f.right, f.bottom),
                               kDrawModeBlend, fColor);
        return;
    case 1:
    case 2:
        RenderRings(buffer, f);
        return;
    case 3:
        RenderLineSet(buffer, f);
        return;
    case 4:
        ui_render_rounded_rectangle(buffer, f, fEdgeWidth, fEdgeColor, fRadius, fFillColor,
                                    fShading, false, false, kRoundedCornersAll);
        return;
    default:
        return;
    }
}

// The top and bottom lines own the corner pixels and the columns stop short
// of them, so no pixel of a ring is blended twice.
void UIBorder::RenderRings(PBufferWindow* buffer, PRect f)
{
    // Single side colours are resolved once, before the loops. Zero is tested first, so that a
    // blank side is never looked up as token 0.
    std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
    if (fType == 1) {
        left = fSideColors[0] != 0 ? BorderResolve(fSideColors[0]) : 0;
        top = fSideColors[1] != 0 ? BorderResolve(fSideColors[1]) : 0;
        right = fSideColors[2] != 0 ? BorderResolve(fSideColors[2]) : 0;
        bottom = fSideColors[3] != 0 ? BorderResolve(fSideColors[3]) : 0;
    }
    // Lets both types share the four loops: type 1 repeats one colour per side, type 2 takes entry
    // k, counted from the outside in.
    auto color = [&](int side, int k, std::uint32_t single) {
        return fType == 1 ? single : BorderListEntry(fSideLists[side], k);
    };
    // Each ring lies one pixel further in. For a frame from 0 to 10 and k = 1, the top line covers
    // x 1 to 9 at y 1 to 2, and the left column covers y 2 to 8 at x 1 to 2, starting just below
    // that line.
    for (int k = 0; k < fWidth; k++)
        BorderFill(buffer, f.left + k, f.top + k, f.right - k, f.top + k + 1, color(1, k, top));
    for (int k = 0; k < fWidth; k++)
        BorderFill(buffer, f.left + k, f.bottom - k - 1, f.right - k, f.bottom - k,
                   color(3, k, bottom));
    for (int k = 0; k < fWidth; k++)
        BorderFill(buffer, f.left + k, f.top + k + 1, f.left + k + 1, f.bottom - k - 1,
                   color(0, k, left));
    for (int k = 0; k < fWidth; k++)
        BorderFill(buffer, f.right - k - 1, f.top + k + 1, f.right - k, f.bottom - k - 1,
                   color(2, k, right));
}

void UIBorder::RenderLineSet(PBufferWindow* buffer, PRect f)
{
    // Line k sits k pixels from the left or top edge, and the insets shorten its ends. A null list
    // skips the loop but still lets the partner be drawn.
    for (int k = 0; fLineColors && k < fWidth; k++) {
        const std::uint32_t c = BorderResolve(fLineColors[k]);
        if (fVertical != 0)
            BorderFill(buffer, f.left + k, f.top + fStartInset, f.left + k + 1,
                       f.bottom - fEndInset, c);
        else
            BorderFill(buffer, f.left + fStartInset, f.top + k, f.right - fEndInset, f.top + k + 1,
                       c);
    }
    UIWindowBase* window = Window();
    // A partner in another window would be drawn into the wrong buffer. The depth test ends
    // cycles: with A and B as each other's partners, A, B, A, B, A are drawn and the fifth draws
    // just its own lines.
    if (fPartner == nullptr || window == nullptr || fPartner->Window() != window ||
        sBorderPartnerDepth >= kBorderMaxPartnerDepth)
        return;
    // The partner draws at its own position, so just the part overlapping this frame appears. The
    // early return happens before the clip is changed; after that, the clip and the depth must
    // both be put back, or later elements would be cut off.
    const PRect saved = buffer->clip;
    const PRect narrowed = saved & f;
    if (!narrowed.IsValidAndNotEmpty())
        return;
    buffer->clip = narrowed;
    sBorderPartnerDepth++;
    fPartner->Render(buffer);
    sBorderPartnerDepth--;
    buffer->clip = saved;
}

// --- layout ------------------------------------------------------------------------

float UIBorder::InsetLeft() const
{
    // Both layout passes use these four insets, which keeps the size asked for and the child's
    // final position in agreement.
    return fType == 4 ? fMarginLeft : float(fWidth);
}

float UIBorder::InsetTop() const
{
    return fType == 4 ? fMarginTop : float(fWidth);
}

float UIBorder::InsetRight() const
{
    return fType == 4 ? fMarginRight : float(fWidth);
}

float UIBorder::InsetBottom() const
{
    return fType == 4 ? fMarginBottom : float(fWidth);
}

void UIBorder::CalculatePreferredSize()
{
    // A line set keeps its 12-pixel strip whatever its line count or limits;
    // the post-processing would otherwise pull it to changed declared limits.
    auto fixThickness = [this] {
        // Framing borders skip this; their thickness follows from the child and the insets.
        if (fType != 3)
            return;
        if (fVertical != 0)
            fMinWidth = fMaxWidth = fPreferredWidth = kBorderSeparatorThickness;
        else
            fMinHeight = fMaxHeight = fPreferredHeight = kBorderSeparatorThickness;
    };
    fixThickness();
    ApplyLayoutPostProcessing();
    fixThickness();
}

void UIBorder::CalculateLayoutBottomToTop()
{
    // Just the first child takes part in layout.
    UIElement* child = CountChildren() > 0 ? ChildAt(0) : nullptr;
    if (child == nullptr)
        return;
    // A child that is itself a group measures its own contents first. For a plain child the test
    // is on this border's preferred width: while that is negative the child is measured, later its
    // current frame size is kept as its preference.
    if (child->GroupKind() != UI_GROUP_NONE)
        child->CalculateLayoutBottomToTop();
    else if (fPreferredWidth < 0)
        child->CalculatePreferredSize();
    else
        child->SetPreferredSize(child->Frame().Width(), child->Frame().Height());

    // These clamped limits last just for a border without the frame kind; a framing border
    // replaces them below with the child's limits plus the insets.
    fMinWidth = std::max(fMinWidth, fDeclaredMinWidth);
    if (fMinWidth > fDeclaredMaxWidth)
        fMinWidth = fDeclaredMaxWidth;
    fMinHeight = std::max(fMinHeight, fDeclaredMinHeight);
    if (fMinHeight > fDeclaredMaxHeight)
        fMinHeight = fDeclaredMaxHeight;
    fMaxWidth = std::max(fDeclaredMinWidth, std::min(fDeclaredMaxWidth, fMaxWidth));
    fMaxHeight = std::max(fDeclaredMinHeight, std::min(fDeclaredMaxHeight, fMaxHeight));

    float childWidth = 0, childHeight = 0;
    child->GetPreferredSize(&childWidth, &childHeight);
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    child->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    // max before min, so that crossed limits end at the maximum, as the
    // toolkit's own clamping does.
    childWidth = std::min(std::max(childWidth, minW), maxW);
    childHeight = std::min(std::max(childHeight, minH), maxH);
    child->SetPreferredSize(childWidth, childHeight);

    // With a width of 2, a child with minimum 10, preference 40 and maximum 100 gives this border
    // 14, 44 and 104.
    if (GroupKind() == kBorderGroupKind) {
        const float across = InsetLeft() + InsetRight();
        const float down = InsetTop() + InsetBottom();
        fMinWidth = minW + across;
        fMaxWidth = maxW + across;
        fMinHeight = minH + down;
        fMaxHeight = maxH + down;
        fPreferredWidth = childWidth + across;
        fPreferredHeight = childHeight + down;
    }
    ApplyLayoutPostProcessing();
}

bool UIBorder::CalculateLayoutTopToBottom(float width, float height)
{
    UIElement* child = CountChildren() > 0 ? ChildAt(0) : nullptr;
    if (child == nullptr || GroupKind() != kBorderGroupKind)
        return false;
    const PRect f = Frame();
    // A border smaller than its own lines would give a negative size: a width of 3 with insets of
    // 2 and 2 makes -1, which becomes 0.
    const float innerWidth = std::max(0.0f, width - InsetLeft() - InsetRight());
    const float innerHeight = std::max(0.0f, height - InsetTop() - InsetBottom());
    // The child's position is offset from this border's frame, so the border must already be in
    // its final place when this pass runs.
    child->MoveTo(PPoint(f.left + InsetLeft(), f.top + InsetTop()), false);
    child->ResizeTo(innerWidth, innerHeight, false);
    if (child->GroupKind() != UI_GROUP_NONE)
        return child->CalculateLayoutTopToBottom(innerWidth, innerHeight);
    return false;
}

// --- colour ramps ------------------------------------------------------------------

void generate_color_lines(unsigned int* list, int count, unsigned int first, unsigned int last)
{
    if (list == nullptr || count <= 0)
        return;
    // Channels are kept as floats so that fractions of a step add up instead of being lost. Index
    // 0 is the top byte, alpha.
    float value[4], step[4];
    for (int c = 0; c < 4; c++) {
        const int shift = 24 - 8 * c;
        const float from = float((first >> shift) & 0xFFu);
        const float to = float((last >> shift) & 0xFFu);
        value[c] = from;
        // There are count - 1 steps between count colours, and a single colour must not divide by
        // zero. From 0 to 255 in three colours the step is 127.5, giving 0, 127 and 255 after
        // truncation.
        step[c] = count > 1 ? (to - from) / float(count - 1) : 0.0f;
    }
    for (int i = 0; i < count; i++) {
        unsigned int color = 0;
        for (int c = 0; c < 4; c++) {
            // Keeps the value within one byte, so that it cannot spill into the neighbouring
            // channel when combined.
            const int channel = std::clamp(int(value[c]), 0, 255);
            color |= unsigned(channel) << (24 - 8 * c);
            value[c] += step[c];
        }
        list[i] = color;
    }
}
