/*
 * Lays out and draws a text label together with one child: label in front, label above, or label
 * hidden. The bottom-to-top pass measures both and derives the group's size limits; the
 * top-to-bottom pass picks the arrangement for the width it gets and records it in fLabelShown,
 * fLabelAbove and fActualDivider. A later bottom-to-top pass measures that recorded arrangement,
 * unless the preferred size was invalidated, and Render draws by it. Groups in one container can
 * share a divider, which has to be worked out before they are measured because measuring reads
 * fRequestedDivider.
 */
#include "ui/elements/UILabelGroup.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/colour/UIDrawingColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE |
// UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT.
constexpr UIFlags kLabelGroupFlags = 0xC3040;
constexpr float kMaxLabelGroupHeight = 1024.0f;

// A divider the layout can work with: NaN wants none, and no divider reaches
// beyond the widest element.
float UsableDivider(float divider)
{
    // std::min would hand a NaN in its first argument straight back, so NaN needs its own test.
    // Negative values pass unchanged and later lose against the label's width.
    if (std::isnan(divider))
        return -1.0f;
    return std::min(divider, UIElement::kNoLimit);
}

// A length given by the parent: NaN, infinities and negative lengths count
// as no room at all, huge ones as the widest element.
float UsableLength(float length)
{
    // The negated comparison also catches NaN. Positive infinity passes it and is capped at
    // kNoLimit below.
    if (!(length > 0))
        return 0.0f;
    return std::min(length, UIElement::kNoLimit);
}

} // namespace

// fColor is set in the initialiser list because Init already builds the label text with it.
UILabelGroup::UILabelGroup(const char* label, float divider, UIElement* child, int options,
                           PFont* font, std::uint32_t color)
    : UIElement(kLabelGroupFlags, 1, kNoLimit, 1, kMaxLabelGroupHeight, 0, 0), fColor(color)
{
    Init(label, divider, child, options, font);
}

UILabelGroup::UILabelGroup(const char* label, UIElement* child, float divider, int options,
                           PFont* font, std::uint32_t color)
    : UIElement(kLabelGroupFlags, 1, kNoLimit, 1, kMaxLabelGroupHeight, 0, 0), fColor(color)
{
    Init(label, divider, child, options, font);
}

// Does not go through Init: no child is added, and the dividers and options keep the values the
// class starts them with.
UILabelGroup::UILabelGroup(const PString& label, std::uint32_t color)
    : UIElement(kLabelGroupFlags, 1, kNoLimit, 1, kMaxLabelGroupHeight, 0, 0), fColor(color)
{
    fLabel = std::make_unique<PText2>(label, nullptr, color);
    SetGroupKind(UI_GROUP_LABEL);
}

// The label text goes first (fLabel), then the element part with the child.
UILabelGroup::~UILabelGroup() = default;

void UILabelGroup::Init(const char* label, float divider, UIElement* child, int options,
                        PFont* font)
{
    fLabel = std::make_unique<PText2>(label, font, fColor);
    fGivenDivider = UsableDivider(divider);
    // The requested divider starts as the given one; sharing dividers may later raise it, while
    // fGivenDivider keeps what the caller asked for.
    fRequestedDivider = fGivenDivider;
    fOptions = options;
    SetGroupKind(UI_GROUP_LABEL);
    if (child != nullptr)
        AddElement(child, -1, true);
}

const char* UILabelGroup::Label() const
{
    return fLabel->Text();
}

// Null counts as an empty text, and an unchanged text returns early without lock or redraw. When
// the window refuses the lock, the old text stays and nothing is redrawn. The cached label width
// and height follow at the next MeasureLabel.
void UILabelGroup::SetLabel(const char* text, bool redraw)
{
    if (text == nullptr)
        text = "";
    if (std::strcmp(text, fLabel->Text()) == 0)
        return;
    UIElementWindow* window = ElementWindow();
    if (window == nullptr) {
        fLabel->SetText(text);
    } else {
        if (!window->LockViewHierarchy())
            return;
        fLabel->SetText(text);
        window->UnlockViewHierarchy();
    }
    if (redraw)
        Invalidate(false);
}

void UILabelGroup::MeasureLabel()
{
    int width = 0;
    int height = 0;
    fLabel->GetTransformedExtents(&width, &height);
    fLabelWidth = static_cast<float>(width);
    fLabelHeight = static_cast<float>(height);
}

