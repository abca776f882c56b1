#include "tools/VaxoHost/MidiFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace
{

uint32_t Read32(const uint8_t* at)
{
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

uint16_t Read16(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// A variable-length quantity of at most four bytes (0 to 0x0FFFFFFF, the
// largest the format allows). False when it runs past `end` or is longer.
bool ReadQuantity(const uint8_t*& at, const uint8_t* end, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; i++) {
        if (at >= end)
            return false;
        const uint8_t byte = *at++;
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// Data bytes of a channel message after its status.
int DataLength(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool IsKept(uint8_t status)
{
    // Program changes (0xC0) are read past.
    return (status & 0xF0) != 0xC0;
}

constexpr uint32_t kDefaultMicrosPerQuarter = 500000; // 120 BPM, the format's default

} // namespace

void MidiFile::Clear()
{
    fFormat = 0;
    fTrackCount = 0;
    fDivision = 0;
    fTempoChangeCount = 0;
    fLengthSeconds = 0.0;
    fEvents.clear();
    fEvents.shrink_to_fit();
}

int MidiFile::Load(const char* path)
{
    Clear();
    if (path == nullptr)
        return kMidiFileCannotRead;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return kMidiFileCannotRead;
    struct stat info {};
    int status = kMidiFileOk;
    std::vector<uint8_t> bytes;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        status = kMidiFileCannotRead;
    else if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes)
        status = kMidiFileTooLarge;
    else {
        bytes.resize(static_cast<size_t>(info.st_size));
        if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            status = kMidiFileCannotRead;
    }
    std::fclose(file);
    if (status != kMidiFileOk)
        return status;
    return Read(bytes.data(), bytes.size());
}

int MidiFile::Read(const uint8_t* data, size_t size)
{
    Clear();
    if (data == nullptr && size > 0)
        return kMidiFileCannotRead;
    if (size > kMaxFileBytes)
        return kMidiFileTooLarge;
    if (size < 8 || Read32(data) != 0x4D546864) // "MThd"
        return kMidiFileNotMidi;
    const uint32_t headerLength = Read32(data + 4);
    if (headerLength < 6 || headerLength > size - 8)
        return kMidiFileDamaged;
    const int format = Read16(data + 8);
    const int trackCount = Read16(data + 10);
    const int division = Read16(data + 12);
    if (format > 1 || (format == 0 && trackCount > 1))
        return kMidiFileUnsupported;
    if (division == 0)
        return kMidiFileDamaged;
    if ((division & 0x8000) != 0) {
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29
             && framesPerSecond != 30)
            || ticksPerFrame == 0)
            return kMidiFileDamaged;
    }

    std::vector<TempoChange> tempos;
    int64_t lastTick = 0;
    // Chunks follow the header; unknown chunk types are skipped, as the
    // format asks. Lengths are checked against the bytes left before use.
    size_t at = 8 + size_t{headerLength};
    int tracksRead = 0;
    while (tracksRead < trackCount) {
        if (size - at < 8) {
            Clear();
            return kMidiFileDamaged;
        }
        const uint32_t type = Read32(data + at);
        const uint32_t length = Read32(data + at + 4);
        at += 8;
        if (length > size - at) {
            Clear();
            return kMidiFileDamaged;
        }
        if (type == 0x4D54726B) { // "MTrk"
            int64_t trackEnd = 0;
            const int status = ReadTrack(data + at, length, static_cast<uint16_t>(tracksRead),
                                         tempos, trackEnd);
            if (status != kMidiFileOk) {
                Clear();
                return status;
            }
            lastTick = std::max(lastTick, trackEnd);
            tracksRead++;
        }
        at += length;
    }
    fFormat = format;
    fTrackCount = trackCount;
    fDivision = division;
    Time(tempos, lastTick);
    return kMidiFileOk;
}

int MidiFile::ReadTrack(const uint8_t* data, size_t size, uint16_t track,
                        std::vector<TempoChange>& tempos, int64_t& lastTick)
{
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    int64_t tick = 0;
    uint8_t runningStatus = 0;
    while (at < end) {
        uint32_t delta = 0;
        if (!ReadQuantity(at, end, delta))
            return kMidiFileDamaged;
        // At most 0x0FFFFFFF per event and fewer events than bytes: far from
        // the 64-bit limit whatever the file says.
        tick += delta;
        if (at >= end)
            return kMidiFileDamaged;
        uint8_t status = *at;
        if (status >= 0x80)
            at++;
        else if (runningStatus == 0)
            return kMidiFileDamaged;
        else
            status = runningStatus;

        if (status == 0xFF) {
            if (at >= end)
                return kMidiFileDamaged;
            const uint8_t type = *at++;
            uint32_t length = 0;
            if (!ReadQuantity(at, end, length) || length > static_cast<size_t>(end - at))
                return kMidiFileDamaged;
            if (type == 0x51 && length >= 3) {
                const uint32_t micros = (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | at[2];
                // A tempo of 0 would put every later event at one instant;
                // such an entry is ignored.
                if (micros > 0)
                    tempos.push_back({tick, micros});
            }
            at += length;
            if (type == 0x2F) // end of track: whatever follows is not read
                break;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!ReadQuantity(at, end, length) || length > static_cast<size_t>(end - at))
                return kMidiFileDamaged;
            at += length;
            continue;
        }
        if (status >= 0xF0) // system common and real-time messages have no place in a file
            return kMidiFileDamaged;

        runningStatus = status;
        const int dataLength = DataLength(status);
        if (end - at < dataLength)
            return kMidiFileDamaged;
        const uint8_t data1 = at[0];
        const uint8_t data2 = dataLength == 2 ? at[1] : 0;
        at += dataLength;
        if (data1 >= 0x80 || data2 >= 0x80)
            return kMidiFileDamaged;
        if (!IsKept(status))
            continue;
        if (fEvents.size() >= kMaxEvents)
            return kMidiFileTooLarge;
        MidiEvent event;
        event.tick = tick;
        event.track = track;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        fEvents.push_back(event);
    }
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
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    fTempoChangeCount = static_cast<int>(tempos.size());

    if ((fDivision & 0x8000) != 0) {
        const int framesCode = -static_cast<int8_t>(fDivision >> 8);
        const double framesPerSecond = framesCode == 29 ? 30000.0 / 1001.0 : framesCode;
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
    auto secondsAt = [&](int64_t tick) {
        while (nextTempo < tempos.size() && tempos[nextTempo].tick <= tick) {
            segmentSeconds += static_cast<double>(tempos[nextTempo].tick - segmentTick) * secondsPerTick;
            segmentTick = tempos[nextTempo].tick;
            secondsPerTick = tempos[nextTempo].microsPerQuarter * 1e-6 / ticksPerQuarter;
            nextTempo++;
        }
        return segmentSeconds + static_cast<double>(tick - segmentTick) * secondsPerTick;
    };
    for (MidiEvent& event : fEvents)
        event.seconds = secondsAt(event.tick);
    fLengthSeconds = secondsAt(lastTick);
}
