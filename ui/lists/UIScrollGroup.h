#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>

class UIBorder;
class UIScrollbar;
class UIScrollGroup;

// The group kind of a scroll group.
inline constexpr UIGroupKind kScrollGroupKind = UIGroupKind(7);

// UIScrollGroup: the toolkit's scrolling viewport. It shows one element, its
// target, beside a horizontal and a vertical UIScrollbar (children
// "hscrollbar" and "vscrollbar"), inside an optional UIBorder; it clips the
// target to the visible area and hands wheel events to the bars. Extras: the
// colour of the corner where the bars meet, up to three special buttons left
// of a bottom bar, second targets, and a window-resize corner.
//
// Bar modes: 0 none; horizontal 1 top, other values bottom; vertical 1 left,
// other values right. Child order (and drawing order): border, horizontal
// bar, vertical bar, target, later additions. The group owns them all as
// children (the border and target only when it added them).
//
// Threads: layout and drawing under the window's view-hierarchy lock (which
// RecalculateElements takes itself); the window-resize press runs on the
// window's input thread and holds it until the release.
class UIScrollGroup : public UIElement
{
public:
    // Scroll group flags.
    static constexpr int kMovingTarget = 0x1;
    static constexpr int kBorderLeftTopBottom = 0x02;
    static constexpr int kBorderLeftTopRight = 0x04;
    static constexpr int kBorderLeftTop = 0x08;
    static constexpr int kBorderAllSides = 0x10;
    static constexpr int kBorderBottom = 0x20;
    static constexpr int kLeaveCornerFree = 0x40;
    static constexpr int kFitTargetWidth = 0x80;
    static constexpr int kFitTargetHeight = 0x200;
    static constexpr int kFitTargetHeightAtLeastMinimum = 0x400;
    // Moving-target mode: the target fills the visible area but is never
    // smaller than its minimum size, so that a page scrolls only when it
    // does not fit (width and height alike; takes the place of 0x80, 0x200
    // and 0x400).
    static constexpr int kFitTargetAtLeastMinimum = 0x800;
    // The colour token of the sides of a default border.
    static constexpr std::uint32_t kDefaultBorderColor = 0xF00D28;

    // `target` and `border` are adopted as children when they have neither
    // a window nor a parent (takes ownership then); a null border is made
    // from the flags.
    UIScrollGroup(std::int32_t flags, const char* name, std::int32_t horizontalMode,
                  std::int32_t verticalMode, UIElement* target, UIBorder* border);
    ~UIScrollGroup() override;

    // Non-zero: the vertical bar.
    UIScrollbar* Scrollbar(int vertical) const;
    UIElement* Target() const { return fTarget; }
    UIBorder* Border() const { return fBorder; }
    std::int32_t ScrollGroupFlags() const { return fScrollGroupFlags; }
    std::int32_t ScrollbarMode(int vertical) const;
    void SetScrollbarMode(int vertical, std::int32_t mode);
    void SetScrollGroupFlags(std::int32_t flags);
    void SetTarget2(UIElement* target, int vertical);
    UIElement* Target2(int vertical) const;
    void SetUncoveredAreaColor(unsigned int color) { fUncoveredColor = color; }
    unsigned int UncoveredAreaColor() const { return fUncoveredColor; }
    // Takes ownership of each non-null element.
    void AddSpecialButtons(UIElement* first, UIElement* second, UIElement* third);
    void SetScrollbarOffsets(float offset);
    void SetWindowResizeMode();
    bool IsWindowResizeMode() const { return fWindowResizeMode; }
    UIElement* WindowResizer() const { return fResizer; }
    PRect ContentFrame() const;
    void RecalculateElements(PRect frame);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

private:
    float BorderWidth() const;
    // The square where the bars meet (also the resize corner).
    PRect CornerRect(PRect frame) const;
    void PlaceTarget(float x, float y);
    void SizeTarget(float width, float height);
    void ResizeLoop(PPoint press);

    std::int32_t fHorizontalMode;
    std::int32_t fVerticalMode;
    std::int32_t fScrollGroupFlags;
    UIScrollbar* fHorizontal = nullptr; // owned as a child
    UIScrollbar* fVertical = nullptr;   // owned as a child
    UIElement* fResizer = nullptr;      // owned as a child
    UIBorder* fBorder = nullptr;        // owned as a child when adopted
    UIElement* fTarget = nullptr;       // owned as a child when adopted
    bool fWindowResizeMode = false;
    unsigned int fUncoveredColor = 0;
    UIElement* fSpecialButtons[3] = {}; // owned as children
    float fOffsets = 0;
    PPoint fLastTargetPosition{-1, -1};
};

// UIWindowResizer: the window-resize corner of a scroll group in
// moving-target mode, a square of the bar width. A press is handed to the
// group, whose corner test applies.
class UIWindowResizer : public UIElement
{
public:
    explicit UIWindowResizer(UIScrollGroup* group);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

private:
    UIScrollGroup* fGroup; // not owned; the group owns this element
};
