/*
 * Turns a Standard MIDI File into one time-sorted list of channel messages, each with its time in
 * seconds. Load brings a file into memory and hands it to Read, which checks the header, walks the
 * chunks and passes each track to ReadTrack. ReadTrack appends to fEvents and to a tempo list
 * shared by all tracks, still in ticks. Time runs only after the last track, because a tempo
 * change in a later track also moves the events of earlier ones. Failures go through Fail or
 * Damaged, which empty the object first, so half-read content never stays behind.
 */
#include "tools/VaxoHost/MidiFile.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PReadFile.h"
#include "tools/VaxoHost/ClaimText.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{

// Big-endian, the byte order of the format, whatever the host's own order is. The caller makes
// sure that four bytes are there.
uint32_t Read32(const uint8_t* at)
{
    // The casts come before the shifts: a byte promoted to int and shifted by 24 could reach the
    // sign bit.
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

uint16_t Read16(const uint8_t* at)
{
    // The bytes 0x01 0xE0 give 480.
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

enum class Quantity { kRead, kCut, kTooLong };

// A variable-length quantity of at most four bytes (0 to 0x0FFFFFFF, the
// largest the format allows): kCut when it runs past `end`, kTooLong when
// its fourth byte still asks for more.
Quantity ReadQuantity(const uint8_t*& at, const uint8_t* end, uint32_t& value)
{
    // On a failure `at` has already moved, so callers that report an offset keep their own copy of
    // the start.
    value = 0;
    for (int i = 0; i < 4; i++) {
        if (at >= end)
            return Quantity::kCut;
        const uint8_t byte = *at++;
        // Seven bits a byte, highest first: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200.
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return Quantity::kRead;
    }
    return Quantity::kTooLong;
}

// Data bytes of a channel message after its status.
int DataLength(uint8_t status)
{
    // The low four bits are the channel, so 0x93 counts as 0x90 and takes two bytes. ReadTrack
    // turns away 0xF0 and above before it asks.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool IsKept(uint8_t status)
{
    // Program changes (0xC0) are read past.
    return (status & 0xF0) != 0xC0;
}

constexpr uint32_t kDefaultMicrosPerQuarter = 500000; // 120 BPM, the format's default

std::string StatusByte(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return std::string("status byte ") + text;
}

std::string TooLargeText()
{
    return std::string(p_read_status_text(kStatusFileTooLarge)) + " (over " +
           std::to_string(MidiFile::kMaxFileBytes >> 20) + " MiB)";
}

} // namespace

void MidiFile::Clear()
{
    fFormat = 0;
    fTrackCount = 0;
    fDivision = 0;
    fTempoChangeCount = 0;
    fLengthSeconds = 0.0;
    fEvents.clear();
    // clear() alone keeps the capacity; this asks for the memory of a large earlier file to be
    // given back.
    fEvents.shrink_to_fit();
    fFailureReason.clear();
    fFailureOffset = 0;
}

int MidiFile::Fail(int status, std::string reason)
{
    // Clear wipes the reason too, so it has to run before the new one is stored.
    Clear();
    fFailureReason = std::move(reason);
    return status;
}

int MidiFile::Damaged(size_t offset, const std::string& what)
{
    Clear();
    fFailureOffset = offset;
    fFailureReason = "damaged at byte " + std::to_string(offset) + " (" + what + ")";
    return kMidiFileDamaged;
}

int MidiFile::Load(const char* path)
{
    Clear();
    if (path == nullptr || path[0] == '\0')
        return Fail(kMidiFileCannotRead, "no file named");
    int descriptor = -1;
    long long size = 0;
    // The size comes back with the descriptor, so the buffer can be allocated once at its full
    // length.
    int status =
        p_open_file_for_reading(path, static_cast<long long>(kMaxFileBytes), &descriptor, &size);
    if (status == kStatusFileTooLarge)
        return Fail(kMidiFileTooLarge, TooLargeText());
    if (status != 0)
        return Fail(kMidiFileCannotRead, p_read_status_text(status));
    // At most kMaxFileBytes: the open refused anything larger.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The status is looked at only after the close, so the descriptor is given back whether the
    // read succeeds or fails.
    status = p_read_file_bytes(descriptor, bytes.data(), bytes.size());
    ::close(descriptor);
    if (status != 0)
        return Fail(kMidiFileCannotRead, p_read_status_text(status));
    return Read(bytes.data(), bytes.size());
}

int MidiFile::Read(const uint8_t* data, size_t size)
{
    Clear();
    // A null pointer with size 0 passes here and ends as "not a Standard MIDI File" below, without
    // being read.
    if (data == nullptr && size > 0)
        return Fail(kMidiFileCannotRead, "no data");
    if (size > kMaxFileBytes)
        return Fail(kMidiFileTooLarge, TooLargeText());
    // The size is tested first so that Read32 never looks past a short buffer.
    if (size < 4 || Read32(data) != 0x4D546864) // "MThd"
        return Fail(kMidiFileNotMidi, "not a Standard MIDI File");
    if (size < 8)
        return Damaged(size, "the file ends inside the header");
    const uint32_t headerLength = Read32(data + 4);
    // A header longer than 6 bytes is accepted: the first six are used and the rest is skipped
    // when the chunks begin.
    if (headerLength < 6)
        return Damaged(4, "a header of " + std::to_string(headerLength) + " bytes, fewer than 6");
    // size is at least 8 here, so the subtraction cannot wrap. Past this check bytes 8 to 13 are
    // known to be present.
    if (headerLength > size - 8)
        return Damaged(4, ClaimText("the header", headerLength, size - 8));
    const int format = Read16(data + 8);
    const int trackCount = Read16(data + 10);
    const int division = Read16(data + 12);
    if (format > 1)
        return Fail(kMidiFileUnsupported,
                    "format " + std::to_string(format) + ", which is not played");
    if (format == 0 && trackCount > 1)
        return Fail(kMidiFileUnsupported,
                    "format 0 with " + std::to_string(trackCount) + " tracks, which is not played");
    if (division == 0)
        return Damaged(12, "a division of 0 ticks per quarter note");
    if ((division & 0x8000) != 0) {
        // The high byte is the frame rate as a negative number: in 0xE728 it is 0xE7, or -25, so
        // 25 frames per second, and the low byte 0x28 gives 40 ticks per frame.
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 &&
            framesPerSecond != 30)
            return Damaged(12, "SMPTE at " + std::to_string(framesPerSecond) +
                                   " frames per second, not a standard rate");
        // Time divides by this number.
        if (ticksPerFrame == 0)
            return Damaged(13, "SMPTE with 0 ticks per frame");
    }

    std::vector<TempoChange> tempos;
    int64_t lastTick = 0;
    // Chunks follow the header; unknown chunk types are skipped, as the
    // format asks. Lengths are checked against the bytes left before use.
    size_t at = 8 + size_t{headerLength};
    int tracksRead = 0;
    // Counts tracks, not chunks, so skipped chunks do not use up the count and bytes after the
    // last announced track are not read. A count of 0 succeeds with no events.
    while (tracksRead < trackCount) {
        // `at` never passes size, because each length is checked before it is added; the
        // subtractions below rely on that.
        if (at == size)
            return Damaged(at, "the file ends before track " + std::to_string(tracksRead + 1) +
                                   " of " + std::to_string(trackCount));
        if (size - at < 8)
            return Damaged(at, "the file ends inside the header of a chunk");
        const uint32_t type = Read32(data + at);
        const uint32_t length = Read32(data + at + 4);
        const bool isTrack = type == 0x4D54726B; // "MTrk"
        // Compared by subtraction so that a huge length cannot overflow a sum. With size 30 and a
        // chunk at 14, at most 30 - 14 - 8 = 8 bytes are accepted. The offset reported is that of
        // the length field.
        if (length > size - at - 8)
            return Damaged(
                at + 4, ClaimText(isTrack ? "track " + std::to_string(tracksRead + 1) : "a chunk",
                                  length, size - at - 8));
        at += 8;
        if (isTrack) {
            int64_t trackEnd = 0;
            // trackCount came from 16 bits, so the index fits the cast.
            const int status = ReadTrack(data + at, length, at, static_cast<uint16_t>(tracksRead),
                                         tempos, trackEnd);
            if (status != kMidiFileOk)
                return status;
            // The longest track sets the length of the piece.
            lastTick = std::max(lastTick, trackEnd);
            tracksRead++;
        }
        at += length;
    }
    // Set only once every track has been read, and before Time, which needs fDivision.
    fFormat = format;
    fTrackCount = trackCount;
    fDivision = division;
    Time(tempos, lastTick);
    return kMidiFileOk;
}

// Reads one track's events in order, adding up delta times into absolute ticks. The end-of-track
// event is not required: running out of data between two events ends the track as well. lastTick
// is written only on success.
int MidiFile::ReadTrack(const uint8_t* data, size_t size, size_t offset, uint16_t track,
                        std::vector<TempoChange>& tempos, int64_t& lastTick)
{
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    // Turns a pointer into the track into a file offset: with the track's data at byte 22, a fault
    // three bytes in is reported at 25.
    auto damaged = [&](const uint8_t* where, const std::string& what) {
        return Damaged(offset + static_cast<size_t>(where - data), what);
    };
    // A variable-length quantity that failed at `where`.
    auto badQuantity = [&](Quantity result, const uint8_t* where, const char* what) {
        if (result == Quantity::kTooLong)
            return damaged(where, std::string(what) + " longer than four bytes");
        return damaged(where, std::string(what) + " cut short by the end of its track");
    };
    int64_t tick = 0;
    uint8_t runningStatus = 0;
    while (at < end) {
        const uint8_t* const eventAt = at;
        uint32_t delta = 0;
        Quantity result = ReadQuantity(at, end, delta);
        if (result != Quantity::kRead)
            return badQuantity(result, eventAt, "a delta time");
        // At most 0x0FFFFFFF per event and fewer events than bytes: far from
        // the 64-bit limit whatever the file says.
        tick += delta;
        if (at >= end)
            return damaged(eventAt, "a delta time with no event after it");
        const uint8_t* const statusAt = at;
        // Only looked at so far. Under running status this byte is already the first data byte and
        // must stay unread: after 90 3C 40, the bytes 00 3E 40 are a delta of 0 and another 0x90
        // message with 3E 40.
        uint8_t status = *at;
        if (status >= 0x80)
            at++;
        else if (runningStatus == 0)
            return damaged(at, "a data byte with no status before it");
        else
            status = runningStatus;

        if (status == 0xFF || status == 0xF0 || status == 0xF7) {
            uint8_t type = 0;
            // A meta event has a type byte between its status and its length; the system exclusive
            // forms go straight to the length.
            if (status == 0xFF) {
                if (at >= end)
                    return damaged(statusAt, "an event cut short by the end of its track");
                type = *at++;
            }
            const uint8_t* const lengthAt = at;
            uint32_t length = 0;
            result = ReadQuantity(at, end, length);
            if (result != Quantity::kRead)
                return badQuantity(result, lengthAt, "a length");
            const size_t left = static_cast<size_t>(end - at);
            if (length > left)
                return damaged(lengthAt, ClaimText(status == 0xFF ? "a meta event"
                                                                  : "a system exclusive event",
                                                   length, left));
            // length was checked against the bytes left, so at least three can be read. 07 A1 20
            // gives 500000 microseconds per quarter note, which is 120 BPM.
            if (status == 0xFF && type == 0x51 && length >= 3) {
                const uint32_t micros = (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | at[2];
                // A tempo of 0 would put every later event at one instant;
                // such an entry is ignored.
                if (micros > 0)
                    tempos.push_back({tick, micros});
            }
            at += length;
            if (status == 0xFF && type == 0x2F) // end of track: whatever follows is not read
                break;
            continue;
        }
        if (status >= 0xF0) // system common and real-time messages have no place in a file
            return damaged(statusAt, StatusByte(status) + ", which has no place in a file");

        // Only channel messages get this far, so the running status is 0 or lies between 0x80 and
        // 0xEF.
        runningStatus = status;
        const int dataLength = DataLength(status);
        if (end - at < dataLength)
            return damaged(statusAt, "an event cut short by the end of its track");
        // A status byte among the data is reported as damage; the reader does not try to pick up
        // again from there.
        for (int i = 0; i < dataLength; i++) {
            if (at[i] >= 0x80)
                return damaged(at + i, StatusByte(at[i]) + " where a data byte belongs");
        }
        const uint8_t data1 = at[0];
        const uint8_t data2 = dataLength == 2 ? at[1] : 0;
        at += dataLength;
        // Dropped only after its data was checked and the running status set, so later events that
        // lean on it still read correctly.
        if (!IsKept(status))
            continue;
        // fEvents holds the tracks read before as well, so the limit is for the whole file.
        // Exactly kMaxEvents events still pass.
        if (fEvents.size() >= kMaxEvents)
            return Fail(kMidiFileTooLarge,
                        "has too many events (over " + std::to_string(kMaxEvents) + ")");
        // seconds stays 0 until Time fills it in.
        MidiEvent event;
        event.tick = tick;
        event.track = track;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        fEvents.push_back(event);
    }
    // The delta of the end-of-track event is included, so silence after the last note counts
    // towards the length.
    lastTick = tick;
    return kMidiFileOk;
}

void MidiFile::Time(const std::vector<TempoChange>& tempoList, int64_t lastTick)
{
    // Tracks were appended one after another; a stable sort by tick keeps
    // the track order and the file order within each tick.
    std::stable_sort(fEvents.begin(), fEvents.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    std::vector<TempoChange> tempos(tempoList);
    // Stable here too: of two tempo changes at one tick, the one read last stays in force.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    fTempoChangeCount = static_cast<int>(tempos.size());

    if ((fDivision & 0x8000) != 0) {
        const int framesCode = -static_cast<int8_t>(fDivision >> 8);
        // The code 29 stands for 30000/1001, about 29.97 frames per second; the other rates are
        // exact.
        const double framesPerSecond = framesCode == 29 ? 30000.0 / 1001.0 : framesCode;
        // At 25 frames and 40 ticks per frame a tick lasts 1/1000 second.
        const double secondsPerTick = 1.0 / (framesPerSecond * (fDivision & 0xFF));
        for (MidiEvent& event : fEvents)
            event.seconds = static_cast<double>(event.tick) * secondsPerTick;
        fLengthSeconds = static_cast<double>(lastTick) * secondsPerTick;
        return;
    }

    // Walk events and tempo changes together: the seconds at the start of
    // the current tempo segment plus the ticks since, at that tempo.
    const double ticksPerQuarter = fDivision;
    size_t nextTempo = 0;
    int64_t segmentTick = 0;
    double segmentSeconds = 0.0;
    double secondsPerTick = kDefaultMicrosPerQuarter * 1e-6 / ticksPerQuarter;
    // The captured position only moves forward, so ticks must be asked for in ascending order.
    // With 480 ticks per quarter and a change to 250000 at tick 960, tick 960 lies at 1.0 s and
    // tick 1440 at 1.0 + 0.25 = 1.25 s.
    auto secondsAt = [&](int64_t tick) {
        while (nextTempo < tempos.size() && tempos[nextTempo].tick <= tick) {
            // The segment that ends is added at its old tempo, so this has to come before
            // secondsPerTick is replaced.
            segmentSeconds += static_cast<double>(tempos[nextTempo].tick - segmentTick) * secondsPerTick;
            segmentTick = tempos[nextTempo].tick;
            secondsPerTick = tempos[nextTempo].microsPerQuarter * 1e-6 / ticksPerQuarter;
            nextTempo++;
        }
        return segmentSeconds + static_cast<double>(tick - segmentTick) * secondsPerTick;
    };
    for (MidiEvent& event : fEvents)
        event.seconds = secondsAt(event.tick);
    // Asked last because no event lies after lastTick; tempo changes behind the last event are
    // still applied.
    fLengthSeconds = secondsAt(lastTick);
}