// Starts from the given divider, not the requested one, so a value shared earlier does not feed
// back and a column can shrink again. A given 100 stays 100 while label and gap need less.
float UILabelGroup::GetActualDivider()
{
    MeasureLabel();
    fActualDivider = std::max(fGivenDivider, fLabelWidth + kLabelGap);
    return fActualDivider;
}

// Two passes: the first finds the widest divider among all label groups, the second gives it to
// the automatic ones. A group with a fixed divider of 90 beside an automatic one needing 60 moves
// the automatic one to 90; fixed groups keep their own.
void UILabelGroup_SetupAutomaticDividersForChildren(UIElement* container)
{
    if (container == nullptr)
        return;
    // Only real label groups take part: another element that merely carries
    // the label group's kind has no divider to share.
    auto labelGroupAt = [container](int index) {
        UIElement* child = container->ChildAt(index);
        return child != nullptr && child->GroupKind() == UI_GROUP_LABEL
                   ? dynamic_cast<UILabelGroup*>(child)
                   : nullptr;
    };

    float widest = 0;
    bool anyAutomatic = false;
    const int count = container->CountChildren();
    for (int i = 0; i < count && container->ChildAt(i) != nullptr; i++) {
        if (UILabelGroup* group = labelGroupAt(i)) {
            widest = std::max(widest, group->GetActualDivider());
            anyAutomatic = anyAutomatic || group->fGivenDivider == UILabelGroup::kAutomaticDivider;
        }
    }
    if (!anyAutomatic)
        return;
    for (int i = 0; i < count && container->ChildAt(i) != nullptr; i++) {
        UILabelGroup* group = labelGroupAt(i);
        if (group != nullptr && group->fGivenDivider == UILabelGroup::kAutomaticDivider)
            group->fRequestedDivider = widest;
    }
}

void UILabelGroup::SetMeasuredSize(float minWidth, float maxWidth, float minHeight, float maxHeight,
                                   float prefWidth, float prefHeight)
{
    fMinWidth = minWidth;
    fMaxWidth = maxWidth;
    fMinHeight = minHeight;
    fMaxHeight = maxHeight;
    fPreferredWidth = prefWidth;
    fPreferredHeight = prefHeight;
}

