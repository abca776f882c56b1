// The layout engine of UIElement: size limits, layout rules, breakpoints and
// the two passes. The bottom-up pass measures (leaves compute a preferred
// size, containers derive their limits from their children); the top-down
// pass shares a container's length among its children and places them.
// Everything here runs under the caller's hold of the view-hierarchy lock
// and takes no lock itself.
//
// Lengths that are not finite never reach a frame: setters refuse or replace
// them, the post-processing puts a measured length that came out NaN or
// infinite back to its declared limit, and lengths are capped at
// kLargestLength so that the sums over many children stay finite.

#include "ui/elements/UIElement.h"
#include "ui/elements/UILabelGroup.h"

#include <algorithm>
#include <cmath>

namespace
{

// Far beyond any screen; large enough that no real layout meets it, small
// enough that a float sum of thousands of such lengths stays finite.
constexpr float kLargestLength = 1.0e9f;

// The two smallest maxima start here before the children are folded in.
constexpr float kSmallestMaxStart = 100000.0f;

// The number of extra rounds CalculateLayout allows for breakpoints and
// label groups that keep switching.
constexpr int kMaxExtraRounds = 20;

float CapLength(float value)
{
    return std::clamp(value, -kLargestLength, kLargestLength);
}

// A finite length for the layout arithmetic: NaN becomes `fallback`, and
// infinities and huge values are capped.
float FiniteLength(float value, float fallback)
{
    return std::isnan(value) ? fallback : CapLength(value);
}

} // namespace

// The helpers of the passes. A nested class, so that they reach the fields of
// the children as the member functions do.
class UIElement::LayoutPass
{
public:
    // The fifteen figures of CalculateChildrenAndCollectMinMaxSizes.
    struct Figures {
        float largestMinWidth = 0;
        float largestMinHeight = 0;
        float largestMaxWidth = 0;
        float largestMaxHeight = 0;
        float largestPrefWidth = 0;
        float largestPrefHeight = 0;
        float sumMinWidth = 0;
        float sumMinHeight = 0;
        float sumMaxWidth = 0;
        float sumMaxHeight = 0;
        float sumPrefWidth = 0;
        float sumPrefHeight = 0;
        float sumWeights = 0;
        float smallestMaxWidth = kSmallestMaxStart;
        float smallestMaxHeight = kSmallestMaxStart;
    };

    // Hands the figures out in their declared order.
    static void Store(const Figures& f, float* const (&out)[15])
    {
        const float values[15] = {f.largestMinWidth,  f.largestMinHeight, f.largestMaxWidth,
                                  f.largestMaxHeight, f.largestPrefWidth, f.largestPrefHeight,
                                  f.sumMinWidth,      f.sumMinHeight,     f.sumMaxWidth,
                                  f.sumMaxHeight,     f.sumPrefWidth,     f.sumPrefHeight,
                                  f.sumWeights,       f.smallestMaxWidth, f.smallestMaxHeight};
        for (int i = 0; i < 15; i++)
            *out[i] = values[i];
    }

    // One element's limits as the figures count them.
    struct Limits {
        float minWidth;
        float maxWidth;
        float minHeight;
        float maxHeight;
        float prefWidth;
        float prefHeight;
        float weight;
    };

    static bool HasChildren(const UIElement& e)
    {
        return e.fChildren && e.fChildren->CountItems() > 0;
    }

    static bool IsContainer(const UIElement& e) { return e.fGroupKind != UI_GROUP_NONE; }

    static bool TakesPartInLayout(const UIElement& parent, const UIElement& child)
    {
        if ((child.fFlags & UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT) != 0)
            return false;
        return (child.fFlags & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) == 0 ||
               child.fHiddenCounter <= parent.fHiddenCounter;
    }

    // Children in order up to the first null entry; `Function` returns
    // false to stop.
    template <typename Function> static void ForEachChild(const UIElement& e, Function&& function)
    {
        if (!e.fChildren)
            return;
        for (int i = 0; i < e.fChildren->CountItems(); i++) {
            UIElement* child = e.fChildren->ItemAt(i);
            if (child == nullptr || !function(*child))
                return;
        }
    }

    template <typename Function>
    static void ForEachIncluded(const UIElement& e, Function&& function)
    {
        ForEachChild(e, [&](UIElement& child) {
            return TakesPartInLayout(e, child) ? function(child) : true;
        });
    }

    static int CountIncluded(const UIElement& e)
    {
        int count = 0;
        ForEachIncluded(e, [&](UIElement&) {
            count++;
            return true;
        });
        return count;
    }

    struct Margins {
        float left;
        float top;
        float right;
        float bottom;
        float Horizontal() const { return left + right; }
        float Vertical() const { return top + bottom; }
    };

    static Margins MarginsOf(const UIElement& e)
    {
        return Margins{FiniteLength(e.fMarginLeft, 0), FiniteLength(e.fMarginTop, 0),
                       FiniteLength(e.fMarginRight, 0), FiniteLength(e.fMarginBottom, 0)};
    }

    static float SpacingOf(const UIElement& e) { return FiniteLength(e.fSpacing, 0); }

    // (N - 1) x spacing for N >= 2, else 0.
    static float Gap(const UIElement& e, int count)
    {
        return count >= 2 ? static_cast<float>(count - 1) * SpacingOf(e) : 0.0f;
    }

