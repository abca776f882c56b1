/*
 * Turns pointer input on the canvas into scrolling, zooming, menus and hover marks, and dropped
 * files into modules or audio buffers. Hovering records a junction or segment index, and the next
 * press acts on that index rather than on its own coordinates. Zooming only sets target values; an
 * animation added to the window moves the current width and scroll offset towards them and lays
 * the canvas out at each step. Input code and animation share this state under the window's view
 * lock, so code that changes the layout or the targets has to hold it.
 */
#include "editor/panels/UIPartialProcessor.h"
#include "editor/workspace/UIWorkspace.h"
#include "editor/workspace/UIWorkspacePrivate.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/ProcessorPresetDB.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// A wheel or icon step changes the width by 5 % of itself, rounded down to whole units: 10 at a
// width of 200.
constexpr float kWheelStep = 0.05f;
constexpr float kSettle = 0.0002f; // 0.02 %
constexpr int kIconZoomStep = 8;
// WheelStep looks only at the sign of the delta, so the 8 gives the icons a direction, not a
// speed.
constexpr int kIconPollMicroseconds = 20000;
constexpr int kDragPollMicroseconds = 10000;
constexpr unsigned long long kHintsHighlightMicroseconds = 200000;

// The gestures described here are partly carried out by MouseDown, MouseWheel and DragScroll; a
// change to them has to be repeated in this text.
constexpr const char* kHints =
    "[*1.4]['info'] [b]Hints:[/b][/*]\n"
    "Insert modules and connect them!\n"
    "Create complex, evolving sounds with just a few modules!\n"
    "\n"
    "[b]Default layout[/b]:                               [d1]Double-click on workspace\n"
    "[b]Zoom in module[/b]: [t1]Double-click on module title bar\n"
    "[b]Move modules[/b]: [t1]Drag the workspace or module title bar\n"
    "[b]Zoom workspace: [/b][t1]Use the mouse wheel or the 'zoom' icons\n"
    "[b]Add partial source: [/b][t1]Right-click on workspace\n"
    "[b]Add/connect modules: [/b][t1]Click on junction\n"
    "[b]Insert/disconnect modules: [/b][t1]Click on connection\n"
    "[b]Remove module: [/b][t1]Click on [c:FF0000]['clsC'][/c]\n"
    "[b]Mute module: [/b][t1]Click on ['pow2']\n"
    "[b]Open module in window: [/b][t1]Click on ['expa']\n"
    "[b]Reset module state: [/b][t1]Click on ['dele']\n"
    "[b]Load/store module preset: [/b][t1]Click on ['hear']";

// One approach step; true when the value has arrived.
bool Approach(float& value, float target)
{
    // Covers a fifth of the remaining distance: from 100 towards 200 the values run 120, 136,
    // 148.8. This alone would creep up on the target without a clear end, hence the snap below.
    value += (target - value) * 0.2f;
    // The tolerance is relative, 0.04 for a target of 200. A target of zero would give a tolerance
    // of zero, so it gets a fixed one.
    float tolerance = target == 0.0f ? kSettle : std::fabs(target) * kSettle;
    if (std::fabs(target - value) <= tolerance) {
        value = target;
        return true;
    }
    return false;
}

// The size of delta is ignored. Below a width of 20 the step rounds down to zero.
float WheelStep(float width, float delta)
{
    float step = std::floor(kWheelStep * width);
    return delta > 0 ? step : delta < 0 ? -step : 0.0f;
}

