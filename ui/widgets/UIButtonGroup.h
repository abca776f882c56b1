#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>

// UIButtonGroup: a container of UIButton children that makes them one
// control, a row of joined toggle or radio segments that wraps into further
// rows when the width runs out. Before every bottom-up layout it restyles its
// children (behaviour, radio flags, colours, layout code, row-segment bits),
// overwriting what was set on them since; then it places them itself, left
// to right. Children that are not buttons are placed but not restyled.
//
// The group owns its children as any element does. Threads: those of the
// owning window, under its view-hierarchy lock.
class UIButtonGroup : public UIElement
{
public:
    static constexpr UIGroupKind kGroupKind = static_cast<UIGroupKind>(106);

    // Arrangement bits: value AND 3 chooses the minimum width (0 one row,
    // 1 two rows, 2 one column, 3 unchanged) and, when not 0, lets the
    // bottom-up pass wrap.
    static constexpr int kFlatLook = 4;
    static constexpr int kHeaderFont = 8;

    UIButtonGroup(int arrangement, bool radio, bool radioAcrossGroups, int horizontalGap,
                  int verticalGap, float width, bool resetTextColor, bool keepExtraWidth);
    ~UIButtonGroup() override;

    // Restyles every child; called at the start of every bottom-up pass.
    void SetButtonProperties();
    // Places the children in rows of `width`; true when the height differs
    // from the last bottom-up pass's.
    bool LayoutChildButtons(float width, float height);
    // Every child, then the group.
    virtual void SetEnabled(bool enabled);

    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    int Arrangement() const { return fArrangement; }
    float LaidOutHeight() const { return fLaidOutHeight; }

private:
    std::int32_t fArrangement;
    bool fRadio;
    bool fRadioAcrossGroups;
    std::int32_t fHorizontalGap;
    std::int32_t fVerticalGap;
    float fWidth;
    float fLaidOutHeight = 0;
    bool fResetTextColor;
    bool fKeepExtraWidth;
};
