#pragma once

#include "editor/panels/envelopes/UIGenericCurveRenderer.h"

#include <cstdint>
#include <memory>

// UINaturalEnvelopeEditor: the sampled envelope of a Natural Envelope module
// (points given, stretched over the width) with the module's sustain point
// as a vertical marker labelled "Sustain", which a press moves and a drag
// follows.
//
// The sustain position belongs to the module; the editor writes it through
// the pointer given to SetSustainPoint. Presses and drags outside the curve
// store the position bounded to the envelope (0 .. count x sample length).
//
// Threads: as UIGenericCurveRenderer. The mouse handlers run on the input
// thread and take the view lock around every write of the position.
class UINaturalEnvelopeEditor : public UIGenericCurveRenderer
{
public:
    static constexpr std::uint32_t kMarkerColour = 0xFFFF411C;
    static constexpr int kHitTolerance = 6;
    // The marker and its label start this far below the frame's top.
    static constexpr float kMarkerTop = 6;

    UINaturalEnvelopeEditor();
    ~UINaturalEnvelopeEditor() override;

    // Attaches (null: detaches) the module's sustain position in
    // milliseconds, with the milliseconds per envelope point. A sample
    // length that is not a positive finite number counts as 1. No redraw.
    void SetSustainPoint(float* position, float sampleLength);
    float* SustainPoint() const { return fSustainPosition; }
    float SampleLength() const { return fSampleLength; }

    // The marker's x in window coordinates, within columns 2..W - 2; the
    // left edge for an envelope without points.
    float GetSustain1X() const;
    // Milliseconds for a window x (not bounded); 0 without points or with a
    // frame too narrow to map.
    float ConvertXtomsec(float x) const;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;

private:
    void MoveSustainTo(float x);

    float* fSustainPosition = nullptr;
    float fSampleLength = 1;
    std::unique_ptr<PBufferWindow> fLabel;
};