// Measures the child first, since its limits feed the group's. Then either the arrangement chosen
// by the last top-to-bottom pass is measured as it stands, or the group returns to the label in
// front and is measured afresh.
void UILabelGroup::CalculateLayoutBottomToTop()
{
    // Invalidated or never measured: measured with the label in front again.
    // A preferred size given before the first pass leaves no arrangement to
    // measure (the actual divider is still -1).
    const bool remeasure = !(fPreferredWidth >= 0) || fActualDivider < 0;

    MeasureLabel();
    // Must follow MeasureLabel, which has just stored the text's own height: without the option, a
    // standard button's height replaces it.
    if ((fOptions & kLabelHeightOfText) == 0)
        fLabelHeight = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);

    UIElement* child = ChildAt(0);
    float childMinWidth = 0, childMaxWidth = 0, childMinHeight = 0, childMaxHeight = 0;
    float childPrefWidth = 0, childPrefHeight = 0;
    if (child != nullptr) {
        child->CalculateLayoutBottomToTop();
        child->GetSizeLimits(&childMinWidth, &childMaxWidth, &childMinHeight, &childMaxHeight,
                             nullptr, nullptr);
        child->GetPreferredSize(&childPrefWidth, &childPrefHeight);
    }

    if (!remeasure) {
        if (child == nullptr) {
            SetMeasuredSize(fLabelWidth, fLabelWidth, fLabelHeight, fLabelHeight, fLabelWidth,
                            fLabelHeight);
        } else if (fLabelShown == 0) {
            SetMeasuredSize(childMinWidth, childMaxWidth, childMinHeight, childMaxHeight,
                            childPrefWidth, childPrefHeight);
        } else if (fLabelAbove != 0) {
            // The maximum width is as wide as the child may grow: the label's
            // own width alone could lie below the minimum width.
            SetMeasuredSize(std::max(childMinWidth, fLabelWidth),
                            std::max(fLabelWidth, childMaxWidth), fLabelHeight + childMinHeight,
                            fLabelHeight + childMaxHeight, std::max(fLabelWidth, childPrefWidth),
                            fLabelHeight + childPrefHeight);
        } else {
            // The divider of the last top-to-bottom pass is used again, not recomputed. With a
            // label height of 20, a drop of 3 and a child of 24, the height is max(20, 27) = 27.
            const float drop = ChildDrop(child);
            SetMeasuredSize(fActualDivider + childMinWidth, fActualDivider + childMaxWidth,
                            std::max(fLabelHeight, drop + childMinHeight),
                            std::max(fLabelHeight, drop + childMaxHeight),
                            fActualDivider + childPrefWidth,
                            std::max(fLabelHeight, drop + childPrefHeight));
        }
        ApplyLayoutPostProcessing();
        return;
    }

    // Both flags must be reset before ChildDrop is called below, which returns 0 for a hidden
    // label or one above.
    fLabelShown = 1;
    fLabelAbove = 0;
    const float divider = std::max(fRequestedDivider, fLabelWidth + kLabelGap);
    fActualDivider = divider;
    const float labelWidth = std::max(fLabelWidth, 0.0f);
    const float labelHeight = std::max(fLabelHeight, 0.0f);
    // The maximum width is that of the label in front as well: left as the
    // last arrangement had it (the child's alone when the label was hidden),
    // it would cut the label's room out of the preferred width.
    if (child != nullptr) {
        const float drop = ChildDrop(child);
        fPreferredWidth = childPrefWidth + divider;
        fPreferredHeight = std::max(fLabelHeight, drop + childPrefHeight);
        fMinHeight = std::max(fLabelHeight, drop + childMinHeight);
        fMaxHeight = std::max(fLabelHeight, drop + childMaxHeight);
        fMaxWidth = divider + childMaxWidth;
    } else {
        fPreferredWidth = divider;
        fPreferredHeight = fMinHeight = fMaxHeight = labelHeight;
        fMaxWidth = divider;
    }
    // The minimum is that of the narrowest arrangement the options name. For a label of 80, a
    // divider of 90 and a child minimum of 50, it is 50 when the label may hide, 80 when it may go
    // above, and otherwise 140.
    if ((fOptions & kHideLabelWhenNarrow) != 0)
        fMinWidth = childMinWidth;
    else if ((fOptions & kLabelAboveWhenNarrow) != 0)
        fMinWidth = child != nullptr ? std::max(fLabelWidth, childMinWidth) : labelWidth;
    else
        fMinWidth = divider + childMinWidth;
    ApplyLayoutPostProcessing();
}

// Relies on the label size cached by the bottom-to-top pass. Returns true when the child reports a
// change or the label was hidden, shown or moved above or back; a changed divider alone does not
// count.
bool UILabelGroup::CalculateLayoutTopToBottom(float width, float height)
{
    UIElement* child = ChildAt(0);
    if (child == nullptr)
        return false;
    width = UsableLength(width);
    height = UsableLength(height);

    const std::uint8_t wasShown = fLabelShown;
    const std::uint8_t wasAbove = fLabelAbove;
    float childMinWidth = 0, childMaxWidth = 0, childMinHeight = 0, childMaxHeight = 0;
    child->GetSizeLimits(&childMinWidth, &childMaxWidth, &childMinHeight, &childMaxHeight, nullptr,
                         nullptr);

    const float minimalDivider = fLabelWidth + kLabelGap;
    float divider = minimalDivider;
    float childTop = 0;
    float childSpace = height;
    bool heightLimitsSet = false;

    if (fOptions != 0) {
        // Room is what remains in front of the child at its minimum width. With a width of 200, a
        // child minimum of 100, a label of 80 and a wanted divider of 120, room is 100: the
        // divider gives way to 100. At a width of 170, room is 70 and the label no longer fits.
        const float room = width - childMinWidth;
        const float wanted = std::max(minimalDivider, fRequestedDivider);
        fLabelShown = 1;
        fLabelAbove = 0;
        if (room >= wanted || (fOptions & kGiveUpDividerWhenNarrow) == 0) {
            divider = wanted;
        } else if (fLabelWidth > room) {
            // Hiding is tested first, so it wins when both options are set. With neither, the
            // divider stays at the label's width plus gap.
            if ((fOptions & kHideLabelWhenNarrow) != 0) {
                fLabelShown = 0;
                divider = 0;
                fMinHeight = childMinHeight;
                fMaxHeight = childMaxHeight;
                // Keeps the label-in-front formulas below from overwriting the limits and child
                // position set here.
                heightLimitsSet = true;
            } else if ((fOptions & kLabelAboveWhenNarrow) != 0) {
                fLabelAbove = 1;
                divider = 0;
                childTop = fLabelHeight;
                childSpace = height - fLabelHeight;
                fMaxHeight = childMaxHeight + fLabelHeight;
                fMinHeight = childMinHeight + fLabelHeight;
                heightLimitsSet = true;
            }
        } else {
            // The label fits beside the child, just not at the wanted divider.
            divider = room;
        }
    } else if (fRequestedDivider >= 0) {
        divider = std::max(fRequestedDivider, minimalDivider);
    }

    if (!heightLimitsSet) {
        // The label in front: the child may sit lower, so that the two texts
        // share a baseline.
        childTop = ChildDrop(child);
        childSpace = height - childTop;
        fMaxHeight = std::max(fLabelHeight, childTop + childMaxHeight);
        fMinHeight = std::max(fLabelHeight, childTop + childMinHeight);
    }
    // Kept for the next bottom-to-top pass, which measures with this divider.
    fActualDivider = divider;

    // The child's frame shares the coordinates of fFrame, so the group's own corner is added.
    child->MoveTo(PPoint(fFrame.left + divider, fFrame.top + childTop), true);
    // Raised to the minimum first, then capped, so the maximum wins if the two conflict. A child
    // whose minimum exceeds the space left reaches beyond the group.
    const float childWidth = std::min(childMaxWidth, std::max(childMinWidth, width - divider));
    const float childHeight = std::min(childMaxHeight, std::max(childMinHeight, childSpace));
    child->ResizeTo(childWidth, childHeight, false);
    const bool childChanged = child->CalculateLayoutTopToBottom(childWidth, childHeight);
    return childChanged || fLabelShown != wasShown || fLabelAbove != wasAbove;
}

