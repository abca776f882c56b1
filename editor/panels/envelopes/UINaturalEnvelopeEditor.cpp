/*
 * Draws an envelope curve with a movable sustain marker and lets the mouse drag it. The position
 * is kept in milliseconds in a float owned by the caller of SetSustainPoint; GetSustain1X turns it
 * into an x coordinate for drawing and hit testing, and ConvertXtomsec turns a mouse x back.
 * Presses and drags go through MoveSustainTo, which writes the float under the view lock and
 * repaints. A null position switches off the marker and the mouse handling.
 */
#include "editor/panels/envelopes/UINaturalEnvelopeEditor.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace natural_envelope_editor
{

// "ADSR Editor Background", "ADSR Envelope", "ADSR Envelope Shading".
constexpr std::uint32_t kBackgroundToken = 0x200000;
constexpr std::uint32_t kLineToken = 0x210000;
constexpr std::uint32_t kShadingToken = 0x220000;
constexpr const char* kLabelText = "[b]Sustain[/b]";

// The label drawn once, turned a quarter clockwise to run down the marker;
// null without a font engine or memory for it.
std::unique_ptr<PBufferWindow> MakeLabel()
{
    if (PFontEngine::Default() == nullptr)
        return nullptr;
    PText2 text(kLabelText, nullptr, UINaturalEnvelopeEditor::kMarkerColour);
    int width = 0;
    int height = 0;
    text.GetExtents(width, height);
    if (width <= 0 || height <= 0)
        return nullptr;
    // Text is drawn level first and then turned into a second buffer with the sides swapped: a
    // label 40 by 12 ends up 12 by 40.
    PBufferWindow upright;
    if (upright.SetTo(PRect(0, 0, float(width), float(height)), 4) != 0)
        return nullptr;
    text.Render(&upright, PPoint(0, 0), 0);
    auto turned = std::make_unique<PBufferWindow>();
    if (turned->SetTo(PRect(0, 0, float(height), float(width)), 4) != 0)
        return nullptr;
    upright.RotateClockwise(turned.get());
    return turned;
}

} // namespace natural_envelope_editor

UINaturalEnvelopeEditor::UINaturalEnvelopeEditor()
    : UIGenericCurveRenderer(kCurvePointsStretched, natural_envelope_editor::kBackgroundToken,
                             natural_envelope_editor::kLineToken,
                             natural_envelope_editor::kShadingToken),
      fLabel(natural_envelope_editor::MakeLabel())
{
    // Added to the flags the base class has set; MouseDown and MouseMoved depend on these events.
    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS);
}

UINaturalEnvelopeEditor::~UINaturalEnvelopeEditor() = default;

void UINaturalEnvelopeEditor::SetSustainPoint(float* position, float sampleLength)
{
    // Only the address is kept, so the float must live as long as it is set here. The length falls
    // back to 1 when it is zero, negative or not finite, because GetSustain1X divides by it.
    fSustainPosition = position;
    fSampleLength = std::isfinite(sampleLength) && sampleLength > 0 ? sampleLength : 1.0f;
}

float UINaturalEnvelopeEditor::GetSustain1X() const
{
    const float width = fFrame.Width();
    const int count = fPoints.CountItems();
    const float lowest = float(kSideMargin);
    // In a frame narrower than 4 the right bound would fall left of the left one; the maximum
    // keeps the range from turning over.
    const float highest = std::max(lowest, width - float(kSideMargin));
    // Without points (or a position to show) there is nothing to divide by:
    // the marker rests at the left edge.
    if (count == 0 || fSustainPosition == nullptr || !(width - 2 * float(kSideMargin) > 0))
        return fFrame.left + lowest;
    // Pixels per point times the position in points. With a width of 204, 100 points and 5 ms
    // each, 250 ms gives 200 / 100 * 50 + 2 = 102 from the frame's left.
    const float e =
        (width - 2 * float(kSideMargin)) / float(count) * (*fSustainPosition / fSampleLength) +
        lowest;
    if (!(e > lowest)) // NaN included
        return fFrame.left + lowest;
    return fFrame.left + std::min(e, highest);
}

// The inverse of GetSustain1X: in its example, 102 from the left gives 100 * (100 / 200) * 5 = 250
// ms. The result is not bounded; an x in the left margin gives a negative time, and MoveSustainTo
// clamps it.
float UINaturalEnvelopeEditor::ConvertXtomsec(float x) const
{
    const float span = fFrame.Width() - 2 * float(kSideMargin);
    const int count = fPoints.CountItems();
    if (count == 0 || !(span > 0))
        return 0;
    return float(count) * ((x - fFrame.left - float(kSideMargin)) / span) * fSampleLength;
}

void UINaturalEnvelopeEditor::Render(PBufferWindow* buffer)
{
    // The base draws first, so that marker and label lie on top of the curve.
    UIGenericCurveRenderer::Render(buffer);
    if (buffer == nullptr || fSustainPosition == nullptr)
        return;
    // Rounded to the nearest whole pixel, as in MouseMoved, so that the hit test measures from the
    // marker as drawn.
    const float c = std::floor(GetSustain1X() + 0.5f);
    const float top = fFrame.top + kMarkerTop;
    p_bufferfill_rectangle(buffer, PRect(c - 1, top, c + 1, fFrame.bottom), kDrawModeOpaque,
                           kMarkerColour);
    if (fLabel != nullptr) {
        const PRect at(c + 1, top, c + 1 + float(fLabel->width), top + float(fLabel->height));
        // Cutting the target to the frame keeps the label from spilling out when the marker stands
        // near the right edge.
        p_copy_image_fast(*buffer, *fLabel, at & fFrame, kCopyModeBlend);
    }
}

void UINaturalEnvelopeEditor::MoveSustainTo(float x)
{
    UIViewLock lock(ElementWindow());
    if (fSustainPosition == nullptr)
        return;
    // Bounded to the envelope: a position past its end would hold a note at
    // a point the envelope never reaches.
    const float end = float(fPoints.CountItems()) * fSampleLength;
    *fSustainPosition = std::clamp(ConvertXtomsec(x), 0.0f, end);
    Invalidate();
}

void UINaturalEnvelopeEditor::MouseDown(PPoint point, int, int, int)
{
    if (fSustainPosition == nullptr)
        return;
    // Comes before the drag test, so a plain click already moves the marker.
    MoveSustainTo(point.x);
    UIWindowBase* window = Window();
    if (window == nullptr || !window->IsDrag())
        return;
    UICursor::SetTo(kCursorResizeLeftRight, window);
    // The tracking reports moves after its start only: the movement that
    // made the drag, and the one the release came with, are taken here.
    auto follow = [this, window] {
        PPoint now;
        unsigned int buttons = 0;
        window->GetMouse(&now, &buttons);
        MoveSustainTo(now.x);
    };
    follow();
    window->TrackMouse([this](PPoint p) { MoveSustainTo(p.x); }, true);
    follow();
    UICursor::SetTo(kCursorArrow, window);
}

void UINaturalEnvelopeEditor::MouseMoved(PPoint point, UITransitMode, PMessage*)
{
    if (fSustainPosition == nullptr)
        return;
    float marker = 0;
    {
        // The position is read under the lock because it may be changed elsewhere; the cursor is
        // set after the lock is released.
        UIViewLock lock(ElementWindow());
        marker = std::floor(GetSustain1X() + 0.5f);
    }
    const bool near = std::fabs(point.x - marker) <= float(kHitTolerance);
    UICursor::SetTo(near ? kCursorResizeLeftRight : kCursorArrow, Window());
}
