/*
 * Turns notes, portamento glides and wheel movements into frequencies for the source modules. A
 * note start takes the frequency of a mono glide under way, or else that of the note; a wheel
 * movement finds the unbent and the fully bent frequency and goes part of the way between them. No
 * state is kept here, and the functions that take a sound accept null and use fixed defaults
 * instead. Those that return bool leave their output untouched when they return false.
 */
#include "engine/modules/sources/SourcePitch.h"

#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/sound/Sound.h"

#include <cmath>

namespace
{

constexpr float kEqualTemperamentReference = 440.0f;
constexpr int kReferenceNote = 69;

bool IsMonoMode(Sound const& sound)
{
    return sound.voices_mode == Sound::kVoicesMono || sound.voices_mode == Sound::kVoicesMonoLegato;
}

bool IsUsableFrequency(float frequency)
{
    return std::isfinite(frequency) && frequency > 0.0f;
}

} // namespace

float SourcePitch::OctaveFactor(int adjustment)
{
    // Outside the range the factor is neutral, not the nearest limit. Inside it, -2 gives 0.25 and
    // 3 gives 8.
    if (adjustment < kLowestOctave || adjustment > kHighestOctave)
        return 1.0f;
    return std::ldexp(1.0f, adjustment);
}

float SourcePitch::SamplingRate(Sound const* sound)
{
    if (sound == nullptr || sound->sampling_rate <= 0)
        return kFallbackSamplingRate;
    return static_cast<float>(sound->sampling_rate);
}

float SourcePitch::NoteFrequency(Sound const* sound, int note)
{
    if (sound != nullptr)
        return sound->GetFrequencyForNote(note);
    // Note 81 gives 440 * 2^(12 / 12) = 880. Dividing by 12.0 keeps the fraction that an integer
    // division would drop.
    return static_cast<float>(kEqualTemperamentReference *
                              std::exp2((note - kReferenceNote) / 12.0));
}

bool SourcePitch::IsGliding(Sound const* sound)
{
    return sound != nullptr && sound->portamento_enabled != 0 &&
           sound->IsPortamentoActiveAndGliding();
}

float SourcePitch::StartFrequency(Sound* sound, int note, std::uint64_t time)
{
    // Only in the mono modes does a new note join the glide; otherwise it starts at its own
    // frequency even while a glide runs.
    if (sound != nullptr && IsMonoMode(*sound) && IsGliding(sound))
        return sound->GetCurrentPortamentoFrequency(time);
    return NoteFrequency(sound, note);
}

bool SourcePitch::GlideFrequency(Sound* sound, std::uint64_t time, float& frequency)
{
    if (!IsGliding(sound))
        return false;
    frequency = sound->GetCurrentPortamentoFrequency(time);
    return true;
}

bool SourcePitch::PitchWheelFrequency(Sound* sound, int voice, int note, float wheel,
                                      float octaveFactor, std::uint64_t time, float& base)
{
    const int range = sound != nullptr ? sound->pitch_bend_range : kDefaultPitchBendRange;
    // The direction goes into the target here, so the wheel counts only by its size further down.
    const int bend = wheel >= 0.0f ? range : -range;

    double reference = 0.0; // h
    double target = 0.0;    // m
    if (sound != nullptr && IsMonoMode(*sound) && sound->IsPortamentoActiveAndGliding()) {
        reference = sound->GetCurrentPortamentoFrequency(time);
        // During a glide there is no fixed note to bend, so the range is applied as equal-tempered
        // semitones to the momentary frequency.
        target = reference * std::exp2(bend / 12.0);
    } else if (sound != nullptr && !(sound->cents_per_octave > 0.0f)) {
        // The scale has collapsed onto the reference frequency: every note,
        // bent or not, sounds there.
        reference = NoteFrequency(sound, note);
        target = reference;
    } else if (sound != nullptr && !IsMonoMode(*sound) &&
               sound->GetInstanceMIDIChannel(voice) >= 1) {
        // A per-note channel: the channel's own bend moves the note by up
        // to 48 semitones, and the wheel bends from there.
        float channelBend = 0.0f;
        if (MIDIControllerHandler const* handler = sound->ControllerHandler())
            channelBend =
                ConvertPitchFloat(handler->PitchBend(sound->GetInstanceMIDIChannel(voice)));
        // With a channel bend of 0.5, note 60 moves by 24 semitones to 84; a range of 2 then puts
        // the target at 86.
        const float bentNote = static_cast<float>(note) + kMPEBendSemitones * channelBend;
        reference = sound->GetFrequencyForNoteForMPE(bentNote);
        target = sound->GetFrequencyForNoteForMPE(bentNote + static_cast<float>(bend));
    } else {
        reference = NoteFrequency(sound, note);
        // The target is looked up as a note, so the bend follows the tuning of the sound.
        target = NoteFrequency(sound, note + bend);
    }

    // Guards the division below; the negated test refuses a NaN reference as well as 0.
    if (!(reference > 0.0) || !std::isfinite(reference) || !std::isfinite(target))
        return false;
    // Interpolates by ratio, so equal wheel steps are equal musical intervals. With 440 Hz, a
    // range of 2 and the wheel at 0.5, the target is about 493.9 and the result about 466.2, one
    // semitone up.
    const double ratio = std::pow(target / reference, std::fabs(static_cast<double>(wheel)));
    const float result = static_cast<float>(reference * octaveFactor * ratio);
    if (!IsUsableFrequency(result))
        return false;
    base = result;
    return true;
}
