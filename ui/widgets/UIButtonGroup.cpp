/*
 * Restyles a set of buttons as the segments of one control and lays them out in rows. The
 * bottom-up pass first runs SetButtonProperties, then adds up the children's preferred sizes to
 * find where rows break and how high the group is. The top-down pass places the children and
 * compares the height it used with fLaidOutHeight, which the bottom-up pass left. The bottom-up
 * pass therefore has to run first, and a look set directly on a button is overwritten by the next
 * one wherever the group sets the same property.
 */
#include "ui/widgets/UIButtonGroup.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/widgets/UIButton.h"

#include <algorithm>
#include <cmath>

namespace
{

// 161 is kLayoutNoBox (128) plus 33, so the button's measuring, which masks with 0x7F, treats it
// as the label kind 33.
constexpr int kFlatLookLayout = 161;

} // namespace

UIButtonGroup::UIButtonGroup(int arrangement, bool radio, bool radioAcrossGroups, int horizontalGap,
                             int verticalGap, float width, bool resetTextColor, bool keepExtraWidth)
    : UIElement(kGroupKind, "buttongrp", 0, 0), fArrangement(arrangement), fRadio(radio),
      fRadioAcrossGroups(radioAcrossGroups), fHorizontalGap(horizontalGap),
      fVerticalGap(verticalGap), fWidth(width), fResetTextColor(resetTextColor),
      fKeepExtraWidth(keepExtraWidth)
{
    SetGroupKind(kGroupKind);
    // The container's default minimum of one pixel would keep an empty
    // group from laying out to nothing.
    SetSizeLimits(0, -1, 0, -1, 0, 0);
    ResizeTo(width, 40, false);
}

UIButtonGroup::~UIButtonGroup() = default;

void UIButtonGroup::SetButtonProperties()
{
    const int count = CountChildren();
    const float halfUnit = std::floor(PFontEngine::Unit(1) * 0.5f);
    for (int i = 0; i < count; i++) {
        // Whatever else was added is placed like a button but left alone.
        auto* button = dynamic_cast<UIButton*>(ChildAt(i));
        if (button == nullptr)
            continue;

        // Built from nothing on each pass, so bits set on the button before are lost. Only a
        // toggle's kKeepState is carried over.
        std::uint64_t behaviour;
        if (fRadio) {
            UIFlags flags = button->Flags() | UI_RADIO_BUTTON;
            if (fRadioAcrossGroups)
                flags |= UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD;
            button->SetFlags(flags);
            behaviour = UIButton::kStaysOn;
            if (fResetTextColor)
                behaviour |= UIButton::kResetTextColorWhenTurnedOff;
        } else {
            behaviour = UIButton::kToggle |
                        (static_cast<std::uint64_t>(button->Behaviour()) & UIButton::kKeepState);
        }

        if ((fArrangement & kFlatLook) != 0) {
            button->SetLayout(kFlatLookLayout);
            button->SetTextColor(0xF30000, 0xF10000);
            fKeepExtraWidth = true;
        } else {
            button->SetSelectedColor(0xC00000);
            button->SetTextColor(0, 0xF40000);
        }

        // The segment bits follow the child's index, and children that are not buttons count too.
        // Three buttons get first, middle and last; a single one gets both first and last.
        if (i == 0) {
            behaviour |= UIButton::kRowFirst;
            if (count == 1)
                behaviour |= UIButton::kRowLast;
        } else {
            behaviour |= i == count - 1 ? UIButton::kRowLast : UIButton::kRowMiddle;
        }
        button->SetBehaviour(static_cast<long long>(behaviour));

        if (!fKeepExtraWidth)
            button->SetPreferredSizeOffsets(-1, halfUnit);

        // Rules are added again on every pass, so the previous set is dropped first. Rules given
        // to the button elsewhere go with them.
        button->ClearLayoutRules();
        if ((fArrangement & kHeaderFont) != 0) {
            PFontEngine* engine = PFontEngine::Default();
            PFont* header = engine->GetSystemHeaderFont();
            button->SetFont(header, nullptr);
            if (header != nullptr)
                header->Release();
            button->AddLayoutRuleForceHeight(engine->GetStandardButtonHeight(nullptr, nullptr));
            button->SetLabelYDeltaOffset(-1);
        } else if ((fArrangement & kFlatLook) != 0) {
            button->SetPreferredSizeOffsets(-1, halfUnit);
        }
        button->AddLayoutRule_NoResize();
        button->CalculatePreferredSize();
    }
}

