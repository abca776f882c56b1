#pragma once

// What a driver plays into a served editor while the instance plays, and
// what it hears back.
//
// ParseMidiBytes reads the bytes of MIDI channel messages a driver types
// ("90 3c 64 b0 07 7f"); the host turns each into a timeline event the way
// it plays a MIDI file (controllers become changes of the parameters the
// plug-in maps them to) and hands them to the audio thread through
// LiveEvents, a fixed ring that the render loop empties at the start of each
// block. HeardLevels keeps the levels of the last seconds played, chunk by
// chunk, so that the main thread can ask what the last N milliseconds
// sounded like.
//
// LiveEvents: one producer thread (the main thread) and one consumer (the
// audio thread). HeardLevels: one writer (the audio thread), readers on any
// thread. Neither allocates or locks after construction.

#include "tools/VaxoHost/MidiFile.h"
#include "tools/VaxoHost/Timeline.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The most messages one line may carry.
inline constexpr int kMaxLiveMessages = 64;

// Hexadecimal bytes separated by blanks, read as complete channel messages
// (0x80 to 0xEF, with running status). 0 with the messages, or -1 with
// `error` (and no messages) for anything else: a byte that is not two hex
// digits, a data byte with no status before it, a system message, a message
// cut short, no bytes at all or more than kMaxLiveMessages messages.
[[nodiscard]] int ParseMidiBytes(const std::string& text, std::vector<MidiEvent>& messages,
                                 std::string& error);

class LiveEvents
{
public:
    static constexpr int kCapacity = 256;

    LiveEvents() = default;
    LiveEvents(const LiveEvents&) = delete;
    LiveEvents& operator=(const LiveEvents&) = delete;

    // Producer. False, and nothing queued, when the ring is full.
    bool Push(const TimelineEvent& event);
    // Producer: room for this many more events.
    int Room() const;

    // Consumer: the next queued event into `event`; false when none.
    bool Pop(TimelineEvent& event);

private:
    std::array<TimelineEvent, kCapacity> fEvents{};
    std::atomic<std::uint32_t> fWrite{0};
    std::atomic<std::uint32_t> fRead{0};
};

struct HeardLevel {
    int64_t frames = 0; // the frames measured: fewer than asked when less was heard
    double peak[2] = {0.0, 0.0};
    double rms[2] = {0.0, 0.0};
};

class HeardLevels
{
public:
    // Frames a chunk sums: the resolution of a measure.
    static constexpr int kChunkFrames = 64;

    // Keeps `seconds` of levels; a measure reaches back at most half that.
    HeardLevels(double sampleRate, double seconds);
    HeardLevels(const HeardLevels&) = delete;
    HeardLevels& operator=(const HeardLevels&) = delete;

    // Writer: the block just played.
    void Add(const float* left, const float* right, int frames);
    // The longest span Last measures.
    int64_t MaxFrames() const;
    // The level of the last whole chunks covering `frames` (at most
    // MaxFrames): peak and RMS per channel, 0 for silence and for nothing
    // heard yet.
    HeardLevel Last(int64_t frames) const;

private:
    struct Chunk {
        std::atomic<float> peak[2];
        std::atomic<double> squares[2];
    };

    std::unique_ptr<Chunk[]> fChunks;
    int64_t fCapacity = 0;
    std::atomic<int64_t> fPublished{0}; // whole chunks written
    // The writer's chunk in progress.
    int fPartFrames = 0;
    float fPartPeak[2] = {0.0f, 0.0f};
    double fPartSquares[2] = {0.0, 0.0};
};

// The reply to a "level" line: "level: last 200 ms peak L -6.02 R -6.02 rms
// L -9.03 R -9.03 (dBFS)", -inf for silence.
std::string LevelLine(const HeardLevel& level, double sampleRate);
