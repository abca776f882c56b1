#pragma once

#include "editor/panels/UIPartialProcessor.h"

#include <memory>

class SimpleWaveforms;
class UILineSegmentView;
class UIMIDIParameter;
class UIButton;
template <typename T> class UIValueSelector;
template <typename T> class UIUniversalControllerT;

// The panel of the "Waveforms" source: a column of controls for the
// module's waveform mix (harmonic count, the twelve level and damping rows,
// the flips, randomized phases, the negative-amplitude wipe and the octave
// offset) beside one period of the resulting waveform with its partials.
// Every control recomputes the preview after its change.
//
// Threads and ownership as its base; the module outlives the panel. The
// module's tables are shared with the audio thread: the preview's build,
// the harmonic count and the level adjustment run under the sound's mutex.
// Every control's change runs through RunOffMainThread: under the view
// lock (the controls report on the input thread without it, and the
// change refreshes the preview and the other controls), on the looper when
// reported on the main thread. The handlers below expect that lock held.
class UISimpleWaveforms : public UIPartialProcessor
{
public:
    UISimpleWaveforms(SimpleWaveforms* module, UIWorkspace* workspace);
    ~UISimpleWaveforms() override;

    // Computes the preview again and brings every control in line with
    // the module.
    void ProcessorInternalsChanged() override;

    // The panel's handlers, callable without a pointer (tests): each
    // changes the module and refreshes.
    void HarmonicCountChanged(int count);
    void WipeChanged(int value);
    void RandomizeChanged(int value);
    void AutoAdjustLevels();
    void GenerateRandomWaveform();

    SimpleWaveforms* Module() const { return fModule; }
    UILineSegmentView* View() const { return fView; }
    UIValueSelector<int>* HarmonicCountBox() const { return fHarmonicCount; }
    UIUniversalControllerT<int>* WipeChooser() const { return fWipe; }
    UIUniversalControllerT<int>* RandomizeChooser() const { return fRandomize; }
    UIUniversalControllerT<int>* EvenFlipChooser() const { return fEvenFlip; }
    UIUniversalControllerT<int>* OddFlipChooser() const { return fOddFlip; }
    UIValueSelector<int>* OctaveOffsetBox() const { return fOctaveOffset; }
    UIButton* AutoAdjustButton() const { return fAutoAdjust; }
    UIButton* GenerateButton() const { return fGenerate; }
    // The twelve rows: Sine, Triangle, Saw, Square, Even Harm., Odd Harm.,
    // Octaves, Fifths, Fifths Damping, Octaves Damping, Even Damping, Odd
    // Damping (null outside 0..11).
    UIMIDIParameter* Row(int index) const;
    // How often the preview was computed (tests and the benchmark).
    int PreviewCount() const { return fPreviewCount; }

private:
    void RefreshPreview();

    SimpleWaveforms* fModule = nullptr; // not owned
    UIValueSelector<int>* fHarmonicCount = nullptr;
    UIUniversalControllerT<int>* fWipe = nullptr;
    UIUniversalControllerT<int>* fRandomize = nullptr;
    UIMIDIParameter* fSine = nullptr;
    UIMIDIParameter* fTriangle = nullptr;
    UIMIDIParameter* fSaw = nullptr;
    UIMIDIParameter* fSquare = nullptr;
    UIMIDIParameter* fEven = nullptr;
    UIMIDIParameter* fOdd = nullptr;
    UIMIDIParameter* fOctaves = nullptr;
    UIMIDIParameter* fFifths = nullptr;
    UIMIDIParameter* fFifthsDamping = nullptr;
    UILineSegmentView* fView = nullptr;
    UIMIDIParameter* fOctavesDamping = nullptr;
    UIMIDIParameter* fEvenDamping = nullptr;
    UIMIDIParameter* fOddDamping = nullptr;
    UIUniversalControllerT<int>* fEvenFlip = nullptr;
    UIUniversalControllerT<int>* fOddFlip = nullptr;
    UIValueSelector<int>* fOctaveOffset = nullptr;
    UIButton* fAutoAdjust = nullptr;
    UIButton* fGenerate = nullptr;
    int fPreviewCount = 0;
    // Expires with the panel: changes deferred to the looper check it.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
