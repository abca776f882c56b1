#pragma once

#include "engine/analysis/AudioFileAnalysis.h"
#include "engine/analysis/PeakList.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>
#include <functional>

class FileBuffer;
class PBuffer;

// VaxoInstrument: a sampled instrument as analysed notes, one per recorded
// key, each a time series of spectral peak lists. BuildInstrumentFromSamples
// makes one from a folder of WAV recordings and saves it as a ".snth" file in
// that folder: the 'Snth' record (version 1) in the framework's compressed
// container.
//
// 'Snth' record, native (little-endian) byte order: tag 'Snth' (32-bit),
// version (8-bit), name and a NUL, note count (32-bit); per note midi, velo,
// flags (8-bit each), releaseD, endD (float), loop_start, loop_end (16-bit),
// breakpoint count (32-bit); per breakpoint time (float), peak count
// (32-bit), phases flag (8-bit: 1 for a note's first breakpoint only); per
// peak frequency and amplitude (float) and, with the flag, the phase. Peak
// levels are not stored and read back as 0.
//
// Owned by its creator and used by one thread at a time.
class VaxoInstrument
{
public:
    // 'Snth' as a native 32-bit integer (stored as the bytes "htnS").
    static constexpr std::uint32_t kRecordTag = 0x536E7468u;
    static constexpr std::uint8_t kRecordVersion = 1;
    // The largest ".snth" file Load reads; the record inside is bounded by
    // the container's own limit (PBuffer::kMaxZipLength).
    static constexpr long long kMaxFileBytes = 100LL << 20;
    // The most notes, and breakpoints over all notes, that a model may hold
    // to be read or saved. A model built from samples has a note per key
    // and some thousands of breakpoints per note.
    static constexpr int kMaxNotes = 4096;
    static constexpr int kMaxBreakpoints = 1 << 20;

    struct VaxoNoteProperties {
        std::uint8_t midi = 0;
        std::uint8_t velo = 0;
        std::uint8_t flags = 0;
        float releaseD = 0.0f;
        float endD = 0.0f;
        std::int16_t loop_start = 0;
        std::int16_t loop_end = 0;
        // The analysis frames in time order; the note owns them.
        TObjectList<PeakList*> breakpoints;
    };

    VaxoInstrument() = default;
    VaxoInstrument(const VaxoInstrument&) = delete;
    VaxoInstrument& operator=(const VaxoInstrument&) = delete;

    // Appends the 'Snth' record. 0, or -1 when the buffer could not grow
    // (its position is then back where the record would have started).
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // Reads a record at the buffer's position. -1 (position and model
    // unchanged) for a wrong tag or version, or when nothing follows the tag;
    // kStatusFileTooLarge (framework/KernelKit/PStatus.h; position and model
    // unchanged) for a record of more than kMaxNotes notes or kMaxBreakpoints
    // breakpoints; otherwise 0, and a record cut short yields its notes and
    // breakpoints with the missing fields 0. Counts are trusted only as far
    // as the bytes go: no note, breakpoint or peak is made once the record
    // is used up, so the model stays within a small multiple of the record's
    // size.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    // Writes the compressed record to `path` through a temporary file that
    // is renamed over it. A model without notes never replaces a file that
    // loads as a model with notes: -1 and the file stays. A model that Load
    // could not read back (more than kMaxNotes notes or kMaxBreakpoints
    // breakpoints, a record above PBuffer::kMaxZipLength) is not written:
    // kStatusFileTooLarge and the file stays. 0 on success, -1 when
    // compressing or writing fails (the old file stays).
    [[nodiscard]] int Save(const PString& path) const;
    // Reads a ".snth" file (at most kMaxFileBytes; the container and the
    // record it holds). 0, or -1 with the model unchanged when the file
    // cannot be read, is no container or holds no 'Snth' record;
    // kStatusFileTooLarge, the model unchanged, for a file above
    // kMaxFileBytes or a record above the limits Unflatten keeps.
    [[nodiscard]] int Load(const PString& path);

    // The first note with that key, or null.
    VaxoNoteProperties* NoteForMIDIKey(int key) const;
    // Breakpoints of all notes and peaks of all breakpoints.
    void GetStatistics(int& breakpoints, int& peaks) const;
    // Both 0, then those of the first note with that key.
    void GetStatisticsForNote(int key, int& breakpoints, int& peaks) const;

    PString DumpStatistics() const;
    PString Dump() const;
    PString DumpLong() const;

    PString name;
    // Ascending key order once built; the instrument owns the notes.
    TObjectList<VaxoNoteProperties*> notes;
};

// The name of a MIDI key, "%s%d" with C, C#, ... B and the octave key / 12 - 1
// (60 is "C4", 0 is "C-1"). The text lies in one static buffer that the next
// call overwrites.
const char* GetMIDINote(int key);

// The key and velocity that a sample's file name gives, as in
// ".../60_127.wav": the decimal number that begins the file name and the one
// after its first underscore (from its start when it has none). Only the
// file name counts, so an underscore in a folder name changes nothing; a
// number without digits reads 0.
struct SampleName {
    long key = 0;
    long velocity = 0;
};
SampleName ReadSampleName(const PString& path);

// The analysis of one recording into a note's breakpoints, given the
// frequency divisor (the key's equal-tempered frequency).
using SampleAnalyser =
    std::function<void(FileBuffer& file, TList<PeakList*>& breakpoints, float frequencyDivisor)>;

// Builds the model from the "*.wav" files of `folder`, each analysed by
// AnalyseAudioFile on channel 0 without a fixed step, its peak frequencies
// divided by the key's frequency (so that they come out as harmonic
// numbers), and saves it; see below.
void BuildInstrumentFromSamples(VaxoInstrument& instrument, const PString& folder,
                                float lowestFrequency, SamplingStrategy strategy,
                                float minimumPeakDb, float stopLevelDb);

// Builds the model from the "*.wav" files of `folder` and saves it as
// folder/<name>.snth, the name being the folder's last component. Only
// recordings of velocity 127 are taken; files that cannot be imported are
// skipped; the notes are sorted by key, stably. Nothing is reported: a
// failed save leaves the model built and the old file as it was.
void BuildInstrumentFromSamples(VaxoInstrument& instrument, const PString& folder,
                                const SampleAnalyser& analyse);