void UIButtonGroup::CalculateLayoutBottomToTop()
{
    const bool widthUnset = fPreferredWidth < 0;
    SetButtonProperties();
    float largestMinWidth = 0, largestMinHeight = 0, largestMaxWidth = 0, largestMaxHeight = 0;
    float largestPrefWidth = 0, largestPrefHeight = 0, sumMinWidth = 0, sumMinHeight = 0;
    float sumMaxWidth = 0, sumMaxHeight = 0, sumPrefWidth = 0, sumPrefHeight = 0;
    float sumWeights = 0, smallestMaxWidth = 0, smallestMaxHeight = 0;
    CalculateChildrenAndCollectMinMaxSizes(
        widthUnset, largestMinWidth, largestMinHeight, largestMaxWidth, largestMaxHeight,
        largestPrefWidth, largestPrefHeight, sumMinWidth, sumMinHeight, sumMaxWidth, sumMaxHeight,
        sumPrefWidth, sumPrefHeight, sumWeights, smallestMaxWidth, smallestMaxHeight);

    // While no width has been measured, the constructor's width can widen the wrap limit;
    // afterwards the frame alone decides.
    const float wrapWidth = widthUnset ? std::max(fFrame.Width(), fWidth) : fFrame.Width();
    const bool mayWrap = (fArrangement & 3) != 0;
    const int count = CountChildren();
    float row = 0;
    float widest = 0;
    float total = 0;
    float lastHeight = 0;
    // Each child adds its width and one gap, and the row ends when the next child would not fit.
    // With a limit of 100, gaps of 2 and three children of 40 by 20, the row reaches 42, then 84;
    // 84 is above 100 - 40, so the third child starts a new row. The height becomes 22 + 20 = 42
    // and the preferred width 84, trailing gap included.
    for (int i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if (child == nullptr)
            continue;
        float width = 0, height = 0;
        child->GetPreferredSize(&width, &height);
        row += static_cast<float>(fHorizontalGap) + width;
        lastHeight = height;
        if (mayWrap && i + 1 < count) {
            float nextWidth = 0;
            if (UIElement* next = ChildAt(i + 1))
                next->GetPreferredSize(&nextWidth, nullptr);
            if (row > wrapWidth - nextWidth) {
                total += static_cast<float>(fVerticalGap) + height;
                widest = std::max(widest, row);
                row = 0;
            }
        }
    }
    const float height = total + lastHeight;
    // Minimum and maximum are both pinned to the wrapped height, so the group does not stretch
    // vertically. An empty group comes out at 0.
    fLaidOutHeight = fPreferredHeight = fMinHeight = fMaxHeight = height;
    fPreferredWidth = std::max(row, widest);
    switch (fArrangement & 3) {
    case 0:
        fMinWidth = sumMinWidth;
        break;
    case 1:
        fMinWidth = std::floor(sumMinWidth / 2);
        break;
    case 2:
        fMinWidth = largestMinWidth;
        break;
    default:
        break;
    }
    ApplyLayoutPostProcessing();
}

bool UIButtonGroup::LayoutChildButtons(float width, float /*height*/)
{
    const float left = fFrame.left;
    float x = left;
    float y = fFrame.top;
    float lastHeight = 0;
    const int count = CountChildren();
    for (int i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if (child == nullptr)
            continue;
        // Invalidated before the move, while the frame still gives the old place.
        child->Invalidate(false);
        child->MoveTo(PPoint(x, y), false);
        float preferredWidth = 0, preferredHeight = 0;
        child->GetPreferredSize(&preferredWidth, &preferredHeight);
        child->ResizeTo(preferredWidth, preferredHeight, false);
        x += child->Frame().Width() + static_cast<float>(fHorizontalGap);
        lastHeight = child->Frame().Height();
        UIElement* next = i + 1 < count ? ChildAt(i + 1) : nullptr;
        // Rows break here under every arrangement, while the bottom-up pass breaks them only when
        // the low two bits are not 0.
        if (next != nullptr && x > left + width - next->Frame().Width()) {
            x = left;
            y += lastHeight + static_cast<float>(fVerticalGap);
        }
    }
    y += lastHeight;
    // With arrangement 0 the bottom-up pass counts a single row, say 20 high. If the width forces
    // two such rows with a gap of 2, this compares 42 with 20 and returns true.
    return y - fFrame.top != fLaidOutHeight;
}

bool UIButtonGroup::CalculateLayoutTopToBottom(float width, float height)
{
    return LayoutChildButtons(width, height);
}

void UIButtonGroup::SetEnabled(bool enabled)
{
    for (int i = 0; i < CountChildren(); i++) {
        if (UIElement* child = ChildAt(i))
            child->SetEnabled(enabled);
    }
    UIElement::SetEnabled(enabled);
}
