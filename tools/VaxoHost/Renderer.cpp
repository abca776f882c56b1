/*
 * Plays a timeline through a plug-in instance in blocks, measures what comes out and hands it to a
 * sink. Render checks the settings and the length first, sizes its event lists and buffers once,
 * then repeats the same steps for each block: gather events, set the transport, process, measure,
 * write. WAVSink collects the audio under a temporary name, and the target file appears only when
 * the caller commits after a good render. Without a commit, the sink's destructor removes the
 * partial file.
 */
#include "tools/VaxoHost/Renderer.h"

#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/WAVFile.h"
#include "tools/VaxoHost/HostEventList.h"
#include "tools/VaxoHost/HostParameterChanges.h"
#include "tools/VaxoHost/LiveInput.h"
#include "tools/VaxoHost/PluginInstance.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace vst3;

namespace
{

// A plug-in that leaves its outputs untouched then shows a peak of 1000, which Decibels gives as
// +60 dB.
constexpr float kPoison = 1000.0f;

} // namespace

double RenderReport::RMS(int channel) const
{
    if (frames <= 0 || channel < 0 || channel > 1)
        return 0.0;
    // Divides by all frames rendered, so samples left out of the sum as non-finite count as zeros.
    return std::sqrt(sumSquares[channel] / static_cast<double>(frames));
}

