/*
 * Draws an ADSR envelope as a curve with six handles and writes drags and wheel steps back to the
 * module's parameters. GeneratePoints asks the module for a curve fitted to the frame's width and
 * stores segment ends and handle levels; HandlePositions turns these into pixels for drawing, hit
 * tests and readouts. MouseDown takes a snapshot of the parameters, and each DragStep computes new
 * values from it under the view lock, regenerates the curve, then reports the edit with the lock
 * released. Changes made elsewhere arrive through the roster subscription, which flags a
 * regeneration and invalidates through the shared link.
 */
#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"

#include "editor/parameters/ParameterElementLink.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace adsr_envelope_editor
{

// "ADSR Editor Background", "ADSR Envelope", "ADSR Envelope Shading",
// "ADSR Highlighted Handle", "ADSR Handle".
constexpr std::uint32_t kBackgroundToken = 0x200000;
constexpr std::uint32_t kLineToken = 0x210000;
constexpr std::uint32_t kShadingToken = 0x220000;
constexpr std::uint32_t kHighlightedHandleToken = 0x230000;
constexpr std::uint32_t kHandleToken = 0x240000;

// The drag readout: black text on a yellow rounded box.
constexpr std::uint32_t kReadoutBackground = 0xFFFFFF00;
constexpr std::uint32_t kReadoutEdge = 0x80FFFFFF;
constexpr std::uint32_t kReadoutText = 0xFF000000;
constexpr int kReadoutCorner = 4;
constexpr int kReadoutEdgeStyle = 2;
constexpr int kReadoutMargin = 4;
constexpr PPoint kReadoutOffset{8, -4};

// The roster's worker waits at most this long for a busy view lock before
// it leaves the invalidation to the next change; the flag it raised stays.
constexpr std::chrono::milliseconds kRosterLockPatience{50};

// Lower bound for the time span the editor works with. It keeps the point rate finite and the
// drag's milliseconds per pixel above 0 when attack, decay and release are all 0.
constexpr float kMinimumDisplayedMs = 0.1f;

// Cursor shapes by handle (index 0: no handle).
constexpr int kCursorByHandle[] = {kCursorArrow,       kCursorResizeLeftRight, kCursorResizeUpDown,
                                   kCursorResizeAll,   kCursorResizeUpDown,    kCursorResizeAll,
                                   kCursorResizeUpDown};

// The inner max keeps the upper bound from falling below 0, since std::clamp requires ordered
// bounds. For 10 points, index 10 becomes 9; for none, the result is 0, so the caller must rule
// out an empty array itself.
int ClampIndex(int index, int count)
{
    return std::clamp(index, 0, std::max(count - 1, 0));
}

} // namespace adsr_envelope_editor

// The values a drag starts from.
struct UIADSREnvelopeEditor::DragStart {
    PPoint point;
    float attackTime = 0;
    float attackShape = 0;
    float decayTime = 0;
    float decayShape = 0;
    float sustainLevel = 0;
    float releaseTime = 0;
    float releaseShape = 0;
    // Fixed for the whole drag. The curve is rescaled as the times change, so a ratio taken anew
    // at each step would make the value run ahead of the pointer.
    float msPerPixel = 1;
    // Pixels that a level of 1 takes up; a vertical move is divided by it, so it must not be 0.
    float scale = 1;
};

UIADSREnvelopeEditor::UIADSREnvelopeEditor(ADSREnvelopeProcessor* module)
    : UIGenericCurveRenderer(kCurvePointsPerColumn, adsr_envelope_editor::kBackgroundToken,
                             adsr_envelope_editor::kLineToken, adsr_envelope_editor::kShadingToken),
      fModule(module), fLink(std::make_shared<ParameterElementLink>())
{
    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    // Linked without a window for now; AttachedToWindow supplies it. The link must exist before
    // Subscribe, which hands a copy of it to the callback.
    fLink->Attach(this, nullptr);
    RequestRegeneration();
    AddLayoutRule(UI_SET_MINH, kMinimumHeight);
    if (PFontEngine* engine = PFontEngine::Default(); engine != nullptr) {
        const int width = engine->GetTextSize("o", nullptr, nullptr, nullptr);
        // Half the width of an "o", rounded up, so handles grow with the font: a width of 7 gives
        // a radius of 4. Widths below 5 are held to 3.
        fHandleRadius = width < 5 ? 3 : (width + 1) / 2;
    }
    Subscribe();
    Invalidate();
}