float UILabelGroup::Ascent(bool system) const
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = system ? (engine != nullptr ? engine->GetSystemFont() : nullptr) : fLabel->Font();
    if (font == nullptr)
        return 0;
    std::int32_t ascent = 0, minusDescent = 0, gap = 0;
    font->GetHeight(&ascent, &minusDescent, &gap);
    // Only the system font is released here; the label's font remains in use by the label.
    if (system)
        font->Release();
    return float(ascent);
}

// How far the child moves down so that its text meets the label's baseline. A label ascent of 14
// and a child baseline of 10.5 give floor(3.5) = 3. A child baseline lower than the ascent gives
// 0, and LabelTop lowers the label instead. A negative or NaN baseline means no shift.
float UILabelGroup::ChildDrop(UIElement* child)
{
    if (child == nullptr || fLabelShown == 0 || fLabelAbove != 0)
        return 0;
    const float baseline = child->TextBaseline();
    if (!(baseline >= 0))
        return 0;
    return std::max(0.0f, std::floor(Ascent(false) - baseline));
}

// The label's offset from the group's top. It reads the child's frame, so the child must have been
// placed. With the child at the top, a baseline of 18 and an ascent of 14, the label starts at 4.
float UILabelGroup::LabelTop()
{
    UIElement* child = ChildAt(0);
    const float baseline = child != nullptr && fLabelAbove == 0 ? child->TextBaseline() : -1;
    if (baseline >= 0)
        return child->Frame().top - fFrame.top + baseline - Ascent(false);
    if ((fOptions & kLabelHeightOfText) != 0)
        return 0;
    float textOffset = 0;
    PFontEngine::Default()->GetStandardButtonHeight(&textOffset, nullptr);
    // Without a child baseline, the label's baseline goes where system font text would have it in
    // a standard button: offset 4, system ascent 12 and label ascent 14 give 2.
    return textOffset + Ascent(true) - Ascent(false);
}

void UILabelGroup::Render(PBufferWindow* buffer)
{
    if (fLabelShown == 0 || buffer == nullptr)
        return;
    const PPoint data = DataPosition();
    // Rounds the data position to whole pixels, with exact halves going down: 2.5 becomes 2, 2.6
    // becomes 3.
    const PPoint offset(std::floor(data.x + 0.499f), std::floor(data.y + 0.499f));
    PPoint point = fFrame.LeftTop() - offset;
    point.y += LabelTop();
    // Set at each draw, so the colour follows the element's current state rather than the one at
    // construction.
    fLabel->SetColor(p_element_drawing_color(*this, fColor));
    fLabel->Render(buffer, point, 1);
}
