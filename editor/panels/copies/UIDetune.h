#pragma once

#include "editor/panels/UIPartialProcessor.h"

#include <memory>
#include <mutex>

class Detune;
class FrequencyScale;
class UIDetuneEditor;
class UIMIDIParameter;
class UIUniversalController;
template <typename T> class UIValueSelector;

// The Detune module's panel: a column with the number of oscillators, the
// "Detune" and "Mix" rows and the phase mode, beside the detune editor
// (one line per oscillator at its frequency ratio and amplitude) over a
// linear ruler of ratios that the editor drives (the ruler itself takes no
// gestures).
//
// The audio thread reads the count, the ratios, the levels and the phase
// mode while it renders: the panel changes each of them under the sound's
// mutex, the count through Detune::SetOscillatorCount (the rooms behind the
// module are sized for it). The count selector's and the phase chooser's
// changes always run under the view lock, which they take themselves (a
// press reports on the input thread without it; the count updates the
// editor and the ruler, which the main thread draws): lock order, the view
// lock, then the sound's mutex. A change reported on the window's main
// thread (a wheel step) is handed to the window's looper, which may wait
// for the mutex; that task takes the view lock first and then checks
// fLifeToken, which expires as the panel is deleted under that lock.
// Threads and ownership otherwise as its base.
class UIDetune : public UIPartialProcessor
{
public:
    UIDetune(Detune* module, UIWorkspace* workspace);
    ~UIDetune() override;

    void ProcessorInternalsChanged() override;
    // What the count selector and the phase chooser do (the caller holds
    // the view lock, never the sound's mutex): the count held to
    // 0..Detune::kTableSize, a phase mode outside the three ignored.
    void SetOscillatorCount(int count);
    void SetPhaseMode(int mode);

    Detune* Module() const { return fModule; }
    UIDetuneEditor* Editor() const { return fEditor; }
    FrequencyScale* Ruler() const { return fRuler; }
    UIValueSelector<int>* CountSelector() const { return fCount; }
    UIMIDIParameter* DetuneRow() const { return fDetune; }
    UIMIDIParameter* MixRow() const { return fMix; }
    UIUniversalController* PhaseChooser() const { return fPhase; }

private:
    std::mutex* SoundMutex() const;

    Detune* fModule = nullptr;               // not owned
    UIDetuneEditor* fEditor = nullptr;       // in the editor group
    FrequencyScale* fRuler = nullptr;        // in the editor group
    UIValueSelector<int>* fCount = nullptr;  // in the column
    UIMIDIParameter* fDetune = nullptr;      // in the column
    UIMIDIParameter* fMix = nullptr;         // in the column
    UIUniversalController* fPhase = nullptr; // in the column
    // Expires with the panel: a change handed to the looper checks it,
    // with the view lock held.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
