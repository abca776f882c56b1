// The window's layers: element trees drawn above the root tree, each into an
// off-screen bitmap that the window blends onto its buffer.

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace
{

// Ids of every window of the process; the first layer gets 1 and no id is
// handed out twice.
std::atomic<layer_id> global_layer_id{0};

// A layer bitmap never holds more than this (256 MiB): a tree of hostile
// size is not drawn rather than allocated for.
constexpr std::int64_t kMaxLayerPixels = std::int64_t(1) << 26;

float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

float ClampOpacity(float opacity)
{
    // NaN fails both tests and counts as hidden.
    if (!(opacity > 0.0f))
        return 0.0f;
    return std::min(opacity, 1.0f);
}

// The rectangle of whole pixels that `r` covers; within +-2^24 (see
// PBufferWindow) the float-to-int conversions stay defined.
bool WholePixels(PRect r, int* left, int* top, int* right, int* bottom)
{
    constexpr float kLimit = 16777216.0f;
    if (!r.IsValidAndNotEmpty() || !(r.left > -kLimit) || !(r.right < kLimit) ||
        !(r.top > -kLimit) || !(r.bottom < kLimit))
        return false;
    *left = int(std::floor(r.left));
    *top = int(std::floor(r.top));
    *right = int(std::ceil(r.right));
    *bottom = int(std::ceil(r.bottom));
    return true;
}

} // namespace

// --- adding and removing -----------------------------------------------------------

layer_id UIWindowBase::AddLayer(UIElement* root, PPoint point, float opacity, std::uint32_t flags,
                                std::uint32_t hint, bool sizeToPreferred, unsigned int group,
                                layer_id related)
{
    if (!LockViewHierarchy())
        return 0;
    // A tree that already has an owner would be deleted twice.
    if (root != nullptr && (root->Parent() != nullptr || root == fRoot ||
                            FindLayerByRootElement(root) != 0 || HasElementInLayers(root))) {
        UnlockViewHierarchy();
        return 0;
    }
    auto* layer = new layer_info;
    layer->root = root;
    layer->id = global_layer_id.fetch_add(1, std::memory_order_relaxed) + 1;
    layer->opacity = ClampOpacity(opacity);
    layer->layerGroup = group;
    layer->relatedLayer = related;
    layer->flags = flags;
    // Added while a press or a release is handled: that element opened it.
    layer->opener = fDispatchElement;

    // Same stacking bits keep the order of adding, newest on top.
    const std::uint32_t above = (flags & LAYER_TOPMOST) != 0
                                    ? 0
                                    : ((flags & LAYER_ABOVE_NORMAL) != 0
                                           ? std::uint32_t(LAYER_TOPMOST)
                                           : std::uint32_t(LAYER_TOPMOST | LAYER_ABOVE_NORMAL));
    int index = fLayers.CountItems();
    for (int i = 0; above != 0 && i < fLayers.CountItems(); i++) {
        if ((fLayers.ItemAt(i)->flags & above) != 0) {
            index = i;
            break;
        }
    }
    fLayers.AddItem(layer, index);

    if (root != nullptr) {
        root->MoveTo(PPoint(0, 0), false);
        if (sizeToPreferred) {
            root->CalculateLayoutBottomToTop();
            float w = 0, h = 0;
            root->GetPreferredSize(&w, &h);
            root->ResizeTo(w, h, false);
        }
        root->CalculateLayoutTopToBottom(root->Frame().Width(), root->Frame().Height());
        const float width = root->Frame().Width();
        const float height = root->Frame().Height();
        const PRect limits = fRoot != nullptr ? fRoot->Frame() : Bounds();
        float x = std::round(FiniteOr(point.x, 0));
        float y = std::round(FiniteOr(point.y, 0));
        if ((hint & POS_ANCHOR_BOTTOM) != 0)
            y -= height;
        if ((hint & POS_ANCHOR_RIGHT) != 0)
            x -= width;
        if ((hint & POS_NO_CLAMP_BOTTOM) == 0 && y + height > limits.bottom)
            y = limits.bottom - height;
        if ((hint & POS_NO_CLAMP_RIGHT) == 0 && x + width > limits.right)
            x = limits.right - width;
        if ((hint & POS_NO_CLAMP_LEFT) == 0 && x < 0)
            x = 0;
        if ((hint & POS_NO_CLAMP_TOP) == 0 && y < 0)
            y = 0;
        SetWindowPropertyRecursive(root, PPoint(x, y));
        SetWindowAndCallAttachedToWindowRecursive(root, this);
        Invalidate(PRect(x, y, x + width, y + height), 0, nullptr);
    }
    const layer_id id = layer->id;
    UnlockViewHierarchy();
    return id;
}

