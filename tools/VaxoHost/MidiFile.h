#pragma once

// MidiFile: reads a Standard MIDI File (format 0 or 1) into one list of
// channel messages on a time line in seconds, for the command-line host.
//
// Kept: note-off, note-on (velocity 0 included, as stored), key pressure,
// control change, channel pressure and pitch bend. Program changes, system
// exclusive and meta events other than the tempo are read past. Tempo changes
// in any track apply to every track (format 1 keeps them in the first track,
// but nothing forbids others); SMPTE divisions are read as frames per second
// times ticks per frame and ignore the tempo.
//
// The reader trusts no number in the file: every chunk length and every
// variable-length quantity is checked against the bytes left before it is
// used, a quantity of more than four bytes is refused, and nothing is
// allocated beyond what the events actually present need (at most one event
// per two bytes of input, and never more than kMaxEvents). Running status
// carries across meta and system-exclusive events, as lenient readers do; a
// data byte with no status before it is refused.
//
// Load opens the file without ever waiting (a FIFO, a folder or a device is
// refused at once) and reads at most kMaxFileBytes. A failure keeps a short
// phrase that says what is wrong, for the user who named the file; damage
// comes with the offset in the file where the reader found it.
//
// Used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMidiFileOk = 0;
// The file cannot be opened or read (nothing there, a folder, a FIFO or a
// device, no permission), or the arguments are bad.
inline constexpr int kMidiFileCannotRead = -1;
// The data does not start with an "MThd" chunk.
inline constexpr int kMidiFileNotMidi = -2;
// Format 2 (independent sequences), a format above 2, or a format-0 file
// that announces several tracks.
inline constexpr int kMidiFileUnsupported = -3;
// A chunk or an event runs past the end of its data, a quantity is too long,
// a data byte has no status, a status byte is not allowed in a file, the
// division is 0 or an SMPTE division is no standard one, or a track chunk is
// missing.
inline constexpr int kMidiFileDamaged = -4;
// More than kMaxFileBytes bytes or more than kMaxEvents kept events.
inline constexpr int kMidiFileTooLarge = -5;

// One channel message at its time.
struct MidiEvent {
    double seconds = 0.0;
    int64_t tick = 0;     // from the start of the file
    uint16_t track = 0;   // index of the track chunk it came from
    uint8_t status = 0;   // 0x80 to 0xEF
    uint8_t data1 = 0;
    uint8_t data2 = 0;    // 0 for the one-byte messages

    uint8_t Kind() const { return status & 0xF0; }
    int Channel() const { return status & 0x0F; }
};

class MidiFile
{
public:
    static constexpr size_t kMaxFileBytes = size_t{32} << 20;
    static constexpr size_t kMaxEvents = size_t{1} << 22;
    static constexpr int kMaxTracks = 65535;

    // Replaces what the object held by the file's content. On failure the
    // object is left empty (no events, format 0, division 0) and the status
    // says why.
    [[nodiscard]] int Read(const uint8_t* data, size_t size);
    [[nodiscard]] int Load(const char* path);
    void Clear();

    // After a failed Read or Load, what is wrong, as a phrase that follows
    // the file's path: "not a Standard MIDI File", "damaged at byte 23 (a
    // data byte with no status before it)", "format 2, which is not played",
    // "no such file", ... Empty after a success.
    const std::string& FailureReason() const { return fFailureReason; }
    // Where the damage lies (a byte offset in the data) after a failure with
    // kMidiFileDamaged; 0 otherwise.
    size_t FailureOffset() const { return fFailureOffset; }

    int Format() const { return fFormat; }
    int TrackCount() const { return fTrackCount; }
    // The header's division field as stored: ticks per quarter note, or with
    // bit 15 set an SMPTE frame rate and ticks per frame.
    int Division() const { return fDivision; }
    int TempoChangeCount() const { return fTempoChangeCount; }
    // Sorted by time; events of one tick keep the order of their tracks and,
    // within a track, of the file.
    const std::vector<MidiEvent>& Events() const { return fEvents; }
    // The time of the last event of any kind, end-of-track included.
    double LengthSeconds() const { return fLengthSeconds; }

private:
    struct TempoChange {
        int64_t tick;
        uint32_t microsPerQuarter;
    };

    // `offset`: where the track's data lies in the file.
    int ReadTrack(const uint8_t* data, size_t size, size_t offset, uint16_t track,
                  std::vector<TempoChange>& tempos, int64_t& lastTick);
    void Time(const std::vector<TempoChange>& tempos, int64_t lastTick);
    // Empties the object, keeps the reason and returns the status.
    int Fail(int status, std::string reason);
    // The same for kMidiFileDamaged, with the offset of the damage and what
    // was found there.
    int Damaged(size_t offset, const std::string& what);

    int fFormat = 0;
    int fTrackCount = 0;
    int fDivision = 0;
    int fTempoChangeCount = 0;
    double fLengthSeconds = 0.0;
    std::vector<MidiEvent> fEvents;
    std::string fFailureReason;
    size_t fFailureOffset = 0;
};