    // What an empty container measures from: its declared limits less its
    // margins, so that adding the margins back gives the same size on every
    // pass instead of growing by the margins each time.
    static Figures OwnFigures(const UIElement& e)
    {
        Margins m = MarginsOf(e);
        float minWidth = std::max(0.0f, FiniteLength(e.fDeclaredMinWidth, 0) - m.Horizontal());
        float maxWidth =
            std::max(0.0f, FiniteLength(e.fDeclaredMaxWidth, kNoLimit) - m.Horizontal());
        float minHeight = std::max(0.0f, FiniteLength(e.fDeclaredMinHeight, 0) - m.Vertical());
        float maxHeight =
            std::max(0.0f, FiniteLength(e.fDeclaredMaxHeight, kNoLimit) - m.Vertical());
        Figures f;
        f.largestMinWidth = f.sumMinWidth = minWidth;
        f.largestMinHeight = f.sumMinHeight = minHeight;
        f.largestMaxWidth = f.sumMaxWidth = f.smallestMaxWidth = maxWidth;
        f.largestMaxHeight = f.sumMaxHeight = f.smallestMaxHeight = maxHeight;
        f.largestPrefWidth = f.sumPrefWidth = minWidth;
        f.largestPrefHeight = f.sumPrefHeight = minHeight;
        f.sumWeights = 0;
        return f;
    }

    // Measures from the declared limits, then CalculatePreferredSize, then
    // the post-processing unless the measuring ran it already (as the base
    // does). Either way the rules see fresh values exactly once: an add or
    // multiply rule fed from the last measurement, or run twice, would grow
    // the leaf on every pass.
    static void MeasureLeaf(UIElement& leaf)
    {
        leaf.fMinWidth = leaf.fDeclaredMinWidth;
        leaf.fMaxWidth = leaf.fDeclaredMaxWidth;
        leaf.fMinHeight = leaf.fDeclaredMinHeight;
        leaf.fMaxHeight = leaf.fDeclaredMaxHeight;
        leaf.fRulesApplied = 0;
        leaf.CalculatePreferredSize();
        if (leaf.fRulesApplied == 0)
            leaf.ApplyLayoutPostProcessing();
    }

    // Steps 1 to 3 of measuring one child; the limits it counts with.
    static Limits MeasureChild(UIElement& child, bool force)
    {
        if (IsContainer(child)) {
            child.CalculateLayoutBottomToTop();
        } else if (force) {
            MeasureLeaf(child);
        } else if (!(child.fPreferredWidth > 0)) {
            MeasureLeaf(child);
            if (!(child.fPreferredWidth >= 0))
                MeasureLeaf(child);
        }

        // A leaf that was not measured again may still hold limits a
        // derived class wrote directly; NaN falls back to the declared one.
        const float declaredMinWidth = FiniteLength(child.fDeclaredMinWidth, 0);
        const float declaredMaxWidth = FiniteLength(child.fDeclaredMaxWidth, kNoLimit);
        const float declaredMinHeight = FiniteLength(child.fDeclaredMinHeight, 0);
        const float declaredMaxHeight = FiniteLength(child.fDeclaredMaxHeight, kNoLimit);
        child.fMinWidth =
            std::max(FiniteLength(child.fMinWidth, declaredMinWidth), declaredMinWidth);
        child.fMaxWidth =
            std::min(FiniteLength(child.fMaxWidth, declaredMaxWidth), declaredMaxWidth);
        child.fMinHeight =
            std::max(FiniteLength(child.fMinHeight, declaredMinHeight), declaredMinHeight);
        child.fMaxHeight =
            std::min(FiniteLength(child.fMaxHeight, declaredMaxHeight), declaredMaxHeight);
        child.fPreferredWidth = std::min(
            child.fMaxWidth, std::max(child.fMinWidth, FiniteLength(child.fPreferredWidth, 0)));
        child.fPreferredHeight = std::min(
            child.fMaxHeight, std::max(child.fMinHeight, FiniteLength(child.fPreferredHeight, 0)));

        Limits l{child.fMinWidth,       child.fMaxWidth,        child.fMinHeight, child.fMaxHeight,
                 child.fPreferredWidth, child.fPreferredHeight, child.fWeight};
        if (child.fWeight == -2) {
            l.minWidth = l.maxWidth = l.prefWidth;
            l.minHeight = l.maxHeight = l.prefHeight;
        }
        return l;
    }

    static void Fold(Figures& f, const Limits& l)
    {
        f.largestMinWidth = std::max(f.largestMinWidth, l.minWidth);
        f.largestMinHeight = std::max(f.largestMinHeight, l.minHeight);
        f.largestMaxWidth = std::max(f.largestMaxWidth, l.maxWidth);
        f.largestMaxHeight = std::max(f.largestMaxHeight, l.maxHeight);
        f.largestPrefWidth = std::max(f.largestPrefWidth, l.prefWidth);
        f.largestPrefHeight = std::max(f.largestPrefHeight, l.prefHeight);
        f.sumMinWidth += l.minWidth;
        f.sumMinHeight += l.minHeight;
        f.sumMaxWidth += l.maxWidth;
        f.sumMaxHeight += l.maxHeight;
        f.sumPrefWidth += l.prefWidth;
        f.sumPrefHeight += l.prefHeight;
        f.sumWeights += l.weight;
        f.smallestMaxWidth = std::min(f.smallestMaxWidth, l.maxWidth);
        f.smallestMaxHeight = std::min(f.smallestMaxHeight, l.maxHeight);
    }