UIADSREnvelopeEditor::~UIADSREnvelopeEditor()
{
    // The roster's worker finds nothing from here on, and one waiting for
    // the view lock this thread may hold gives up at once.
    fLink->Drop();
    Unsubscribe();
    delete fDragText;
}

// Without a module, sound, manager or roster there is no subscription and fPublisher stays null;
// the editor then redraws only when it is invalidated directly.
void UIADSREnvelopeEditor::Subscribe()
{
    if (fModule == nullptr)
        return;
    Sound* sound = fModule->GetSound();
    SoundManager* manager = sound != nullptr ? sound->GetSoundManager() : nullptr;
    if (manager == nullptr || manager->GetMIDIParameterRoster() == nullptr)
        return;
    fPublisher = manager->GetMIDIParameterRoster();
    // The callback holds its own reference to the link, so the link stays valid for a call in
    // progress even while the editor is letting go of it.
    const std::shared_ptr<ParameterElementLink> link = fLink;
    fPublisher->Subscribe(this, 0xFFFFFFFFu, [this, link](Publisher*, std::uint32_t, void*, int) {
        // The destructor unsubscribes before `this` goes, and waits for a
        // callback that runs; the flag is atomic.
        RequestRegeneration();
        link->RunLocked([](UIElement* element, UIWindowBase*) { element->Invalidate(); },
                        adsr_envelope_editor::kRosterLockPatience);
    });
}

void UIADSREnvelopeEditor::Unsubscribe()
{
    if (fPublisher != nullptr)
        fPublisher->Unsubscribe(this);
    // Cleared so that a second call does nothing, as when the destructor follows a SetADSREnvelope
    // that found no roster.
    fPublisher = nullptr;
}

void UIADSREnvelopeEditor::SetADSREnvelope(ADSREnvelopeProcessor* module)
{
    // Dropped before the module changes, so no roster callback is registered while fModule is
    // replaced. The stored publisher is used, so the old module is not needed to find it.
    Unsubscribe();
    fModule = module;
    Subscribe();
    RequestRegeneration();
    Invalidate();
}

void UIADSREnvelopeEditor::SetLiveControllerView(bool live, bool regenerate)
{
    // Stored before the regeneration is requested, so the next GeneratePoints already sees the new
    // mode and picks the matching module call.
    fLive.store(live, std::memory_order_release);
    if (regenerate) {
        RequestRegeneration();
        Invalidate();
    }
}

void UIADSREnvelopeEditor::SetEditingCallback(std::function<void(EditingMode)> callback)
{
    fEditingCallback = std::move(callback);
}

void UIADSREnvelopeEditor::AttachedToWindow()
{
    fLink->Attach(this, Window());
}

void UIADSREnvelopeEditor::DetachedFromWindow()
{
    // The link lets go of the window first, so that worker threads can no longer reach it. The
    // readout was created for this window and goes too.
    fLink->Detach();
    delete fDragText;
    fDragText = nullptr;
}

// The note the curve is generated for: the roster's last note-on, or the fallback note when any
// step on the way to the roster is missing.
std::uint8_t UIADSREnvelopeEditor::CurrentNote() const
{
    if (fModule == nullptr)
        return kFallbackNote;
    Sound* sound = fModule->GetSound();
    SoundManager* manager = sound != nullptr ? sound->GetSoundManager() : nullptr;
    MIDIParameterRoster* roster = manager != nullptr ? manager->GetMIDIParameterRoster() : nullptr;
    return roster != nullptr ? roster->LastNoteOnNote() : kFallbackNote;
}

