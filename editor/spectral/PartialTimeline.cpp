// The keyframe strips over timelines of partial sets: the shared drawing,
// hit test, hover label and gestures, and the partial and generic strips.

#include "editor/spectral/PartialTimeline.h"

#include "editor/spectral/TimelinePreview.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>

namespace
{

// MouseDown() and MouseMoved() depend on the two mouse flags, and HelpWillShow() supplies the text
// for the help flag.
constexpr UIFlags kKeyframeTimelineFlags = UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN | UI_WILL_DRAW |
                                           UI_SHOW_HELP_TEXT | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                           UI_REQUIRES_MOUSE_MOVED_EVENTS;

} // namespace

// --- KeyframeTimeline ------------------------------------------------------------------------

KeyframeTimeline::KeyframeTimeline()
    : UIElement(PRect(0, 0, 1, 1), nullptr, kKeyframeTimelineFlags, 1, 64000, 1, 64000, 0, 0),
      fText(new PText2("", nullptr, 0xFF000000u))
{
    // One line of the system font and a little room for the marks.
    if (PFontEngine* fonts = PFontEngine::Default(); fonts != nullptr)
        AddLayoutRuleForceHeight(fonts->GetStandardStringHeight(nullptr) + 3);
}

KeyframeTimeline::~KeyframeTimeline()
{
    keyframe_strip::RemoveLabel(fLabel);
    delete fText;
}

// The hover label is shown through the window, so it is taken down before the base class finishes
// detaching.
void KeyframeTimeline::DetachedFromWindow()
{
    keyframe_strip::RemoveLabel(fLabel);
    UIElement::DetachedFromWindow();
}

// In live mode Render() leaves out the marks, MouseDown() answers with a help text, and
// MouseMoved() keeps the label away.
void KeyframeTimeline::SetLiveMode(bool on)
{
    fLiveMode = on;
    Invalidate(false);
}

int KeyframeTimeline::KeyframeCount() const
{
    const PartialBreakpointArray* array = Keyframes();
    return array != nullptr ? array->breakpoints.CountItems() : 0;
}

// Sets the flag on the keyframe at index and clears it on the others, so at most one is active. An
// index outside the list, such as -1, clears them all. The flag sits in the keyframe itself and so
// moves with it through a sort, which lets ActiveIndex() find the keyframe afterwards.
void KeyframeTimeline::MarkActive(int index)
{
    PartialBreakpointArray* array = Keyframes();
    if (array == nullptr)
        return;
    const int count = array->breakpoints.CountItems();
    for (int i = 0; i < count; i++)
        if (Partials* keyframe = array->breakpoints.ItemAt(i); keyframe != nullptr)
            keyframe->keyframe_flag = i == index;
}

int KeyframeTimeline::ActiveIndex() const
{
    const PartialBreakpointArray* array = Keyframes();
    const int count = KeyframeCount();
    for (int i = 0; i < count; i++)
        if (const Partials* keyframe = array->breakpoints.ItemAt(i);
            keyframe != nullptr && keyframe->keyframe_flag)
            return i;
    return -1;
}

// Finds a keyframe by its pointer, which still works after a sort has changed its index. The
// const_cast only matches the element type of the list.
int KeyframeTimeline::IndexOf(const Partials* keyframe) const
{
    const PartialBreakpointArray* array = Keyframes();
    return array != nullptr ? array->breakpoints.IndexOf(const_cast<Partials*>(keyframe)) : -1;
}

// Sorts by position and then repairs the list, which may shorten it; indices taken earlier are
// void afterwards. The callers here run it inside StructuralEdit().
void KeyframeTimeline::SortKeyframes()
{
    PartialBreakpointArray* array = Keyframes();
    if (array == nullptr)
        return;
    array->breakpoints.Sort([](const Partials* a, const Partials* b) {
        return a->keyframe_position < b->keyframe_position;
    });
    array->CheckConsistency();
}

