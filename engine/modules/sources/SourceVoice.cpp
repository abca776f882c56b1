/*
 * Works on the partial set of one sounding voice: it writes the set's next state, gives that state
 * its base frequency and passes the set on in a list. Note starts write the rows first and the
 * frequency second, since the phase increments are derived from the rows. A start or glide
 * frequency that is NaN, infinite, zero or negative is dropped, and the step that would have set
 * it is skipped. OneCyclePeak stands apart: it renders a spectrum into a temporary buffer to
 * measure it.
 */
#include "engine/modules/sources/SourceVoice.h"

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// One cycle: 10 Hz at 10240 samples per second.
constexpr float kCycleHz = 10.0f;
constexpr float kCycleRate = 10240.0f;
// Has to equal kCycleRate / kCycleHz, 10240 / 10 = 1024; otherwise the buffer would hold more or
// less than one cycle.
constexpr int kCyclePoints = 1024;

} // namespace

bool SourceVoice::IsUsableFrequency(float frequency)
{
    return std::isfinite(frequency) && frequency > 0.0f;
}

int SourceVoice::CountBelowLimit(Partials const& source, int limitHz, float factor)
{
    const int count = source.GetPartialCount();
    if (limitHz <= 0)
        return count;
    const float limit = static_cast<float>(limitHz);
    const float scale = source.harmonic_mode ? factor : 1.0f;
    int kept = 0;
    // The negated test keeps a partial whose frequency is NaN and stops at the first one at or
    // above the limit, so later partials are not looked at. In harmonic mode with a limit of 20000
    // and factor 440, harmonic 45 (19800) stays and harmonic 46 (20240) ends the count at 45.
    while (kept < count && !(source.GetFrequency(kept) * scale >= limit))
        kept++;
    return kept;
}

void SourceVoice::ContinueRunningPhases(Partials const& source, Partials& set, int limitHz,
                                        float start)
{
    // Read before SetPartialCount changes it: only partials from this index on receive a phase
    // below, and when the count shrinks the loop does not run.
    const int before = set.GetPartialCount();
    const int kept = CountBelowLimit(source, limitHz, start);
    set.SetPartialCount(kept);
    source.CopyAllButPhaseTo(set);
    for (int i = before; i < kept; i++)
        set.SetPhaseInternal(i, source.phases_in_table_units
                                    ? source.GetPhaseInternal(i)
                                    : p_fold_phase_cycles(source.GetPhaseInternal(i)) *
                                          Partials::kTableLength);
}

void SourceVoice::FinishNoteStart(Partials const& source, Partials& set, float start, float rate)
{
    source.CopyToNextState(set);
    if (IsUsableFrequency(start))
        set.SetBaseFrequency(start, rate, false);
}

void SourceVoice::FollowGlide(Sound* sound, std::uint64_t time, float octave, float rate,
                              Partials& set)
{
    float glide = 0.0f;
    if (SourcePitch::GlideFrequency(sound, time, glide) && IsUsableFrequency(glide * octave))
        set.SetBaseFrequency(glide * octave, rate, false);
}

void SourceVoice::HandOn(Partials& set, bool muted, PartialList& list, PartialList** out)
{
    if (muted)
        set.ZeroAllAmplitudes();
    list.MakeEmpty();
    list.SetOwning(false);
    list.AddItem(&set);
    if (out != nullptr)
        *out = &list;
}

void SourceVoice::BendByWheel(PartialProcessor const& module, int voice, Partials* set,
                              int octaveAdjustment, std::uint64_t time, float wheel)
{
    PartialProcessor::ProcessorInstance const* base = module.InstanceAt(voice);
    if (base == nullptr || set == nullptr)
        return;
    Sound* sound = module.GetSound();
    float frequency = 0.0f;
    if (!SourcePitch::PitchWheelFrequency(sound, voice, base->note, wheel,
                                          SourcePitch::OctaveFactor(octaveAdjustment), time,
                                          frequency))
        return;
    set->SetBaseFrequency(frequency, SourcePitch::SamplingRate(sound), true);
}

int SourceVoice::Room(Partials const& set)
{
    // Both stores limit the room, and the integer division leaves out a block that is only partly
    // there.
    return std::min(set.partial_records.Capacity(),
                    set.simd.Capacity() / Partials::kBlockFloats * Partials::kLanes);
}

void SourceVoice::FallToNoNote(Sound* sound, float rate, Partials& set)
{
    const float lowest = SourcePitch::NoteFrequency(sound, -1);
    if (IsUsableFrequency(lowest))
        set.SetBaseFrequency(lowest, rate, false);
}

void SourceVoice::StartOnTimeline(PartialBreakpointArray& timeline, Partials& set, Partials* first,
                                  int slots, bool running, std::uint64_t time, std::int8_t note,
                                  float start, float rate)
{
    if (running) {
        timeline.InterpolateIntoNext(time, set, note);
    } else {
        set.SetupAndClear(first, slots);
        timeline.InterpolateIntoNextWithPhase(time, set, note);
        set.phases_in_table_units = true;
    }
    if (IsUsableFrequency(start))
        set.SetBaseFrequency(start, rate, false);
}

float SourceVoice::OneCyclePeak(Partials& cycle)
{
    // Folded onto the harmonics the 1024 points carry: the oscillators
    // would silence the others.
    constexpr float kPoints = static_cast<float>(kCyclePoints);
    for (int i = 0; i < cycle.GetPartialCount(); i++) {
        const float harmonic = cycle.GetFrequency(i);
        if (!(harmonic > kPoints / 2.0f) || !std::isfinite(harmonic))
            continue;
        // Harmonic 1500 becomes 476 and keeps its phase; harmonic 600 becomes 424 with its phase p
        // turned into 1/2 - p. Exactly 512 never gets here.
        const float folded = std::fmod(harmonic, kPoints);
        if (folded > kPoints / 2.0f) {
            cycle.SetFrequency(i, kPoints - folded);
            cycle.SetPhaseInternal(i, 0.5f - cycle.GetPhaseInternal(i));
        } else {
            cycle.SetFrequency(i, folded);
        }
    }
    // The folding above computes with phases in cycles, so they may be converted only after it.
    cycle.ConvertPhasesFromEditing();
    cycle.CopyToNextState(cycle);
    cycle.SetBaseFrequency(kCycleHz, kCycleRate, false);
    cycle.ComputeDeltaValues(kCyclePoints);
    std::vector<float> samples(kCyclePoints, 0.0f);
    cycle.RenderFloat(kCyclePoints, samples.data());
    return std::max(0.0f, *std::max_element(samples.begin(), samples.end()));
}
