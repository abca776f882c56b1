// Hit-testing: which element of a window lies under a point, for hovering,
// presses and drops, and the closing, raising and moving of layers that a
// press carries out.

#include "ui/window/UIWindowBase.h"

#include "ui/containers/UITabGroup.h"
#include "ui/elements/UIElement.h"

#include <algorithm>
#include <cstdint>

namespace
{

// The depth a press target reports when UI_STOP_MOUSE_DOWN_SEARCH ends the
// search: deeper than any real tree, so no sibling replaces it.
constexpr int kStoppedSearchDepth = 10000;

// Releases the view lock at the end of a search.
class ViewLockHolder
{
public:
    explicit ViewLockHolder(UIWindowBase* window) : fWindow(window) {}
    ~ViewLockHolder() { fWindow->UnlockViewHierarchy(); }
    ViewLockHolder(const ViewLockHolder&) = delete;
    ViewLockHolder& operator=(const ViewLockHolder&) = delete;

private:
    UIWindowBase* fWindow;
};

bool HasFlags(const UIWindowBase::layer_info* layer, std::uint32_t bits)
{
    return layer != nullptr && (layer->flags & bits) == bits;
}

// The frame, cut down to the visible-area rectangle when one is set.
PRect ClippedFrame(const UIElement* element)
{
    const PRect visible = element->VisibleAreaRectangle();
    return visible.IsValid() ? element->Frame() & visible : element->Frame();
}

} // namespace

UIElement* UIWindowBase::FindElement(PPoint point, bool forMove, bool forPress)
{
    if (!LockViewHierarchy())
        return nullptr;
    ViewLockHolder holder(this);

    int hit = -1;
    int modal = -1;
    UIElement* candidate = FindElementInLayers(point, forMove, forPress, &hit, &modal);
    // Removing a layer lets go of the lock around its close callback, which
    // may change the list: the hit layer is kept by id, not by position.
    const layer_info* hitRecord = LayerAt(hit);
    const layer_id hitId = hitRecord != nullptr ? hitRecord->id : 0;

    bool modalGone = modal < 0;
    bool closedLayers = false;
    if (modal >= 0 && modal != hit) {
        layer_info* modalLayer = LayerAt(modal);
        const std::uint32_t modalFlags = modalLayer->flags;
        const layer_id modalId = modalLayer->id;
        const bool passes = (modalFlags & LAYER_PASS_CLOSING_CLICK) != 0;
        if ((modalFlags & LAYER_CLOSE_ON_OUTSIDE_CLICK) != 0 &&
            (modalFlags & LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK) == 0 && forPress) {
            RemoveLayer(modalLayer, true, true);
            closedLayers = true;
            // Only the lowest layer lets the closing press through.
            if (!passes || modal != 0)
                return nullptr;
            modalGone = true;
        } else if (forPress && (hit < 0 || !HasFlags(hitRecord, LAYER_MODAL))) {
            if ((modalFlags & LAYER_CLOSE_ON_OUTSIDE_CLICK) != 0) {
                // Closes the stack of closable modal layers down to the next
                // non-modal layer below the topmost modal one.
                bool modalRemoved = false;
                for (int i = CountLayers() - 1; i >= 0; i = std::min(i - 1, CountLayers() - 1)) {
                    layer_info* layer = LayerAt(i);
                    if (layer == nullptr)
                        break;
                    if (HasFlags(layer, LAYER_MODAL | LAYER_CLOSE_ON_OUTSIDE_CLICK)) {
                        // By id: a callback may have freed the record
                        // and a new layer may have its address.
                        modalRemoved = modalRemoved || layer->id == modalId;
                        RemoveLayer(layer, true, true);
                        closedLayers = true;
                    } else if (modalRemoved && !HasFlags(layer, LAYER_MODAL)) {
                        break;
                    }
                }
            }
            if (!passes)
                return nullptr;
            modalGone = true;
        }
    }

    layer_info* hitLayer = LayerByID(hitId);
    if (hitId != 0 && hitLayer == nullptr) {
        // A close callback took the hit layer away, and with it the candidate.
        return nullptr;
    }
    if (hitLayer != nullptr && closedLayers) {
        // Layers were closed, and their close callbacks may have changed or
        // deleted the hit layer's tree: the candidate found before is looked
        // for again rather than handed out.
        candidate =
            FindElementInLayer(fLayers.IndexOf(hitLayer), point, forMove, forPress, nullptr);
    }
    if (modalGone && forPress && HasFlags(hitLayer, LAYER_CLOSE_ON_CLICK | LAYER_MODAL)) {
        RemoveLayer(hitLayer, true, true);
        return nullptr;
    }
    if (hitLayer == nullptr) {
        int depth = -1;
        return FindElementRecursively(point, PPoint(0, 0), fRoot, 0, &depth, forMove, forPress, 0);
    }
    if (forPress) {
        if ((hitLayer->flags & LAYER_RAISE_ON_CLICK) != 0 && fLayers.LastItem() != hitLayer) {
            fLayers.RemoveItem(hitLayer);
            fLayers.AddItem(hitLayer);
            if (hitLayer->root != nullptr)
                Invalidate(hitLayer->root->Frame(), 0, nullptr);
        }
        if ((hitLayer->flags & LAYER_CLOSE_ON_CLICK) != 0) {
            RemoveLayer(hitLayer, true, true);
            return nullptr;
        }
        if (candidate == nullptr && (hitLayer->flags & (LAYER_MOVABLE | LAYER_RESIZABLE)) != 0) {
            StartPanelMove(hitLayer);
            return nullptr;
        }
    }
    // A point inside a layer never reaches the root tree.
    return candidate;
}