void UIWindowBase::RemoveLayer(layer_info* layer, bool deleteElements, bool notify)
{
    if (layer != nullptr)
        RemoveLayerFound(layer, 0, deleteElements, notify);
}

void UIWindowBase::RemoveLayer(layer_id id, bool deleteElements, bool notify)
{
    if (id != 0)
        RemoveLayerFound(nullptr, id, deleteElements, notify);
}

void UIWindowBase::RemoveLayerFound(layer_info* layer, layer_id id, bool deleteElements,
                                    bool notify)
{
    // Looked up under the lock: between an unlocked look-up and the removal
    // another thread could free the record.
    bool locked = LockWhenMay();
    if (layer == nullptr)
        layer = LayerByID(id);
    if (layer == nullptr || !fLayers.HasItem(layer)) {
        if (locked)
            fViewLock.unlock();
        return;
    }
    // Out of the list, the record belongs to this call alone.
    fLayers.RemoveItem(layer);
    RemoveAnimationForLayer(layer);
    if (locked)
        fViewLock.unlock();

    // A running edit is accepted. Ending it waits for no other thread, so
    // the levels of the view lock that the caller may still hold are no
    // hazard here.
    EndEditing(true);

    UIElement* root = layer->root;
    locked = LockWhenMay();
    if (root != nullptr) {
        Invalidate(root->Frame(), 0, nullptr);
        root->SendEventToElementAndChildren(UIElement::kEventHide);
    }
    if (locked)
        fViewLock.unlock();

    if (notify && layer->closeCallback)
        layer->closeCallback(layer->id);

    locked = LockWhenMay();
    if (layer->relatedLayer != 0) {
        layer_info* related = LayerByID(layer->relatedLayer);
        if (related != nullptr) {
            if ((layer->flags & LAYER_NOTIFY_RELATED_ON_CLOSE) != 0) {
                if (related->closeCallback)
                    related->closeCallback(layer->id);
            } else if ((layer->flags & LAYER_CLOSE_RELATED_ON_CLOSE) != 0) {
                RemoveLayerInternal(related, true);
            }
        }
    }
    ReleaseLayer(layer, deleteElements);
    if (locked)
        fViewLock.unlock();
}

void UIWindowBase::RemoveLayerInternal(layer_info* layer, bool deleteElements)
{
    if (layer == nullptr || !fLayers.HasItem(layer))
        return;
    fLayers.RemoveItem(layer);
    UIElement* root = layer->root;
    Invalidate(root != nullptr ? root->Frame() : Bounds(), 0, nullptr);
    if (root != nullptr)
        root->SendEventToElementAndChildren(UIElement::kEventHide);
    if (layer->closeCallback)
        layer->closeCallback(layer->id);
    ReleaseLayer(layer, deleteElements);
}

void UIWindowBase::ReleaseLayer(layer_info* layer, bool deleteElements)
{
    // Every removal ends here, the short one of closing animations and
    // related layers included: no animation may keep the freed record, or a
    // new layer at the same address would be animated (or removed) by it.
    RemoveAnimationForLayer(layer);
    if (UIElement* root = layer->root; root != nullptr) {
        // The layers opened from this one now belong to what opened it (all
        // go together when the window ends).
        if (!fLayers.HasItem(layer))
            HandOverLayersOpenedIn(root, true, layer->opener);
        ForgetPointerElementsIn(root);
        // Also before deleting: the walk drops the window's global-event
        // subscriptions of the tree, which would otherwise call freed
        // elements.
        ResetWindowAndCallDetachedFromWindowRecursive(root);
        if (deleteElements)
            delete root;
    }
    // The bitmap is a view on the record's pixels, which go with it.
    delete layer;
}

