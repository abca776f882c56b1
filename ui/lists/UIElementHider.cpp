/*
 * Draws an expanded or collapsed triangle and, on a press, flips the open state and shows or hides
 * the target with it. MouseDown goes through DoOpen, which updates the state, the caller's int,
 * the target and the layout in that order. Render picks the image from the state alone.
 */
#include "ui/lists/UIElementHider.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Without a font the engine's standard string height serves, or 0 without an engine, which the
// constructor raises to one pixel.
float HiderSide(PFont* font)
{
    PFontEngine* engine = PFontEngine::Default();
    if (font == nullptr)
        return engine != nullptr ? engine->GetStandardStringHeight(nullptr) : 0;
    // An ascent of 12 with a descent of 3 or -3 gives 15.
    std::int32_t ascent = 0, descent = 0;
    font->GetHeight(&ascent, &descent, nullptr);
    // Reported negative by some faces and positive by others: the size is
    // the ascent plus the descent's magnitude either way.
    return float(ascent + std::abs(descent));
}

} // namespace

UIElementHider::UIElementHider(UIElement* target, bool open, int* boundState, PFont* font)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                kNoLimit, 1, kNoLimit, 0, 0)
{
    SetTarget(target, open, boundState);
    fSide = std::max(1.0f, std::floor(HiderSide(font)));
    UIList::GetStandardExpandTriangle(fExpandedImage, fCollapsedImage, int(fSide));
    AddLayoutRuleForceWidth(fSide);
    AddLayoutRuleForceHeight(fSide);
}

void UIElementHider::SetTarget(UIElement* target, bool open, int* boundState)
{
    fTarget = target;
    fOpen = open;
    fBoundState = boundState;
    if (fTarget != nullptr)
        fTarget->SetFlags(fTarget->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
}

void UIElementHider::DoOpen(bool open)
{
    if (open == fOpen)
        return;
    fOpen = open;
    if (fBoundState != nullptr)
        *fBoundState = open ? 1 : 0;
    AutoLockAndDisableUpdates lock(Window(), true);
    if (fTarget != nullptr) {
        if (open) {
            // Measured before it is shown, so that it appears at its size.
            fTarget->CalculateLayoutBottomToTop();
            fTarget->Show();
        } else {
            fTarget->Hide();
        }
    }
    Invalidate();
    if (fTarget != nullptr) {
        // The target takes no room while hidden, so the layout around it has to be worked out
        // again either way, and the whole tree is redrawn because neighbours may move.
        fTarget->InvalidateLayout(UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
        fTarget->FindRoot()->Invalidate();
    }
}

void UIElementHider::Render(PBufferWindow* buffer)
{
    UIListItem::RenderTriangle(buffer, fOpen ? fExpandedImage : fCollapsedImage, fFrame, false);
}

void UIElementHider::MouseDown(PPoint point, int /*buttons*/, int /*modifiers*/, int /*clicks*/)
{
    PRect inner = fFrame;
    // A square of 20 pixels thus reacts only in its inner 16.
    inner.InsetBy(kRim, kRim);
    if (inner.Contains(point))
        DoOpen(!fOpen);
}
