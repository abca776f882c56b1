#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <memory>

class PFont;
class PText2;

// UILabelGroup: a text label in front of one child element, the caption and
// control row of settings panels and dialogs. The child starts at a divider,
// an x offset from the group's left edge, so that the controls of several
// rows line up; groups in one vertical group may share an automatic divider
// (UILabelGroup_SetupAutomaticDividersForChildren). When the row is too
// narrow, the options let the group give up the wanted divider, hide the
// label or put it above the child.
//
// Owns its label text and, as any element, its child. Threads: those of the
// owning window, under its view-hierarchy lock; SetLabel takes the lock
// itself.
class UILabelGroup : public UIElement
{
public:
    // Options.
    static constexpr int kGiveUpDividerWhenNarrow = 0x1;
    static constexpr int kHideLabelWhenNarrow = 0x2;
    static constexpr int kLabelAboveWhenNarrow = 0x4;
    // The label row is as high as the text, not as a standard button.
    static constexpr int kLabelHeightOfText = 0x100;

    // A given divider of this value is shared with the sibling groups.
    static constexpr float kAutomaticDivider = -2.0f;
    // The smallest divider is the label width plus this gap.
    static constexpr float kLabelGap = 8.0f;

    // A divider >= 0 is wanted in pixels, -2 is automatic, any other negative
    // value wants none. A null font takes the text's default font; the colour
    // may be a colour token. Takes ownership of `child` (may be null).
    UILabelGroup(const char* label, float divider, UIElement* child, int options, PFont* font,
                 std::uint32_t color);
    UILabelGroup(const char* label, UIElement* child, float divider, int options, PFont* font,
                 std::uint32_t color);
    // No divider, no options, no child.
    UILabelGroup(const PString& label, std::uint32_t color);
    ~UILabelGroup() override;

    const char* Label() const;
    // Replaces the text (under the view lock when in a window; not at all
    // when the lock cannot be taken) and, with `redraw`, redraws the group.
    // The layout is left alone.
    void SetLabel(const char* text, bool redraw);

    // Measures the label; max(given divider, label width + 8).
    float GetActualDivider();

    float GivenDivider() const { return fGivenDivider; }
    float RequestedDivider() const { return fRequestedDivider; }
    // The child's x offset chosen by the last layout; -1 before one.
    float ActualDivider() const { return fActualDivider; }
    int Options() const { return fOptions; }
    bool IsLabelShown() const { return fLabelShown != 0; }
    bool IsLabelAbove() const { return fLabelAbove != 0; }

    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void Render(PBufferWindow* buffer) override;
    // Where the label is drawn, relative to the group's top: on the
    // baseline of the child's text when the child has one beside it, else
    // on the baseline of a standard button's text (at the top with
    // kLabelHeightOfText), whatever the label's own size.
    float LabelTop();

private:
    friend void UILabelGroup_SetupAutomaticDividersForChildren(UIElement* container);

    void Init(const char* label, float divider, UIElement* child, int options, PFont* font);
    // Label width and height = the text's extents.
    void MeasureLabel();
    // The ascent of the label's font (of the system font with `system`).
    float Ascent(bool system) const;
    // How far the child moves down so that its text's baseline meets that of
    // a taller label in front of it; 0 when it has none.
    float ChildDrop(UIElement* child);
    // The current limits and the preferred size at once.
    void SetMeasuredSize(float minWidth, float maxWidth, float minHeight, float maxHeight,
                         float prefWidth, float prefHeight);

    std::uint32_t fColor;
    std::unique_ptr<PText2> fLabel;
    float fGivenDivider = -1;
    float fRequestedDivider = -1;
    float fActualDivider = -1;
    int fOptions = 0;
    std::uint8_t fLabelShown = 1;
    std::uint8_t fLabelAbove = 0;
    float fLabelWidth = 0;
    float fLabelHeight = 0;
};

// Gives every label group among the container's children whose given divider
// is automatic the widest divider that any label group there needs. Groups
// with a fixed divider count towards the width but keep their own. Called by
// the bottom-up pass of vertical groups.
void UILabelGroup_SetupAutomaticDividersForChildren(UIElement* container);