void UIWindowBase::RemoveTopLayer(bool deleteElements)
{
    const layer_id top = TopLayer();
    if (top != 0)
        RemoveLayerFound(nullptr, top, deleteElements, true);
}

void UIWindowBase::RemoveAllLayers()
{
    for (layer_id top = TopLayer(); top != 0; top = TopLayer())
        RemoveLayerFound(nullptr, top, true, true);
}

void UIWindowBase::SetLayerOpener(layer_id id, UIElement* opener)
{
    if (!LockViewHierarchy())
        return;
    if (layer_info* layer = LayerByID(id))
        layer->opener = opener;
    UnlockViewHierarchy();
}

void UIWindowBase::HandOverLayersOpenedIn(UIElement* subtree, bool includeRoot, UIElement* heir)
{
    // Compared, never followed.
    for (int i = 0; i < fLayers.CountItems(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer->opener == nullptr || (layer->opener == subtree && !includeRoot))
            continue;
        if (HasElementRecursive(layer->opener, subtree))
            layer->opener = heir;
    }
}

void UIWindowBase::RemoveLayersOpenedFrom(UIElement* subtree)
{
    if (subtree == nullptr || !LockViewHierarchy())
        return;
    // The openers are compared, never followed: an opener may be gone.
    std::vector<layer_info*> closing;
    auto openedFromClosing = [&](const layer_info* layer) {
        if (layer->opener == nullptr)
            return false;
        if (HasElementRecursive(layer->opener, subtree))
            return true;
        for (const layer_info* other : closing) {
            if (other->root != nullptr && HasElementRecursive(layer->opener, other->root))
                return true;
        }
        return false;
    };
    // A layer may stack below the one it was opened from (a menu kept above
    // the others, its submenu not): passes until no more join, each opener
    // found before what it opened.
    for (bool joined = true; joined;) {
        joined = false;
        for (int i = 0; i < fLayers.CountItems(); i++) {
            layer_info* layer = fLayers.ItemAt(i);
            if (std::find(closing.begin(), closing.end(), layer) == closing.end() &&
                openedFromClosing(layer)) {
                closing.push_back(layer);
                joined = true;
            }
        }
    }
    std::vector<layer_id> ids;
    for (auto it = closing.rbegin(); it != closing.rend(); ++it)
        ids.push_back((*it)->id);
    UnlockViewHierarchy();
    for (layer_id id : ids)
        RemoveLayer(id, true, true);
}

void UIWindowBase::CloseTopModalLayer()
{
    bool locked = LockWhenMay();
    layer_id top = 0;
    std::function<void(layer_id)> cancel;
    if (fLayers.CountItems() > 0) {
        layer_info* layer = fLayers.LastItem();
        const std::uint32_t flags = layer->flags;
        if ((flags & LAYER_MODAL) != 0 &&
            (flags & (LAYER_CLOSE_ON_CLICK | LAYER_CLOSE_ON_OUTSIDE_CLICK)) != 0) {
            top = layer->id;
            // Taken, so that it runs once even when the layer closes twice.
            cancel = std::move(layer->cancelCallback);
            layer->cancelCallback = nullptr;
        }
    }
    if (locked)
        fViewLock.unlock();
    if (top == 0)
        return;
    // Before the close, while the layer's elements still exist: the
    // callback may read them.
    if (cancel)
        cancel(top);
    RemoveLayerFound(nullptr, top, true, true);
}

// --- showing, moving and sizing ---------------------------------------------------------

void UIWindowBase::HideLayer(layer_id id)
{
    layer_info* layer = LayerByID(id);
    if (layer == nullptr)
        return;
    layer->opacity = 0;
    RemoveAnimationForLayer(layer);
    layer->animating = false;
    if (layer->root != nullptr) {
        layer->root->SendEventToElementAndChildren(UIElement::kEventHide);
        Invalidate(layer->root->Frame(), 0, nullptr);
    } else {
        // A veil darkens the whole window.
        Invalidate();
    }
}