// Fits attack, decay, a short stretch of sustain and release into the frame's width, then stores
// where the segments end and the level at each handle. Callers outside a render must hold the view
// lock, as DragStep does, because the points are read when drawing.
void UIADSREnvelopeEditor::GeneratePoints(float width)
{
    if (fModule == nullptr) {
        // All positions are reset with the points, so that HandlePositions does not mix old
        // segment ends with an empty curve.
        fPoints.SetCount(0);
        fAttackEnd = fDecayEnd = fReleaseStart = 0;
        fAttackEndPixel = fDecayEndPixel = fReleaseStartPixel = 0;
        fHandleLevels.fill(0);
        return;
    }
    float columns = width - 2 * float(kSideMargin);
    // The negated test catches NaN as well as a frame narrower than its margins. Exactly 0 passes,
    // which is why the division below has its own guard.
    if (!(columns >= 0))
        columns = 1;
    const float total =
        fModule->attack_time.Value() + fModule->decay_time.Value() + fModule->release_time.Value();
    // Twelve columns of sustain are shown besides the three timed segments.
    float shownMs = columns > 0 ? total / columns * float(kSustainPoints) + total : total;
    if (!(shownMs >= adsr_envelope_editor::kMinimumDisplayedMs))
        shownMs = adsr_envelope_editor::kMinimumDisplayedMs;
    // Points per second. With 200 columns and 500 ms in total, shownMs is 500 / 200 * 12 + 500 =
    // 530 and the rate about 377; the 500 ms then take about 189 points and the sustain 12, which
    // together fill the 200 columns.
    const float rate = 1000.0f * columns / shownMs;
    const auto note = static_cast<std::int8_t>(CurrentNote());
    int attackEnd = 0;
    int decayEnd = 0;
    int releaseStart = 0;
    // The live view takes the curve from Generate. The editing view uses GenerateFromDefaults, as
    // the default values are what the handles set.
    if (IsLiveView())
        fModule->Generate(fPoints, kSustainPoints, note, attackEnd, decayEnd, releaseStart, rate);
    else
        fModule->GenerateFromDefaults(fPoints, kSustainPoints, note, attackEnd, decayEnd,
                                      releaseStart, rate);
    fAttackEnd = attackEnd;
    fDecayEnd = decayEnd;
    fReleaseStart = releaseStart;
    // From here on a point's index serves as its column offset from the left margin, which is how
    // HandlePositions uses these values.
    fAttackEndPixel = std::floor(float(attackEnd) + 0.5f);
    fDecayEndPixel = std::floor(float(decayEnd) + 0.5f);
    fReleaseStartPixel = std::floor(float(releaseStart) + 0.5f);

    const int count = fPoints.CountItems();
    if (count == 0) {
        fHandleLevels.fill(0);
        return;
    }
    const float* points = fPoints.Data();
    // A segment end may equal the point count, for instance when the release is empty, so each
    // index is held inside the array.
    auto level = [&](int index) { return points[adsr_envelope_editor::ClampIndex(index, count)]; };
    // Ordered like the handles: the end of a segment, then the middle of it, for attack, decay and
    // release. HandlePositions reads the entries by the same indices.
    fHandleLevels = {level(attackEnd),    level(attackEnd / 2),
                     level(decayEnd),     level((attackEnd + decayEnd) / 2),
                     level(releaseStart), level((releaseStart + count) / 2)};
}

