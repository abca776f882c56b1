// The keyframe timeline of curve envelopes: markers, hit test, presses,
// keyframe drags, the click-and-hold preview and the position label.

#include "editor/spectral/Timeline.h"

#include "editor/spectral/KeyframeStrip.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr UIFlags kTimelineElementFlags = UI_WILL_DRAW | UI_SHOW_HELP_TEXT |
                                          UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                          UI_REQUIRES_MOUSE_MOVED_EVENTS;
constexpr int kTimelineShift = 1;
constexpr int kTimelineControl = 2;

} // namespace

// Both pointers may be null: the public methods test them before use. The private KeyframeColumn
// and DragKeyframe don't, and rely on their callers.
Timeline::Timeline(FreqEnvelopeArray* array, UICurveEditor* editor)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kTimelineElementFlags, 1, 64000, 1, 64000, 0, 0),
      fEditor(editor), fArray(array), fText(new PText2("", nullptr, 0xFF000000u))
{
}

Timeline::~Timeline()
{
    RemoveLabel();
    delete fText;
}

void Timeline::DetachedFromWindow()
{
    // Done before the base class handles the detach; the destructor repeats it for a strip that
    // still has a label by then.
    RemoveLabel();
    UIElement::DetachedFromWindow();
}

// --- selection and mapping ------------------------------------------------------------------

void Timeline::SetLiveMode(bool on)
{
    fLiveMode = on;
    Invalidate(false);
}

void Timeline::SetKeyframeArray(FreqEnvelopeArray* array)
{
    if (array == fArray)
        return;
    fArray = array;
    // The index counted keyframes of the previous array and would highlight an unrelated marker in
    // the new one.
    fHovered = -1;
    RemoveLabel();
    Invalidate(false);
}

void Timeline::SetActiveEnvelope(int index)
{
    if (fArray != nullptr) {
        const int count = fArray->envelopes.CountItems();
        // Writing the comparison into each flag selects one keyframe and clears the others in a
        // single pass. An index outside the array, such as -1, leaves none selected.
        for (int i = 0; i < count; i++)
            fArray->envelopes[i].selected = i == index;
    }
    Invalidate(false);
}

int Timeline::SelectedIndex() const
{
    if (fArray == nullptr)
        return -1;
    const int count = fArray->envelopes.CountItems();
    for (int i = 0; i < count; i++)
        if (fArray->envelopes[i].selected)
            return i;
    return -1;
}

float Timeline::PercentToX(float percent) const
{
    return keyframe_strip::PercentToX(fFrame, percent);
}

float Timeline::XToPercent(float x) const
{
    return keyframe_strip::XToPercent(fFrame, x);
}

// Needs a non-null array and an index within it; neither is tested here.
int Timeline::KeyframeColumn(int index) const
{
    return keyframe_strip::Column(fFrame, fArray->envelopes[index].position);
}

int Timeline::LocateKeyframeIndex(PPoint point) const
{
    if (fArray == nullptr)
        return -1;
    // The strip asks for positions through the lambda, and only the point's x takes part, so the
    // height of the press within the strip doesn't matter.
    return keyframe_strip::Locate(
        fFrame, fArray->envelopes.CountItems(),
        [this](int i) { return fArray->envelopes[i].position; }, point.x);
}

// --- edits -------------------------------------------------------------------------------------

void Timeline::StructuralEdit(const std::function<void()>& edit)
{
    // Starts out empty and stays so without a mutex. Once taken, it is held until the method
    // returns, so on_structure_change runs under it and must not lock sound_mutex again:
    // std::mutex is not recursive.
    std::unique_lock<std::mutex> sound;
    if (sound_mutex != nullptr)
        sound = std::unique_lock<std::mutex>(*sound_mutex);
    edit();
    if (on_structure_change)
        on_structure_change(this);
}

void Timeline::LoadIntoEditor(int index)
{
    if (fArray == nullptr)
        return;
    const int count = fArray->envelopes.CountItems();
    if (count == 0)
        return;
    // The count is at least 1 here; std::clamp with an upper bound of -1 would be undefined.
    index = std::clamp(index, 0, count - 1);
    if (fEditor != nullptr) {
        // The editor receives a pointer into the array's own storage. Adding, removing or sorting
        // keyframes can make it stale, which is why each structural edit in this class is followed
        // by another LoadIntoEditor.
        fEditor->SetCurve(&fArray->envelopes[index].curve, fArray);
        fEditor->Invalidate(false);
    }
    // Reported even without an editor, and with the clamped index rather than the one passed in.
    if (on_selection_change)
        on_selection_change(this, index);
}

