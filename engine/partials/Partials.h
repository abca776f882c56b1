#pragma once

#include "engine/partials/NoiseSegment.h"
#include "engine/shaping/PartialsWaveforms.h"
#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>

class FreqEnvelope;
class PBuffer;
class PartialProcessor;
enum CurveType : int32_t;   // engine/shaping/MultiSegmentCurve.h
enum FreqMapping : int32_t; // engine/shaping/FreqEnvelope.h
enum LFOShape : int32_t;    // engine/shaping/LFO.h

// One partial's bookkeeping beside the oscillator store.
struct Partial {
    float extra_data[16]; // slots that processors reserve for per-partial state
    bool selected;        // selected in the editor
    bool noise_partial;   // generated from a noise segment, never stored
};

// Which processor instance owns which extra-data slot.
struct ExtraDataEntry {
    PartialProcessor* processor;
    int32_t instance;
    int32_t slot;
};

// Values carried into and out of a set.
struct freq_ampl_phase {
    float frequency;
    float amplitude;
    float phase;
};

// The four-float form some producers hand over; the third float is theirs
// and is not read here.
struct freq_ampl {
    float frequency;
    float amplitude;
    float other;
    float phase;
};

// Kernels of the oscillator bank. Automatic picks the widest one the
// processor supports; the others exist so tests and benchmarks can run every
// kernel on one machine.
enum class OscillatorKernel { Automatic, Scalar, SSE3, AVX, AVX2 };

// The partial set: sinusoidal components (frequency, amplitude, phase) and
// the oscillator state that turns them into sound.
//
// The oscillator store groups partials in blocks of eight: a block is eight
// rows of eight lanes (64 floats, 32-byte aligned), one lane per partial, so
// one vector instruction handles one row of eight partials. Lanes at or past
// `count` in the last block are zero whenever `cleared_count` equals `count`,
// so every kernel may process whole blocks.
//
// Units: phases are in cycles (0 to 1) while edited and in table units
// (16384 per cycle) while rendered, as `phases_in_table_units` says; in
// harmonic mode frequencies are multiples of `base_frequency`, otherwise Hz.
// A lane is silent while the magnitude of its phase increment exceeds half
// the sampling rate (8192 table units per sample); silent lanes keep their
// true increment, so they come back when the pitch falls below the limit.
//
// The set owns its noise segments; a noise set derives its partials from
// them and its stored seed.
//
// Threads: one at a time. Voice sets belong to the audio thread under the
// sound's mutex; module sets are edited under the same mutex. Rendering takes
// no lock and allocates nothing.
class Partials {
public:
    enum Row {
        kPhaseRow = 0,
        kAmplitudeRow = 1,
        kDeltaPhaseRow = 2,
        kDeltaAmplitudeRow = 3,
        kDeltaFrequencyRow = 4,
        kFrequencyRow = 5,
        kNextAmplitudeRow = 6,
        kNextFrequencyRow = 7,
    };
    static constexpr int kLanes = 8;
    static constexpr int kRows = 8;
    static constexpr int kBlockFloats = kLanes * kRows;
    static constexpr int kStoreGrowthFloats = 8192;
    static constexpr int kExtraDataSlots = 16;
    static constexpr float kTableLength = 16384.0f;
    static constexpr float kNyquistDeltaPhase = 8192.0f;
    static constexpr uint32_t kRecordTag = 0x50617274; // 'Part'
    static constexpr int32_t kRecordVersion = 2;
    // A noise set renders at most this many partials in all. The editor
    // keeps a segment's count at 5000 or below; the limit keeps a damaged or
    // hostile record (36 bytes per segment) from asking for billions.
    static constexpr int kMaxNoisePartials = 32768;
    // The most harmonics an early record that names a waveform may ask
    // for; a larger count is refused. As many as the Waveforms source
    // allows.
    static constexpr int kMaxWaveformHarmonics = 32768;
    // Sets up to this size are sorted in place without scratch memory.
    static constexpr int kSelectionSortLimit = 256;