double RenderReport::Decibels(double level)
{
    // A level of 1.0 gives 0 dB and 0.5 about -6.02 dB; the test keeps zero out of the logarithm.
    return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

WAVSink::WAVSink() = default;

WAVSink::~WAVSink()
{
    Discard();
}

int WAVSink::Open(const std::string& path, double sampleRate, std::string& error)
{
    Discard();
    fPath = path;
    // The process ID keeps two hosts rendering to the same target from sharing a partial file.
    // Staying in the target's folder lets the later rename remain within one file system.
    fTemporaryPath = path + ".partial-" + std::to_string(getpid());
    fFile = std::make_unique<WAVFile>(fTemporaryPath.c_str(), kAudioFileModeCreate);
    AudioFormat format{};
    format.format = kAudioFormatFloat;
    format.channels = 2;
    format.bits = 32;
    // The format holds a whole rate, so 44100.4 Hz is written as 44100.
    format.rate = static_cast<int32_t>(std::lround(sampleRate));
    if (fFile->InitCheck() != kAudioFileOk || fFile->Init(format) != kAudioFileOk) {
        error = "cannot write " + path;
        Discard();
        return -1;
    }
    fFailed = false;
    return 0;
}

int WAVSink::Write(const float* left, const float* right, int frames)
{
    // A failed write is remembered: later writes are refused and Commit will not finish a file
    // with a gap in it.
    if (fFile == nullptr || fFailed || frames < 0)
        return -1;
    // The buffer only grows. Render's first block is its largest, so one allocation serves the
    // whole render.
    if (frames > fCapacityFrames) {
        fInterleaved = std::make_unique<float[]>(static_cast<size_t>(frames) * 2);
        fCapacityFrames = frames;
    }
    for (int i = 0; i < frames; i++) {
        fInterleaved[2 * static_cast<size_t>(i)] = left[i];
        fInterleaved[2 * static_cast<size_t>(i) + 1] = right[i];
    }
    if (fFile->WriteFrames(fInterleaved.get(), frames) != kAudioFileOk) {
        fFailed = true;
        return -1;
    }
    return 0;
}

int WAVSink::Commit(std::string& error)
{
    if (fFile == nullptr || fFailed || fFile->WriteWAV() != 0) {
        error = "cannot write " + fPath;
        Discard();
        return -1;
    }
    // The writer is let go before the rename, so nothing more goes through it once the file bears
    // its final name.
    fFile.reset();
    if (std::rename(fTemporaryPath.c_str(), fPath.c_str()) != 0) {
        error = "cannot rename the rendered file to " + fPath;
        Discard();
        return -1;
    }
    // An empty name tells Discard, which the destructor also calls, that there is no partial file
    // left to remove.
    fTemporaryPath.clear();
    return 0;
}

void WAVSink::Discard()
{
    fFile.reset();
    if (!fTemporaryPath.empty())
        unlink(fTemporaryPath.c_str());
    fTemporaryPath.clear();
}

int CheckRenderSettings(const RenderSettings& settings, std::string& error)
{
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well. The tempo, tail and length tests do the same.
    if (!(settings.sampleRate >= kMinSampleRate && settings.sampleRate <= kMaxSampleRate)) {
        error = "the sample rate must lie between 8000 and 384000 Hz";
        return -1;
    }
    if (settings.blockFrames < kMinBlockFrames || settings.blockFrames > kMaxBlockFrames) {
        error = "the block size must lie between 1 and 8192 frames";
        return -1;
    }
    if (!(settings.tempo > 0.0 && settings.tempo <= 1000.0)) {
        error = "the tempo must lie above 0 and at most 1000 BPM";
        return -1;
    }
    if (!(settings.tailSeconds >= 0.0 && settings.tailSeconds <= 60.0)) {
        error = "the tail must lie between 0 and 60 s";
        return -1;
    }
    if (!(settings.lengthSeconds >= 0.0 && settings.lengthSeconds <= Timeline::kMaxSeconds)) {
        error = "the length must lie between 0 and 3600 s";
        return -1;
    }
    return 0;
}

int64_t RenderFrames(const Timeline& timeline, const RenderSettings& settings)
{
    int64_t frames = 0;
    if (settings.lengthSeconds > 0.0)
        frames = std::llround(settings.lengthSeconds * settings.sampleRate);
    else
        frames = timeline.EndFrame() + std::llround(settings.tailSeconds * settings.sampleRate);
    return std::max<int64_t>(frames, settings.blockFrames);
}

int Render(PluginInstance& instance, const Timeline& timeline, const RenderSettings& settings,
           RenderSink& sink, RenderReport& report, std::string& error, LiveEvents* live)
{
    report = RenderReport{};
    if (CheckRenderSettings(settings, error) != 0)
        return -1;
    // The settings alone can pass and still ask for too much: an hour at 384 kHz is 1382400000
    // frames, above the limit of 536870399.
    if (RenderFrames(timeline, settings) > kMaxRenderFrames) {
        error = "the render would be longer than a WAV file can hold";
        return -1;
    }
    if (!instance.IsProcessing()) {
        error = "the instance is not set up";
        return -1;
    }
    const int blockFrames = settings.blockFrames;
    const TimelineNeeds needs = timeline.Needs(blockFrames);
    // Live events may all be notes, all different parameters or all points of one parameter, so
    // each capacity below gets the full extra room.
    const int liveRoom = live != nullptr ? kLiveEventsPerBlock : 0;
    HostEventList events(std::max(needs.events, 1) + liveRoom);
    HostParameterChanges changes(std::max(needs.parameters, 1) + liveRoom,
                                 std::max(needs.pointsPerParameter, 1) + liveRoom);
    std::vector<float> left(static_cast<size_t>(blockFrames));
    std::vector<float> right(static_cast<size_t>(blockFrames));
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = channels;

    ProcessContext context{};
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = 0;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
    data.processContext = &context;

    // At 120 BPM and 48 kHz this is 1/24000, so frame 24000 lies one quarter note in.
    const double quartersPerFrame = settings.tempo / 60.0 / settings.sampleRate;
    const int64_t total = RenderFrames(timeline, settings);
    const std::vector<TimelineEvent>& timed = timeline.Events();
    // Runs on across the blocks and never goes back, which is why the timeline must be sorted: a
    // late event placed early would hold up those behind it.
    size_t next = 0;
    for (int64_t start = 0; start < total; start += blockFrames) {
        // The last block may be shorter: 1000 frames in blocks of 512 make 512 and 488.
        const int frames = static_cast<int>(std::min<int64_t>(blockFrames, total - start));
        events.Clear();
        changes.Clear();
        int32 lastOffset = 0;
        // Shared by timed and live events. It keeps the highest offset used so far, from which the
        // live events carry on.
        auto add = [&](const TimelineEvent& item, int32 offset) {
            lastOffset = std::max(lastOffset, offset);
            if (item.kind == TimelineEvent::kParameter) {
                int32 index = 0;
                IParamValueQueue* queue = changes.addParameterData(item.id, index);
                // Without a queue the change is dropped and the block goes on.
                if (queue != nullptr)
                    queue->addPoint(offset, item.value, index);
                return;
            }
            Event event{};
            event.busIndex = 0;
            event.sampleOffset = offset;
            event.ppqPosition = static_cast<double>(start + offset) * quartersPerFrame;
            event.flags = kIsLive;
            switch (item.kind) {
            case TimelineEvent::kNoteOn:
                event.type = kNoteOnEvent;
                // No note IDs are given (-1), so note-ons and note-offs can be paired only by
                // channel and pitch.
                event.noteOn = NoteOnEvent{item.channel, item.pitch, 0.0f,
                                           static_cast<float>(item.value), 0, -1};
                break;
            case TimelineEvent::kNoteOff:
                event.type = kNoteOffEvent;
                event.noteOff = NoteOffEvent{item.channel, item.pitch,
                                             static_cast<float>(item.value), -1, 0.0f};
                break;
            default:
                event.type = kPolyPressureEvent;
                event.polyPressure =
                    PolyPressureEvent{item.channel, item.pitch, static_cast<float>(item.value), -1};
                break;
            }
            events.addEvent(event);
        };
        // Offsets count from the block's start: frame 600 in the block starting at 512 gets offset
        // 88.
        for (; next < timed.size() && timed[next].frame < start + frames; next++)
            add(timed[next], static_cast<int32>(std::max<int64_t>(timed[next].frame - start, 0)));
        if (live != nullptr) {
            TimelineEvent item;
            int32 offset = lastOffset;
            // The count is tested before Pop, so an event beyond the limit stays queued instead of
            // being taken and lost. After a timed event at offset 100, three live ones land at
            // 100, 101 and 102.
            for (int taken = 0; taken < kLiveEventsPerBlock && live->Pop(item); taken++) {
                add(item, offset);
                offset = std::min(offset + 1, frames - 1);
            }
        }

        const double quarters = static_cast<double>(start) * quartersPerFrame;
        context.state = kPlaying | kTempoValid | kTimeSigValid | kProjectTimeMusicValid
                        | kBarPositionValid | kContTimeValid;
        context.sampleRate = settings.sampleRate;
        context.projectTimeSamples = start;
        context.continousTimeSamples = start;
        context.projectTimeMusic = quarters;
        // A 4/4 bar is four quarters long, so position 9.5 lies in the bar that starts at 8.
        context.barPositionMusic = std::floor(quarters / 4.0) * 4.0;
        context.tempo = settings.tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;

        // Refilled for each block because the buffers still hold the previous block's audio, which
        // a plug-in that writes nothing would seem to repeat.
        const float fill = settings.poisonOutputs ? kPoison : 0.0f;
        std::fill(left.begin(), left.end(), fill);
        std::fill(right.begin(), right.end(), fill);
        output.silenceFlags = 0;
        data.numSamples = frames;
        // A failed block is counted but does not end the render; whatever the buffers hold is
        // still measured and written, which keeps the timing intact.
        if (instance.Process(data) != kResultOk)
            report.failedBlocks++;

        for (int c = 0; c < 2; c++) {
            const float* samples = channels[c];
            for (int i = 0; i < frames; i++) {
                const double value = samples[i];
                // One NaN would spoil the sum for good, so such samples are only counted here.
                // They still reach the sink unchanged.
                if (!std::isfinite(value)) {
                    report.nonFiniteSamples++;
                    continue;
                }
                report.peak[c] = std::max(report.peak[c], std::fabs(value));
                report.sumSquares[c] += value * value;
            }
        }
        report.frames += frames;
        if (sink.Write(left.data(), right.data(), frames) != 0) {
            error = "the rendered audio could not be written";
            return -1;
        }
    }
    return 0;
}