void Timeline::SelectKeyframe(int index)
{
    UIViewLock lock(ElementWindow());
    if (fArray == nullptr || fArray->envelopes.CountItems() == 0)
        return;
    index = std::clamp(index, 0, fArray->envelopes.CountItems() - 1);
    SetActiveEnvelope(index);
    LoadIntoEditor(index);
}

int Timeline::CreateKeyframe(float position, bool copyPrevious)
{
    UIViewLock lock(ElementWindow());
    if (fArray == nullptr)
        return -1;
    int index = -1;
    // The view lock is already held when StructuralEdit takes the sound's mutex, which keeps the
    // lock order. The edit runs before the call returns, so index is set by the next line.
    StructuralEdit([&] { index = fArray->AddEnvelope(position, copyPrevious, true); });
    if (index < 0)
        return -1;
    // AddEnvelope selected it; the flag is what the curve editor follows.
    SetActiveEnvelope(index);
    LoadIntoEditor(index);
    return index;
}

int Timeline::DeleteKeyframe(int index)
{
    UIWindowBase* window = Window();
    // Refused before the view lock is taken, so the message is not requested while holding it.
    if (index == 0) {
        if (window != nullptr)
            window->ExecuteFromMainThread(
                [window] { window->AddAnimatedErrorMessageV2(kZeroKeyframeText); });
        return -1;
    }
    UIViewLock lock(ElementWindow());
    // MouseDown found this index under an earlier lock that it has since released, so the range is
    // tested again here.
    if (fArray == nullptr || index < 0 || index >= fArray->envelopes.CountItems())
        return -1;
    StructuralEdit([&] { fArray->envelopes.RemoveItem(index); });
    // The keyframe before the deleted one takes over: deleting 3 of 0 to 4 selects 2. As index is
    // at least 1, keyframe 0 remains and the clamp's bounds are valid.
    const int selected = std::clamp(index - 1, 0, fArray->envelopes.CountItems() - 1);
    SetActiveEnvelope(selected);
    LoadIntoEditor(selected);
    return selected;
}

// --- presses -----------------------------------------------------------------------------------

void Timeline::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    UIWindowBase* window = Window();
    if (fLiveMode || !IsEnabled()) {
        if (window != nullptr) {
            const char* text = fLiveMode ? kLiveModeText : kDisabledText;
            // The lambda copies the window, the text pointer and the point, so it refers to
            // nothing on this method's stack.
            window->ExecuteFromMainThread(
                [window, text, point] { window->ShowHelpText(text, point, nullptr); });
        }
        return;
    }
    int k = -1;
    float p = 0;
    {
        // Held for the hit test alone. Deleting, creating, previewing and dragging take the lock
        // themselves, and the two that track the mouse do so without holding it throughout.
        UIViewLock lock(ElementWindow());
        if (fArray == nullptr)
            return;
        k = LocateKeyframeIndex(point);
        p = XToPercent(point.x);
    }
    const bool single = buttons == 1 && clicks == 1;
    const bool control = (modifiers & kTimelineControl) != 0;
    // A second click counts with whichever button, while single below means one click with button
    // value 1 and nothing else.
    const bool twice = clicks >= 2;
    if (k >= 0) {
        // On a marker, a Control press or a double click deletes it and a plain press goes on to
        // select it; anything else is ignored.
        if ((single && control) || twice) {
            DeleteKeyframe(k);
            return;
        }
        if (!single)
            return;
    } else {
        if (single && !control) {
            Preview(point);
            return;
        }
        // Off the markers a plain press has already gone to the preview. A Control press or a
        // double click creates a keyframe; what is left, such as a single click with button value
        // 2, does nothing.
        if (!(single && control) && !twice)
            return;
        // p was taken from the press before the lock was released. Shift makes the new keyframe
        // copy the previous one.
        k = CreateKeyframe(p, (modifiers & kTimelineShift) != 0);
        if (k < 0)
            return;
    }

    // Select k; a press that turns into a drag moves it (keyframe 0 stays
    // at 0 and is only selected).
    {
        UIViewLock lock(ElementWindow());
        const int count = fArray->envelopes.CountItems();
        if (count == 0)
            return;
        // The array may have shrunk since the hit test released the lock, so k is held to the
        // present last keyframe.
        k = std::min(k, count - 1);
        SetActiveEnvelope(k);
    }
    // k > 0 is also what DragKeyframe needs, since it reads the keyframe before k. The editor is
    // not loaded on this path, because the drag loads it once the keyframes are sorted.
    if (k > 0 && window != nullptr && window->IsDrag()) {
        DragKeyframe(k);
        return;
    }
    UIViewLock lock(ElementWindow());
    LoadIntoEditor(k);
    Invalidate(false);
}

