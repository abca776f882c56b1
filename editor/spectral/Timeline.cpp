// The keyframe timeline of curve envelopes: markers, hit test, presses,
// keyframe drags, the click-and-hold preview and the position label.

#include "editor/spectral/Timeline.h"

#include "editor/spectral/UICurveEditor.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr UIFlags kTimelineElementFlags = UI_WILL_DRAW | UI_SHOW_HELP_TEXT |
                                          UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                          UI_REQUIRES_MOUSE_MOVED_EVENTS;
constexpr int kTimelineShift = 1;
constexpr int kTimelineControl = 2;
// Half the width of a marker's hit area, in pixels (exclusive).
constexpr float kTimelineHitHalfWidth = 6;
constexpr std::uint32_t kTimelineOrange = 0xFFFF6A00u;
constexpr std::uint32_t kTimelineBlue = 0xFF0074FFu;
constexpr std::uint32_t kTimelineWhite = 0xFFFFFFFFu;
constexpr unsigned long long kTimelinePreviewFade = 500000;
constexpr float kTimelinePreviewOpacity = 0.8f;

void FormatTimelinePercent(char (&text)[32], float position)
{
    std::snprintf(text, sizeof text, "%.1f %%", double(position) * 100);
}

} // namespace

const char* const Timeline::kHelpText =
    "[b][*1.2]Timeline[/*][/b]\nThe timeline ranges from 0 to 100 percent which is controlled "
    "by\neither one or more MIDI controllers or the passing time.\nClick on ['timl'] to set up "
    "the timeline.\n\nUsa[d1]ge:\n[t1][b]Create keyframe[/b]:     [d2][t2]Ctrl-click/doubleclick "
    "on the timeline\n[t1][b]Delete keyframe[/b]: [t2]Ctrl-click/doubleclick on a "
    "keyframe\n[t1][b]Edit keyframe[/b]: [t2]Click on a keyframe\n[t1][b]Move keyframe[/b]: "
    "[t2]Drag a keyframe\n[t1][b]Preview[/b]: [t2]Click and hold\n";
const char* const Timeline::kDisabledText =
    "Timeline is disabled (for parameters that cannot change in time)";
const char* const Timeline::kLiveModeText =
    "Timeline is disabled (in 'LIVE' mode editing is not possible)";
const char* const Timeline::kZeroKeyframeText = "Envelope at zero cannot be removed";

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
    RemoveLabel();
    UIElement::DetachedFromWindow();
}

// --- selection and mapping ------------------------------------------------------------------

void Timeline::SetLiveMode(bool on)
{
    fLiveMode = on;
    Invalidate(false);
}

