#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <cfloat>
#include <cstdint>
#include <utility>

class PBuffer;

// A tuning definition: a preset of the tuning presets file (cent offsets of
// the steps above the base note) or an imported tuning file (frequencies in
// Hz of MIDI notes 0 upwards, `absolute` set). Tuning::SetTuning copies it.
struct TuningDef {
    TuningDef() = default;
    // The name is copied (null gives an empty name); the table takes exactly
    // the values given.
    TuningDef(char const* text, TArray<float> given, bool isAbsolute)
        : name(text != nullptr ? text : ""), absolute(isAbsolute), values(std::move(given))
    {
    }

    PString name;
    bool absolute = false;
    TArray<float> values{0, 128};
};

// Maps note numbers to frequencies for the whole instrument. The sound
// manager owns one; every sound of the manager points to it.
//
// Offset mode: note 69 sounds at `reference_frequency`, and each pitch class,
// counted from `base_note`, is bent from equal temperament by the cents in
// `values[0..11]`. Absolute mode: `values[note]` is the note's frequency.
// Table indices are clamped into the table (below 0: the first entry; at or
// past the count: the last).
//
// Every frequency handed out is a finite, positive, normal float. Where the
// stored data cannot give one (an absolute entry of 0, a negative or NaN
// value, an empty table, a result that overflows), the note sounds in equal
// temperament at 440 Hz instead (see EqualTemperament); a reference
// frequency that is not a positive finite number reads as 440 Hz.
//
// Threads: no lock of its own. The sound manager's tuning is never changed
// in place while it can play: the manager's tuning operations change a copy
// and swap it in whole under the manager's mutex (see SoundManager). The
// queries allocate nothing; SetTuning, Reset, Unflatten, Load and the offset
// setter may allocate and belong on an editing thread.
class Tuning
{
public:
    // 'Tuni', stored as the bytes "inuT".
    static constexpr std::uint32_t kRecordTag = 0x54756E69u;
    static constexpr std::int32_t kRecordVersion = 2;
    static constexpr std::int32_t kOldestRecordVersion = 1;
    static constexpr float kDefaultReferenceHz = 440.0f;
    // Whether a frequency is one an oscillator can play: a positive normal
    // float (not 0, not denormal, not infinite, not NaN).
    static bool IsUsableFrequency(double hz)
    {
        return hz >= static_cast<double>(FLT_MIN) && hz <= static_cast<double>(FLT_MAX);
    }
    static constexpr int kOffsetCount = 12;
    static constexpr char const* kDefaultName = "Equal Temperament";
    // The longest table a tuning holds: a frequency for every MIDI note.
    // Longer definitions are cut to it and longer records refused; a
    // relative tuning uses its first twelve entries only, but may carry more
    // (a version 1 record read over an absolute table keeps its length).
    static constexpr int kMaxValueCount = 128;
    // The largest tuning file Load reads.
    static constexpr long long kMaxFileBytes = 1048576;

    Tuning();
    ~Tuning() = default;
    Tuning(Tuning const&) = default;
    Tuning& operator=(Tuning const&) = default;
    // Moves and swaps exchange storage: they never allocate or free, so the
    // sound manager can swap a tuning in while holding its render lock.
    Tuning(Tuning&&) noexcept = default;
    Tuning& operator=(Tuning&&) noexcept = default;
    void Swap(Tuning& other) noexcept;

    // --- Queries (audio thread) ----------------------------------------------

    // The frequency of a note, in Hz; `centsPerOctave` is the sound's (1200
    // normally). Absolute mode: the table entry. Offset mode with
    // centsPerOctave > 0: reference x 2^(c (offset / 100 + note - 69) / 14400)
    // with the offset of the note's pitch class relative to the base note;
    // with centsPerOctave <= 0 (or NaN): the reference frequency.
    // (A sound with centsPerOctave <= 0 plays the reference in both modes:
    // it asks GetReferenceFrequency then.)
    float GetFrequencyForNote(int note, float centsPerOctave) const;
    // Absolute mode: whether the note's own entry is exactly 0, the mark of
    // a key that a keyboard mapping leaves unmapped. Such a key plays no
    // note (its frequency, asked anyway, is the equal-tempered one).
    bool IsSilentNote(int note) const;
    // The reference frequency in force: the stored one, or 440 Hz when that
    // is not a positive finite number.
    float GetReferenceFrequency() const;
    std::int32_t GetBaseNote() const { return base_note; }
    bool IsAbsolute() const { return absolute; }
    // 0 in absolute mode; else the offset of the pitch class (the argument's
    // remainder by 12, a negative remainder counting as 0), 0 when the table
    // is empty. The base note is not applied.
    float GetTuningCentOffsetForNote(int pitchClass) const;

    // The fallback: 440 x 2^((note - 69) / 12), the note held to 0..127.
    static float EqualTemperament(int note);

    // --- Changes (editing threads) ---------------------------------------------

    // Absolute mode: values[note] = hz (clamped index; nothing for an empty
    // table). Offset mode: nothing. Returns hz.
    float SetFrequencyForNote(int note, float hz);
    // Offset mode only: values[pitch class] = cents. A table shorter than
    // twelve entries is first grown to twelve (new entries 0 cents), so that
    // a pitch class never writes over another one's offset.
    void SetTuningCentOffsetForNote(int pitchClass, float cents);
    // 0; or -1 (unchanged) for a frequency that is not a positive finite
    // normal number.
    [[nodiscard]] int SetReferenceFrequency(float hz);
    void SetBaseNote(std::int32_t note) { base_note = note; }
    // The defaults: 440 Hz, base note 0, twelve zero offsets, offset mode,
    // "Equal Temperament".
    void Reset();
    // Null: Reset. Otherwise takes the definition's name, values (the first
    // kMaxValueCount of them) and mode; the reference frequency and the base
    // note stay. 0; or -1, unchanged, for a definition without values (a
    // tuning never has an empty table).
    int SetTuning(TuningDef const* definition);

    // --- The 'Tuni' record ---------------------------------------------------

    // Version 2: tag, version, base note (i32), reference (f32), name (text
    // and NUL), absolute flag (1 byte), count n (u32), n values (f32). 0, or
    // -1 when the buffer could not take it all (its position is then back
    // where it was).
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // Reads version 2, or version 1 (twelve 16-bit whole-cent offsets in
    // place of flag, count and values; offset mode). All or nothing: 0 with
    // the position after the record; or -1 for a foreign tag or version, a
    // record cut short, a count of 0, above kMaxValueCount or beyond the
    // bytes present, with the tuning and the buffer's position unchanged.
    // A stored reference that is not a positive finite number reads as
    // 440 Hz.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    // Tuning files hold exactly one record. Save replaces the file through a
    // temporary file and a rename; 0 or -1 (the old file untouched). Load
    // reads the file's record as Unflatten does; 0 or -1 (unchanged). Only a
    // regular file of at most kMaxFileBytes is read, and a FIFO is refused
    // without waiting on it.
    [[nodiscard]] int Save(char const* path) const;
    [[nodiscard]] int Load(char const* path);

    // --- Members -----------------------------------------------------------------

    float reference_frequency = kDefaultReferenceHz; // note 69 in offset mode, Hz
    // Offset mode: cents per pitch class 0..11. Absolute mode: Hz per note.
    TArray<float> values{kOffsetCount, 128};
    std::int32_t base_note = 0; // the pitch class that offset 0 refers to
    bool absolute = false;
    PString name{kDefaultName};

private:
    void EnsureOffsetEntries();
};