void UIWindowBase::ShowLayer(layer_id id)
{
    layer_info* layer = LayerByID(id);
    if (layer == nullptr)
        return;
    RemoveAnimationForLayer(layer);
    layer->animating = false;
    layer->opacity = 1;
    if (layer->root != nullptr)
        Invalidate(layer->root->Frame(), 0, nullptr);
    else
        Invalidate();
}

void UIWindowBase::MoveLayer(layer_info* layer, PPoint point)
{
    if (!IsLayerValid(layer) || layer->root == nullptr)
        return;
    point = PPoint(FiniteOr(point.x, 0), FiniteOr(point.y, 0)).RoundToNearest();
    const PRect oldFrame = layer->root->Frame();
    PRect newFrame = oldFrame;
    newFrame.OffsetTo(point);
    if (newFrame == oldFrame)
        return;
    PRect area = newFrame | oldFrame;
    area.InsetBy(-10, -10);
    layer->root->MoveTo(point, false);
    Invalidate(area, 0, nullptr);
}

void UIWindowBase::MoveLayer(layer_id id, PPoint point)
{
    MoveLayer(LayerByID(id), point);
}

void UIWindowBase::ResizeLayer(layer_info* layer, float width, float height)
{
    // The record is checked under the lock: callers on other threads rely on
    // this operation locking, and a layer removed meanwhile is freed.
    if (!LockViewHierarchy())
        return;
    if (IsLayerValid(layer) && layer->root != nullptr) {
        const PRect oldFrame = layer->root->Frame();
        PRect newFrame = oldFrame;
        // NaN fails the tests and keeps the dimension.
        if (width >= 0)
            newFrame.right = newFrame.left + width;
        if (height >= 0)
            newFrame.bottom = newFrame.top + height;
        layer->root->CalculateLayout(newFrame.Width(), newFrame.Height());
        Invalidate(newFrame | oldFrame, 0, nullptr);
        if (layer->root->Frame().Width() != oldFrame.Width() ||
            layer->root->Frame().Height() != oldFrame.Height())
            NotifyLayerSize(layer);
    }
    UnlockViewHierarchy();
}

void UIWindowBase::ResizeLayer(layer_id id, float width, float height)
{
    if (!LockViewHierarchy())
        return;
    ResizeLayer(LayerByID(id), width, height);
    UnlockViewHierarchy();
}

void UIWindowBase::ResizedLayer(layer_info* layer, PRect oldFrame)
{
    if (layer == nullptr || layer->root == nullptr)
        return;
    UIWindowBase* window = layer->root->Window();
    if (window == nullptr || !window->LockViewHierarchy())
        return;
    window->Invalidate(layer->root->Frame() | oldFrame, 0, nullptr);
    if (layer->root->Frame().Width() != oldFrame.Width() ||
        layer->root->Frame().Height() != oldFrame.Height())
        NotifyLayerSize(layer);
    window->UnlockViewHierarchy();
}

void UIWindowBase::NotifyLayerSize(layer_info* layer)
{
    // Under the view lock: the callback reads the root's frame, which only
    // the lock keeps alive. Size callbacks only store the size and must not
    // wait for other threads.
    if (layer != nullptr && layer->root != nullptr && layer->sizeCallback)
        layer->sizeCallback(layer->id);
}

void UIWindowBase::SetLayerRootElement(layer_info* layer, UIElement* element)
{
    // The element must be free: a tree with another owner would be deleted
    // twice.
    if (layer == nullptr || element == nullptr || element == layer->root ||
        element->Parent() != nullptr || element == fRoot || HasElementInLayers(element))
        return;
    PRect oldFrame = layer->root != nullptr ? layer->root->Frame() : PRect(0, 0, 0, 0);
    UIElement* old = layer->root;
    layer->root = element;
    if (old != nullptr) {
        ForgetPointerElementsIn(old);
        ResetWindowAndCallDetachedFromWindowRecursive(old);
        delete old;
    }
    element->MoveTo(PPoint(0, 0), false);
    element->CalculateLayoutBottomToTop();
    float w = 0, h = 0;
    element->GetPreferredSize(&w, &h);
    element->ResizeTo(w, h, false);
    w = element->Frame().Width();
    h = element->Frame().Height();
    element->CalculateLayoutTopToBottom(w, h);
    SetWindowPropertyRecursive(element, oldFrame.LeftTop());
    SetWindowAndCallAttachedToWindowRecursive(element, this);
    const float width = std::max(oldFrame.Width(), w);
    const float height = std::max(oldFrame.Height(), h);
    Invalidate(PRect(oldFrame.left, oldFrame.top, oldFrame.left + width, oldFrame.top + height), 0,
               nullptr);
    NotifyLayerSize(layer);
}