    Partials();
    // A set that starts with no partials, for storage filled later (the
    // copies a module prepares ahead of the audio thread): nothing to build
    // and throw away.
    struct NoPartials {};
    explicit Partials(NoPartials);
    ~Partials();
    Partials(const Partials&) = delete;
    Partials& operator=(const Partials&) = delete;

    // Storage and count.
    void Reset();
    void SetupAndClear(Partials* source, int n);
    void SetPartialCount(int n);
    int GetPartialCount() const { return count; }
    void RecalculateAmplitudes();
    void ClearRemainingSIMDData(bool force);
    void SetOnePerSumOfAmplitudes(float factor) { one_per_sum_of_amplitudes = factor; }

    // Base frequency and rate.
    void SetBaseFrequency(float base, float rate, bool current);
    void SetCustomFrequency(bool custom, float frequency, float rate);
    void UpdateDeltaPhases_This(float rate);
    void UpdateDeltaPhases_Next(float rate);

    // Handover between the current and the next state, and rendering.
    void CopyToNextState(Partials& target) const;
    void MoveNextStateToCurrentState();
    void ZeroAllThisAmplitudes();
    void AdjustPartialsBeingCreated();
    void ComputeDeltaValues(int n);
    // Adds n samples of the oscillator bank into buffer.
    void RenderFloat(int n, float* buffer);
    // RenderFloat through one named kernel; a kernel the processor cannot
    // run falls back to the automatic choice.
    void RenderFloatWith(OscillatorKernel kernel, int n, float* buffer);

    // The kernel RenderFloat uses. Forcing one that the processor lacks is
    // refused (-1). Tests and benchmarks use this; VAXO_FORCE_KERNEL
    // (scalar, sse3, avx, avx2) sets it at start-up.
    [[nodiscard]] static int ForceKernel(OscillatorKernel kernel);
    static OscillatorKernel ActiveKernel();
    static bool KernelSupported(OscillatorKernel kernel);
    static const char* KernelName(OscillatorKernel kernel);

    // Per-partial access; i from 0 to count - 1.
    float GetFrequency(int i) const { return Row(kFrequencyRow, i); }
    void SetFrequency(int i, float v) { Row(kFrequencyRow, i) = v; }
    float GetAmplitude(int i) const { return Row(kAmplitudeRow, i); }
    void SetAmplitude(int i, float v) { Row(kAmplitudeRow, i) = v; }
    float GetPhaseInternal(int i) const { return Row(kPhaseRow, i); }
    void SetPhaseInternal(int i, float v) { Row(kPhaseRow, i) = v; }
    float GetNextFrequency(int i) const { return Row(kNextFrequencyRow, i); }
    void SetNextFrequency(int i, float v) { Row(kNextFrequencyRow, i) = v; }
    float GetNextAmplitude(int i) const { return Row(kNextAmplitudeRow, i); }
    void SetNextAmplitude(int i, float v) { Row(kNextAmplitudeRow, i) = v; }
    float GetDeltaFrequency(int i) const { return Row(kDeltaFrequencyRow, i); }
    void SetDeltaFrequency(int i, float v) { Row(kDeltaFrequencyRow, i) = v; }
    float GetDeltaAmplitude(int i) const { return Row(kDeltaAmplitudeRow, i); }
    void SetDeltaAmplitude(int i, float v) { Row(kDeltaAmplitudeRow, i) = v; }
    float GetDeltaPhase(int i) const { return Row(kDeltaPhaseRow, i); }
    // Stored as given: an increment above the limit keeps the lane silent.
    void SetDeltaPhase(int i, float v) { Row(kDeltaPhaseRow, i) = v; }