// Compares the end of the path with the extension, ignoring ASCII case in the path only, so the
// extension has to be passed in lower case.
bool HasExtension(const char* path, const char* extension)
{
    std::size_t n = std::strlen(path);
    std::size_t e = std::strlen(extension);
    // Also keeps the index n - e below from wrapping around, as both lengths are unsigned.
    if (n < e)
        return false;
    for (std::size_t i = 0; i < e; i++) {
        char a = path[n - e + i];
        char b = extension[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// Replaces where the polling loops get the mouse state and how they wait. Either function may be
// left empty; ReadMouse and Sleep then fall back to the window and to p_snooze, independently of
// each other.
void UIWorkspace::SetPointerSource(PointerSource source)
{
    fPointer = std::move(source);
}

// The handler receives ownership of the decoded buffer. With an empty handler a dropped audio file
// is still decoded, and then discarded.
void UIWorkspace::SetAudioFileDropHandler(AudioFileDropHandler handler)
{
    fAudioDrop = std::move(handler);
}

// The outputs are cleared first, so with neither a pointer source nor a window the buttons read as
// released. The loops in IconZoom and DragScroll rely on this to end.
void UIWorkspace::ReadMouse(PPoint* point, unsigned int* buttons)
{
    *point = PPoint();
    *buttons = 0;
    if (fPointer.getMouse) {
        fPointer.getMouse(point, buttons);
    } else if (UIWindowBase* window = Window()) {
        window->GetMouse(point, buttons);
    }
}

void UIWorkspace::Sleep(int microseconds)
{
    if (fPointer.sleep)
        fPointer.sleep(microseconds);
    else
        p_snooze(microseconds);
}

// Where panels overlap, the one with the lowest index wins. The result is null on empty canvas.
UIPartialProcessor* UIWorkspace::PanelAt(PPoint point) const
{
    for (int i = 0; i < fPanels.CountItems(); i++) {
        UIPartialProcessor* panel = fPanels.ItemAt(i);
        if (CanvasRect(panel).Contains(point))
            return panel;
    }
    return nullptr;
}

// --- Presses ------------------------------------------------------------------------------------

void UIWorkspace::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    // The tests run from the most specific target to the least: the corner, the icons, the hovered
    // junction or connection, then the panel or empty canvas. The 16 by 16 corner at the bottom
    // right is left to the base class.
    PRect f = Frame();
    if (PRect(f.right - 16, f.bottom - 16, f.right, f.bottom).Contains(point)) {
        UIBackground::MouseDown(point, buttons, modifiers, clicks);
        return;
    }
    if (MagnifierPlusFrame().Contains(point)) {
        IconZoom(point, kIconZoomStep, modifiers);
        return;
    }
    if (MagnifierMinusFrame().Contains(point)) {
        IconZoom(point, -kIconZoomStep, modifiers);
        return;
    }
    if (InfoFrame().Contains(point)) {
        OpenHints();
        return;
    }

    // The hovered piece is read under the view lock: the animation thread
    // replaces junctions and segments as it lays the canvas out.
    UIPartialProcessor* junctionPanel = nullptr;
    bool junctionInput = false;
    UIPartialProcessor* segmentSource = nullptr;
    UIPartialProcessor* segmentTarget = nullptr;
    UIWindowBase* window = Window();
    {
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        // The stored index may be older than the current layout, which can have fewer pieces, so
        // it is checked against the size before use. The node numbers of the layout are indices
        // into fPanels.
        if (fHoveredJunction >= 0 &&
            fHoveredJunction < static_cast<int>(fLayout.junctions.size())) {
            LayoutJunction const& j = fLayout.junctions[static_cast<std::size_t>(fHoveredJunction)];
            junctionPanel = fPanels.ItemAt(j.node);
            junctionInput = j.input;
        } else if (fHoveredSegment >= 0 &&
                   fHoveredSegment < static_cast<int>(fLayout.segments.size())) {
            LayoutSegment const& s = fLayout.segments[static_cast<std::size_t>(fHoveredSegment)];
            segmentSource = fPanels.ItemAt(s.source);
            segmentTarget = fPanels.ItemAt(s.target);
        }
    }
    // The menu is built after the lock has been released, from the panel pointers copied above.
    UIElement* menu = nullptr;
    if (junctionPanel != nullptr)
        menu = BuildJunctionMenu(junctionPanel, junctionInput);
    else if (segmentSource != nullptr && segmentTarget != nullptr)
        menu = BuildConnectionMenu(segmentSource, segmentTarget);
    if (menu != nullptr) {
        OpenMenu(menu, PRect(point.x, point.y, point.x, point.y));
        return;
    }

    UIPartialProcessor* panel = PanelAt(point);
    // Exactly the first button: a single press drags the canvas, while a double press zooms the
    // panel under it or, on empty canvas, centres everything. Other buttons only open the source
    // menu, and only on empty canvas.
    if (buttons == 1) {
        if (clicks < 2)
            DragScroll(point);
        else if (panel != nullptr)
            ModuleZoom(panel, point, modifiers);
        else
            CenterAllComponents();
        return;
    }
    if (panel == nullptr)
        OpenMenu(BuildAddSourceMenu(), PRect(point.x, point.y, point.x, point.y));
}

// Nothing to do here: DragScroll and IconZoom poll the buttons and notice the release themselves.
void UIWorkspace::MouseUp(PPoint) {}

// --- Zoom
// -----------------------------------------------------------------------------------------

void UIWorkspace::IconZoom(PPoint point, int step, int modifiers)
{
    // Zooms on for as long as the user holds the icon.
    UIWindowBase::UserWait wait(Window());
    int icon = step > 0 ? 0 : 1;
    unsigned int buttons = 0;
    PPoint where = point;
    // The body runs before the buttons are read, so a short click whose button is already up still
    // zooms one step.
    do {
        // The comparison is strict: at exactly the limit the loop goes on until the release, with
        // the width held by the clamp in MouseWheel. Only a width beyond the limit, which
        // ModuleZoom can set, ends it at once.
        if (step > 0 && fModuleWidth > kMaxModuleWidth * fScale)
            break;
        if (step < 0 && fModuleWidth < kMinModuleWidth * fScale)
            break;
        fIconHighlight[icon].store(true);
        // Tells MouseWheel that this step comes from an icon, so that it does not pin the zoom to
        // the module nearest the icon.
        fAnimationRequest = true;
        MouseWheel(point, static_cast<float>(step), modifiers);
        Sleep(kIconPollMicroseconds);
        ReadMouse(&where, &buttons);
    } while (buttons != 0);
    fIconHighlight[0].store(false);
    fIconHighlight[1].store(false);
    Invalidate();
}

void UIWorkspace::MouseWheel(PPoint point, float delta, int)
{
    UIWindowBase* window = Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    const float lo = kMinModuleWidth * fScale;
    const float hi = kMaxModuleWidth * fScale;
    // At the minimum there is nothing left to shrink, and the anchor and scroll target stay as
    // they are. Testing for equality works because the clamp returns lo itself.
    if (delta < 0 && fModuleWidthTarget == lo)
        return;

    bool anchor = true;
    bool running = fAnimating.load(std::memory_order_acquire);
    if (running) {
        if (delta == 0)
            return;
        // During an animation the step is taken from the target, not from the width reached so
        // far, so quick wheel notches add up: 200, 210, 220.
        fModuleWidthTarget =
            std::clamp(fModuleWidthTarget + WheelStep(fModuleWidthTarget, delta), lo, hi);
        fScrollOffsetTarget = fScrollOffset;
        // With an anchor already chosen, or for an icon step, moving the target is enough. A plain
        // scroll glide has no anchor; it falls through and gets one below, without a second
        // animation being started.
        if (fAnchorPanel != nullptr || fAnimationRequest)
            return;
    } else if (delta == 0) {
        // Delta 0 comes from ModuleZoom, which has already set the width and scroll targets. An
        // anchor would make AnimationStep compute the scroll offset itself and ignore that target.
        fAnchorPanel = nullptr;
        anchor = false;
    } else if (fAnimationRequest) {
        // An icon step zooms without an anchor, so the scroll offset stays put while the width
        // changes.
        fAnchorPanel = nullptr;
        anchor = false;
        fModuleWidthTarget = std::clamp(fModuleWidth + WheelStep(fModuleWidth, delta), lo, hi);
    }

    if (anchor) {
        UIPartialProcessor* panel = PanelAt(point);
        // Off the panels the nearest one serves as anchor; its fractions may then lie below 0 or
        // above 1, which the formula in AnimationStep handles just the same.
        if (panel == nullptr) {
            float best = 0;
            for (int i = 0; i < fPanels.CountItems(); i++) {
                float d = CanvasRect(fPanels.ItemAt(i)).Distance(point);
                if (panel == nullptr || d < best) {
                    panel = fPanels.ItemAt(i);
                    best = d;
                }
            }
        }
        fAnchorPanel = panel;
        fAnchorPoint = point;
        if (panel != nullptr) {
            PRect r = CanvasRect(panel);
            // Both fractions are in units of the module width, as AnimationStep multiplies both by
            // it. With a panel edge at 100, the point at 150 and a width of 200 the fraction is
            // 0.25.
            fAnchorFractionX = (point.x - r.left) / fModuleWidth;
            fAnchorFractionY = (point.y - r.top) / fModuleWidth;
        }
        if (!running)
            fModuleWidthTarget = std::clamp(fModuleWidth + WheelStep(fModuleWidth, delta), lo, hi);
    }

    // A real zoom step cancels any scroll glide still under way. Delta 0 has to keep the scroll
    // target ModuleZoom set.
    if (delta != 0)
        fScrollOffsetTarget = fScrollOffset;
    fAnimationRequest = false;
    if (!running && window != nullptr) {
        // AnimationStep runs under the view lock held here, so its first step waits until
        // fAnimation has been assigned.
        fAnimating.store(true, std::memory_order_release);
        fAnimation = window->AddAnimation(0, [this](unsigned long long) {
            bool more = AnimationStep();
            if (!more)
                fAnimation = nullptr;
            return more;
        });
        // If no animation could be added the flag has to be lowered again, or later wheel steps
        // would only move the target and wait for an animation that does not run.
        if (fAnimation == nullptr)
            fAnimating.store(false, std::memory_order_release);
    }
}

// Moves the width one step and then the scroll offset, either from the anchor or towards its own
// target. The result tells the window's animation whether to go on.
bool UIWorkspace::AnimationStep()
{
    // The animation thread calls this under the view lock.
    bool widthDone = Approach(fModuleWidth, fModuleWidthTarget);
    bool positionDone = true;
    // The panel may have been removed since it was chosen, so membership is checked before the
    // pointer is used. An anchored zoom is finished as soon as the width is, since the offset
    // follows from it.
    if (fAnchorPanel != nullptr && fPanels.HasItem(fAnchorPanel)) {
        // This first layout uses the new width with the old offset, only to find out where the
        // anchor panel lands. The layout further down applies the corrected offset.
        LayoutExistingProcessors();
        PPoint corner;
        LayoutContainer* c = nullptr;
        int node = IndexOfPanel(fAnchorPanel);
        if (LayoutContainer* root = fLayout.Root())
            c = root->FindContainerForNode(node);
        if (c != nullptr)
            corner = c->position;
        else
            corner = PPoint(CanvasRect(fAnchorPanel).left, CanvasRect(fAnchorPanel).top);
        // Subtracting the old offset gives the panel's unscrolled corner; the new offset then puts
        // the anchored spot back under the pointer. With the point at 150, corner 110, old offset
        // 10, width 210 and fraction 0.25 it is 150 - 100 - 52.5 = -2.5, so the corner moves to
        // 97.5.
        PPoint offset(
            fAnchorPoint.x - (corner.x - fScrollOffset.x) - fModuleWidth * fAnchorFractionX,
            fAnchorPoint.y - (corner.y - fScrollOffset.y) - fModuleWidth * fAnchorFractionY);
        fScrollOffset = offset;
        fScrollOffsetTarget = offset;
    } else {
        fAnchorPanel = nullptr;
        // Approach stands left of the && so that it runs even while the other axis is unfinished;
        // the other way round, y would wait for x.
        if (fScrollOffset.x != fScrollOffsetTarget.x)
            positionDone = Approach(fScrollOffset.x, fScrollOffsetTarget.x) && positionDone;
        if (fScrollOffset.y != fScrollOffsetTarget.y)
            positionDone = Approach(fScrollOffset.y, fScrollOffsetTarget.y) && positionDone;
    }
    LayoutExistingProcessors();
    Invalidate();
    bool more = !widthDone || !positionDone;
    // Once this is false, the next MouseWheel adds a new animation.
    fAnimating.store(more, std::memory_order_release);
    return more;
}

// --- Drag scrolling and module zoom ------------------------------------------------------------

void UIWorkspace::DragScroll(PPoint)
{
    // Blocks until the first button is released, polling the mouse instead of waiting for move
    // events.
    UIWindowBase* window = Window();
    UIWindowBase::UserWait wait(window);
    UICursor::SetTo(kCursorHand, window);
    PPoint last;
    unsigned int buttons = 0;
    ReadMouse(&last, &buttons);
    while ((buttons & 1) != 0) {
        PPoint p;
        ReadMouse(&p, &buttons);
        if (p != last) {
            PPoint d(p.x - last.x, p.y - last.y);
            {
                // Everything with a canvas position is shifted by the same distance instead of
                // being laid out anew. A new kind of positioned item has to be added here too, or
                // it stays behind while dragging.
                AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
                fScrollOffset = PPoint(fScrollOffset.x + d.x, fScrollOffset.y + d.y);
                // The anchor travels with the canvas, so a zoom still running keeps the same spot
                // of the module fixed.
                fAnchorPoint = PPoint(fAnchorPoint.x + d.x, fAnchorPoint.y + d.y);
                // Ends a scroll glide, which would otherwise pull the canvas back against the
                // drag.
                fScrollOffsetTarget = fScrollOffset;
                for (int i = 0; i < CountChildren(); i++) {
                    UIElement* child = ChildAt(i);
                    PRect f = child->Frame();
                    child->MoveTo(PPoint(f.left + d.x, f.top + d.y), true);
                }
                for (LayoutSegment& s : fLayout.segments) {
                    s.start = PPoint(s.start.x + d.x, s.start.y + d.y);
                    s.end = PPoint(s.end.x + d.x, s.end.y + d.y);
                }
                for (LayoutJunction& j : fLayout.junctions)
                    j.position = PPoint(j.position.x + d.x, j.position.y + d.y);
                // The tree follows too, so that routed connections drawn
                // from it later agree with the moved panels.
                if (LayoutContainer* root = fLayout.Root())
                    MoveContainers(root, d);
            }
            Invalidate();
            last = p;
        }
        // The release may arrive together with a last movement; that movement has been applied
        // above, and only the wait is skipped.
        if ((buttons & 1) == 0)
            break;
        // Sleeps without the view lock, which leaves the animation thread room to work between
        // polls.
        Sleep(kDragPollMicroseconds);
    }
    UICursor::SetTo(kCursorArrow, window);
}

// Container positions are canvas coordinates, not relative to the parent, so the children have to
// be shifted as well.
void UIWorkspace::MoveContainers(LayoutContainer* container, PPoint d)
{
    container->position = PPoint(container->position.x + d.x, container->position.y + d.y);
    for (LayoutContainer* child : container->children)
        MoveContainers(child, d);
}

void UIWorkspace::ModuleZoom(UIPartialProcessor* panel, PPoint point, int modifiers)
{
    // A detached panel's frame lies in its own window: nothing to zoom on
    // the canvas.
    if (panel == nullptr || panel->fDetached != 0)
        return;
    // Finds the targets by trial: lays the canvas out at the final width, reads where the panel
    // lands, then restores the current width. The lock is held throughout, so the animation thread
    // never sees the trial state.
    UIWindowBase* window = Window();
    PRect f;
    PRect t;
    float w0 = std::trunc(fModuleWidth);
    {
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        f = panel->Frame();
        t = f;
        t.CenterInAndZoomToFit(Frame());
        t.ZoomFromCenterBy(0.95f);
        t.Round();
        // The panel already has its zoomed frame, so this press goes back to the rectangle and
        // width saved when it was zoomed in.
        if (f.left == t.left && f.right == t.right && f.Height() == t.Height()) {
            t = fSavedRect;
            fModuleWidth = fSavedModuleWidth;
            LayoutExistingProcessors();
            PRect nf = panel->Frame();
            fScrollOffsetTarget = PPoint(fScrollOffsetTarget.x + t.left - nf.left,
                                         fScrollOffsetTarget.y + t.top - nf.top);
        } else {
            fSavedModuleWidth = w0;
            fSavedRect = f;
            fModuleWidth = t.Width();
            LayoutExistingProcessors();
            PRect nf = panel->Frame();
            // The fit is computed again from the frame the panel really gets at the new width. If
            // it lands at left 300 and belongs at 40, the scroll target moves by -260.
            PRect t2 = nf;
            t2.CenterInAndZoomToFit(Frame());
            t2.ZoomFromCenterBy(0.95f);
            t2.Round();
            fScrollOffsetTarget = PPoint(fScrollOffsetTarget.x + t2.left - nf.left,
                                         fScrollOffsetTarget.y + t2.top - nf.top);
        }
        // Back to the starting width, cut to a whole number above, so that the animation has a
        // distance to cover.
        fModuleWidth = w0;
        LayoutExistingProcessors();
        fModuleWidthTarget = t.Width();
        fAnimationRequest = true;
    }
    // Delta 0 starts the animation with the targets set above and without an anchor.
    MouseWheel(point, 0, modifiers);
}

// --- Targets
// ----------------------------------------------------------------------------------------

void UIWorkspace::ListTargets(std::vector<UITarget>& targets)
{
    // A node without a panel, or a panel without a title, yields an empty text, so the target is
    // still listed.
    auto title = [this](int node) -> PString {
        UIPartialProcessor* panel =
            node >= 0 && node < fPanels.CountItems() ? fPanels.ItemAt(node) : nullptr;
        UIString* string = panel != nullptr ? panel->Title() : nullptr;
        return PString(string != nullptr ? string->Text() : "");
    };
    // The icons in the top right corner.
    struct Icon {
        PRect frame;
        const char* text;
    };
    for (Icon const& icon : {Icon{MagnifierPlusFrame(), "zoom in"},
                             Icon{MagnifierMinusFrame(), "zoom out"}, Icon{InfoFrame(), "hints"}}) {
        if (!icon.frame.IsValidAndNotEmpty())
            continue;
        UITarget target;
        target.kind = "button";
        target.rect = icon.frame;
        target.text = icon.text;
        targets.push_back(std::move(target));
    }
    // The square a junction is drawn as; a press within 10 pixels of its
    // centre reaches it.
    constexpr float kJunctionHalf = 4.0f;
    for (LayoutJunction const& junction : fLayout.junctions) {
        UITarget target;
        target.kind = "junction";
        target.rect =
            PRect(junction.position.x - kJunctionHalf, junction.position.y - kJunctionHalf,
                  junction.position.x + kJunctionHalf, junction.position.y + kJunctionHalf);
        target.text = PString(junction.input ? "input of " : "output of ") + title(junction.node);
        targets.push_back(std::move(target));
    }
    // A piece's bounding box, widened so that a straight piece has an area:
    // its centre is the piece's middle, which a press within 8 pixels
    // reaches (a junction nearer than 10 wins).
    constexpr float kConnectionHalf = 3.0f;
    for (LayoutSegment const& segment : fLayout.segments) {
        UITarget target;
        target.kind = "connection";
        // The min and max make the box valid whichever way the segment runs. From (100, 50) to
        // (200, 50) it is (97, 47, 203, 53), with its centre on the line at (150, 50).
        target.rect = PRect(std::min(segment.start.x, segment.end.x) - kConnectionHalf,
                            std::min(segment.start.y, segment.end.y) - kConnectionHalf,
                            std::max(segment.start.x, segment.end.x) + kConnectionHalf,
                            std::max(segment.start.y, segment.end.y) + kConnectionHalf);
        target.text = title(segment.source) + " to " + title(segment.target);
        targets.push_back(std::move(target));
    }
}

// --- Hover
// ----------------------------------------------------------------------------------------

void UIWorkspace::MouseMoved(PPoint point, UITransitMode, PMessage*)
{
    UIWindowBase* window = Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    int junction = fLayout.JunctionAt(point);
    // A junction takes precedence: segments are looked up only when no junction is near, so at
    // most one of the two indices is set.
    int segment = junction < 0 ? fLayout.SegmentAt(point) : -1;
    auto around = [](PPoint p) { return PRect(p.x - 8, p.y - 8, p.x + 8, p.y + 8); };

    if (junction != fHoveredJunction) {
        if (fHoveredJunction >= 0 &&
            fHoveredJunction < static_cast<int>(fLayout.junctions.size())) {
            LayoutJunction& old = fLayout.junctions[static_cast<std::size_t>(fHoveredJunction)];
            old.highlighted = false;
            Invalidate(around(old.position));
        }
        // The warning belongs to the junction just left and has to go before the next one may open
        // its own; 0 means that no layer is open.
        if (fWarningLayer != 0 && window != nullptr) {
            window->RemoveLayer(fWarningLayer, true, true);
            fWarningLayer = 0;
        }
        fHoveredJunction = junction;
        if (junction >= 0) {
            LayoutJunction& j = fLayout.junctions[static_cast<std::size_t>(junction)];
            j.highlighted = true;
            LayoutNode const& node = fLayout.nodes[static_cast<std::size_t>(j.node)];
            PString const& warning = j.input ? node.inputWarning : node.outputWarning;
            if (!warning.IsEmpty() && window != nullptr)
                fWarningLayer = window->OpenStandardHelpLayer(
                    PPoint(j.position.x + 5, j.position.y - 5), UISide(0), warning, nullptr,
                    0xFFFF0000, fMenuFont);
            Invalidate(around(j.position));
        }
    }

    if (segment != fHoveredSegment) {
        auto mark = [this](int index, bool selected) {
            if (index < 0 || index >= static_cast<int>(fLayout.segments.size()))
                return;
            LayoutSegment const& key = fLayout.segments[static_cast<std::size_t>(index)];
            int source = key.source;
            int target = key.target;
            // A connection can consist of several segments, so all pieces with the same source and
            // target are marked together.
            for (LayoutSegment& s : fLayout.segments)
                if (s.source == source && s.target == target) {
                    s.selected = selected;
                    PRect r(std::min(s.start.x, s.end.x) - 3, std::min(s.start.y, s.end.y) - 3,
                            std::max(s.start.x, s.end.x) + 3, std::max(s.start.y, s.end.y) + 3);
                    Invalidate(r);
                }
        };
        // The old connection is cleared before the new one is marked. When the pointer moves
        // between two pieces of one connection, the reverse order would leave it unmarked.
        mark(fHoveredSegment, false);
        mark(segment, true);
        fHoveredSegment = segment;
    }
}

// --- Hints
// ------------------------------------------------------------------------------------------

void UIWorkspace::OpenHints()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    PRect info = InfoFrame();
    fIconHighlight[2].store(true);
    Invalidate(info);
    (void)window->OpenStandardHelpLayer(PPoint((info.left + info.right) * 0.5f, info.bottom),
                                        UISide(1), PString(kHints), nullptr, 0, nullptr);
    // The icon stays lit a moment; the animation thread puts it out, so
    // that no caller (the editor calls this from the host's main thread
    // too) sleeps.
    if (fHintsAnimation == nullptr)
        fHintsAnimation =
            window->AddAnimation(kHintsHighlightMicroseconds, [this](unsigned long long elapsed) {
                // Returning true keeps the animation going until 0.2 seconds have passed.
                if (elapsed < kHintsHighlightMicroseconds)
                    return true;
                fIconHighlight[2].store(false);
                Invalidate(InfoFrame());
                // Clearing the pointer lets the next OpenHints add an animation; while it is set,
                // a second call relies on the one already running.
                fHintsAnimation = nullptr;
                return false;
            });
}

// --- Drops
// ---------------------------------------------------------------------------------------------

void UIWorkspace::MessageDropped(PPoint point, PMessage* message)
{
    if (message == nullptr || message->what != UIWorkspacePrivate::kDropKind)
        return;
    const char* file = message->FindString("file");
    if (file == nullptr)
        return;
    UIWindowBase* window = Window();
    // Only the preset extension is recognised by name. Any other file is handed to the audio
    // import, which decides whether it can be read.
    if (HasExtension(file, ProcessorPresetDB::kFileExtension)) {
        if (ApplyDroppedModulePreset(point, file) != 0 && window != nullptr)
            window->AddAnimatedErrorMessageV2(
                "Error loading file.\nMake sure it is a module preset.");
        return;
    }
    auto audio = std::make_unique<FileBuffer>();
    if (audio->ImportAudioFile(PString(file)) != 0) {
        if (window != nullptr)
            window->AddAnimatedErrorMessageV2(
                "Error loading file.\nMake sure it is a supported wavetable format.");
        return;
    }
    // Moves the buffer to the handler; without one it is freed on return.
    if (fAudioDrop)
        fAudioDrop(this, point, std::move(audio));
}

// Returns 0 on success and -1 on any failure; the caller turns the latter into a message.
int UIWorkspace::ApplyDroppedModulePreset(PPoint point, const char* path)
{
    if (fSound == nullptr)
        return -1;
    PBuffer file;
    if (file.Load(path, false, ProcessorPresetDB::kMaxFileBytes) != 0)
        return -1;
    file.SetPosition(0);
    Object metadata;
    PBuffer data;
    if (ProcessorPresetDB::UnwrapProcessorPreset(metadata, data, file) != 0)
        return -1;
    DataItem const* item = metadata.GetData("processor_name");
    const char* name = item != nullptr ? item->GetString() : nullptr;
    if (name == nullptr)
        return -1;
    int processorClass = kClassNone;
    // The preset stores the class by name, so the classes are searched for it. Those with a
    // negative kind are passed over, and the first match wins.
    for (int c = 1; c <= kClassLast; c++)
        if (ProcessorNameByID(static_cast<ProcessorClass>(c)) == PString(name) &&
            ProcessorKindByID(static_cast<ProcessorClass>(c)) >= 0) {
            processorClass = c;
            break;
        }
    // Up to here the file has only been read, so an unreadable preset or unknown class leaves the
    // sound as it was.
    if (processorClass == kClassNone)
        return -1;

    // On a module of the same class the preset replaces its settings; on
    // another module a new one goes behind it; on empty canvas it stands
    // alone.
    UIPartialProcessor* panel = PanelAt(point);
    data.SetPosition(0);
    if (panel != nullptr && panel->fProcessor->processor_class == processorClass) {
        if (fSound->UnflattenProcessorPreset(panel->fProcessor, data) != 0)
            return -1;
        // The panel and its module stay in place; only the settings changed, so the workspace is
        // told and the panel redrawn.
        ProcessorInternalsChanged(panel->fProcessor);
        panel->Invalidate();
        return 0;
    }
    PartialProcessor* processor =
        CreateProcessorForClass(static_cast<ProcessorClass>(processorClass));
    if (processor == nullptr)
        return -1;
    // A source is not placed behind another module: dropped on a panel of a different class, it is
    // inserted just as on empty canvas.
    PartialProcessor* after = panel != nullptr && processor->kind != PartialProcessor::kKindSource
                                  ? panel->fProcessor
                                  : nullptr;
    return InsertProcessor(processor, after, nullptr, &data) != nullptr ? 0 : -1;
}