// Writes the blend of the keyframes at position into set, for the strips' previews. Without a
// first keyframe the set is left as it was.
void KeyframeTimeline::FillMorph(Partials& set, float position, bool noise)
{
    PartialBreakpointArray* array = Keyframes();
    Partials* first = array != nullptr ? array->breakpoints.FirstItem() : nullptr;
    if (first == nullptr)
        return;
    // The noise blend sorts the keyframes' sections: under the sound's mutex
    // like every change of what the audio thread reads.
    StructuralEdit([&] {
        // The set is prepared from the first keyframe and sized for the largest interpolated count
        // before either blend writes into it.
        set.SetupAndClear(first, array->GetBiggestInterpolatedPartialCount());
        if (noise) {
            array->InterpolateNoiseSegments(position, set, true);
        } else {
            // This blend lands in the set's next state, so it has to be moved into the current
            // state before the set shows it.
            array->InterpolateIntoNext(position, set, true);
            set.MoveNextStateToCurrentState();
        }
    });
}

// Marks and stores the index without clamping it or calling ReportChange(), unlike
// SelectKeyframe().
void KeyframeTimeline::SetActivePartials(int index)
{
    MarkActive(index);
    StoreActiveIndex(index);
    Invalidate(false);
}

float KeyframeTimeline::PercentToX(float percent) const
{
    return keyframe_strip::PercentToX(fFrame, percent);
}

float KeyframeTimeline::XToPercent(float x) const
{
    return keyframe_strip::XToPercent(fFrame, x);
}

// A missing array or keyframe reads as position 0, so Column() needs no check of its own.
float KeyframeTimeline::PositionAt(const PartialBreakpointArray* array, int index)
{
    const Partials* keyframe = array != nullptr ? array->breakpoints.ItemAt(index) : nullptr;
    return keyframe != nullptr ? keyframe->keyframe_position : 0.0f;
}

int KeyframeTimeline::Column(int index) const
{
    return keyframe_strip::Column(fFrame, PositionAt(Keyframes(), index));
}

// Only the x coordinate counts, so a press at any height of the strip can hit a mark. Callers read
// a negative result as no keyframe.
int KeyframeTimeline::LocateKeyframeIndex(PPoint point) const
{
    const PartialBreakpointArray* array = Keyframes();
    if (array == nullptr)
        return -1;
    return keyframe_strip::Locate(
        fFrame, array->breakpoints.CountItems(), [array](int i) { return PositionAt(array, i); },
        point.x);
}

// --- edits ---------------------------------------------------------------------------------------

void KeyframeTimeline::SelectKeyframe(int index)
{
    UIViewLock lock(ElementWindow());
    const int count = KeyframeCount();
    if (count == 0)
        return;
    // Out-of-range requests go to the nearest keyframe: with three keyframes, 7 becomes 2 and -1
    // becomes 0. The early return above keeps the upper bound from falling below the lower one.
    index = std::clamp(index, 0, count - 1);
    MarkActive(index);
    ShowKeyframe(index);
    Invalidate(false);
    ReportChange();
}

int KeyframeTimeline::CreateKeyframe(float position, bool copy)
{
    UIViewLock lock(ElementWindow());
    if (Keyframes() == nullptr)
        return -1;
    // The strip decides where the keyframe goes, so its index is checked against the new count
    // before it is marked.
    const int index = AddKeyframe(position, copy);
    if (index < 0 || index >= KeyframeCount())
        return -1;
    MarkActive(index);
    ShowKeyframe(index);
    Invalidate(false);
    ReportChange();
    return index;
}

int KeyframeTimeline::DeleteKeyframe(int index)
{
    UIWindowBase* window = Window();
    // Keyframe 0 cannot be deleted; the user gets a message instead. So RemoveKeyframe() is called
    // with 1 or more, and the index - 1 used there and returned below names the keyframe before
    // the deleted one.
    if (index == 0) {
        if (window != nullptr)
            window->ExecuteFromMainThread(
                [window] { window->AddAnimatedErrorMessageV2(keyframe_strip::kZeroKeyframeText); });
        return -1;
    }
    UIViewLock lock(ElementWindow());
    if (index < 0 || index >= KeyframeCount())
        return -1;
    RemoveKeyframe(index);
    Invalidate(false);
    ReportChange();
    return index - 1;
}

// --- presses -------------------------------------------------------------------------------------