// Computes the six centres anew from the stored levels and the current frame, so moving the frame
// needs no regeneration. Entry i belongs to EditingMode i + 1, a pairing that HandleAt, the
// highlights and the readout rely on.
std::array<PPoint, UIADSREnvelopeEditor::kHandleCount> UIADSREnvelopeEditor::HandlePositions() const
{
    const float left = fFrame.left + float(kSideMargin);
    const float bottom = fFrame.bottom;
    const float scale = fFrame.Height() - kTopMargin;
    auto y = [&](float level) {
        // Rounded to whole pixels: a level of 0.5 on a scale of 101 gives floor(51.0) = 51 above
        // the bottom. A level that is not finite puts the handle on the bottom edge.
        const float h = std::floor(level * scale + 0.5f);
        return bottom - (std::isfinite(h) ? h : 0.0f);
    };
    const float count = float(fPoints.CountItems());
    return {
        PPoint(left + fAttackEndPixel, y(fHandleLevels[0])),
        PPoint(left + std::floor(fAttackEndPixel * 0.5f), y(fHandleLevels[1])),
        PPoint(left + fDecayEndPixel, y(fHandleLevels[2])),
        PPoint(left + std::floor((fAttackEndPixel + fDecayEndPixel) * 0.5f), y(fHandleLevels[3])),
        PPoint(left + fReleaseStartPixel, y(fHandleLevels[4])),
        PPoint(left + std::floor((count + fReleaseStartPixel) * 0.5f), y(fHandleLevels[5]))};
}

void UIADSREnvelopeEditor::CalculateEnvelopeHandles(float& x1, float& y1, float& x2, float& y2,
                                                    float& x3, float& y3, float& x4, float& y4,
                                                    float& x5, float& y5, float& x6,
                                                    float& y6) const
{
    const std::array<PPoint, kHandleCount> h = HandlePositions();
    x1 = h[0].x, y1 = h[0].y, x2 = h[1].x, y2 = h[1].y, x3 = h[2].x, y3 = h[2].y;
    x4 = h[3].x, y4 = h[3].y, x5 = h[4].x, y5 = h[4].y, x6 = h[5].x, y6 = h[5].y;
}

UIADSREnvelopeEditor::EditingMode UIADSREnvelopeEditor::HandleAt(PPoint point) const
{
    const std::array<PPoint, kHandleCount> handles = HandlePositions();
    // The first handle within reach wins, so overlapping handles resolve in index order. With an
    // attack of no points, attack end and attack shape coincide and the press takes the attack
    // end.
    for (int i = 0; i < kHandleCount; i++)
        if (handles[i].Distance(point) < kHandleReach)
            return EditingMode(i + 1);
    return kNone;
}

bool UIADSREnvelopeEditor::IsHighlighted(int handle) const
{
    return handle >= 1 && handle <= kHandleCount && fHighlighted[handle - 1];
}

void UIADSREnvelopeEditor::ListTargets(std::vector<UITarget>& targets)
{
    // The live view draws no handles and ignores presses, so it offers no targets either.
    if (IsLiveView())
        return;
    static constexpr const char* kNames[kHandleCount] = {
        "attack end", "attack shape", "decay end", "decay shape", "release start", "release shape"};
    const std::array<PPoint, kHandleCount> handles = HandlePositions();
    const float r = float(fHandleRadius);
    for (int i = 0; i < kHandleCount; i++) {
        UITarget target;
        target.kind = "handle";
        // The same square that Render fills. HandleAt measures a distance from the centre instead,
        // so the area that reacts to a press need not match it exactly.
        target.rect = PRect(handles[i].x - r, handles[i].y - r, handles[i].x + r, handles[i].y + r);
        target.text = kNames[i];
        targets.push_back(std::move(target));
    }
}

