/*
 * Turns typed MIDI text into channel messages, passes timeline events between two threads without
 * a lock, and measures the level of the audio last played. LiveEvents and HeardLevels are both
 * rings: the writing side fills a slot first and then raises a counter with release order, and the
 * reading side loads that counter with acquire order, so it finds the slot complete. Add sums
 * audio into chunks of 64 frames, Last combines the newest chunks, and LevelLine puts the result
 * into words.
 */
#include "tools/VaxoHost/LiveInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Data bytes after a channel status: one for program change and channel
// pressure, two for the others.
int DataBytes(std::uint8_t status)
{
    // The low four bits are the channel and do not matter here: 0xC5 counts as 0xC0 and takes one
    // data byte.
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

std::string Decibels(double level)
{
    // The negated test also sends NaN to "-inf" and keeps log10 away from zero. A level of 0.5
    // gives -6.02.
    if (!(level > 0.0))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(level));
    return text;
}

} // namespace

int ParseMidiBytes(const std::string& text, std::vector<MidiEvent>& messages, std::string& error)
{
    messages.clear();
    std::vector<std::uint8_t> bytes;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            at++;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            end++;
        // Testing the length first keeps text[at + 1] inside the word. "3c" gives 3 and 12, joined
        // below to 60.
        const int high = end - at == 2 ? HexDigit(text[at]) : -1;
        const int low = end - at == 2 ? HexDigit(text[at + 1]) : -1;
        if (high < 0 || low < 0) {
            error = "\"" + text.substr(at, std::min<size_t>(end - at, 16)) +
                    "\" is no byte (two hexadecimal digits)";
            return -1;
        }
        // More bytes than the most messages can take are refused unread.
        if (bytes.size() >= size_t(3 * kMaxLiveMessages)) {
            error = "more than " + std::to_string(kMaxLiveMessages) + " messages";
            return -1;
        }
        bytes.push_back(std::uint8_t(high << 4 | low));
        at = end;
    }
    if (bytes.empty()) {
        error = "no bytes";
        return -1;
    }
    // 0 stands for no status yet; it cannot be a real one, as those start at 0x80.
    std::uint8_t status = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] >= 0xF0) {
            error = "system messages are not played";
            messages.clear();
            return -1;
        }
        // Running status: a data byte here keeps the last status and `i` stays put. "90 3c 64 40
        // 64" gives two messages with status 90, for 3c and 40.
        if (bytes[i] >= 0x80)
            status = bytes[i++];
        else if (status == 0) {
            error = "a data byte comes before any status byte";
            messages.clear();
            return -1;
        }
        const int count = DataBytes(status);
        // The length is tested first, so the bytes looked at exist. A status byte in a data
        // position also counts as cut short, as in "90 3c 80".
        if (i + size_t(count) > bytes.size() || bytes[i] >= 0x80 ||
            (count == 2 && bytes[i + 1] >= 0x80)) {
            error = "a message is cut short";
            messages.clear();
            return -1;
        }
        // The limit on bytes is not enough by itself: with running status, C0 and 191 data bytes
        // would make 191 messages.
        if (int(messages.size()) >= kMaxLiveMessages) {
            error = "more than " + std::to_string(kMaxLiveMessages) + " messages";
            messages.clear();
            return -1;
        }
        MidiEvent message;
        message.status = status;
        message.data1 = bytes[i];
        message.data2 = count == 2 ? bytes[i + 1] : 0;
        messages.push_back(message);
        i += size_t(count);
    }
    return 0;
}

bool LiveEvents::Push(const TimelineEvent& event)
{
    const std::uint32_t write = fWrite.load(std::memory_order_relaxed);
    // The counters run on without being reduced, and their unsigned difference is the number
    // queued even after they wrap: write 2 and read 4294967294 give 4. The acquire pairs with
    // Pop's release, so a slot counts as free only once its event has been copied out.
    if (write - fRead.load(std::memory_order_acquire) >= std::uint32_t(kCapacity))
        return false;
    fEvents[write % kCapacity] = event;
    fWrite.store(write + 1, std::memory_order_release);
    return true;
}

int LiveEvents::Room() const
{
    // Pop can only raise fRead meanwhile, so for the producer the true room is this or more.
    return kCapacity - int(fWrite.load(std::memory_order_relaxed) -
                           fRead.load(std::memory_order_acquire));
}