void KeyframeTimeline::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    UIWindowBase* window = Window();
    if (fLiveMode || !IsEnabled()) {
        if (window != nullptr) {
            const char* text =
                fLiveMode ? keyframe_strip::kLiveModeText : keyframe_strip::kDisabledText;
            window->ExecuteFromMainThread(
                [window, text, point] { window->ShowHelpText(text, point, nullptr); });
        }
        return;
    }
    // Runs before the lock is taken, so that a strip can clear away help text before the gesture
    // starts.
    PressStarts();
    int hit = -1;
    float position = 0;
    int count = 0;
    {
        // What the press hit, its position and the count are read under one lock, which ends
        // before the gestures below. Those track the mouse and take the lock in short stretches of
        // their own.
        UIViewLock lock(ElementWindow());
        if (Keyframes() == nullptr)
            return;
        // A strip may turn a hit into -1 here, and the press is then handled as one on empty
        // space.
        hit = PressedKeyframe(LocateKeyframeIndex(point), buttons, modifiers);
        position = XToPercent(point.x);
        count = KeyframeCount();
    }
    const bool single = IsSingleClick(buttons, clicks);
    const bool control = (modifiers & kControlKey) != 0;
    // An edit is a single click with control, or a double click where the strip does not count it
    // as single. On a mark it deletes, on empty space it adds. With PartialTimeline, a plain click
    // count of 1 selects or previews, 2 edits and 3 does nothing.
    const bool edit = (single && control) || (!single && clicks == 2);
    if (hit >= 0) {
        if (single && !control) {
            {
                // Shown before Activate(), because a drag started there shows the keyframe only
                // once it has ended; the editor would otherwise display another keyframe
                // meanwhile.
                UIViewLock lock(ElementWindow());
                ShowKeyframe(hit);
            }
            Activate(hit);
        } else if (edit) {
            DeleteKeyframe(hit);
        }
        return;
    }
    if (single && !control) {
        // A morph needs two keyframes to blend between, so with fewer the press does nothing.
        if (count >= 2)
            Preview(point);
        return;
    }
    if (!edit)
        return;
    int index = 0;
    {
        UIViewLock lock(ElementWindow());
        // Shift asks for a copy. The new keyframe then goes through Activate(), so the press that
        // made it can go on to drag it.
        index = AddKeyframe(position, (modifiers & kShiftKey) != 0);
    }
    Activate(index);
}

// Makes a pressed or new keyframe active, then either drags it or shows it, depending on whether
// the press turns into a drag.
void KeyframeTimeline::Activate(int index)
{
    UIWindowBase* window = Window();
    {
        UIViewLock lock(ElementWindow());
        const int count = KeyframeCount();
        if (count == 0)
            return;
        // The lock was released since the caller got this index, so it is fitted to the present
        // list.
        index = std::clamp(index, 0, count - 1);
        Invalidate(false);
        MarkActive(index);
        // Keyframe 0 is shown at once and never reaches the drag below; without a window there is
        // no mouse to track.
        if (index == 0 || window == nullptr) {
            ShowKeyframe(index);
            ReportChange();
            return;
        }
    }
    // The drag test runs with the lock released. After it the index is checked again and turned
    // into a pointer, because indices change while a drag re-sorts the list.
    if (window->IsDrag()) {
        Partials* keyframe = nullptr;
        {
            UIViewLock lock(ElementWindow());
            if (index < KeyframeCount())
                keyframe = Keyframes()->breakpoints.ItemAt(index);
        }
        if (keyframe != nullptr)
            DragKeyframe(keyframe);
        return;
    }
    UIViewLock lock(ElementWindow());
    // The count is read again, since the list may have shrunk while the lock was free.
    ShowKeyframe(std::min(index, KeyframeCount() - 1));
    Invalidate(false);
    ReportChange();
}