void UIADSREnvelopeEditor::Render(PBufferWindow* buffer)
{
    // The base draws first, so the handles lie on top of the curve.
    UIGenericCurveRenderer::Render(buffer);
    if (buffer == nullptr || IsLiveView())
        return;
    const std::array<PPoint, kHandleCount> handles = HandlePositions();
    const std::uint32_t normal = p_resolve_color(adsr_envelope_editor::kHandleToken);
    const std::uint32_t highlighted =
        p_resolve_color(adsr_envelope_editor::kHighlightedHandleToken);
    const float r = float(fHandleRadius);
    for (int i = 0; i < kHandleCount; i++) {
        const PRect square(handles[i].x - r, handles[i].y - r, handles[i].x + r, handles[i].y + r);
        const std::uint32_t colour = fHighlighted[i] ? highlighted : normal;
        // Handles on the curve's ends are squares; those on its bends discs.
        if (i % 2 == 0)
            p_bufferfill_rectangle(buffer, square, kDrawModeOpaque, colour);
        else
            ui_render_rounded_rectangle(buffer, square, 0, 0, unsigned(fHandleRadius), colour, 0,
                                        false, false, kRoundedCornersAll);
    }
}

// Shows or updates the value readout beside the dragged handle. Both callers hold the view lock
// and have set fDragMode, which selects the text; with no handle chosen nothing is shown.
void UIADSREnvelopeEditor::ShowDragText(PPoint handle)
{
    UIWindowBase* window = Window();
    if (window == nullptr || fModule == nullptr)
        return;
    char text[96];
    switch (fDragMode) {
    case kAttackEnd:
        std::snprintf(text, sizeof text, "Attack Time: %.1f msec",
                      double(fModule->attack_time.Value()));
        break;
    case kAttackShape:
        std::snprintf(text, sizeof text, "Attack Shape: %.0f",
                      double(fModule->attack_shape.Value()));
        break;
    case kDecayEnd:
        std::snprintf(text, sizeof text, "Decay Time: %.1f msec\nSustain Level: %.3f",
                      double(fModule->decay_time.Value()), double(fModule->sustain_level.Value()));
        break;
    case kDecayShape:
        std::snprintf(text, sizeof text, "Decay Shape: %.0f", double(fModule->decay_shape.Value()));
        break;
    case kReleaseStart:
        std::snprintf(text, sizeof text, "Release Time: %.1f msec\nSustain Level: %.3f",
                      double(fModule->release_time.Value()),
                      double(fModule->sustain_level.Value()));
        break;
    case kReleaseShape:
        std::snprintf(text, sizeof text, "Release Shape: %.0f",
                      double(fModule->release_shape.Value()));
        break;
    default:
        return;
    }
    // Kept inside the editor, so that a handle dragged past an edge still
    // has its readout beside the curve.
    const PPoint at(
        std::clamp(handle.x, fFrame.left, fFrame.right) + adsr_envelope_editor::kReadoutOffset.x,
        std::clamp(handle.y, fFrame.top, fFrame.bottom) + adsr_envelope_editor::kReadoutOffset.y);
    // A layer that is no longer valid cannot be updated, so it is dropped here and the next block
    // creates a new one.
    if (fDragText != nullptr && !fDragText->IsLayerValid()) {
        delete fDragText;
        fDragText = nullptr;
    }
    if (fDragText == nullptr) {
        fDragText = new TextLayer(
            window, at, text, adsr_envelope_editor::kReadoutBackground, nullptr,
            adsr_envelope_editor::kReadoutText, TEXT_LAYER_TOP_LEFT,
            adsr_envelope_editor::kReadoutCorner, adsr_envelope_editor::kReadoutEdge,
            adsr_envelope_editor::kReadoutEdgeStyle, adsr_envelope_editor::kReadoutMargin);
        return;
    }
    // An existing layer is changed in place, so one readout lasts through the drag until MouseDown
    // deletes it.
    fDragText->SetText(text, 0, 0);
    fDragText->SetPos(at);
}

void UIADSREnvelopeEditor::ReportEdit(EditingMode mode)
{
    if (fEditingCallback)
        fEditingCallback(mode);
}