// Needs an index of at least 1, a window and an array. Positions are written while the pointer
// moves, but the order in the array stays untouched until the end, so index means the same
// keyframe throughout.
void Timeline::DragKeyframe(int index)
{
    UIWindowBase* window = Window();
    UICursor::SetTo(kCursorResizeLeftRight, window);
    window->TrackMouse(
        [this, window, index](PPoint point) {
            // Read on every move, so pressing or releasing Shift or Control changes the behaviour
            // in the middle of a drag.
            const int modifiers = window->CurrentModifiers();
            float p = 0;
            {
                UIViewLock lock(ElementWindow());
                TArray<FreqEnvelope>& keyframes = fArray->envelopes;
                const int count = keyframes.CountItems();
                if (index >= count)
                    return;
                p = XToPercent(point.x);
                if ((modifiers & kTimelineShift) != 0) {
                    // Free: it may pass its neighbours; the release re-sorts.
                } else if ((modifiers & kTimelineControl) != 0) {
                    // Control pushes the neighbours along. With keyframes at 0, 0.3, 0.5 and 0.8,
                    // dragging the third to 0.2 takes the second to 0.2, and dragging it to 0.9
                    // takes the fourth to 0.9. Pushed keyframes stay where they were pushed when
                    // the pointer turns back.
                    for (int i = 0; i < index; i++)
                        if (keyframes[i].position > p)
                            keyframes[i].position = p;
                    for (int i = index + 1; i < count; i++)
                        if (keyframes[i].position < p)
                            keyframes[i].position = p;
                } else {
                    const float low = keyframes[index - 1].position;
                    const float high = index + 1 < count ? keyframes[index + 1].position : 1.0f;
                    // Without a modifier the keyframe stops at its neighbours: between 0.3 and
                    // 0.8, a pointer at 0.9 gives 0.8. Moving freely with Shift earlier in the
                    // drag can leave it beyond a neighbour, but the bounds come from the
                    // neighbours alone; min and max order them, since std::clamp requires low <=
                    // high.
                    p = std::clamp(p, std::min(low, high), std::max(low, high));
                }
                keyframes[index].position = p;
            }
            AutoDisableUpdates updates(window);
            Invalidate(false);
            UIViewLock lock(ElementWindow());
            // The label is placed from the stored position, not the pointer, so it stays with the
            // marker when a neighbour stops it.
            ShowLabel(PPoint(PercentToX(p), fFrame.top), p, keyframe_strip::kOrange, true);
        },
        true);
    UICursor::SetTo(kCursorArrow, window);

    // The drag may have carried the keyframe past others; the re-sort moves
    // keyframes (and their curves' storage) that the audio thread and the
    // curve editor read. The selected flag travels with the keyframe, so the
    // editor is handed the selected keyframe's curve at its new place.
    UIViewLock lock(ElementWindow());
    StructuralEdit([&] { fArray->CheckConsistency(); });
    int selected = SelectedIndex();
    if (selected < 0) {
        // The repair dropped it (a third keyframe at one position).
        selected = std::clamp(index, 0, std::max(fArray->envelopes.CountItems() - 1, 0));
        SetActiveEnvelope(selected);
    }
    LoadIntoEditor(selected);
    RemoveLabel();
    Invalidate(false);
}

// --- preview -------------------------------------------------------------------------------------

void Timeline::UpdatePreview(float position)
{
    // The array the editor is showing comes first, and the strip's own serves when the editor has
    // none.
    FreqEnvelopeArray* array =
        fEditor != nullptr && fEditor->envelope_array != nullptr ? fEditor->envelope_array : fArray;
    if (array == nullptr)
        return;
    // Overwrites the envelope whose curve the preview editor points at, so a repaint is enough to
    // show the new result.
    array->GetEnvelopeLowLevel(position, fPreviewEnvelope);
    if (on_preview)
        on_preview(this, position);
}