// Moves one keyframe with the mouse and repairs the list at the end. The keyframe is passed as a
// pointer, and each step looks it up in the list before writing to it, so a keyframe removed
// meanwhile is left alone.
void KeyframeTimeline::DragKeyframe(Partials* keyframe)
{
    UIWindowBase* window = Window();
    UICursor::SetTo(kCursorResizeLeftRight, window);
    window->TrackMouse(
        [this, window, keyframe](PPoint point) {
            // Dragging past either end of the strip holds the keyframe at kLowestDragPosition or
            // at 1.
            const float p = std::clamp(XToPercent(point.x), kLowestDragPosition, 1.0f);
            {
                UIViewLock lock(ElementWindow());
                // Found by what it is: the list may have been re-sorted.
                if (IndexOf(keyframe) < 0)
                    return;
                // The position has to be written before KeyframeMoved(), since a strip may sort by
                // it there, as NoiseTimeline does.
                keyframe->keyframe_position = p;
                KeyframeMoved();
            }
            AutoDisableUpdates updates(window);
            Invalidate(false);
            UIViewLock lock(ElementWindow());
            keyframe_strip::ShowLabel(window, fLabel, PPoint(PercentToX(p), fFrame.top), p,
                                      keyframe_strip::kOrange, true);
        },
        true);

    // The release puts the keyframes in order; the editor then shows the
    // dragged keyframe at its new index (the repair may have dropped it,
    // then the keyframe now at its old place).
    UIViewLock lock(ElementWindow());
    // Taken before the repair, which may drop the dragged keyframe along with its active flag.
    const int before = ActiveIndex();
    DragEnded();
    UICursor::SetTo(kCursorArrow, window);
    int index = IndexOf(keyframe);
    // If the keyframe was last at index 3 and three remain, the clamp gives 2. The inner maximum
    // keeps the bounds in order when the list is empty, and the test below then skips the marking.
    if (index < 0)
        index = std::clamp(before, 0, std::max(KeyframeCount() - 1, 0));
    if (KeyframeCount() > 0) {
        MarkActive(index);
        ShowKeyframe(index);
    }
    keyframe_strip::RemoveLabel(fLabel);
    Invalidate(false);
    ReportChange();
}

// Shows the morph under the pointer for as long as the press lasts, in an element laid over the
// window. The mouse is tracked even when no preview could be made, so the hover label still
// follows it.
void KeyframeTimeline::Preview(PPoint press)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    if (window->IsHelpTextActive())
        window->HideHelpText(true);
    window->DisableHelpUntilNextClick();
    UICursor::SetTo(kCursorResizeLeftRight, window);
    PPoint corner;
    UIElement* preview = nullptr;
    {
        UIViewLock lock(ElementWindow());
        preview = CreatePreview(XToPercent(press.x), corner);
    }
    layer_id layer = 0;
    if (preview != nullptr) {
        // Once this succeeds, the element goes away through RemoveLayer() and is not deleted here.
        layer = window->AddLayer(preview, corner, 0.0f, UIWindowBase::LAYER_ABOVE_NORMAL,
                                 PreviewPositionHint(), false, 0, 0);
        if (layer == 0) {
            // Refused (a closing window): the element is still ours.
            delete preview;
            preview = nullptr;
        }
    }
    if (layer != 0) {
        UIViewLock lock(ElementWindow());
        // Set only after the layer exists, so the tracking callback below updates an element that
        // is really on show.
        fPreview = preview;
        fPreviewLayer = layer;
        window->AnimateLayer(layer, keyframe_strip::kPreviewFade, true, 0.0f,
                             keyframe_strip::kPreviewOpacity, false, false, PRect(), PRect(), false,
                             false, false);
        // Reports the press position at once; listeners would otherwise hear nothing until the
        // mouse moves.
        if (on_preview)
            on_preview(this, XToPercent(press.x));
    }
    window->TrackMouse(
        [this](PPoint point) {
            const float p = XToPercent(point.x);
            if (fPreview != nullptr) {
                // The lock is taken on the preview's own window, since it is the preview that gets
                // changed and redrawn.
                UIViewLock lock(fPreview->ElementWindow());
                UpdatePreview(fPreview, p);
                fPreview->Invalidate(false);
                if (on_preview)
                    on_preview(this, p);
            }
            // Passes the tracked point on as an ordinary move inside the strip, which keeps the
            // label and the hovered mark up to date during the press.
            MouseMoved(point, UI_TRANSIT_INSIDE, nullptr);
        },
        true);
    {
        UIViewLock lock(ElementWindow());
        // Cleared before RemoveLayer(), so the strip holds no pointer to an element whose layer is
        // being taken away.
        fPreview = nullptr;
        fPreviewLayer = 0;
    }
    if (layer != 0)
        window->RemoveLayer(layer, true, true);
    // Transit 0 takes the branch in MouseMoved() that removes the label and forgets the hovered
    // mark; the point plays no part there.
    MouseMoved(press, UITransitMode(0), nullptr);
    UICursor::SetTo(kCursorArrow, window);
}