    static Figures Collect(UIElement& e, bool force)
    {
        if (!HasChildren(e))
            return OwnFigures(e);
        Figures f;
        ForEachChild(e, [&](UIElement& child) {
            Limits l = MeasureChild(child, force);
            if (TakesPartInLayout(e, child))
                Fold(f, l);
            return true;
        });
        return f;
    }

    // The column step of a vertical matrix: the cells of each column get the
    // column's largest minimum and preferred width. Returns the matrix's
    // minimum width without margins.
    static float AlignMatrixColumns(UIElement& e)
    {
        int columns = 0;
        float columnSpacing = 0;
        bool haveSpacing = false;
        ForEachChild(e, [&](UIElement& row) {
            if (row.fGroupKind == UI_GROUP_HORIZONTAL) {
                columns = std::max(columns, row.CountChildren());
                if (!haveSpacing && SpacingOf(row) != 0) {
                    columnSpacing = SpacingOf(row);
                    haveSpacing = true;
                }
            }
            return true;
        });

        float width = 0;
        for (int c = 0; c < columns; c++) {
            float columnMin = 0;
            float columnPref = 0;
            ForEachChild(e, [&](UIElement& row) {
                UIElement* cell = row.fGroupKind == UI_GROUP_HORIZONTAL ? row.ChildAt(c) : nullptr;
                if (cell != nullptr) {
                    columnMin = std::max(columnMin, cell->fMinWidth);
                    columnPref = std::max(columnPref, cell->fPreferredWidth);
                }
                return true;
            });
            ForEachChild(e, [&](UIElement& row) {
                UIElement* cell = row.fGroupKind == UI_GROUP_HORIZONTAL ? row.ChildAt(c) : nullptr;
                if (cell != nullptr) {
                    cell->fMinWidth = columnMin;
                    cell->fPreferredWidth = columnPref;
                }
                return true;
            });
            width += columnMin;
        }
        // A matrix without cells has no column gaps (rather than minus one).
        return width + static_cast<float>(std::max(columns - 1, 0)) * columnSpacing;
    }

    // The lengths of a child along and across the parent's axis.
    struct AxisLimits {
        float minMain;
        float maxMain;
        float prefMain;
        float minCross;
    };

    static AxisLimits AlongAxis(const UIElement& child, bool vertical)
    {
        if (vertical)
            return AxisLimits{child.fMinHeight, child.fMaxHeight, child.fPreferredHeight,
                              child.fMinWidth};
        return AxisLimits{child.fMinWidth, child.fMaxWidth, child.fPreferredWidth,
                          child.fMinHeight};
    }

    static bool IsProportional(const UIElement& child)
    {
        return child.fWeight != -2 && (child.fWeight == 0 || IsContainer(child));
    }

    // A container child counts as proportional whatever its weight (unless
    // -2), so it takes no part in the weighted share.
    static bool IsWeighted(const UIElement& child)
    {
        return child.fWeight > 0 && !IsContainer(child);
    }

    static float RoundShare(double share, bool vertical)
    {
        return static_cast<float>(vertical ? std::floor(share + 0.5) : std::floor(share));
    }

    // Shares the main length among the included children and leaves each
    // one's assigned size; excludes optional children when space runs out.
    static void Distribute(UIElement& e, bool vertical, float availableMain, float availableCross)
    {
        bool mayExclude = (e.fFlags & UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT) != 0;
        for (;;) {
            // Doubles: products of large lengths and sums over many children
            // stay exact enough, and no product overflows.
            double space = availableMain - Gap(e, CountIncluded(e));
            bool overflow = false;
            double sumWeights = 0;
            double sumPreferred = 0;
            int unsettled = 0;
            ForEachIncluded(e, [&](UIElement& child) {
                AxisLimits a = AlongAxis(child, vertical);
                if (a.minCross > availableCross)
                    overflow = true;
                if (IsWeighted(child))
                    sumWeights += child.fWeight;
                sumPreferred += a.prefMain;
                child.fSettled = 0;
                unsettled++;
                return true;
            });

            ShareFixedAndProportional(e, vertical, space, sumPreferred, unsettled);
            ShareWeighted(e, vertical, space, sumWeights);

            if (!mayExclude || !(space < 0 || overflow) || !ExcludeLastOptionalChild(e))
                return;
        }
    }

    static void ShareFixedAndProportional(UIElement& e, bool vertical, double& space,
                                          double sumPreferred, int unsettled)
    {
        double remaining = space;
        bool settledOne = true;
        while (settledOne) {
            settledOne = false;
            ForEachIncluded(e, [&](UIElement& child) {
                if (child.fSettled != 0)
                    return true;
                AxisLimits a = AlongAxis(child, vertical);
                float size = 0;
                if (child.fWeight == -2) {
                    size = a.prefMain;
                } else if (IsProportional(child)) {
                    // With no preferred lengths left to weigh by, every
                    // unsettled child counts alike (a share of 0 / 0 would
                    // leave NaN frames).
                    double share = sumPreferred > 0 ? remaining * a.prefMain / sumPreferred
                                                    : remaining / std::max(unsettled, 1);
                    float rounded = RoundShare(share, vertical);
                    if (a.minMain >= rounded) {
                        size = a.minMain;
                    } else if (rounded >= a.maxMain) {
                        size = a.maxMain;
                    } else {
                        child.fAssignedSize = rounded;
                        return true;
                    }
                } else {
                    return true;
                }
                child.fAssignedSize = size;
                child.fSettled = 1;
                remaining -= size;
                sumPreferred -= a.prefMain;
                unsettled--;
                settledOne = true;
                return false; // start again from the first child
            });
        }
        ForEachIncluded(e, [&](UIElement& child) {
            if (child.fSettled != 0 || IsProportional(child))
                space -= child.fAssignedSize;
            return true;
        });
    }