UIElement* UIWindowBase::FindElementInLayers(PPoint point, bool forMove, bool forPress,
                                             int* hitLayer, int* modalLayer)
{
    UIElement* found = nullptr;
    int hit = -1;
    for (int i = CountLayers() - 1; i >= 0 && LayerAt(i) != nullptr; i--) {
        bool inside = false;
        found = FindElementInLayer(i, point, forMove, forPress, &inside);
        if (found != nullptr || inside) {
            hit = i;
            break;
        }
    }
    int modal = -1;
    for (int i = CountLayers() - 1; i >= 0 && LayerAt(i) != nullptr; i--) {
        if ((LayerAt(i)->flags & LAYER_MODAL) != 0) {
            modal = i;
            break;
        }
    }
    if (hitLayer != nullptr)
        *hitLayer = hit;
    if (modalLayer != nullptr)
        *modalLayer = modal;
    return found;
}

UIElement* UIWindowBase::FindElementInLayer(int index, PPoint point, bool forMove, bool forPress,
                                            bool* inside)
{
    if (inside != nullptr)
        *inside = false;
    const layer_info* layer = LayerAt(index);
    if (layer == nullptr || layer->root == nullptr || IsLayerClosing(layer->id) ||
        (layer->flags & LAYER_IGNORES_MOUSE) != 0 ||
        (layer->layerGroup != 0 && (layer->layerGroup & fCurrentLayerGroup) == 0))
        return nullptr;
    const PRect frame = layer->root->Frame();
    if (inside != nullptr)
        *inside = frame.Contains(point);
    return FindElementRecursively(point, frame.LeftTop(), layer->root, 0, nullptr, forMove,
                                  forPress, 0);
}