// --- hover -------------------------------------------------------------------------------------

void KeyframeTimeline::MouseMoved(PPoint point, UITransitMode transit, PMessage*)
{
    // A disabled strip leaves label and hover state as they are. Otherwise the label is removed
    // when the pointer leaves, when there is no window and in live mode.
    if (!IsEnabled())
        return;
    UIViewLock lock(ElementWindow());
    UIWindowBase* window = Window();
    if (transit == UITransitMode(0) || transit == UI_TRANSIT_EXITED || window == nullptr ||
        fLiveMode) {
        keyframe_strip::RemoveLabel(fLabel);
        fHovered = -1;
        Invalidate(false);
        return;
    }
    const int hit = LocateKeyframeIndex(point);
    const int column = hit < 0 ? -1 : Column(hit);
    // The strip is redrawn only when Hover() returns true, which saves a redraw for moves that
    // change nothing.
    if (keyframe_strip::Hover(window, fLabel, fFrame, point, hit, column, XToPercent(float(column)),
                              fHovered))
        Invalidate(false);
}

// --- drawing and help ------------------------------------------------------------------------

void KeyframeTimeline::Render(PBufferWindow* buffer)
{
    // The shared strip code gets the marks as a callback, which supplies the clipping and the
    // colours to draw them with.
    keyframe_strip::Render(
        buffer, fFrame, IsEnabled(), fText,
        [this, buffer](const PRect& clip, const keyframe_strip::MarkColours& colours) {
            const PartialBreakpointArray* array = Keyframes();
            if (fLiveMode || array == nullptr)
                return;
            const int count = array->breakpoints.CountItems();
            for (int i = 0; i < count; i++) {
                const Partials* keyframe = array->breakpoints.ItemAt(i);
                if (keyframe == nullptr)
                    continue;
                // A mark is taken to reach from X - 2 to X + 3. At X = 10 it is skipped when the
                // clipping starts at 13 or later, or ends at 8 or earlier.
                const int X = keyframe_strip::Column(fFrame, keyframe->keyframe_position);
                // Only the marks that reach into the clipping.
                if (float(X) + 3 <= clip.left || float(X) - 2 >= clip.right)
                    continue;
                keyframe_strip::RenderMark(buffer, fFrame, colours, X, keyframe->keyframe_flag,
                                           i == fHovered);
            }
        });
}

void KeyframeTimeline::HelpWillShow(PPoint)
{
    SetHelpText(IsEnabled() ? keyframe_strip::kHelpText : keyframe_strip::kDisabledText);
}

// --- PartialTimeline -----------------------------------------------------------------------------

PartialTimeline::PartialTimeline(UIPartialEditor* editor) : fEditor(editor) {}

// Points at a member of the source, so the result lasts no longer than the source does. Null tells
// the base class that there is nothing to show or edit.
PartialBreakpointArray* PartialTimeline::Keyframes() const
{
    return fEditor != nullptr && fEditor->source != nullptr ? &fEditor->source->timeline : nullptr;
}

std::mutex* PartialTimeline::SoundMutex() const
{
    return fEditor != nullptr ? fEditor->SoundMutex() : nullptr;
}

// Any button counts, but a second click does not, so a double click goes on to the edit test in
// MouseDown().
bool PartialTimeline::IsSingleClick(int, int clicks) const
{
    return clicks == 1;
}

// With shift or button bit 2 the marks are ignored. A double click with shift on a mark therefore
// adds a copy at that position instead of deleting the keyframe.
int PartialTimeline::PressedKeyframe(int hit, int buttons, int modifiers) const
{
    return (buttons & 2) != 0 || (modifiers & kShiftKey) != 0 ? -1 : hit;
}

void PartialTimeline::ShowKeyframe(int index)
{
    fEditor->SetActiveBreakpoint(index);
}

void PartialTimeline::StoreActiveIndex(int index)
{
    if (fEditor != nullptr && fEditor->source != nullptr)
        fEditor->source->active_keyframe = index;
}