    // Phases in editing form (cycles), also read and written as radians and
    // degrees.
    float GetPhaseRadian(int i) const;
    void SetPhaseRadian(int i, float radians);
    float GetPhaseDegrees(int i) const;
    void SetPhaseDegrees(int i, float degrees);
    // A phase from the process-wide random generator.
    void SetPhaseRandom(int i);
    void ConvertPhasesFromEditing();
    void ConvertPhasesToEditing();
    void ZeroAllPhases();
    // Scales the phases of the selected partials and folds them into one
    // cycle. With nudge, scaling up lifts a phase of 0 to 0.01 degrees first.
    void MultiplySelectedPhasesWithValue(float factor, bool nudge);

    // Adding, merging, finding and removing. A phase of exactly 0.5 with
    // amplitude a is how editing form writes amplitude -a.
    void AddPartial(float frequency, float amplitude, float phase, bool noisePartial = false,
                    bool replaceEqual = false, bool selected = false);
    // Adds the amplitude to a partial of exactly this frequency (signed, see
    // above) or appends a new one.
    void AddPartialToExisting(float frequency, float amplitude, float phase);
    int FindPartialIndex(float frequency) const;
    // Reset, append every item (frequencies divided by divisor unless it is
    // exactly 1), sort.
    void SetPartialsFromArray(const TArray<freq_ampl_phase>& items, float divisor);
    void SetPartialsFromArray(const TArray<freq_ampl>& items);
    void AddPartialsFromArray(const TArray<freq_ampl_phase>& items, bool selected);
    // Appends the selected partials (phases as stored) to out.
    void GetSelectedPartials(TArray<freq_ampl_phase>& out, bool deselect);
    void RemovePartial(int i);
    void RemovePartialFromSIMDArray(int i);
    void RemoveSelectedPartials();
    // Rounds frequency i to a multiple of step (1, 0.5 or 0.25; other steps
    // change nothing). A result of 0 or less silences the partial instead.
    void SnapToHarmonics(int i, float step);
    // Adds offset to frequency i; a result of 0 or less silences the partial
    // instead.
    void OffsetHarmonic(int i, float offset);

    // Selection. DoForSelected calls function(Partial&, int index) for every
    // selected live partial in index order; the count is read again after
    // every call.
    template <typename Function> void DoForSelected(Function&& function)
    {
        for (int i = 0; i < count; i++)
            if (partial_records[i].selected)
                function(partial_records[i], i);
    }
    void DeselectAll();
    void SelectEvery2nd(int first);
    void DeselectEvery2nd(int first);
    // Partial first and every later one an exact power-of-two multiple of
    // its frequency.
    void SelectEveryOctave(int first);
    void DeselectEveryOctave(int first);

    // Ordering and repair. Sort orders by ascending frequency exactly as a
    // selection sort that takes the first of equal smallest frequencies
    // would, so equal frequencies always come out in the same order.
    void Sort();
    // Merges neighbouring partials of equal non-zero frequency (amplitudes
    // added into the first); expects a sorted set.
    void CheckConsistency();
    // Makes the scratch memory for sorting up to n partials, so that a later
    // Sort of that many allocates nothing (the audio thread may then sort).
    // Not on the audio thread.
    void ReserveSortScratch(int n);

