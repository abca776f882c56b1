// The catalogue of processor classes: which module a class number stands
// for, its display name and its kind. Records store the class number, so
// the numbers never change; 34 was never given to a module.

#include "engine/graph/Adder.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/shapers/Compressor.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/copies/Delay.h"
#include "engine/modules/copies/Detune.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/filters/EvenOddHarmonicsCC.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/FilterCC.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/filters/HarmonicsSetterCC.h"
#include "engine/modules/shapers/Harmonizer.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/modules/modulators/Irregulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/filters/OctaveFilter.h"
#include "engine/modules/filters/OctaveFilterCC.h"
#include "engine/modules/shapers/PWM.h"
#include "engine/modules/copies/PartialScope.h"
#include "engine/modules/shapers/PitchBendCC.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/modules/filters/ResonanceCC.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/TremoloCC.h"
#include "engine/modules/modulators/Vibrato.h"
#include "engine/modules/modulators/VibratoCC.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"

namespace
{

// One row of the table below. A row doesn't hold its own class number: its position is the number,
// so a row inserted or moved in the middle would shift the name and kind of every class after it.
struct CatalogueEntry {
    // Text for display only, and free to differ from the C++ class: Volume is shown as "Gain" and
    // Irregulator as "Jitter&Shimmer CC". Records store the number, so changing a name here leaves
    // them readable.
    char const* name;
    // Has to agree with the `kind` the module itself carries, since PartialProcessor::Unflatten
    // compares a record with the module's own field and not with this table.
    std::int32_t kind; // -1: no module
};

// Indexed by class number, 0 to kClassLast.
constexpr CatalogueEntry kCatalogue[] = {
    {"Unknown", -1},
    {"Partial Editor", PartialProcessor::kKindSource},
    {"Adder", PartialProcessor::kKindAdder},
    {"Splitter", PartialProcessor::kKindSplitter},
    {"ADSR Envelope", PartialProcessor::kKindModifier},
    {"Filter", PartialProcessor::kKindModifier},
    {"Tremolo", PartialProcessor::kKindModifier},
    {"Vibrato", PartialProcessor::kKindModifier},
    {"Partial Viewer", PartialProcessor::kKindModifier},
    {"PWM", PartialProcessor::kKindModifier},
    {"Inharmonicity", PartialProcessor::kKindModifier},
    {"Octave Filter", PartialProcessor::kKindModifier},
    {"Octave Filter CC", PartialProcessor::kKindModifier},
    {"Harmonic Modifier", PartialProcessor::kKindModifier},
    {"Even/Odd Harmonics Filter", PartialProcessor::kKindModifier},
    {"Resonance CC", PartialProcessor::kKindModifier},
    {"Pitch Bend CC", PartialProcessor::kKindModifier},
    {"Tremolo CC", PartialProcessor::kKindModifier},
    {"Vibrato CC", PartialProcessor::kKindModifier},
    {"Detune", PartialProcessor::kKindModifier},
    {"Gain", PartialProcessor::kKindModifier},
    {"Waveforms", PartialProcessor::kKindSource},
    {"Filter CC", PartialProcessor::kKindModifier},
    {"Noise", PartialProcessor::kKindSource},
    {"Delay", PartialProcessor::kKindModifier},
    {"Decay", PartialProcessor::kKindModifier},
    {"Random Decay", PartialProcessor::kKindModifier},
    {"Natural Envelope", PartialProcessor::kKindModifier},
    {"Harmonizer", PartialProcessor::kKindModifier},
    {"Jitter&Shimmer CC", PartialProcessor::kKindModifier},
    {"Duplicate", PartialProcessor::kKindModifier},
    {"Compressor", PartialProcessor::kKindModifier},
    {"Noise Editor", PartialProcessor::kKindSource},
    {"Ring Modulator", PartialProcessor::kKindModifier},
    {"Unknown", -1},
    {"Wave Morpher", PartialProcessor::kKindSource},
    {"FM", PartialProcessor::kKindSource},
};
// Proves the number of rows, 36 + 1 = 37, but not their order: two swapped rows would still
// compile. A new class needs its enumerator, a raised kClassLast, a row at that index and a case
// in CreateProcessorForClass.
static_assert(sizeof(kCatalogue) / sizeof(kCatalogue[0]) == kClassLast + 1);

// Gives a valid row for whatever number comes in, so the lookups below need no check of their own.
// The reference points into the constant table and stays valid for the whole run.
CatalogueEntry const& EntryFor(ProcessorClass id)
{
    // The enum has a fixed 32-bit underlying type, so a value cast from an integer may lie outside
    // the enumerators, negative ones included.
    const std::int32_t number = static_cast<std::int32_t>(id);
    // Both -1 and 37 land on row 0, "Unknown" with kind -1. 34 is in range and reads its own row,
    // which holds the same values; without that placeholder 35 would read the row of 36.
    return (number < 0 || number > kClassLast) ? kCatalogue[kClassNone] : kCatalogue[number];
}

} // namespace