void Timeline::Preview(PPoint press)
{
    UIWindowBase* window = Window();
    if (window == nullptr || fEditor == nullptr)
        return;
    if (window->IsHelpTextActive())
        window->HideHelpText(true);
    window->DisableHelpUntilNextClick();
    UICursor::SetTo(kCursorResizeLeftRight, window);
    PPoint corner;
    {
        UIViewLock lock(ElementWindow());
        fPreview = new UICurveEditor(fEditor);
        fPreview->handle_radius = 0;
        // Points at this object's own envelope rather than at a keyframe, so previewing leaves the
        // array's curves alone.
        fPreview->SetCurve(&fPreviewEnvelope.curve, nullptr);
        UpdatePreview(XToPercent(press.x));
        // The preview is laid exactly over the real editor, from the same top left corner.
        corner = fEditor->Frame().LeftTop();
    }
    fPreviewLayer =
        window->AddLayer(fPreview, corner, 0.0f, UIWindowBase::LAYER_ABOVE_NORMAL, 0, false, 0, 0);
    if (fPreviewLayer == 0) {
        // Refused (a closing window): the copy is still ours.
        delete fPreview;
        fPreview = nullptr;
    } else {
        UIViewLock lock(ElementWindow());
        window->AnimateLayer(fPreviewLayer, keyframe_strip::kPreviewFade, true, 0.0f,
                             keyframe_strip::kPreviewOpacity, false, false, PRect(), PRect(), false,
                             false, false);
    }
    // Shows the hover and label for the press itself, before the pointer has moved. MouseMoved
    // takes the view lock on its own.
    MouseMoved(press, UI_TRANSIT_INSIDE, nullptr);
    window->TrackMouse(
        [this](PPoint point) {
            {
                UIViewLock lock(ElementWindow());
                // Runs even when the layer was refused, so on_preview keeps reporting positions
                // without a preview editor on screen.
                UpdatePreview(XToPercent(point.x));
                if (fPreview != nullptr)
                    fPreview->Invalidate(false);
            }
            MouseMoved(point, UI_TRANSIT_INSIDE, nullptr);
        },
        true);
    if (fPreviewLayer != 0)
        window->RemoveLayer(fPreviewLayer, true, true);
    // The layer owned the preview editor, so both members are cleared without a delete; otherwise
    // PreviewEditor would go on answering an object that has been given up.
    fPreviewLayer = 0;
    fPreview = nullptr;
    // Mode 0 takes the clearing branch of MouseMoved, which removes the label and the hover.
    MouseMoved(press, UITransitMode(0), nullptr);
    UICursor::SetTo(kCursorArrow, window);
}

// --- hover and the position label --------------------------------------------------------------

void Timeline::ShowLabel(PPoint at, float percent, std::uint32_t background, bool dragStyle)
{
    keyframe_strip::ShowLabel(Window(), fLabel, at, percent, background, dragStyle);
}

void Timeline::RemoveLabel()
{
    keyframe_strip::RemoveLabel(fLabel);
}

void Timeline::MouseMoved(PPoint point, UITransitMode mode, PMessage*)
{
    if (!IsEnabled())
        return;
    UIViewLock lock(ElementWindow());
    if (mode == UITransitMode(0) || mode == UI_TRANSIT_EXITED || Window() == nullptr || fLiveMode ||
        fArray == nullptr) {
        RemoveLabel();
        fHovered = -1;
        Invalidate(false);
        return;
    }
    const int k = LocateKeyframeIndex(point);
    // With no keyframe under the point, k is -1 and must not index the array, so a column of -1
    // and position 0 are passed instead. The answer decides whether the strip needs repainting.
    if (keyframe_strip::Hover(Window(), fLabel, fFrame, point, k, k < 0 ? -1 : KeyframeColumn(k),
                              k < 0 ? 0.0f : fArray->envelopes[k].position, fHovered))
        Invalidate(false);
}

// --- drawing -------------------------------------------------------------------------------------

void Timeline::Render(PBufferWindow* buffer)
{
    keyframe_strip::Render(
        buffer, fFrame, IsEnabled(), fText,
        [this, buffer](const PRect&, const keyframe_strip::MarkColours& colours) {
            if (fLiveMode || fArray == nullptr)
                return;
            const int count = fArray->envelopes.CountItems();
            // Marks are drawn in index order, so where two overlap the later keyframe lies on top.
            for (int i = 0; i < count; i++)
                keyframe_strip::RenderMark(buffer, fFrame, colours, KeyframeColumn(i),
                                           fArray->envelopes[i].selected, i == fHovered);
        });
}

// --- help ----------------------------------------------------------------------------------------

void Timeline::HelpWillShow(PPoint)
{
    SetHelpText(IsEnabled() ? kHelpText : kDisabledText);
}