    static void ShareWeighted(UIElement& e, bool vertical, double& space, double sumWeights)
    {
        bool settledOne = true;
        while (settledOne) {
            settledOne = false;
            ForEachIncluded(e, [&](UIElement& child) {
                if (child.fSettled != 0 || !IsWeighted(child))
                    return true;
                AxisLimits a = AlongAxis(child, vertical);
                double share = sumWeights > 0 ? space * child.fWeight / sumWeights : space;
                float size = static_cast<float>(std::floor(share));
                if (size > a.maxMain) {
                    size = a.maxMain;
                } else if (size < a.minMain) {
                    size = a.minMain;
                } else {
                    child.fAssignedSize = size;
                    return true;
                }
                child.fAssignedSize = size;
                child.fSettled = 1;
                space -= size;
                sumWeights -= child.fWeight;
                settledOne = true;
                return false;
            });
        }
    }

    // The last included child that may be removed when space runs out is
    // taken out of this layout. False when there is none.
    static bool ExcludeLastOptionalChild(UIElement& e)
    {
        if (!e.fChildren)
            return false;
        for (int i = e.fChildren->CountItems() - 1; i >= 0; i--) {
            UIElement* child = e.fChildren->ItemAt(i);
            if (child == nullptr || !TakesPartInLayout(e, *child) ||
                (child->fFlags & UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM) == 0)
                continue;
            child->fFlags |= UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT;
            child->fFrame = PRect(0, 0, 0, 0);
            return true;
        }
        return false;
    }

    // What placing measures from: the group's left-top, margins and spacing.
    struct Origin {
        Margins margins;
        float spacing;
        float left;
        float top;
    };

    static Origin OriginOf(const UIElement& e)
    {
        return Origin{MarginsOf(e), SpacingOf(e), e.fFrame.left, e.fFrame.top};
    }

    // Gives the child the rectangle (laying a container child out inside
    // it) when `setFrame`, then its final size and place. True when the
    // container's layout asks for another pass.
    static bool PlaceChild(UIElement& child, const PRect& r, float width, float height,
                           bool setFrame)
    {
        bool changed = false;
        if (setFrame) {
            child.fFrame = r;
            changed = IsContainer(child) && child.CalculateLayoutTopToBottom(r.Width(), r.Height());
        }
        child.ResizeTo(width, height, false);
        child.MoveTo(r.LeftTop(), false);
        return changed;
    }

    static bool PlaceVertically(UIElement& e, float availableWidth, float availableHeight)
    {
        const Origin o = OriginOf(e);
        bool changed = false;
        float y = o.margins.top;
        ForEachIncluded(e, [&](UIElement& child) {
            const float s = child.fAssignedSize;
            const float ortho = FiniteLength(child.fOrtho, 0);
            const float y0 = std::floor(o.top + y);
            PRect r;
            if (child.fWeight == -2) {
                float x = std::floor((availableWidth - child.fPreferredWidth) * ortho + o.left) +
                          o.margins.left;
                r = PRect(x, y0, std::floor(x + child.fPreferredWidth), std::floor(y0 + s));
            } else {
                float cross = std::max(child.fMinWidth, std::min(availableWidth, child.fMaxWidth));
                float x = std::floor((availableWidth - cross) * ortho + o.left) + o.margins.left;
                if (IsContainer(child)) {
                    r = PRect(x, y0, std::floor(x + availableWidth), std::floor(y0 + s));
                    r.bottom = std::min(r.bottom, y0 + availableHeight + o.margins.bottom);
                } else {
                    r = PRect(x, y0, std::floor(cross + x), std::floor(y0 + s));
                }
            }
            const float width = child.fWeight == -2 ? child.fPreferredWidth : r.Width();
            changed = PlaceChild(child, r, width, s, true) || changed;
            y += s + o.spacing;
            return true;
        });
        return changed;
    }

    static bool PlaceHorizontally(UIElement& e, float availableHeight)
    {
        const Origin o = OriginOf(e);
        bool changed = false;
        float x = o.margins.left;
        ForEachIncluded(e, [&](UIElement& child) {
            float s = child.fAssignedSize;
            const float ortho = FiniteLength(child.fOrtho, 0);
            const float rl = std::floor(o.left + x);
            if (child.fWeight == -3) {
                // A tab stop: reaches to the x offset kept in its spacing.
                s = std::max(0.0f, SpacingOf(child) - x - o.spacing);
                child.fAssignedSize = s;
            }
            if (child.fWeight == -3 || child.fWeight == -2) {
                const float height = child.fPreferredHeight;
                float rt = std::floor((availableHeight - height) * ortho + o.top) + o.margins.top;
                PRect r(rl, rt, std::floor(rl + s), std::floor(rt + height));
                // A tab stop is only sized and moved, never descended into.
                changed = PlaceChild(child, r, s, height, child.fWeight == -2) || changed;
            } else {
                float cross =
                    std::max(child.fMinHeight, std::min(availableHeight, child.fMaxHeight));
                float rt = std::floor((availableHeight - cross) * ortho + o.top) + o.margins.top;
                PRect r(rl, rt, std::floor(rl + s), std::floor(rt + cross));
                changed = PlaceChild(child, r, s, r.Height(), true) || changed;
            }
            x += s + o.spacing;
            return true;
        });
        return changed;
    }