void UIWindowBase::SetLayerRootElement(layer_id id, UIElement* element)
{
    SetLayerRootElement(LayerByID(id), element);
}

void UIWindowBase::SetWindowPropertyRecursive(UIElement* element, PPoint offset)
{
    if (element == nullptr)
        return;
    SetWindowOfTree(element, this);
    // Moving an element moves its subtree with it.
    element->MoveTo(element->Frame().LeftTop() + offset, false);
}

void UIWindowBase::SetWindowOfTree(UIElement* element, UIWindowBase* window)
{
    element->SetWindow(window);
    for (int i = 0; i < element->CountChildren(); i++) {
        if (element->ChildAt(i) != nullptr)
            SetWindowOfTree(element->ChildAt(i), window);
    }
}

void UIWindowBase::ResizeLayersWithWindow(int width, int height)
{
    bool locked = LockWhenMay();
    // The count is read again after each layer: a layout may change the list.
    for (int i = 0; i < fLayers.CountItems(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if ((layer->flags & LAYER_RESIZE_WITH_WINDOW) == 0)
            continue;
        layer->relayout = true;
        layer->withoutSize = false;
        fLayerLayoutPending.store(true, std::memory_order_release);
        ResizeLayer(layer, float(width) * ScaleFactor(), float(height) * ScaleFactor());
    }
    if (locked)
        fViewLock.unlock();
}

void UIWindowBase::RecalculateLayerLayouts()
{
    // Speech-bubble layers keep their arrow on the anchor here once bubbles
    // exist; every other layer is laid out where it stands.
    for (int i = 0; i < fLayers.CountItems(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer == nullptr)
            break;
        if (!layer->relayout)
            continue;
        if (layer->root != nullptr) {
            const PRect oldFrame = layer->root->Frame();
            if (layer->withoutSize)
                layer->root->CalculateLayout(-1, -1);
            else
                layer->root->CalculateLayout(oldFrame.Width(), oldFrame.Height());
            ResizedLayer(layer, oldFrame);
        }
        layer->relayout = false;
        layer->withoutSize = false;
    }
}

void UIWindowBase::InvalidateLayoutInLayer(layer_id id, UIElement*, bool withoutSize)
{
    layer_info* layer = LayerByID(id);
    if (layer == nullptr)
        return;
    layer->relayout = true;
    layer->withoutSize = withoutSize;
    fLayerLayoutPending.store(true, std::memory_order_release);
    PlatformLayoutInvalidated();
}

// --- queries --------------------------------------------------------------------------

UIWindowBase::layer_info* UIWindowBase::LayerByID(layer_id id)
{
    if (id == 0)
        return nullptr;
    return fLayers.FindFirst([id](layer_info* layer) { return layer->id == id; });
}

UIWindowBase::layer_info* UIWindowBase::LayerAt(int index)
{
    return index >= 0 && index < fLayers.CountItems() ? fLayers.ItemAt(index) : nullptr;
}

layer_id UIWindowBase::TopLayer()
{
    bool locked = LockWhenMay();
    const layer_id top = fLayers.CountItems() > 0 ? fLayers.LastItem()->id : 0;
    if (locked)
        fViewLock.unlock();
    return top;
}

bool UIWindowBase::IsLayerValid(layer_info* layer)
{
    return layer != nullptr && fLayers.HasItem(layer);
}

bool UIWindowBase::IsLayerValid(layer_id id)
{
    return LayerByID(id) != nullptr;
}

UIElement* UIWindowBase::LayerInfo(layer_info* layer, PPoint* position, float* opacity,
                                   PBufferWindow** bitmap, bool* modal)
{
    if (!IsLayerValid(layer))
        return nullptr;
    if (position != nullptr)
        *position = layer->root != nullptr ? layer->root->Frame().LeftTop() : PPoint(0, 0);
    if (opacity != nullptr)
        *opacity = layer->opacity;
    if (bitmap != nullptr)
        *bitmap = &layer->bitmap;
    if (modal != nullptr)
        *modal = (layer->flags & LAYER_MODAL) != 0;
    return layer->root;
}

UIElement* UIWindowBase::LayerInfo(layer_id id, PPoint* position, float* opacity,
                                   PBufferWindow** bitmap, bool* modal)
{
    return LayerInfo(LayerByID(id), position, opacity, bitmap, modal);
}

bool UIWindowBase::IsLayerAnimating(layer_info* layer)
{
    return layer != nullptr && layer->animating;
}

bool UIWindowBase::IsLayerClosing(layer_id id)
{
    const layer_info* layer = LayerByID(id);
    return layer != nullptr && (layer->opacity < 0.2f || layer->opacityChange < 0);
}

std::uint32_t UIWindowBase::LayerFlags(layer_id id)
{
    const layer_info* layer = LayerByID(id);
    return layer != nullptr ? layer->flags : 0;
}

void UIWindowBase::SetLayerFlags(layer_info* layer, std::uint32_t flags)
{
    if (IsLayerValid(layer))
        layer->flags = flags;
}

void UIWindowBase::SetLayerFlags(layer_id id, std::uint32_t flags)
{
    SetLayerFlags(LayerByID(id), flags);
}

layer_id UIWindowBase::FindLayerByRootElement(UIElement* root)
{
    if (root == nullptr)
        return 0;
    const layer_info* layer =
        fLayers.FindFirst([root](layer_info* candidate) { return candidate->root == root; });
    return layer != nullptr ? layer->id : 0;
}

bool UIWindowBase::HasElementInLayers(UIElement* element)
{
    return LayerForElement(element) != 0;
}

layer_id UIWindowBase::LayerForElement(UIElement* element)
{
    if (element == nullptr)
        return 0;
    for (int i = fLayers.CountItems() - 1; i >= 0; i--) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer != nullptr && layer->root != nullptr &&
            HasElementInLayersRecursive(element, layer->root))
            return layer->id;
    }
    return 0;
}