// Applies one pointer position of a running drag. Everything up to the readout happens under the
// view lock in the inner block; the report comes after it because the panel's handler takes that
// lock itself.
void UIADSREnvelopeEditor::DragStep(const DragStart& start, PPoint point)
{
    {
        UIViewLock lock(ElementWindow());
        if (fModule == nullptr)
            return;
        // Offsets count from the press, not from the previous step, so rounding does not add up
        // and bringing the pointer back to where it was pressed asks for the starting values
        // again.
        const float dx = point.x - start.point.x;
        const float dy = point.y - start.point.y;
        ADSREnvelopeProcessor& m = *fModule;
        switch (fDragMode) {
        case kAttackEnd:
            // At 2.5 ms per pixel, 10 pixels to the right add 25 ms.
            m.attack_time.SetDefaultValueAndCheckRange(start.attackTime + dx * start.msPerPixel);
            break;
        case kAttackShape:
            // Window y grows downwards, so moving up raises the attack shape. The decay and
            // release shapes below take the opposite sign: moving up lowers them.
            m.attack_shape.SetDefaultValueAndCheckRange(start.attackShape - dy);
            break;
        case kDecayEnd:
            m.decay_time.SetDefaultValueAndCheckRange(start.decayTime + dx * start.msPerPixel);
            // With a scale of 200, moving up by 20 pixels adds 0.1 to the level.
            m.sustain_level.SetDefaultValueAndCheckRange(start.sustainLevel - dy / start.scale);
            break;
        case kDecayShape:
            m.decay_shape.SetDefaultValueAndCheckRange(start.decayShape + dy);
            break;
        case kReleaseStart:
            // The handle marks where the release begins, so moving it right shortens the release:
            // 10 pixels at 2.5 ms take 100 ms down to 75.
            m.release_time.SetDefaultValueAndCheckRange(start.releaseTime - dx * start.msPerPixel);
            m.sustain_level.SetDefaultValueAndCheckRange(start.sustainLevel - dy / start.scale);
            break;
        case kReleaseShape:
            m.release_shape.SetDefaultValueAndCheckRange(start.releaseShape + dy);
            break;
        default:
            return;
        }
        // Generated now rather than at the next render, so that the readout
        // follows the handle where the new values put it.
        GeneratePoints(fFrame.Width());
        // Records the width these points were made for, as they were generated outside a render.
        fGeneratedWidth = fFrame.Width();
        Invalidate();
        ShowDragText(HandlePositions()[fDragMode - 1]);
    }
    ReportEdit(fDragMode);
}

void UIADSREnvelopeEditor::MouseDown(PPoint point, int, int, int)
{
    // Tested before anything changes, so a press in live view also leaves the previously chosen
    // handle in fDragMode.
    if (IsLiveView())
        return;
    DragStart start;
    {
        UIViewLock lock(ElementWindow());
        // Kept after the drag ends, so that the wheel goes on adjusting the handle pressed last. A
        // press beside all handles sets it to kNone and so turns the wheel off.
        fDragMode = HandleAt(point);
        if (fDragMode == kNone || fModule == nullptr)
            return;
        const ADSREnvelopeProcessor& m = *fModule;
        // Read under the view lock in one go, so that all later steps measure from the same set of
        // values.
        start.point = point;
        start.attackTime = m.attack_time.Value();
        start.attackShape = m.attack_shape.Value();
        start.decayTime = m.decay_time.Value();
        start.decayShape = m.decay_shape.Value();
        start.sustainLevel = m.sustain_level.Value();
        start.releaseTime = m.release_time.Value();
        start.releaseShape = m.release_shape.Value();
        const float columns = fFrame.Width() - 2 * float(kSideMargin);
        const float total = std::max(adsr_envelope_editor::kMinimumDisplayedMs,
                                     start.attackTime + start.decayTime + start.releaseTime);
        // The three times spread over the usable width: 500 ms over 200 columns make 2.5 ms per
        // pixel. A frame without columns falls back to the whole span per pixel.
        start.msPerPixel = columns > 0 ? total / columns : total;
        const float scale = fFrame.Height() - kTopMargin;
        start.scale = scale > 0 ? scale : 1;
        ShowDragText(HandlePositions()[fDragMode - 1]);
    }
    // The view lock is free again at this point; each DragStep takes it for itself, so drawing can
    // go on between the steps.
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // `start` lives in this call's frame and is captured by reference, so the tracking must be
    // over when TrackMouse returns. The lines after it count on that too, as they remove the
    // readout.
    window->TrackMouse([this, &start](PPoint p) { DragStep(start, p); }, true);
    UIViewLock lock(ElementWindow());
    delete fDragText;
    fDragText = nullptr;
}