void Timeline::SetActiveEnvelope(int index)
{
    if (fArray != nullptr) {
        const int count = fArray->envelopes.CountItems();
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
    return fFrame.left + percent * (fFrame.Width() - 1);
}

float Timeline::XToPercent(float x) const
{
    // A strip one column wide has no second end: everything is position 0.
    const float span = fFrame.Width() - 1;
    if (!(span > 0))
        return 0;
    const float p = (x - fFrame.left) / span;
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

int Timeline::KeyframeColumn(int index) const
{
    return int(std::floor(PercentToX(fArray->envelopes[index].position) + 0.5f));
}

int Timeline::LocateKeyframeIndex(PPoint point) const
{
    if (fArray == nullptr)
        return -1;
    const int count = fArray->envelopes.CountItems();
    for (int i = 0; i < count; i++) {
        const float position = fArray->envelopes[i].position;
        const float X = float(KeyframeColumn(i));
        const bool sameAsNext = i + 1 < count && fArray->envelopes[i + 1].position == position;
        const bool sameAsPrevious = i > 0 && fArray->envelopes[i - 1].position == position;
        bool hit = false;
        if (sameAsNext)
            hit = X - kTimelineHitHalfWidth < point.x && point.x <= X;
        else if (sameAsPrevious)
            hit = X <= point.x && point.x < X + kTimelineHitHalfWidth;
        else
            hit = X - kTimelineHitHalfWidth < point.x && point.x < X + kTimelineHitHalfWidth;
        if (hit)
            return i;
    }
    return -1;
}

// --- edits -------------------------------------------------------------------------------------

void Timeline::StructuralEdit(const std::function<void()>& edit)
{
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
    index = std::clamp(index, 0, count - 1);
    if (fEditor != nullptr) {
        fEditor->SetCurve(&fArray->envelopes[index].curve, fArray);
        fEditor->Invalidate(false);
    }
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
    if (index == 0) {
        if (window != nullptr)
            window->ExecuteFromMainThread(
                [window] { window->AddAnimatedErrorMessageV2(kZeroKeyframeText); });
        return -1;
    }
    UIViewLock lock(ElementWindow());
    if (fArray == nullptr || index < 0 || index >= fArray->envelopes.CountItems())
        return -1;
    StructuralEdit([&] { fArray->envelopes.RemoveItem(index); });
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
            window->ExecuteFromMainThread(
                [window, text, point] { window->ShowHelpText(text, point, nullptr); });
        }
        return;
    }
    int k = -1;
    float p = 0;
    {
        UIViewLock lock(ElementWindow());
        if (fArray == nullptr)
            return;
        k = LocateKeyframeIndex(point);
        p = XToPercent(point.x);
    }
    const bool single = buttons == 1 && clicks == 1;
    const bool control = (modifiers & kTimelineControl) != 0;
    const bool twice = clicks >= 2;
    if (k >= 0) {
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
        if (!(single && control) && !twice)
            return;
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
        k = std::min(k, count - 1);
        SetActiveEnvelope(k);
    }
    if (k > 0 && window != nullptr && window->IsDrag()) {
        DragKeyframe(k);
        return;
    }
    UIViewLock lock(ElementWindow());
    LoadIntoEditor(k);
    Invalidate(false);
}

void Timeline::DragKeyframe(int index)
{
    UIWindowBase* window = Window();
    UICursor::SetTo(kCursorResizeLeftRight, window);
    window->TrackMouse(
        [this, window, index](PPoint point) {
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
                    for (int i = 0; i < index; i++)
                        if (keyframes[i].position > p)
                            keyframes[i].position = p;
                    for (int i = index + 1; i < count; i++)
                        if (keyframes[i].position < p)
                            keyframes[i].position = p;
                } else {
                    const float low = keyframes[index - 1].position;
                    const float high = index + 1 < count ? keyframes[index + 1].position : 1.0f;
                    p = std::clamp(p, std::min(low, high), std::max(low, high));
                }
                keyframes[index].position = p;
            }
            AutoDisableUpdates updates(window);
            Invalidate(false);
            UIViewLock lock(ElementWindow());
            ShowLabel(PPoint(PercentToX(p), fFrame.top), p, kTimelineOrange, true);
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
    FreqEnvelopeArray* array =
        fEditor != nullptr && fEditor->envelope_array != nullptr ? fEditor->envelope_array : fArray;
    if (array == nullptr)
        return;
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
        fPreview->SetCurve(&fPreviewEnvelope.curve, nullptr);
        UpdatePreview(XToPercent(press.x));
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
        window->AnimateLayer(fPreviewLayer, kTimelinePreviewFade, true, 0.0f,
                             kTimelinePreviewOpacity, false, false, PRect(), PRect(), false, false,
                             false);
    }
    MouseMoved(press, UI_TRANSIT_INSIDE, nullptr);
    window->TrackMouse(
        [this](PPoint point) {
            {
                UIViewLock lock(ElementWindow());
                UpdatePreview(XToPercent(point.x));
                if (fPreview != nullptr)
                    fPreview->Invalidate(false);
            }
            MouseMoved(point, UI_TRANSIT_INSIDE, nullptr);
        },
        true);
    if (fPreviewLayer != 0)
        window->RemoveLayer(fPreviewLayer, true, true);
    fPreviewLayer = 0;
    fPreview = nullptr;
    MouseMoved(press, UITransitMode(0), nullptr);
    UICursor::SetTo(kCursorArrow, window);
}