bool LiveEvents::Pop(TimelineEvent& event)
{
    const std::uint32_t read = fRead.load(std::memory_order_relaxed);
    if (read == fWrite.load(std::memory_order_acquire))
        return false;
    // Copied before fRead goes up; after that the producer may overwrite the slot.
    event = fEvents[read % kCapacity];
    fRead.store(read + 1, std::memory_order_release);
    return true;
}

HeardLevels::HeardLevels(double sampleRate, double seconds)
{
    // A product that is not finite counts as 0, because casting it to an integer would be
    // undefined; the clamp then gives two chunks. 48000 Hz for 10 s gives 480000 / 64 = 7500
    // chunks.
    const double frames = std::isfinite(sampleRate * seconds) ? sampleRate * seconds : 0.0;
    fCapacity = std::clamp<int64_t>(int64_t(frames) / kChunkFrames, 2, int64_t{1} << 20);
    fChunks = std::make_unique<Chunk[]>(size_t(fCapacity));
    for (int64_t i = 0; i < fCapacity; i++)
        for (int c = 0; c < 2; c++) {
            fChunks[size_t(i)].peak[c].store(0.0f, std::memory_order_relaxed);
            fChunks[size_t(i)].squares[c].store(0.0, std::memory_order_relaxed);
        }
}

void HeardLevels::Add(const float* left, const float* right, int frames)
{
    const float* channels[2] = {left, right};
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < 2; c++) {
            const float value = channels[c][i];
            // A single NaN or infinity would spoil the whole chunk's sum. The frame still counts,
            // so it measures as silence.
            if (!std::isfinite(value))
                continue;
            fPartPeak[c] = std::max(fPartPeak[c], std::fabs(value));
            fPartSquares[c] += double(value) * double(value);
        }
        // An unfinished chunk carries over to the next call: a first block of 100 frames publishes
        // one chunk and leaves 36 frames waiting.
        if (++fPartFrames < kChunkFrames)
            continue;
        const int64_t published = fPublished.load(std::memory_order_relaxed);
        Chunk& chunk = fChunks[size_t(published % fCapacity)];
        for (int c = 0; c < 2; c++) {
            chunk.peak[c].store(fPartPeak[c], std::memory_order_relaxed);
            chunk.squares[c].store(fPartSquares[c], std::memory_order_relaxed);
            fPartPeak[c] = 0.0f;
            fPartSquares[c] = 0.0;
        }
        fPartFrames = 0;
        fPublished.store(published + 1, std::memory_order_release);
    }
}

int64_t HeardLevels::MaxFrames() const
{
    return fCapacity / 2 * kChunkFrames;
}

HeardLevel HeardLevels::Last(int64_t frames) const
{
    HeardLevel level;
    const int64_t published = fPublished.load(std::memory_order_acquire);
    // Half the ring at most: the writer, far from lapping the reader, never
    // rewrites a chunk being read.
    const int64_t wanted = (std::clamp<int64_t>(frames, 0, MaxFrames()) + kChunkFrames - 1) / kChunkFrames;
    // The request is rounded up to whole chunks, 100 frames to two, but no more are read than have
    // been published.
    const int64_t count = std::min(wanted, published);
    // Also keeps the RMS below from dividing by zero frames.
    if (count <= 0)
        return level;
    double squares[2] = {0.0, 0.0};
    for (int64_t i = published - count; i < published; i++) {
        const Chunk& chunk = fChunks[size_t(i % fCapacity)];
        for (int c = 0; c < 2; c++) {
            level.peak[c] = std::max(level.peak[c], double(chunk.peak[c].load(std::memory_order_relaxed)));
            squares[c] += chunk.squares[c].load(std::memory_order_relaxed);
        }
    }
    // Reports what was measured, which can exceed the request: 128 frames for 100 asked.
    level.frames = count * kChunkFrames;
    for (int c = 0; c < 2; c++)
        level.rms[c] = std::sqrt(squares[c] / double(level.frames));
    return level;
}

std::string LevelLine(const HeardLevel& level, double sampleRate)
{
    // 9600 frames at 48000 Hz give 200 ms; a rate of zero gives 0 instead of a division by zero.
    const long long ms = sampleRate > 0.0 ? std::llround(double(level.frames) * 1000.0 / sampleRate) : 0;
    return "level: last " + std::to_string(ms) + " ms peak L " + Decibels(level.peak[0]) + " R " +
           Decibels(level.peak[1]) + " rms L " + Decibels(level.rms[0]) + " R " +
           Decibels(level.rms[1]) + " (dBFS)";
}