void UIWindowBase::SetCurrentLayerGroup(unsigned int group)
{
    if (group == fCurrentLayerGroup)
        return;
    fCurrentLayerGroup = group;
    Invalidate();
}

// --- drawing ------------------------------------------------------------------------

void UIWindowBase::RenderLayer(int index, PRect area)
{
    layer_info* layer = LayerAt(index);
    if (layer == nullptr || !(layer->opacity > 0) || (layer->flags & LAYER_DIM_VEIL) != 0 ||
        layer->root == nullptr)
        return;
    const PRect frame = layer->root->Frame();
    if (!(frame & area).IsValid())
        return;
    int left, top, right, bottom;
    if (!WholePixels(frame, &left, &top, &right, &bottom)) {
        // Nothing of an earlier drawing may be blended at the new place.
        layer->bitmap = PBufferWindow();
        return;
    }
    const int w = int(frame.Width());
    const int h = int(frame.Height());
    const std::int64_t needed = std::int64_t(w) * h;
    if (w <= 0 || h <= 0 || needed > kMaxLayerPixels) {
        layer->bitmap = PBufferWindow();
        return;
    }
    if (layer->bitmapCapacity < needed) {
        // Slack so that a layer growing by a little (a text changing length)
        // does not reallocate at every drawing.
        const std::int64_t capacity = (std::int64_t(w) + 10) * (std::int64_t(h) + 10);
        layer->bitmap = PBufferWindow();
        layer->pixels.reset();
        layer->bitmapCapacity = 0;
        layer->pixels.reset(new (std::nothrow) std::uint32_t[std::size_t(capacity)]);
        if (!layer->pixels)
            return;
        layer->bitmapCapacity = std::int32_t(capacity);
    }
    const float x = frame.left;
    const float y = frame.top;
    layer->bitmap.SetTo(PRect(x, y, x + float(w), y + float(h)),
                        PRect(x, y, x + frame.Width(), y + frame.Height()), 4, layer->pixels.get());
    // The storage holds an earlier drawing (of another size: scrambled), and
    // a root that paints only part of itself would let it show through.
    std::fill(layer->pixels.get(), layer->pixels.get() + needed, 0u);
    RenderElementsRecursively(&layer->bitmap, layer->root, frame.LeftTop());
    if (layer->afterDrawCallback) {
        // Emptied before the call, which may remove the layer.
        auto callback = std::move(layer->afterDrawCallback);
        layer->afterDrawCallback = nullptr;
        callback(layer->id);
    }
}

