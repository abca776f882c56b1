#pragma once

#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

class PartialProcessor;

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

    Partials();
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

    // Phases in editing form.
    void ConvertPhasesFromEditing();
    void ConvertPhasesToEditing();
    void ZeroAllPhases();

    // Adding, removing and ordering.
    void AddPartial(float frequency, float amplitude, float phase, bool noisePartial = false,
                    bool replaceEqual = false, bool selected = false);
    int FindPartialIndex(float frequency) const;
    void RemovePartial(int i);
    void RemovePartialFromSIMDArray(int i);
    void Sort();

    // Copying between sets.
    void CopyBasicPropertiesTo(Partials* target) const;
    void CopyTo(Partials& target, int limitHz, float harmonicFrequency, bool convertPhases) const;
    void CopyAllButPhaseTo(Partials& target) const;

    // Sums.
    float GetSumOfAmplitudes() const;
    float GetSumOfNextAmplitudes() const;
    float GetBiggestAmplitude() const;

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
    TArray<ExtraDataEntry> extra_data_users;
    TArray<float> simd;
    int32_t count = 0;
    int32_t cleared_count = 0;
    int32_t morph_slot_count = 0;
    TArray<float> morph_values;
    TArray<float> morph_phases;
    float keyframe_position = 0.0f;
    bool keyframe_flag = false;
    int32_t morph_index = -1;
    int32_t morph_list_count_1 = 0;
    int32_t morph_list_count_2 = 0;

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
    void SetDeltaPhasesFrom(int row, float factor);
};

// Phase in cycles folded into [0, 1); NaN and infinities give 0.
float p_fold_phase_cycles(float phase);