    // Breakpoint "hide": only an element not already hidden by itself.
    static void HideForBreakpoint(UIElement* e)
    {
        if (e == nullptr || e->IsHiddenComparedTo())
            return;
        e->fFlags |= UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN;
        e->Hide();
    }

    static void ShowForBreakpoint(UIElement* e)
    {
        if (e != nullptr && e->IsHiddenComparedTo())
            e->Show();
    }

    static void SetKind(UIElement* e, UIGroupKind kind)
    {
        if (e != nullptr && e->fGroupKind != kind)
            e->fGroupKind = kind;
    }

    static void ApplyArrangement(const breakpoint_info& b, bool narrow)
    {
        switch (b.action) {
        case UI_BREAKPOINT_HIDE_FIRST:
            narrow ? HideForBreakpoint(b.first) : ShowForBreakpoint(b.first);
            break;
        case UI_BREAKPOINT_SWAP_FIRST_AND_SECOND:
            if (narrow) {
                HideForBreakpoint(b.first);
                ShowForBreakpoint(b.second);
            } else {
                ShowForBreakpoint(b.first);
                HideForBreakpoint(b.second);
            }
            break;
        case UI_BREAKPOINT_VERTICAL_WHEN_NARROW:
            SetKind(b.first, narrow ? UI_GROUP_VERTICAL : UI_GROUP_HORIZONTAL);
            break;
        case UI_BREAKPOINT_HORIZONTAL_WHEN_NARROW:
            SetKind(b.first, narrow ? UI_GROUP_HORIZONTAL : UI_GROUP_VERTICAL);
            break;
        }
    }

    // (width, height) clamped to the element's limits, the smaller limit
    // being the lower bound; the preferred size when both are <= 0.
    static PPoint LayoutSize(const UIElement& e, float width, float height)
    {
        width = FiniteLength(width, 0);
        height = FiniteLength(height, 0);
        if (width <= 0 && height <= 0) {
            width = e.fPreferredWidth;
            height = e.fPreferredHeight;
        }
        auto clampBetween = [](float v, float a, float b) {
            return std::clamp(v, std::min(a, b), std::max(a, b));
        };
        return PPoint(clampBetween(width, e.fMinWidth, e.fMaxWidth),
                      clampBetween(height, e.fMinHeight, e.fMaxHeight));
    }
};

// --- limits, preferred size and rules ---------------------------------------

UIElement* UIElement::SetSizeLimits(float minWidth, float maxWidth, float minHeight,
                                    float maxHeight, float weight, float ortho)
{
    // A negative value (or NaN) leaves the limit alone; an infinite one is
    // capped like any huge length.
    auto store = [](float value, float& current, float& declared) {
        if (value >= 0)
            current = declared = CapLength(value);
    };
    store(minWidth, fMinWidth, fDeclaredMinWidth);
    store(maxWidth, fMaxWidth, fDeclaredMaxWidth);
    store(minHeight, fMinHeight, fDeclaredMinHeight);
    store(maxHeight, fMaxHeight, fDeclaredMaxHeight);
    if (weight >= -3 && std::isfinite(weight))
        fWeight = weight;
    fOrtho = std::isfinite(ortho) ? ortho : 0.0f;
    return this;
}

void UIElement::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight,
                              float* weight, float* ortho) const
{
    if (minWidth != nullptr)
        *minWidth = fMinWidth;
    if (maxWidth != nullptr)
        *maxWidth = fMaxWidth;
    if (minHeight != nullptr)
        *minHeight = fMinHeight;
    if (maxHeight != nullptr)
        *maxHeight = fMaxHeight;
    if (weight != nullptr)
        *weight = fWeight;
    if (ortho != nullptr)
        *ortho = fOrtho;
}

UIElement* UIElement::SetPreferredSize(float width, float height)
{
    // NaN means "to be measured" (-1) rather than a size.
    fPreferredWidth = FiniteLength(width, -1);
    fPreferredHeight = FiniteLength(height, -1);
    return this;
}

void UIElement::GetPreferredSize(float* width, float* height) const
{
    if (width != nullptr)
        *width = fPreferredWidth;
    if (height != nullptr)
        *height = fPreferredHeight;
}

void UIElement::ClearLayoutRules()
{
    std::fill(std::begin(fLayoutRuleCodes), std::end(fLayoutRuleCodes), UILayoutRule(0));
}

UIElement* UIElement::AddLayoutRule(UILayoutRule code, float value)
{
    for (int i = 0; i < 8; i++) {
        if (fLayoutRuleCodes[i] == 0 || fLayoutRuleCodes[i] == code) {
            fLayoutRuleCodes[i] = code;
            fLayoutRuleValues[i] = value;
            break;
        }
    }
    return this;
}