    // Waveforms and harmonic series (PartialsWaveforms.cpp). Frequencies are
    // harmonic numbers: harmonic k has frequency k. The setters start with
    // Reset, add phase-0 partials unless noted and end with
    // RecalculateAmplitudes; those marked "converted" first turn negative
    // amplitudes into positive ones half a cycle on.
    void SetSine(int n);                             // 1 at k = 1, then zeros up to n
    void SetSquare(int n);                           // n / 2 pairs: 1/k at odd k, 0 at even
    void SetAsymmetricSquare(int n, float duty);     // converted; phase 0.25 before
    void SetAsymmetricTriangle(int n, float shape);  // converted; shape 2 is symmetric
    void SetSawtooth(int n);                         // 0.5/k
    void SetSawtoothInverse(int n);                  // converted: 0.5/k at phase 0.5
    void SetTriangle(int n);                         // converted; +-1/k^2 at odd k
    void SetSemiCircle(int n);                       // converted; 8/(pi^2 k^2) at odd k
    void SetXCube(int n);                            // signs kept
    // Converted. Phases from a generator seeded from this set's address, so
    // a set always gets the same phases. Null levels count as none.
    void SetHarmonics(const float* levels, int n, bool randomPhases);
    // Converted. f from 1, then (f + addend) x multiplier; amplitude from 1,
    // then x amplitudeFactor.
    void SetSeries(int n, float multiplier, float addend, float amplitudeFactor);
    // Converted. The carrier at 1 and the sidebands 1 +- k / ratio at J_k(index)
    // for k below limit / 2; lower sidebands below 0 fold over and merge.
    // Allocates nothing once the set has held as many partials.
    void SetupFM(float ratio, float index, int limit);
    // Three formants at amplitudes 1, 0.9 and 0.5; no Reset, sorted.
    void SetFormants(FormantType type, FormantVowel vowel);

    // Adders: each harmonic's amplitude is merged into a partial of exactly
    // its frequency (AddPartialToExisting) or appended, zeros included;
    // `recalculate` runs RecalculateAmplitudes at the end. L = level.
    void AddSine(int n, float level, bool recalculate);
    void AddSquare(int n, float level, bool recalculate);   // L/S/k at odd k
    void AddSawDown(int n, float level, bool recalculate);  // L/S/k
    void AddSawUp(int n, float level, bool recalculate);    // -L/S/k
    void AddTriangle(int n, float level, bool recalculate); // +-L/S/k^2 at odd k
    void AddXCube(int n, float level, bool recalculate);    // L x the SetXCube amplitude
    void AddEvenHarmonics(int n, float level, bool recalculate);
    void AddOddHarmonics(int n, float level, bool recalculate);
    void AddEvenHarmonics(int n, float power, float level, bool recalculate);
    void AddOddHarmonics(int n, float power, float level, bool recalculate);
    void AddOctavesHarmonics(int n, float level, bool recalculate);

    // Amplitude tables: entry k - 1 is harmonic k; the table is sized to
    // exactly n entries (TArray::setsize) and every entry written. Non-zero
    // entries sum to `level` in magnitude unless noted.
    static void GenerateSine(TArray<float>& table, int n, float level);
    static void GenerateSquare(TArray<float>& table, int n, float level);
    static void GenerateSawUp(TArray<float>& table, int n, float level); // all negative
    static void GenerateTriangle(TArray<float>& table, int n, float level);
    // L / (n / 2) at every even (odd) k: for odd n the odd harmonics sum to
    // more than L, as they always have.
    static void GenerateEvenHarmonics(TArray<float>& table, int n, float level);
    static void GenerateOddHarmonics(TArray<float>& table, int n, float level);
    // L / S / k^power; with power <= 0, S = n / 2. `alternate` flips every
    // second sign, starting with + at the first harmonic of the kind.
    static void GenerateEvenHarmonics(TArray<float>& table, int n, float power, bool alternate,
                                      float level);
    static void GenerateOddHarmonics(TArray<float>& table, int n, float power, bool alternate,
                                     float level);
    // k = 1, 2, 4, 8 ... (3, 6, 12, 24 ... for fifths) at L / S / k^power.
    static void GenerateOctavesHarmonics(TArray<float>& table, int n, float power, float level);
    static void GenerateFifthsHarmonics(TArray<float>& table, int n, float power, float level);