UIElement* UIWindowBase::FindElementRecursively(PPoint point, PPoint origin, UIElement* element,
                                                int depth, int* foundDepth, bool forMove,
                                                bool forPress, std::uint32_t dropKind)
{
    if (foundDepth != nullptr)
        *foundDepth = -1;
    if (element == nullptr)
        return nullptr;

    UIElement* best = nullptr;
    int bestDepth = -1;
    const UIFlags flags = element->Flags();
    if (ClippedFrame(element).Contains(point) && !IsHidden()) {
        bool candidate = true;
        if (dropKind != 0) {
            candidate = false;
            for (int slot = 0; slot < 4; slot++)
                candidate = candidate || element->AcceptedDropKind(slot) == dropKind;
        } else {
            const bool wantsPresses = (flags & UI_REQUIRES_MOUSE_DOWN_EVENTS) != 0;
            bool accepts = true;
            if (forPress && wantsPresses && (flags & UI_ASK_ACCEPTS_MOUSE_DOWN) != 0)
                accepts = element->AcceptsMouseDown(point);
            if (forMove && (flags & UI_REQUIRES_MOUSE_MOVED_EVENTS) == 0)
                candidate = false;
            if (forPress &&
                !(accepts && wantsPresses && !element->IsNotVisible() && element->IsEnabled()))
                candidate = false;
            if (candidate && element->GroupKind() == UITabGroup::kTabGroupKind) {
                // Any class may set the kind; only a real tab group can say
                // where its tabs are.
                auto* tabs = dynamic_cast<UITabGroup*>(element);
                candidate = tabs != nullptr && tabs->WasClickOnTab(point);
            }
            if (candidate && wantsPresses &&
                ((flags & UI_STOP_MOUSE_DOWN_SEARCH) != 0 ||
                 element->AnyParentsHasTheFlagSet(UI_STOP_MOUSE_DOWN_SEARCH))) {
                if (foundDepth != nullptr)
                    *foundDepth = kStoppedSearchDepth;
                return element;
            }
        }
        if (candidate) {
            best = element;
            bestDepth = depth;
        }
    }

    // The children, then the attached elements. A child is tested against its
    // own frame: the element's clip does not limit it.
    const int childCount = element->CountChildren();
    const int count = childCount + element->CountPluginElements();
    for (int i = 0; i < count; i++) {
        const bool attached = i >= childCount;
        UIElement* child =
            attached ? element->PluginElementAt(i - childCount) : element->ChildAt(i);
        if (child == nullptr)
            continue;
        const PRect frame = attached ? ClippedFrame(child) : child->Frame();
        if (!frame.Contains(point) || child->IsNotVisible())
            continue;
        int depthFound = -1;
        UIElement* found = FindElementRecursively(point, origin, child, depth + 1, &depthFound,
                                                  forMove, forPress, dropKind);
        if (found == nullptr) {
            // A containing child without a target ends the search, except
            // around a scroll group's border.
            if ((child->Flags() & UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING) != 0)
                continue;
            break;
        }
        // A later sibling at the same depth wins over an earlier one.
        if (bestDepth < 0 || depthFound >= bestDepth) {
            best = found;
            bestDepth = std::max(bestDepth, depthFound);
        }
        if ((child->Flags() & UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY) != 0) {
            if (attached)
                break;
            // The attached elements are still searched.
            i = childCount - 1;
        }
    }
    if (foundDepth != nullptr)
        *foundDepth = bestDepth;
    return best;
}

UIElement* UIWindowBase::FindDropTarget(PPoint point, std::uint32_t dropKind, bool& insideLayer)
{
    if (!LockViewHierarchy())
        return nullptr;
    ViewLockHolder holder(this);
    bool inside = false;
    UIElement* target = FindDropTargetInLayers(point, dropKind, &inside);
    if (target == nullptr) {
        if (!inside) {
            int depth = -1;
            target = FindElementRecursively(point, PPoint(0, 0), fRoot, 0, &depth, false, false,
                                            dropKind);
        }
        insideLayer = inside;
    }
    return target;
}

UIElement* UIWindowBase::FindDropTargetInLayers(PPoint point, std::uint32_t dropKind, bool* inside)
{
    for (int i = CountLayers() - 1; i >= 0; i--) {
        const layer_info* layer = LayerAt(i);
        if (layer == nullptr)
            break;
        if (IsLayerClosing(layer->id) || (layer->flags & LAYER_IGNORES_MOUSE) != 0 ||
            layer->layerGroup != fCurrentLayerGroup)
            continue;
        if (UIElement* target = FindDropTargetInLayer(i, point, dropKind)) {
            if (inside != nullptr)
                *inside = true;
            return target;
        }
        if (layer->root != nullptr && layer->root->Frame().Contains(point)) {
            if (inside != nullptr)
                *inside = true;
            return nullptr;
        }
    }
    if (inside != nullptr)
        *inside = false;
    return nullptr;
}

UIElement* UIWindowBase::FindDropTargetInLayer(int index, PPoint point, std::uint32_t dropKind)
{
    const layer_info* layer = LayerAt(index);
    if (layer == nullptr || layer->root == nullptr || IsLayerClosing(layer->id) ||
        (layer->flags & LAYER_IGNORES_MOUSE) != 0 ||
        (layer->layerGroup != 0 && (layer->layerGroup & fCurrentLayerGroup) == 0))
        return nullptr;
    return FindElementRecursively(point, layer->root->Frame().LeftTop(), layer->root, 0, nullptr,
                                  false, false, dropKind);
}
