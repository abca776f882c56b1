/*
 * Works on the partial set of one voice, from note start to output. On a restart,
 * ContinueRunningPhases refills the set while keeping the phases already running, and
 * FinishNoteStart adds the next state and the base frequency. FollowGlide and BendByWheel move
 * that base frequency, and HandOn puts the set into the output list. No state is kept here; it
 * lives in the sets, lists and modules passed in.
 */
#include "engine/modules/SourceVoice.h"

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/SourcePitch.h"
#include "engine/partials/Partials.h"

#include <cmath>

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
    // Counting stops at the first partial that reaches the limit, even if a later one is lower.
    // Harmonic frequencies 1, 2, 3, 4 with factor 300 and limit 1000 give 300, 600, 900 and 1200,
    // so 3 are kept. The negated test lets a frequency that is not a number count as below the
    // limit.
    while (kept < count && !(source.GetFrequency(kept) * scale >= limit))
        kept++;
    return kept;
}

void SourceVoice::ContinueRunningPhases(Partials const& source, Partials& set, int limitHz,
                                        float start)
{
    // Must be read before SetPartialCount changes it: partials from this index up to kept have no
    // running phase yet.
    const int before = set.GetPartialCount();
    const int kept = CountBelowLimit(source, limitHz, start);
    set.SetPartialCount(kept);
    source.CopyAllButPhaseTo(set);
    // Phases held in cycles are folded and scaled, so 0.25 becomes a quarter of the table.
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
    // The product is tested rather than the glide alone, because the multiplication can overflow
    // or reach 0.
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