    // Appends a band of noise partials from centre - width / 2 to centre +
    // width / 2 (no Reset): type 0 evenly spaced, 1 equal count per octave,
    // 2 the same with amplitudes halving with every octave (3 dB down across
    // the first), 3 evenly spaced under a sinc; other types nothing. The
    // power in octave bands thus rises 3 dB per octave for type 0, stays
    // level for 1 and falls 6 dB for 2. Draws come from `generator` (the
    // process-wide one for null). A band with an edge that is not finite
    // adds nothing. The last argument has no meaning.
    void SetNoise(float centre, float width, float amplitude, bool harmonicMapping, int type,
                  int partialCount, rnd_context* generator, int randomise, int unused);
    // Negative amplitude a becomes -a with the phase half a cycle on.
    void ConvertNegativeAmplitudesToReversePhase();
    // Partials whose signed amplitude is negative (a < 0, or phase exactly
    // 0.5) get amplitude 0 and phase 0.
    void ZeroNegativeAmplitudes();
    // Amplitude a of partial i becomes uniform in a +- a x amount x
    // min(1, 8 / i) / 2 (process-wide generator); converted; recalculated.
    void RandomizePartialAmplitudes(float amount);

    // Copying between sets.
    void CopyBasicPropertiesTo(Partials* target) const;
    void CopyTo(Partials& target, int limitHz, float harmonicFrequency, bool convertPhases) const;
    void CopyAllButPhaseTo(Partials& target) const;
    void CopyAllButPhaseAndAmplitudeAndFreqTo(Partials& target) const;
    // The basic properties and the next-state rows (the steps of phase,
    // amplitude and frequency, the next amplitude and frequency) of the
    // target's blocks; the target keeps its current values and records.
    void CopyNextStateTo(Partials& target) const;
    // The target's segments are replaced by deep copies of this set's.
    void CopyNoiseTo(Partials& target) const;

    // Extra data: per-partial slots that processors reserve. The slot of a
    // processor instance, reserved (and zeroed in every record) on its first
    // request; -1 when all slots are taken, which callers must handle.
    int AcquireExtraDataIndex(PartialProcessor* processor, int instance);
    // The slot operations ignore a slot outside 0 to 15 (such as -1).
    void ClearExtraData(int slot);
    void InitializeExtraDataAs(int slot, float value);
    // Every live partial's slot = the curve's value at the partial's current
    // frequency, read as the curve's mapping says (harmonic number, or Hz
    // through base_frequency; 0 for any other mapping), as an LFO start phase
    // in periods folded into [0, 1) (NaN and infinities give 0).
    void InitializeExtraDataAsPhase(int slot, const FreqEnvelope& curve);
    void ClearAllExtraData();
    // Forgets every reservation of the processor (all of them for null); the
    // values stay.
    void RemoveProcessorFromExtraDataAccess(PartialProcessor* processor);

    // Sums.
    float GetSumOfAmplitudes() const;
    float GetSumOfNextAmplitudes() const;
    float GetBiggestAmplitude() const;
    // Amplitude and next amplitude of the selected partials times factor;
    // with nudge, scaling up lifts an amplitude of 0 to 0.01 first.
    void MultiplySelectedWithValue(float factor, bool nudge);

    // Per-partial processing: what the modifier modules apply to a voice's
    // set once per slice, on the audio thread. None of these allocates,
    // locks or waits. They change the next state (next amplitude, next
    // frequency) of the live partials unless noted; frequencies are harmonic
    // numbers, turned into Hz through base_frequency where an operation
    // needs Hz. Slot arguments name extra-data slots; a slot outside 0 to 15
    // (an unreserved -1) makes the operation change nothing.
    //
    // Exactly 1 changes nothing; exactly 0 writes 0 (also over infinities).
    void MultiplyWithValue(float factor);
    void ApplyTremoloCC(float factor);
    void ZeroAllAmplitudes();
    // Exactly 1 changes nothing.
    void ApplyPitchBend(float factor);
    // ApplyPitchBend on the current frequencies.
    void ApplyPitchBendOnThis(float factor);
    // f = f sqrt(1 + B f^2), the stiff-string stretch.
    void ApplyInharmonicity(float coefficient);
    // Current phase (table units) + next frequency x offset, wrapped into
    // [0, 16384]; a result that is not finite becomes 0, since the kernels
    // turn phases into table indices.
    void OffsetPhases(float offset);

