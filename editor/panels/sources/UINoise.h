#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/shaping/FreqEnvelope.h"
#include "ui/widgets/UIValueSelector.h"

class Noise;
class UIMIDIParameter;
class UIUniversalController;

// The Noise module's panel: the mode chooser (absolute frequencies or
// harmonics), the rows of the band's centre, width and amplitude, the
// partial count with the randomize switch, the spectrum and the pitch-bend
// switch. Threads and ownership as its base; the handlers run on the input
// thread without the view lock. The mode switch takes it, then the sound's
// mutex, to re-range the parameters (the rows draw the ranges and formats
// under the view lock, the audio thread reads the ranges under the mutex),
// and refreshes the rows under it.
class UINoise : public UIPartialProcessor
{
public:
    // The band after a switch to each mapping.
    static constexpr float kStandardHertzCenter = 100.0f;
    static constexpr float kStandardHertzBandwidth = 50.0f;
    static constexpr float kStandardHarmonicsCenter = 6.0f;
    static constexpr float kStandardHarmonicsBandwidth = 6.0f;

    UINoise(Noise* module, UIWorkspace* workspace);
    ~UINoise() override;

    // Rows, boxes and choosers show the module's settings; the centre and
    // the bandwidth take the ranges of the module's mapping, keeping their
    // values.
    void ProcessorInternalsChanged() override;
    // The module's mapping becomes `mapping`; for 0 (Hertz) and 3
    // (harmonics) the centre and the bandwidth take its ranges and its
    // standard values. Other mappings are only stored.
    void SetFreqMapping(FreqMapping mapping);

    Noise* Module() const { return fModule; }
    UIMIDIParameter* CenterRow() const { return fCenter; }
    UIMIDIParameter* BandwidthRow() const { return fBandwidth; }
    UIMIDIParameter* AmplitudeRow() const { return fAmplitude; }
    UIUniversalController* SpectrumChooser() const { return fSpectrum; }
    UIValueSelector<int>* PartialCountBox() const { return fPartialCount; }
    UIUniversalController* ModeChooser() const { return fMode; }
    UIUniversalController* PitchBendChooser() const { return fPitchBend; }
    UIUniversalController* RandomizeChooser() const { return fRandomize; }

private:
    Noise* fModule = nullptr;           // not owned
    UIMIDIParameter* fCenter = nullptr; // in the column, as the rest
    UIMIDIParameter* fBandwidth = nullptr;
    UIMIDIParameter* fAmplitude = nullptr;
    UIUniversalController* fSpectrum = nullptr;
    UIValueSelector<int>* fPartialCount = nullptr;
    UIUniversalController* fMode = nullptr;
    UIUniversalController* fPitchBend = nullptr;
    UIUniversalController* fRandomize = nullptr;
};
