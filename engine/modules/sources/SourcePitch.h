#pragma once

#include <cstdint>

class Sound;

// The pitch of a source module's voice: the base frequency its partial set
// starts a note with, follows a glide with, and is bent to by the pitch
// wheel. Every source module (Waveforms, Partial Editor, Noise Editor, Wave
// Morpher, Noise, FM) asks these functions, so that all of them agree on
// the note frequency, the glide and the bend.
//
// A module in no sound (a detached module, a panel preview) plays in equal
// temperament at 1200 cents per octave from 440 Hz, without glide, with the
// sound's default bend range, at kFallbackSamplingRate.
//
// Threads: the audio thread, under the mutex of the sound (the glide query
// advances the sound's glide state). Nothing here allocates.
class SourcePitch
{
public:
    // Where the sound has no sampling rate yet (0 until it is attached),
    // rates and frequency limits are computed at this rate, so that nothing
    // divides by zero.
    static constexpr float kFallbackSamplingRate = 44100.0f;
    static constexpr int kDefaultPitchBendRange = 2;
    static constexpr int kLowestOctave = -4;
    static constexpr int kHighestOctave = 4;
    // Semitones of an MPE channel's full bend.
    static constexpr float kMPEBendSemitones = 48.0f;

    // 2^k for an octave adjustment k in -4..4; 1 for any other value.
    static float OctaveFactor(int adjustment);
    // The sound's sampling rate, or kFallbackSamplingRate where it has none
    // (null sound, 0 or below).
    static float SamplingRate(Sound const* sound);
    // N(note): the sound's tuned note frequency.
    static float NoteFrequency(Sound const* sound, int note);
    // Whether the sound glides now: portamento on and the glide away from
    // its target.
    static bool IsGliding(Sound const* sound);
    // The frequency a note starts at (without octave factor): in a mono
    // voices mode during a glide the glide's frequency at `time`, else
    // N(note).
    static float StartFrequency(Sound* sound, int note, std::uint64_t time);
    // During a glide (any voices mode): true, and the glide's frequency at
    // `time` in `frequency`. Otherwise false and `frequency` untouched.
    static bool GlideFrequency(Sound* sound, std::uint64_t time, float& frequency);
    // The base frequency the pitch wheel gives a voice playing `note`
    // (octave factor included); `wheel` is the bend in ranges (-1..+1 per
    // MIDI channel). False, `base` untouched, when the result is not a
    // finite positive frequency (a wheel that is not finite, a bend far
    // beyond any range).
    static bool PitchWheelFrequency(Sound* sound, int voice, int note, float wheel,
                                    float octaveFactor, std::uint64_t time, float& base);
};
