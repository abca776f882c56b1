#pragma once

#include "editor/spectral/FrequencyScale.h"
#include "engine/modules/copies/PartialScope.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <memory>
#include <vector>

class PBufferWindow;
class PText2;
class WorkerThread;

// UIPartialViewer: shows, live, the partials that pass a Partial Viewer
// module while notes play: one vertical line per partial of every sounding
// voice, at the partial's frequency, as high as its amplitude, coloured by
// voice. A display only; it takes no mouse input. The ruler under it drives
// its axis through FrequencyScaleTarget.
//
// Threads: rendering on the window's main thread, the ruler's calls on the
// input and animation threads, all under the window's view lock. From the
// first render until it leaves its window, a sampling thread of its own
// ("PartialScope") asks the module for one set at a time, polls until the
// audio thread has collected it, copies it into the sampling block and
// invalidates the viewer (a viewer drawn outside a window samples
// nothing: it draws the set it was given). The block's mutex guards the copy, the flags and
// the block's pointers; the sampling thread holds it for each step, whose
// module calls never wait, and only tries the view lock under it, so the
// viewer may stop the thread while holding the view lock. Stopping cuts
// the block's pointers under the mutex and withdraws the module's pending
// request; the thread never touches the viewer, its window or the module
// afterwards, and nothing waits for the thread itself. Render draws the
// copy, never the module's array, which the audio thread may be filling.
// Lock order: the view lock, then the block's mutex.
class UIPartialViewer : public UIElement, public FrequencyScaleTarget
{
public:
    // Voice colours, by voice index modulo 7.
    static constexpr std::uint32_t kVoiceColors[7] = {0xFF00FF00, 0xFF009FFF, 0xFFFF7C7C,
                                                      0xFFF6FF1F, 0xFF00F6FF, 0xFFD49BFF,
                                                      0xFFFFD37C};
    static constexpr std::uint32_t kBackgroundToken = 0x100000; // "Partial Editor Background"
    static constexpr std::uint32_t kScaleLabelToken = 0x1D0000; // "Vertical Scale Label"
    static constexpr float kMaximumAmplitudeScale = 10000.0f;
    // One set at most this often (about 33 a second).
    static constexpr std::int64_t kSetPeriodMicroseconds = 30000;
    // How often the sampling thread looks whether a requested set is
    // complete, or tries the view lock again.
    static constexpr std::int64_t kPollMicroseconds = PartialScope::kPollMicroseconds;
    // A request that no render cycle answers for this long means that no
    // voice sounds: the viewer then shows no partials.
    static constexpr std::int64_t kSilenceMicroseconds = 250000;

    // The module outlives the viewer.
    explicit UIPartialViewer(PartialScope* module);
    ~UIPartialViewer() override;
    UIPartialViewer(const UIPartialViewer&) = delete;
    UIPartialViewer& operator=(const UIPartialViewer&) = delete;

    void DetachedFromWindow() override;
    void EventOccured(int code) override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void HelpWillShow(PPoint point) override;

    // FrequencyScaleTarget.
    void SetFrom(float from) override;
    void SetTo(float to) override;
    void SetFromTo(float from, float to, bool animating) override;
    void SetFrequencyScaleKind(FrequencyScaleKind kind) override;
    void SetHorizontalRange(float minimum, float maximum) override;
    float HorizontalRangeMax() override;

    // The axis maximum M (Hz): the explicit maximum when set, else the
    // computed one, which is fixed at its first need from the largest
    // sampled frequency (at least 20 Hz).
    float CalculateMaximumFrequency();
    // The horizontal position of a frequency, from the frame's left edge.
    float FrequencyToX(float frequency);
    void RecalculateAmplitudeZoom();
    void RenderVerticalScale(PBufferWindow* buffer);

    PartialScope* Module() const { return fModule; }
    FrequencyScaleKind Kind() const { return fKind; }
    float From() const { return fFrom; }
    float To() const { return fTo; }
    float AmplitudeScale() const { return fAmplitudeScale; }

    // --- what the sampling thread delivered (tests and diagnostics) -------
    // A copy of the set that the next render draws.
    std::vector<PartialScope::Record> SampledSet() const;
    // Sets delivered so far; 0 before the first.
    std::int64_t SetsReceived() const;
    bool IsSampling() const { return fSampler != nullptr; }
    // Sampling blocks alive in the process: one per viewer, and one more
    // for each sampling thread that has not ended yet.
    static int CountSamplingBlocks();
    // Replaces the shown set, as the sampling thread does (benchmarks and
    // tests that draw without an audio thread).
    void SetSampledSet(const PartialScope::Record* records, int count);

private:
    struct SamplingBlock;

    void StartSampling();
    void StopSampling();
    // The largest amplitude and frequency of the shown set. Under the
    // block's mutex.
    float SetMaximumAmplitude() const;
    float SetMaximumFrequency() const;
    // CalculateMaximumFrequency and FrequencyToX under the block's mutex.
    float MaximumFrequency();
    float FrequencyToX(float frequency, float maximum) const;
    static bool SamplingStep(SamplingBlock& block);

    std::shared_ptr<SamplingBlock> fBlock; // created at construction, shared with the thread
    std::unique_ptr<WorkerThread> fSampler;
    PartialScope* fModule; // not owned, never null
    float fExplicitMaximum = 0;
    float fComputedMaximum = 0;
    FrequencyScaleKind fKind = kFrequencyScaleLinear;
    float fFrom = 0;
    float fTo = 1;
    float fAmplitudeScale = kMaximumAmplitudeScale;
    float fZoomHeight = 0;
    std::unique_ptr<PText2> fScaleLabelText;
};
