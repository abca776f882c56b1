#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class GenericTimeline;
class Partials;
class UIButton;
class UILineSegmentView;
template <typename T> class UIValueSelector;
template <typename T> class UIUniversalControllerT;

// The panel of the "Wave Morpher" source: the controls column of the
// Waveforms panel bound to the mix of the module's current keyframe, the
// one-period preview of that keyframe and, below it, the time-mode button
// and the keyframe strip, whose presses select, add, remove and move
// keyframes and preview the morph at the pointer.
//
// The controls hold no pointer into a keyframe's mix: each change looks
// the current keyframe's mix up when it arrives, so a keyframe removed or
// a mix replaced (preset, mutation) never leaves a control writing freed
// memory.
//
// Threads and ownership as its base; the module outlives the panel. Edits
// of the keyframes and mixes, and the module's rebuilds, run under the
// sound's mutex (the strip takes it for its own edits). The column's
// controls change through RunOffMainThread: under the view lock (they
// report on the input thread without it, and each change refreshes the
// preview and the controls), on the looper when reported on the main
// thread.
class UIWaveformsWithTimeline : public UIPartialProcessor
{
public:
    // The twelve values, in the order of Value().
    enum ValueIndex {
        kSine,
        kTriangle,
        kSaw,
        kSquare,
        kEven,
        kOdd,
        kOctaves,
        kFifths,
        kFifthsDamping,
        kOctavesDamping,
        kEvenDamping,
        kOddDamping,
        kValueCount
    };
    // The three flags.
    enum FlagIndex { kWipe, kEvenFlip, kOddFlip, kFlagCount };

    UIWaveformsWithTimeline(WaveformsWithTimeline* module, UIWorkspace* workspace);
    ~UIWaveformsWithTimeline() override;

    // Computes the current keyframe's preview again and brings every
    // control in line with the module and that keyframe's mix.
    void ProcessorInternalsChanged() override;

    // The content of the time-mode layer (the caller owns it until it
    // opens it); null when there is nothing to show.
    UIElement* CreateTimeModeMenu();

    // The handlers, callable without a pointer (tests): each changes the
    // module and refreshes.
    void HarmonicCountChanged(int count);
    void ValueChanged(int index, float value);
    void FlagChanged(int index, int value);
    void AutoAdjustLevels();
    void GenerateRandomWaveform();

    // The strip's functions. Add answers the new keyframe's index (0 when
    // the position was refused); the caller holds the sound's mutex for
    // add, remove and moved (the strip does).
    void SelectKeyframe(int index);
    int AddKeyframe(float position, bool interpolate);
    void RemoveKeyframe(int index);
    void KeyframesMoved();
    UIElement* CreatePreview(float position);
    void UpdatePreview(float position, UIElement* preview);

    WaveformsWithTimeline* Module() const { return fModule; }
    GenericTimeline* Timeline() const { return fTimeline; }
    UILineSegmentView* View() const { return fView; }
    UIButton* TimeModeButton() const { return fTimeModeButton; }
    UIValueSelector<int>* HarmonicCountBox() const { return fHarmonicCount; }
    UIValueSelector<float>* ValueBox(int index) const;
    UIUniversalControllerT<int>* FlagChooser(int index) const;
    UIValueSelector<int>* OctaveOffsetBox() const { return fOctaveOffset; }
    UIButton* AutoAdjustButton() const { return fAutoAdjust; }
    UIButton* GenerateButton() const { return fGenerate; }
    int PreviewCount() const { return fPreviewCount; }

private:
    std::mutex* SoundMutex() const;
    void RefreshPreview();
    void FillMorph(float position, UILineSegmentView* view);
    // Which mix belongs to which keyframe, noted at every refresh, so that
    // the mixes can follow their keyframes when a drag re-sorts them.
    void NotePairs();

    WaveformsWithTimeline* fModule = nullptr; // not owned
    GenericTimeline* fTimeline = nullptr;
    std::unique_ptr<Partials> fScratch;
    UIValueSelector<int>* fHarmonicCount = nullptr;
    UIUniversalControllerT<int>* fWipe = nullptr;
    UIValueSelector<float>* fValues[kValueCount] = {};
    UILineSegmentView* fView = nullptr;
    UIUniversalControllerT<int>* fEvenFlip = nullptr;
    UIUniversalControllerT<int>* fOddFlip = nullptr;
    UIValueSelector<int>* fOctaveOffset = nullptr;
    UIButton* fTimeModeButton = nullptr;
    UIButton* fAutoAdjust = nullptr;
    UIButton* fGenerate = nullptr;
    // Compared by address only: a keyframe listed here may be gone.
    std::vector<std::pair<const Partials*, WaveformsWithTimeline::WaveformOptions*>> fPairs;
    int fPreviewCount = 0;
    // Expires with the panel: changes deferred to the looper check it.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