int PartialTimeline::AddKeyframe(float position, bool copy)
{
    SourcePartials* source = fEditor->source;
    int index = 0;
    // Adding the keyframe and telling the module share one edit, so the audio thread does not meet
    // the new list before the module has adapted to it. The module is told even for index 0, but
    // then with false.
    StructuralEdit([&] {
        index = source->timeline.AddPartials(position, copy, true);
        source->PartialsChanged(index != 0);
    });
    fEditor->SetActiveBreakpoint(index);
    fEditor->ReportChange();
    return index;
}

void PartialTimeline::RemoveKeyframe(int index)
{
    SourcePartials* source = fEditor->source;
    StructuralEdit([&] {
        source->timeline.RemoveBreakpoint(index);
        source->PartialsChanged(true);
    });
    // Removing keyframe 1 makes 0 active. Marking comes before SetActiveBreakpoint(), so the flags
    // already agree with the index the editor is given.
    MarkActive(index - 1);
    fEditor->SetActiveBreakpoint(index - 1);
    fEditor->ReportChange();
}

void PartialTimeline::DragEnded()
{
    SourcePartials* source = fEditor->source;
    // The morph is recomputed for the order and the keyframes the repair
    // leaves.
    StructuralEdit([&] {
        SortKeyframes();
        source->PartialsChanged(false);
    });
    fEditor->ReportChange();
}

UIElement* PartialTimeline::CreatePreview(float position, PPoint& corner)
{
    // The callback fills the new element through UpdatePreview(), the same way as each later mouse
    // move.
    return TimelinePreview<UIPartialEditor, SourcePartials>::Create(
        fEditor, corner, [&](UIElement* preview) { UpdatePreview(preview, position); });
}

void PartialTimeline::UpdatePreview(UIElement* element, float position)
{
    // Valid only for elements from this class's CreatePreview(), which uses the same template
    // arguments. The preview is marked stale after its partials have been refilled.
    auto* preview = static_cast<TimelinePreview<UIPartialEditor, SourcePartials>*>(element);
    FillMorph(preview->module->partials, position, false);
    preview->MarkPreviewStale();
}

// --- GenericTimeline -----------------------------------------------------------------------------

GenericTimeline::GenericTimeline(PartialBreakpointArray* array) : fArray(array) {}

// Hides help text that is showing and holds back more until the next click, so it does not cover
// the gesture.
void GenericTimeline::PressStarts()
{
    if (UIWindowBase* window = Window(); window != nullptr) {
        if (window->IsHelpTextActive())
            window->HideHelpText(true);
        window->DisableHelpUntilNextClick();
    }
}

void GenericTimeline::ShowKeyframe(int index)
{
    if (select_function)
        select_function(index);
}

// There is no module to store the index in, so the owner is told through select_function instead.
void GenericTimeline::StoreActiveIndex(int index)
{
    ShowKeyframe(index);
}

// The owner's callback makes the keyframe and returns its index. Without a callback nothing is
// added and keyframe 0 is selected.
int GenericTimeline::AddKeyframe(float position, bool copy)
{
    int index = 0;
    if (add_function)
        StructuralEdit([&] { index = add_function(position, copy); });
    ShowKeyframe(index);
    return index;
}

void GenericTimeline::RemoveKeyframe(int index)
{
    // The callback has to take the keyframe out itself; the strip leaves the array alone. The
    // selection follows outside the structural edit.
    if (remove_function)
        StructuralEdit([&] { remove_function(index); });
    ShowKeyframe(index - 1);
}

void GenericTimeline::DragEnded()
{
    StructuralEdit([&] {
        // Sorted and repaired first, so the callback sees the final list, still within the same
        // edit.
        SortKeyframes();
        if (keyframes_changed_function)
            keyframes_changed_function();
    });
}

UIElement* GenericTimeline::CreatePreview(float position, PPoint& corner)
{
    // Both callbacks are required, because a preview that could not be updated would stay at the
    // pressed position. Preview() accepts the null and adds no layer.
    if (!preview_create_function || !preview_update_function)
        return nullptr;
    UIElement* preview = preview_create_function(position);
    // The layer is placed at the strip's own top left corner; PreviewPositionHint() is passed
    // along with it in Preview().
    corner = fFrame.LeftTop();
    return preview;
}

void GenericTimeline::UpdatePreview(UIElement* preview, float position)
{
    if (preview_update_function)
        preview_update_function(position, preview);
}