UILayoutRule UIElement::LayoutRuleCode(int index) const
{
    return index >= 0 && index < 8 ? fLayoutRuleCodes[index] : UILayoutRule(0);
}

float UIElement::LayoutRuleValue(int index) const
{
    return index >= 0 && index < 8 && fLayoutRuleCodes[index] != 0 ? fLayoutRuleValues[index]
                                                                   : 0.0f;
}

bool UIElement::SetLayoutRuleValue(int index, float value)
{
    if (index < 0 || index >= 8 || fLayoutRuleCodes[index] == 0)
        return false;
    fLayoutRuleValues[index] = value;
    return true;
}

UIElement* UIElement::AddLayoutRule_NoResizeHorizontally()
{
    return AddLayoutRule(UI_TO_PREFW | UI_SET_MINW | UI_SET_MAXW, 0);
}

UIElement* UIElement::AddLayoutRule_NoResizeVertically()
{
    return AddLayoutRule(UI_TO_PREFH | UI_SET_MINH | UI_SET_MAXH, 0);
}

UIElement* UIElement::AddLayoutRule_NoResize()
{
    AddLayoutRule_NoResizeHorizontally();
    return AddLayoutRule_NoResizeVertically();
}

UIElement* UIElement::AddLayoutRuleForceWidth(float width)
{
    return AddLayoutRule(UI_SET_PREFW | UI_SET_MINW | UI_SET_MAXW, width);
}

UIElement* UIElement::AddLayoutRuleForceHeight(float height)
{
    return AddLayoutRule(UI_SET_PREFH | UI_SET_MINH | UI_SET_MAXH, height);
}

void UIElement::SetBreakpoint(bool horizontal, float threshold, UIBreakpointAction action,
                              UIElement* first, UIElement* second)
{
    if (!fBreakpoint)
        fBreakpoint = std::make_unique<breakpoint_info>();
    fBreakpoint->active = 1;
    fBreakpoint->horizontal = horizontal ? 1 : 0;
    fBreakpoint->threshold = threshold;
    fBreakpoint->action = action;
    fBreakpoint->state = 0;
    fBreakpoint->first = first;
    fBreakpoint->second = second;
}

void UIElement::SetPreferredSizeAndAdjustedLimits(float width, float height)
{
    SetPreferredSize(width, height);
    if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
        fMinWidth = width;
    if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
        fMinHeight = height;
    if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
        fMaxWidth = width;
    if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
        fMaxHeight = height;
}

void UIElement::ApplyLayoutPostProcessing()
{
    // Declared limits are set through SetSizeLimits, which keeps them
    // finite; a derived class that writes them directly gets the defaults.
    const float declaredMinWidth = FiniteLength(fDeclaredMinWidth, 0);
    const float declaredMaxWidth = FiniteLength(fDeclaredMaxWidth, kNoLimit);
    const float declaredMinHeight = FiniteLength(fDeclaredMinHeight, 0);
    const float declaredMaxHeight = FiniteLength(fDeclaredMaxHeight, kNoLimit);

    if (fWeight == -2) {
        fMinWidth = fMaxWidth = fPreferredWidth;
        fMinHeight = fMaxHeight = fPreferredHeight;
    }

    if (fMinWidth < declaredMinWidth)
        fMinWidth = declaredMinWidth;
    if (fMinWidth > declaredMaxWidth)
        fMinWidth = declaredMaxWidth;
    if (fMinHeight < declaredMinHeight)
        fMinHeight = declaredMinHeight;
    if (fMinHeight > declaredMaxHeight)
        fMinHeight = declaredMaxHeight;

    fMaxWidth = std::max(declaredMinWidth, std::min(declaredMaxWidth, fMaxWidth));
    fMaxHeight = std::max(declaredMinHeight, std::min(declaredMaxHeight, fMaxHeight));

    fPreferredWidth = std::min(fMaxWidth, std::max(fMinWidth, fPreferredWidth));
    fPreferredHeight = std::min(fMaxHeight, std::max(fMinHeight, fPreferredHeight));

    for (int i = 0; i < 8 && fLayoutRuleCodes[i] != 0; i++) {
        const UILayoutRule code = fLayoutRuleCodes[i];
        const int op = code & UI_RULE_OPERATOR_MASK;
        if (op == UI_RULE_IGNORED || op >= 8)
            continue;
        const float value = fLayoutRuleValues[i];
        float v = value;
        switch ((code & UI_RULE_SOURCE_MASK) >> 4) {
        case 1:
            v = fPreferredWidth;
            break;
        case 2:
            v = fPreferredHeight;
            break;
        case 3:
            v = fMinWidth;
            break;
        case 4:
            v = fMaxWidth;
            break;
        case 5:
            v = fMinHeight;
            break;
        case 6:
            v = fMaxHeight;
            break;
        default:
            break;
        }

        // The targets in the order the self operators and the stores visit.
        struct Target {
            UILayoutRule bit;
            float* field;
        };
        const Target targets[] = {
            {UI_SET_PREFW, &fPreferredWidth}, {UI_SET_PREFH, &fPreferredHeight},
            {UI_SET_MINW, &fMinWidth},        {UI_SET_MAXW, &fMaxWidth},
            {UI_SET_MINH, &fMinHeight},       {UI_SET_MAXH, &fMaxHeight},
        };
        switch (op) {
        case UI_RULE_ADD:
            v += value;
            break;
        case UI_RULE_MULTIPLY:
            v = std::floor(v * value);
            break;
        case UI_RULE_MIN:
            v = std::min(v, value);
            break;
        case UI_RULE_MAX:
            v = std::max(v, value);
            break;
        case UI_RULE_MINSELF:
        case UI_RULE_MAXSELF:
            for (const Target& t : targets) {
                if ((code & t.bit) != 0)
                    v = op == UI_RULE_MINSELF ? std::min(v, *t.field) : std::max(v, *t.field);
            }
            break;
        default:
            break;
        }

        if ((code & UI_SET_PREFW) != 0)
            fPreferredWidth = v;
        if ((code & UI_SET_PREFH) != 0)
            fPreferredHeight = v;
        if ((code & UI_SET_MINW) != 0) {
            fMinWidth = v;
            fMaxWidth = std::max(fMaxWidth, v);
            fPreferredWidth = std::max(fPreferredWidth, v);
        }
        if ((code & UI_SET_MAXW) != 0) {
            fMaxWidth = v;
            fMinWidth = std::min(fMinWidth, v);
            fPreferredWidth = std::min(fPreferredWidth, v);
        }
        if ((code & UI_SET_MINH) != 0)
            fMinHeight = v;
        if ((code & UI_SET_MAXH) != 0)
            fMaxHeight = v;
    }

    // A rule value or a derived class's measurement that came out NaN or
    // huge must not reach the frames.
    fMinWidth = FiniteLength(fMinWidth, declaredMinWidth);
    fMaxWidth = FiniteLength(fMaxWidth, declaredMaxWidth);
    fMinHeight = FiniteLength(fMinHeight, declaredMinHeight);
    fMaxHeight = FiniteLength(fMaxHeight, declaredMaxHeight);
    fPreferredWidth = FiniteLength(fPreferredWidth, fMinWidth);
    fPreferredHeight = FiniteLength(fPreferredHeight, fMinHeight);
    fRulesApplied = 1;
}