    // Spectral envelopes, read at the partial's next frequency as the
    // envelope's mapping says (harmonic number, or Hz); for any other
    // mapping MultiplyWithEnvelope and ApplyOctaveFilter change nothing.
    void MultiplyWithEnvelope(const FreqEnvelope& envelope);
    // Amplitude + the curve at the current frequency, no mapping applied.
    void AddEnvelope(const FreqEnvelope& envelope);
    // Amplitude x the envelope at the partial's octave position (below): in
    // harmonics, or from Hz with C4..C5 as one octave. A partial without a
    // position (infinite, or 0 Hz and below in the Hz form) keeps its
    // amplitude.
    void ApplyOctaveFilter(const FreqEnvelope& envelope);

    // Spectral filter, type 0 low-pass, 1 high-pass, 2 band-pass, 3
    // band-reject, over harmonic numbers (FreqMappingHarmonic) or Hz
    // (FreqMappingHertz); `width` is the transition band of low- and
    // high-pass and the whole band of the others. `kind` shapes the slope:
    // CurveExponential, CurveExponentialConnected (both raised to `power`),
    // CurveSinc or CurveBrickwall. Other types, mappings or kinds change
    // nothing. With width 0 the slope shrinks to the cutoff itself, which
    // takes the slope's limit there (1; 0 for the brickwall).
    void ApplyFilter(int type, FreqMapping mapping, float cutoff, float width, CurveType kind,
                     float power);
    // Raises (gain > 0 dB) or lowers a band of `width` around `centre`:
    // amplitude x (1 + (10^(gain / 20) - 1) shape), the shape 1 at the
    // centre and 0 at the band edges. Gain or width exactly 0, or another
    // mapping or kind, change nothing; -100 dB and below mute the centre.
    void ApplyResonance(FreqMapping mapping, float centre, float gainDb, float width,
                        CurveType kind, float power);

    // LFO modulation per partial: the rate envelope (Hz) advances the phase
    // kept in `slot` by rate x samples / sampling rate, and the amplitude
    // (tremolo) or frequency (vibrato) is scaled by 1 + depth x LFO(phase).
    // An envelope with another mapping gives rate or depth 0.
    void ApplyTremolo(const FreqEnvelope& depth, const FreqEnvelope& rate, int slot, float samples,
                      LFOShape shape);
    void ApplyVibrato(const FreqEnvelope& depth, const FreqEnvelope& rate, int slot, float samples,
                      LFOShape shape);
    // Random fluctuation from per-partial tables (entry i for partial i, the
    // last entry past the end, an empty table reads 0): jitter moves the
    // frequency by depth Hz x LFO (never below 0 Hz; skipped without a
    // positive base frequency), shimmer scales the amplitude by 1 + depth %
    // x LFO. Jitter phases never run backwards.
    void ApplyIrregulator(const TArray<float>& jitterDepth, const TArray<float>& jitterRate,
                          const TArray<float>& shimmerDepth, const TArray<float>& shimmerRate,
                          int jitterSlot, int shimmerSlot, int samples, LFOShape shape);

    // Level tables. A partial's octave position m: f scaled by powers of two
    // into [1, 2). 1 takes l1, 1.5 l2, 1.25 and 1.75 l3, the odd eighths l4,
    // anything else l5.
    void ApplyOctaveFilterCC(float l1, float l2, float l3, float l4, float l5);
    // Thirteen levels: harmonics 1 to 8, 12, 16, 24, 32, then one for every
    // other partial. Replace mode writes the listed harmonics' levels, scales
    // the others by the last level and normalises by the listed levels' sum.
    // A null table changes nothing.
    void ApplyHarmonicSetter(bool replace, const float* levels);
    // Whole even, whole odd and other frequencies take their own level;
    // replace mode writes the levels and normalises by their sum.
    void ApplyEvenOddFilter(bool replace, float even, float odd, float other);