void UIADSREnvelopeEditor::MouseUp(PPoint) {}

void UIADSREnvelopeEditor::SetCursor(int shape)
{
    // Skips the call when the shape is already set, since mouse moves come far more often than the
    // shape changes.
    if (shape == fLastCursor)
        return;
    fLastCursor = shape;
    UICursor::SetTo(CursorShape(shape), Window());
}

void UIADSREnvelopeEditor::MouseMoved(PPoint point, UITransitMode mode, PMessage*)
{
    // -1 marks the current shape as unknown: the pointer may have been changed elsewhere, so the
    // next SetCursor must go through.
    if (mode == UI_TRANSIT_ENTERED)
        fLastCursor = -1;
    if (mode == UI_TRANSIT_EXITED) {
        UICursor::SetTo(kCursorArrow, Window());
        fLastCursor = -1;
    }
    if (IsLiveView())
        return;
    int shape = kCursorArrow;
    {
        UIViewLock lock(ElementWindow());
        // On leaving, no handle counts as hit, whatever the point says, so the loop below clears a
        // highlight that was left on.
        const EditingMode hit = mode == UI_TRANSIT_EXITED ? kNone : HandleAt(point);
        bool changed = false;
        for (int i = 0; i < kHandleCount; i++) {
            const bool on = hit == EditingMode(i + 1);
            // Collected over all handles, so that moving within one handle or over empty space
            // causes no redraw.
            changed = changed || fHighlighted[i] != on;
            fHighlighted[i] = on;
        }
        if (changed)
            Invalidate();
        shape = adsr_envelope_editor::kCursorByHandle[hit];
    }
    if (mode != UI_TRANSIT_EXITED)
        SetCursor(shape);
}

void UIADSREnvelopeEditor::MouseWheel(PPoint, float delta, int)
{
    // Without a chosen handle the index into the parameter list below would be -1, so this test
    // has to come first. A zero or non-finite delta gives no direction and is ignored.
    if (fDragMode == kNone || fModule == nullptr || delta == 0 || !std::isfinite(delta))
        return;
    {
        UIViewLock lock(ElementWindow());
        ADSREnvelopeProcessor& m = *fModule;
        // One parameter for each handle in EditingMode order, so release start, the fifth handle,
        // picks release_time. The sustain level is not among them: the wheel changes only the time
        // of the decay end and release start handles.
        MIDIParameter* parameters[] = {&m.attack_time, &m.attack_shape, &m.decay_time,
                                       &m.decay_shape, &m.release_time, &m.release_shape};
        MIDIParameter& parameter = *parameters[fDragMode - 1];
        // A step up lengthens the attack and raises its shape; for the
        // decay and release handles it shortens and lowers.
        float sign = delta > 0 ? 1.0f : -1.0f;
        if (fDragMode >= kDecayEnd)
            sign = -sign;
        // Only the sign of the delta counts, so each wheel event moves the value by one coarse
        // step however large the delta is.
        parameter.SetDefaultValueAndCheckRange(parameter.Value() + sign * parameter.CoarseStep());
        // The curve is only flagged here and not generated at once as in DragStep, since no
        // readout has to follow the handle.
        RequestRegeneration();
        Invalidate();
    }
    // Reported after the lock's scope has closed, for the same reason as in DragStep.
    ReportEdit(fDragMode);
}
