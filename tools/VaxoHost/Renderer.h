#pragma once

// The render loop of the command-line host: plays a Timeline through a set-up
// PluginInstance block by block, as a DAW's audio engine would. Each block
// gets the note events whose frames fall inside it (at their sample
// offsets), the parameter changes inside it (one queue per parameter, points
// at their offsets) and a ProcessContext with the transport playing, the
// tempo, a 4/4 time signature and the project time. The host's lists are
// sized before the first block from the timeline's needs, so nothing grows
// while blocks are processed.
//
// The output of every block goes to a RenderSink and into the levels of the
// report. Called on one thread (any).

#include "tools/VaxoHost/Timeline.h"

#include <cstdint>
#include <memory>
#include <string>

class LiveEvents;
class PluginInstance;
class WAVFile;

struct RenderSettings {
    double sampleRate = 48000.0;
    int blockFrames = 512;
    double tempo = 120.0;
    // Rendered after the last event, for the release.
    double tailSeconds = 1.0;
    // When above 0: the length of the render, whatever the events say.
    double lengthSeconds = 0.0;
    // Fill the outputs with a value no plug-in would write (1000.0) before
    // each block, so a plug-in that leaves them as found shows.
    bool poisonOutputs = false;
};

inline constexpr int kMinBlockFrames = 1;
inline constexpr int kMaxBlockFrames = 8192;
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 384000.0;
// The most frames one render makes: a stereo 32-bit float WAV file must stay
// below 4 GiB, the limit of its 32-bit chunk sizes.
inline constexpr int64_t kMaxRenderFrames = (int64_t{0xFFFFFFFF} - 4096) / 8;

struct RenderReport {
    int64_t frames = 0;
    double peak[2] = {0.0, 0.0};
    double sumSquares[2] = {0.0, 0.0};
    int64_t nonFiniteSamples = 0;
    // Process calls that did not return kResultOk.
    int failedBlocks = 0;
    // MIDI file messages not played for lying past Timeline::kMaxSeconds,
    // and the time of the earliest (filled by HostSession::Render).
    int64_t eventsPastLimit = 0;
    double firstSecondsPastLimit = 0.0;

    double RMS(int channel) const;
    // 20 log10 of a level; -inf for 0.
    static double Decibels(double level);
};

class RenderSink
{
public:
    virtual ~RenderSink() = default;
    // 0, or negative to stop the render.
    [[nodiscard]] virtual int Write(const float* left, const float* right, int frames) = 0;
};

// Writes a stereo 32-bit float WAV file through the engine's writer, to a
// temporary name beside the target, renamed over it by Commit.
class WAVSink final : public RenderSink
{
public:
    WAVSink();
    WAVSink(const WAVSink&) = delete;
    WAVSink& operator=(const WAVSink&) = delete;
    ~WAVSink() override;

    [[nodiscard]] int Open(const std::string& path, double sampleRate, std::string& error);
    [[nodiscard]] int Write(const float* left, const float* right, int frames) override;
    // Completes the file and gives it its name; on failure the partial file
    // is removed.
    [[nodiscard]] int Commit(std::string& error);

private:
    void Discard();

    std::unique_ptr<WAVFile> fFile;
    std::string fPath;
    std::string fTemporaryPath;
    std::unique_ptr<float[]> fInterleaved;
    int fCapacityFrames = 0;
    bool fFailed = false;
};

// Checks the settings (rate, block size, tempo, lengths); -1 with `error`.
[[nodiscard]] int CheckRenderSettings(const RenderSettings& settings, std::string& error);

// The frames a render of this timeline takes: the length when set, else the
// last event plus the tail; at least one block.
int64_t RenderFrames(const Timeline& timeline, const RenderSettings& settings);

// The most events of `live` one block takes; the others wait for the next.
inline constexpr int kLiveEventsPerBlock = 64;

// Plays the timeline (which must be sorted) through an instance that is set
// up for the settings' rate and block size. 0, or -1 with `error` (also for
// a render of more than kMaxRenderFrames, refused before any block). Events
// queued in `live` (may be null) while it plays join the next block, in
// the order queued, one frame apart from its last timed event on (the last
// frame of the block at most); their frames in the timeline are not read.
[[nodiscard]] int Render(PluginInstance& instance, const Timeline& timeline,
                         const RenderSettings& settings, RenderSink& sink, RenderReport& report,
                         std::string& error, LiveEvents* live = nullptr);