    // Frequency shifts. ApplyRingModulation takes Hz and changes nothing
    // without a positive base frequency; ApplyRingModulationPartials takes
    // harmonics and silences a partial pushed to 16384 or beyond. A negative
    // shift folds results below 0 back above it.
    void ApplyRingModulation(float offsetHz);
    void ApplyRingModulationPartials(float offset);
    // Amplitude x |sin(pi duty f)|, further x sqrt(f) (type 1) or x f
    // (type 2); other types change nothing.
    void ApplyPWMDuty(float duty, int type);
    // Pulls frequencies toward the nearest whole (type 1), half (2) or
    // quarter (4) harmonic; amount 1 snaps. Other types change nothing.
    void Harmonize(float amount, int type);
    // Guards against the argument order (type, amount), which would
    // otherwise convert silently.
    void Harmonize(int type, float amount) = delete;
    // Pulls amplitudes toward their mean (amount > 0) or spreads them
    // (amount < 0), keeping the sum of their magnitudes.
    void CompressPartials(float amount);
    // Per partial: level slot x= factor slot ^ samples, then amplitude x
    // level (samples <= 0: the stored levels are applied unchanged). True
    // when every level is below 1e-5, or the set is empty: the voice may
    // end.
    bool ApplyDecay(int levelSlot, int factorSlot, int samples);

    // Noise segments. Per-index operations ignore an index out of range
    // (getters then return 0); a segment without points is left alone. The
    // Selected variants return the value they were given. The operations do
    // not regenerate the partials: each one that changes segments (adding,
    // removing, scaling, moving, converting, the setters) ends by calling
    // noise_edited once, and the set's owner rebuilds from there; without a
    // handler the caller regenerates (RenderNoiseSegmentsToPartials).
    void AddNoiseSegment(NoiseSegment* segment, bool join); // takes ownership
    void RemoveNoiseSegment(int n);
    void RemoveSelectedNoiseSegments();
    void MultiplyNoiseSegmentWithValue(int n, float factor);
    float MultiplySelectedNoiseSegmentsWithValue(float factor);
    void ScaleNoiseSegmentWithValue(int n, float factor);
    float ScaleSelectedNoiseSegmentsWithValue(float factor);
    void MoveNoiseSegmentWithValue(int n, float factor);
    float MoveSelectedNoiseSegmentsWithValue(float factor);
    void MoveNoiseSegmentByOffset(int n, float offset);
    float MoveSelectedNoiseSegmentsByOffset(float offset);
    void ConvertNoiseSegmentToBrown(int n);
    void ConvertSelectedNoiseSegmentsToBrown();
    void ConvertNoiseSegmentToPink(int n);
    void ConvertSelectedNoiseSegmentsToPink();
    void ConvertNoiseSegmentToSinc(int n);
    void ConvertSelectedNoiseSegmentsToSinc();
    void ConvertNoiseSegmentToRectangle(int n);
    void ConvertSelectedNoiseSegmentsToRectangle();
    float GetNoiseSegmentMaxAmplitude(int n) const;
    float GetNoiseSegmentMinFrequency(int n) const;
    float GetNoiseSegmentMaxFrequency(int n) const;
    float SetNoiseSegmentMaxAmplitude(int n, float value);
    float SetNoiseSegmentMinFrequency(int n, float value);
    float SetNoiseSegmentMaxFrequency(int n, float value);
    // A noise set's partials rebuilt from its segments with a copy of `seed`
    // (the same segments and seed give bit-identical partials); other sets
    // are left alone.
    void RenderNoiseSegmentsToPartials();
    // Appends segment n's partials, drawing from generator (the process-wide
    // one for null).
    void RenderNoiseSegment(int n, rnd_context* generator, bool noiseFlag);
    void ResetBeforeNoiseRendering();