void UIWindowBase::RenderElementsRecursively(PBufferWindow* bitmap, UIElement* element,
                                             PPoint position)
{
    if (bitmap == nullptr || element == nullptr)
        return;
    const UIFlags flags = element->Flags();
    if ((flags & UI_WILL_DRAW) != 0 && bitmap->pixels != nullptr)
        element->Render(bitmap);
    const bool restrict = (flags & UI_RESTRICT_CHILDREN_CLIPPING_RECT) != 0;
    const PRect saved = bitmap->clip;
    if (restrict)
        bitmap->clip = saved & element->Frame();
    for (int i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && !child->IsNotVisible())
            RenderElementsRecursively(bitmap, child, position);
    }
    if (restrict)
        bitmap->clip = saved;
}

void UIWindowBase::RenderLayers(PRect area, PBufferWindow* buffer)
{
    // The count is read again after every layer: an after-draw callback may
    // change the list.
    for (int i = 0; i < fLayers.CountItems(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer == nullptr || !(layer->opacity > 0))
            continue;
        if (layer->layerGroup != 0 && (layer->layerGroup & fCurrentLayerGroup) == 0)
            continue;
        const layer_id id = layer->id;
        RenderLayer(i, area);
        layer = fLayers.ItemAt(i);
        if (layer == nullptr || layer->id != id)
            continue;
        const int alpha = int(std::min(layer->opacity, 1.0f) * 255.0f);
        const bool veil = (layer->flags & LAYER_DIM_VEIL) != 0;
        PRect composite = area;
        if (!veil) {
            if (layer->root == nullptr)
                continue;
            composite = area & layer->root->Frame();
            composite.left = std::max(composite.left, 0.0f);
            composite.top = std::max(composite.top, 0.0f);
            // Only what the bitmap holds from this drawing.
            composite = composite & layer->bitmap.FrameRectangle();
        }
        composite = composite & buffer->FrameRectangle();
        if (!composite.IsValid())
            continue;
        buffer->clip = composite;
        if (veil) {
            p_bufferfill_rectangle(buffer, buffer->FrameRectangle(), kDrawModeBlend,
                                   std::uint32_t(alpha) << 24);
            continue;
        }
        const PBufferWindow& bitmap = layer->bitmap;
        int left, top, right, bottom;
        if (bitmap.pixels == nullptr || !WholePixels(composite, &left, &top, &right, &bottom))
            continue;
        const int sx = left - int(bitmap.origin.x);
        const int sy = top - int(bitmap.origin.y);
        const int dx = left - int(buffer->origin.x);
        const int dy = top - int(buffer->origin.y);
        const int w = std::min({right - left, bitmap.width - sx, buffer->width - dx});
        const int h = std::min({bottom - top, bitmap.height - sy, buffer->height - dy});
        if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || w <= 0 || h <= 0)
            continue;
        ARGB_AlphaBlend_ARGB(
            true, alpha, bitmap.pixels + std::size_t(sy) * bitmap.width + sx, bitmap.width * 4, w,
            h, buffer->pixels + std::size_t(dy) * buffer->width + dx, buffer->width * 4, w, h);
    }
}