// --- hover and the position label --------------------------------------------------------------

void Timeline::ShowLabel(PPoint at, float percent, std::uint32_t background, bool dragStyle)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    char text[32];
    FormatTimelinePercent(text, percent);
    if (fLabel != nullptr) {
        if (!fLabel->IsLayerValid()) {
            // The window dropped it (an outside click): not brought back here.
            RemoveLabel();
            return;
        }
        fLabel->SetPos(at);
        fLabel->SetText(text, background, kTimelineWhite);
        return;
    }
    if (dragStyle)
        fLabel = new TextLayer(window, at, text, background, nullptr, kTimelineWhite,
                               TEXT_LAYER_BOTTOM_CENTER, 0, 0x40FFFFFFu, 1, 1);
    else
        fLabel = new TextLayer(window, at, text, background, nullptr, kTimelineWhite,
                               TEXT_LAYER_BOTTOM_CENTER, 3, 0, 0, 3);
}

void Timeline::RemoveLabel()
{
    delete fLabel;
    fLabel = nullptr;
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
    const float x = std::clamp(point.x, fFrame.left, fFrame.right);
    if (k < 0)
        ShowLabel(PPoint(x, fFrame.top), XToPercent(x), kTimelineBlue, false);
    else
        ShowLabel(PPoint(float(KeyframeColumn(k)), fFrame.top), fArray->envelopes[k].position,
                  kTimelineOrange, false);
    if (k != fHovered) {
        fHovered = k;
        Invalidate(false);
    }
}

// --- drawing -------------------------------------------------------------------------------------

void Timeline::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr || !fFrame.IsValidAndNotEmpty())
        return;
    const PRect saved = buffer->clip;
    PRect narrowed = saved & fFrame;
    if (!narrowed.IsValidAndNotEmpty())
        return;
    buffer->clip = narrowed;

    const std::uint32_t background = p_resolve_color(fBackgroundToken);
    const std::uint32_t light = OverlayColor(background, 0x50FFFFFFu);
    const float L = fFrame.left;
    const float R = fFrame.right;
    const float top = fFrame.top;
    const float B = fFrame.bottom;
    if (!IsEnabled()) {
        p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque, light);
        fText->SetText("Not Available");
        // 5 pixels down, unless that would cut the text off at the bottom
        // of a strip only a line high.
        const float room = (B - top - float(fText->Height())) / 2;
        fText->Render(buffer, PPoint(L + 5, top + std::clamp(room, 0.0f, 5.0f)), 0);
        buffer->clip = saved;
        return;
    }
    p_bufferfill_rectangle(buffer, PRect(L, top, R, top + 1), kDrawModeOpaque, light);
    for (float y = top + 1; y < B; y++)
        draw_gradient_hline(*buffer, L, R, y, background, light);

    if (!fLiveMode && fArray != nullptr) {
        const std::uint32_t keyframe = p_resolve_color(fKeyframeToken);
        const std::uint32_t selected = p_resolve_color(fSelectedToken);
        const float T = top + 1;
        const int count = fArray->envelopes.CountItems();
        for (int i = 0; i < count; i++) {
            std::uint32_t colour = fArray->envelopes[i].selected ? selected : keyframe;
            if (i == fHovered)
                colour = OverlayColor(colour, kTimelineOrange);
            const float X = float(KeyframeColumn(i));
            const PRect parts[] = {PRect(X, T, X + 1, B), PRect(X - 1, T + 1, X, B - 1),
                                   PRect(X + 1, T + 1, X + 2, B - 1),
                                   PRect(X - 2, T + 2, X - 1, B - 2),
                                   PRect(X + 2, T + 2, X + 3, B - 2)};
            for (const PRect& part : parts)
                if (part.IsValidAndNotEmpty())
                    p_bufferfill_rectangle(buffer, part, kDrawModeOpaque, colour);
        }
    }
    buffer->clip = saved;
}

// --- help
// ------------------------------------------------------------------------------------------

void Timeline::HelpWillShow(PPoint)
{
    SetHelpText(IsEnabled() ? kHelpText : kDisabledText);
}