    // The 'Part' record. Unflatten returns 0, or -1 with the set and the
    // buffer position unchanged.
    void Flatten(PBuffer& buffer) const;
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    int BlockCount() const { return (count + kLanes - 1) / kLanes; }
    static int StoreIndex(int row, int i) { return (i >> 3) * kBlockFloats + row * kLanes + (i & 7); }

    int32_t harmonic_mode = 1;
    int32_t noise_set = 0;
    float editor_setting = 100.0f;
    float base_frequency = 1.0f;
    bool custom_frequency = false;
    float one_per_sum_of_amplitudes = 0.0f;
    float rate_factor = kTableLength / 44100.0f;
    float one_per_rate = 1.0f / 44100.0f;
    bool has_frequency_deltas = false;
    bool phases_in_table_units = false;
    rnd_context seed{0x1969FEB6969FEB24ull, 0x000BABE2001DEC17ull};
    TArray<Partial> partial_records;
    // Never holds more entries than there are slots: reserved at
    // construction, so a reservation made while rendering never allocates.
    TArray<ExtraDataEntry> extra_data_users{kExtraDataSlots, kExtraDataSlots};
    TArray<float> simd;
    int32_t count = 0;
    int32_t cleared_count = 0;
    int32_t morph_slot_count = 0;
    TArray<float> morph_values;
    TArray<float> morph_phases;
    TObjectList<NoiseSegment*> noise_segments; // owning
    // Told after an edit of the segments, on the editing thread (never the
    // audio thread: nothing there edits segments), with the cookie; a
    // handler that edits segments itself is not called again for those
    // edits. Null: nobody listens. Kept by Reset.
    void (*noise_edited)(Partials& set, void* cookie) = nullptr;
    void* noise_edited_cookie = nullptr;
    float keyframe_position = 0.0f;
    bool keyframe_flag = false;
    int32_t morph_index = -1;
    int32_t morph_list_count_1 = 0;
    int32_t morph_list_count_2 = 0;
    // Sort's tournament tree (SortLarge), kept so that sorting again
    // allocates nothing.
    TArray<int32_t> sort_scratch;

private:
    float& Row(int row, int i) { return simd.Data()[StoreIndex(row, i)]; }
    float Row(int row, int i) const { return simd.Data()[StoreIndex(row, i)]; }
    float* Block(int b) { return simd.Data() + b * kBlockFloats; }
    const float* Block(int b) const { return simd.Data() + b * kBlockFloats; }
    int StoreBlocks() const { return simd.CountItems() / kBlockFloats; }
    // Store length in floats; new floats are zero.
    void ResizeStore(int floats);
    void ResizeRecords(int n);
    void ClearTailLanes();
    void SwapPartials(int a, int b);
    // Sets or clears the selection of partial first and of every later
    // partial a power-of-two multiple above it.
    void MarkEveryOctave(int first, bool selected);
    // Sort for sets above kSelectionSortLimit: same order, O(n log n), with
    // scratch memory (sort_scratch, grown only when too small).
    void SortLarge();
    // The tournament tree's leaves for n partials: the power of two at or
    // above n; the tree takes twice as many entries.
    static int SortTreeLeaves(int n);
    // Copies partial `from` (all rows and its record) over partial `to`.
    void MovePartial(int from, int to);
    // After the first `kept` of `before` live partials were moved into
    // place: drops the rest with their records and zeroes their lanes.
    void FinishCompaction(int kept, int before);
    NoiseSegment* Segment(int n) const { return noise_segments.ItemAt(n); }
    template <typename Function> void ForSelectedSegments(Function&& function);
    enum class Shape { Brown, Pink, Sinc, Rectangle };
    void ConvertNoiseSegment(int n, Shape shape);
    void SetDeltaPhasesFrom(int row, float factor);
};

// Phase in cycles folded into [0, 1); NaN and infinities give 0.
float p_fold_phase_cycles(float phase);