// --- measuring --------------------------------------------------------------

void UIElement::CalculatePreferredSize()
{
    fPreferredWidth = fMinWidth;
    fPreferredHeight = fMinHeight;
    ApplyLayoutPostProcessing();
}

void UIElement::CalculateChildrenAndCollectMinMaxSizes(
    bool force, float& largestMinWidth, float& largestMinHeight, float& largestMaxWidth,
    float& largestMaxHeight, float& largestPrefWidth, float& largestPrefHeight, float& sumMinWidth,
    float& sumMinHeight, float& sumMaxWidth, float& sumMaxHeight, float& sumPrefWidth,
    float& sumPrefHeight, float& sumWeights, float& smallestMaxWidth, float& smallestMaxHeight)
{
    LayoutPass::Figures f = LayoutPass::Collect(*this, force);
    LayoutPass::Store(f, {&largestMinWidth, &largestMinHeight, &largestMaxWidth, &largestMaxHeight,
                          &largestPrefWidth, &largestPrefHeight, &sumMinWidth, &sumMinHeight,
                          &sumMaxWidth, &sumMaxHeight, &sumPrefWidth, &sumPrefHeight, &sumWeights,
                          &smallestMaxWidth, &smallestMaxHeight});
}

void UIElement::CalculateChildAndCollectMinMaxSizes(
    UIElement* child, bool force, float& largestMinWidth, float& largestMinHeight,
    float& largestMaxWidth, float& largestMaxHeight, float& largestPrefWidth,
    float& largestPrefHeight, float& sumMinWidth, float& sumMinHeight, float& sumMaxWidth,
    float& sumMaxHeight, float& sumPrefWidth, float& sumPrefHeight, float& sumWeights,
    float& smallestMaxWidth, float& smallestMaxHeight)
{
    // Like the walk over all children, an element without children gives
    // its own figures, whichever child is named.
    LayoutPass::Figures f;
    if (child == nullptr || !LayoutPass::HasChildren(*this))
        f = LayoutPass::OwnFigures(*this);
    else
        LayoutPass::Fold(f, LayoutPass::MeasureChild(*child, force));
    LayoutPass::Store(f, {&largestMinWidth, &largestMinHeight, &largestMaxWidth, &largestMaxHeight,
                          &largestPrefWidth, &largestPrefHeight, &sumMinWidth, &sumMinHeight,
                          &sumMaxWidth, &sumMaxHeight, &sumPrefWidth, &sumPrefHeight, &sumWeights,
                          &smallestMaxWidth, &smallestMaxHeight});
}