// The caller takes over the one reference the new module starts with and gives it up through
// Release. ProcessorQueue::Unflatten creates each module here from the class number that precedes
// its record, sets `queue`, and only then lets it read the record.
PartialProcessor* CreateProcessorForClass(ProcessorClass id)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a class added to the enum but not here.
    switch (id) {
    case kClassSourcePartials:
        return new SourcePartials;
    case kClassAdder:
        return new Adder;
    case kClassSplitter:
        return new Splitter;
    case kClassADSREnvelope:
        return new ADSREnvelopeProcessor;
    case kClassFilter:
        return new Filter;
    case kClassTremolo:
        return new Tremolo;
    case kClassVibrato:
        return new Vibrato;
    case kClassPartialScope:
        return new PartialScope;
    case kClassPWM:
        return new PWM;
    case kClassInharmonicity:
        return new Inharmonicity;
    case kClassOctaveFilter:
        return new OctaveFilter;
    case kClassOctaveFilterCC:
        return new OctaveFilterCC;
    case kClassHarmonicsSetterCC:
        return new HarmonicsSetterCC;
    case kClassEvenOddHarmonicsCC:
        return new EvenOddHarmonicsCC;
    case kClassResonanceCC:
        return new ResonanceCC;
    case kClassPitchBendCC:
        return new PitchBendCC;
    case kClassTremoloCC:
        return new TremoloCC;
    case kClassVibratoCC:
        return new VibratoCC;
    case kClassDetune:
        return new Detune;
    case kClassVolume:
        return new Volume;
    case kClassSimpleWaveforms:
        return new SimpleWaveforms;
    case kClassFilterCC:
        return new FilterCC;
    case kClassNoise:
        return new Noise;
    case kClassDelay:
        return new Delay;
    case kClassDecay:
        return new Decay;
    case kClassRandomDecay:
        return new RandomDecay;
    case kClassInstrumentEnvelope:
        return new InstrumentEnvelope;
    case kClassHarmonizer:
        return new Harmonizer;
    case kClassIrregulator:
        return new Irregulator;
    case kClassDuplicatePartials:
        return new DuplicatePartials;
    case kClassCompressor:
        return new Compressor;
    case kClassNoisePartials:
        return new NoisePartials;
    case kClassRingModulator:
        return new RingModulator;
    case kClassWaveformsWithTimeline:
        return new WaveformsWithTimeline;
    case kClassFrequencyModulator:
        return new FrequencyModulator;
    // Named without a module so that the switch covers the whole enum.
    case kClassNone:
    case kClassUnused34:
        break;
    }
    // Reached by 0, by 34 and by values that match no case, such as 37.
    return nullptr;
}

// "Unknown" is the answer for 0, 34 and numbers out of range alike; to test whether a number has a
// module, compare ProcessorKindByID with -1.
PString ProcessorNameByID(ProcessorClass id)
{
    return PString(EntryFor(id).name);
}

// Answers from the table without building a module. -1 differs from all four kinds, which run from
// 0 to 3; 0 is a real answer, the modifier, so the result must not be tested as a truth value.
std::int32_t ProcessorKindByID(ProcessorClass id)
{
    return EntryFor(id).kind;
}
