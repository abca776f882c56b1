#pragma once

#include "editor/panels/envelopes/UIGenericCurveRenderer.h"
#include "ui/elements/UITargetSource.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ADSREnvelopeProcessor;
class ParameterElementLink;
class Publisher;
class TextLayer;

// UIADSREnvelopeEditor: the curve of an ADSR Envelope module, one point per
// pixel column, with six handles that set its times, shapes and sustain
// level: the attack end (Attack Time), the middle of the attack (Attack
// Shape), the decay end (Decay Time and Sustain Level), the middle of the
// decay (Decay Shape), the release start (Release Time and Sustain Level)
// and the middle of the release (Release Shape). The wheel steps the
// parameter of the handle pressed last. In live view the curve shows the
// parameters' current values for the last note played and no handles.
//
// The module is not owned and must outlive the editor (its panel owns
// both's lifetimes).
//
// Threads: rendering and layout on the window's threads under the view
// lock; the mouse handlers on the input thread, which take the view lock
// around what they read of the points and handles. The roster's worker
// (controller and note changes) only raises the regeneration flag and
// invalidates through fLink, which never waits on the view lock. Parameter
// writes go through MIDIParameter's own synchronisation.
class UIADSREnvelopeEditor : public UIGenericCurveRenderer, public UITargetSource
{
public:
    enum EditingMode : int {
        kNone = 0,
        kAttackEnd = 1,
        kAttackShape = 2,
        kDecayEnd = 3,
        kDecayShape = 4,
        kReleaseStart = 5,
        kReleaseShape = 6,
    };
    static constexpr int kHandleCount = 6;
    // A press or hover closer than this (pixels) reaches a handle.
    static constexpr float kHandleReach = 5;
    // Sustain drawn between the timed segments, in points.
    static constexpr int kSustainPoints = 12;
    static constexpr float kMinimumHeight = 20;
    static constexpr std::uint8_t kNoNote = 255;
    static constexpr std::uint8_t kFallbackNote = 60;

    explicit UIADSREnvelopeEditor(ADSREnvelopeProcessor* module);
    ~UIADSREnvelopeEditor() override;

    void SetADSREnvelope(ADSREnvelopeProcessor* module);
    ADSREnvelopeProcessor* Module() const { return fModule; }
    void SetLiveControllerView(bool live, bool regenerate);
    bool IsLiveView() const { return fLive.load(std::memory_order_acquire); }
    // Called with the handle being dragged or wheeled, after its
    // parameters were set (on the input thread, without the view lock).
    void SetEditingCallback(std::function<void(EditingMode)> callback);
    EditingMode DragMode() const { return fDragMode; }
    int HandleRadius() const { return fHandleRadius; }
    // The pointer shape the hover set last (-1: none since the pointer
    // entered).
    int LastCursorShape() const { return fLastCursor; }

    // The six handles' x and y (window coordinates) in handle order, from
    // the points of the last generation.
    void CalculateEnvelopeHandles(float& x1, float& y1, float& x2, float& y2, float& x3, float& y3,
                                  float& x4, float& y4, float& x5, float& y5, float& x6,
                                  float& y6) const;
    std::array<PPoint, kHandleCount> HandlePositions() const;
    // The handle (1..6) a point reaches, or 0.
    EditingMode HandleAt(PPoint point) const;
    bool IsHighlighted(int handle) const;
    // The six handles as targets ("handle", named for what they set: "attack
    // end", "attack shape", "decay end", "decay shape", "release start",
    // "release shape"); none in live view, which shows no handles. Under the
    // view lock.
    void ListTargets(std::vector<UITarget>& targets) override;
    // Point indices of the last generation.
    int AttackEnd() const { return fAttackEnd; }
    int DecayEnd() const { return fDecayEnd; }
    int ReleaseStart() const { return fReleaseStart; }

    // What work on other threads holds of this editor (the panel's worker).
    std::shared_ptr<ParameterElementLink> Link() const { return fLink; }

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void GeneratePoints(float width) override;

private:
    struct DragStart;

    void Subscribe();
    void Unsubscribe();
    std::uint8_t CurrentNote() const;
    void DragStep(const DragStart& start, PPoint point);
    void ShowDragText(PPoint handle);
    void SetCursor(int shape);
    void ReportEdit(EditingMode mode);

    ADSREnvelopeProcessor* fModule;
    int fAttackEnd = 0;
    int fDecayEnd = 0;
    int fReleaseStart = 0;
    float fAttackEndPixel = 0;
    float fDecayEndPixel = 0;
    float fReleaseStartPixel = 0;
    std::array<float, kHandleCount> fHandleLevels{};
    std::array<bool, kHandleCount> fHighlighted{};
    int fLastCursor = -1;
    EditingMode fDragMode = kNone;
    std::function<void(EditingMode)> fEditingCallback;
    std::atomic<bool> fLive{false};
    int fHandleRadius = 3;
    Publisher* fPublisher = nullptr; // not owned
    std::shared_ptr<ParameterElementLink> fLink;
    TextLayer* fDragText = nullptr; // owned; only while a drag runs
};