void UIElement::CalculateLayoutBottomToTop()
{
    if (fWindow != nullptr)
        fWindow->CheckTreeAccess("measuring", this);
    // An element whose layout was invalidated measures all its children again.
    const bool force = !(fPreferredWidth >= 0);

    if (fGroupKind == UI_GROUP_NONE) {
        LayoutPass::MeasureLeaf(*this);
        if (LayoutPass::HasChildren(*this))
            LayoutPass::Collect(*this, force);
        return;
    }

    // Label groups in a vertical group share the widest divider any needs;
    // they must know it before they are measured.
    if (fGroupKind == UI_GROUP_VERTICAL && LayoutPass::HasChildren(*this))
        UILabelGroup_SetupAutomaticDividersForChildren(this);

    const LayoutPass::Figures f = LayoutPass::Collect(*this, force);
    const LayoutPass::Margins m = LayoutPass::MarginsOf(*this);
    const float mh = m.Horizontal();
    const float mv = m.Vertical();
    const float gap = LayoutPass::Gap(*this, LayoutPass::CountIncluded(*this));

    switch (fGroupKind) {
    case UI_GROUP_HORIZONTAL:
        fMinWidth = f.sumMinWidth + mh + gap;
        fMaxWidth = f.sumMaxWidth + mh + gap;
        fMinHeight = f.largestMinHeight + mv;
        fMaxHeight = (fFlags & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS) != 0
                         ? std::max(fMinHeight, f.smallestMaxHeight + mv)
                         : f.largestMaxHeight + mv;
        fPreferredWidth = f.sumPrefWidth + mh + gap;
        fPreferredHeight = f.largestPrefHeight + mv;
        break;
    case UI_GROUP_VERTICAL:
    case UI_GROUP_VERTICAL_MATRIX: {
        fMinWidth = f.largestMinWidth + mh;
        fMaxWidth = (fFlags & UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS) != 0
                        ? std::max(fMinWidth, f.smallestMaxWidth + mh)
                        : f.largestMaxWidth + mh;
        fMinHeight = f.sumMinHeight + mv + gap;
        fMaxHeight = f.sumMaxHeight + mv + gap;
        fPreferredWidth = f.largestPrefWidth + mh;
        fPreferredHeight = f.sumPrefHeight + mv + gap;
        if (fGroupKind == UI_GROUP_VERTICAL_MATRIX) {
            // The columns carry no margins, and the rows' gaps are left out
            // of the preferred height.
            fMinWidth = LayoutPass::AlignMatrixColumns(*this);
            fPreferredWidth = fMinWidth;
            fPreferredHeight = f.sumPrefHeight + mv;
        }
        break;
    }
    default:
        break;
    }
    ApplyLayoutPostProcessing();
}

// --- placing ----------------------------------------------------------------

bool UIElement::CalculateLayoutTopToBottom(float width, float height)
{
    if (fWindow != nullptr)
        fWindow->CheckTreeAccess("placing", this);
    width = FiniteLength(width, 0);
    height = FiniteLength(height, 0);
    if (ApplyBreakpoint(width, height))
        return true;

    const LayoutPass::Margins m = LayoutPass::MarginsOf(*this);
    const float availableWidth = std::max(0.0f, width - m.Horizontal());
    const float availableHeight = std::max(0.0f, height - m.Vertical());

    if ((fFlags & UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT) != 0) {
        LayoutPass::ForEachChild(*this, [](UIElement& child) {
            child.fFlags &= ~UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT;
            return true;
        });
    }

    switch (fGroupKind) {
    case UI_GROUP_VERTICAL:
    case UI_GROUP_VERTICAL_MATRIX:
        LayoutPass::Distribute(*this, true, availableHeight, availableWidth);
        return LayoutPass::PlaceVertically(*this, availableWidth, availableHeight);
    case UI_GROUP_HORIZONTAL:
        LayoutPass::Distribute(*this, false, availableWidth, availableHeight);
        return LayoutPass::PlaceHorizontally(*this, availableHeight);
    default:
        return false;
    }
}

bool UIElement::ApplyBreakpoint(float width, float height)
{
    if (!fBreakpoint || fBreakpoint->active == 0)
        return false;
    breakpoint_info& b = *fBreakpoint;
    const float measured = b.horizontal != 0 ? width : height;
    const float ownMinimum = b.horizontal != 0 ? fMinWidth : fMinHeight;
    const float ownPreferred = b.horizontal != 0 ? fPreferredWidth : fPreferredHeight;
    bool narrow;
    if (b.threshold >= 0)
        narrow = b.threshold >= measured;
    else if (b.threshold == -1)
        narrow = ownMinimum >= measured;
    else if (b.threshold == -2)
        narrow = ownPreferred >= measured;
    else
        narrow = measured <= 0;

    const std::int32_t wanted = narrow ? 1 : 2;
    if (b.state == wanted)
        return false;
    LayoutPass::ApplyArrangement(b, narrow);
    b.state = wanted;
    InvalidateLayout(UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    return true;
}

void UIElement::CalculateLayout(float width, float height)
{
    UIElementWindow* window = fWindow;
    if (window != nullptr)
        window->CheckTreeAccess("a layout", this);
    if (window != nullptr)
        window->DisableUpdatesNoInvalidate();

    if (window == nullptr || window->IsLayoutPending()) {
        if (LayoutPass::IsContainer(*this)) {
            CalculateLayoutBottomToTop();
        } else {
            LayoutPass::MeasureLeaf(*this);
        }
    }

    // Every round takes the size the same way, so a call without a size
    // keeps laying out at the preferred size after a breakpoint switched.
    PPoint size = LayoutPass::LayoutSize(*this, width, height);
    bool changed = CalculateLayoutTopToBottom(size.x, size.y);
    for (int round = 0; changed && round < kMaxExtraRounds; round++) {
        CalculateLayoutBottomToTop();
        size = LayoutPass::LayoutSize(*this, width, height);
        changed = CalculateLayoutTopToBottom(size.x, size.y);
    }
    ResizeTo(size.x, size.y, false);

    if (window != nullptr) {
        window->EnableUpdatesNoInvalidate();
        Invalidate(false);
    }
}
