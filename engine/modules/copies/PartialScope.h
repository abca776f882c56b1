#pragma once

#include "engine/graph/PartialProcessor.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Modifier module "Partial Viewer" (class 8): passes the partial stream on
// unchanged and, when the partial viewer asks for it, records the frequency
// and amplitude of every partial of every voice over exactly one render
// cycle of the sound (from the first voice of a new cycle until the voice
// index wraps again). No parameters, no module preset, no per-voice state.
//
// Threads: the audio thread (RenderPartials, SoundEnded, under the sound's
// mutex) and the viewer's thread (SamplePartialsFromStream, LastSample,
// Sample's readers); CancelSampling from the thread that closes the viewer.
// The hand-off is one atomic state that says who owns the sample: the
// viewer while it is idle or complete, the audio thread from a request
// until its completion. The audio thread only ever flips the state with
// compare-and-swap and never waits: without a request, or while the viewer
// holds the sample, it passes the stream on and skips the cycle. The viewer
// waits by polling the state (kPollMicroseconds apart); a cancel that meets
// the audio thread mid-write retries until the write is done.
class PartialScope : public PartialProcessor
{
public:
    // One recorded partial.
    struct Record {
        float frequency = 0.0f; // Hz
        float amplitude = 0.0f;
        std::int32_t voice = 0;
    };

    // A sample: the records of one render cycle and their maxima (0 before
    // the first sample).
    struct Sample {
        std::vector<Record> records; // records[0 .. count)
        std::int32_t count = 0;
        float max_amplitude = 0.0f;
        float max_frequency = 0.0f; // Hz
    };

    static constexpr int kInitialRecords = 5000;
    static constexpr int kGrowthRecords = 2000;
    static constexpr int kPollMicroseconds = 1000;
    // CancelSampling waits for the viewer this often, this long each.
    static constexpr int kCancelWaits = 20;
    static constexpr int kCancelWaitMicroseconds = 100000;

    PartialScope();
    // Cancels a pending request first.
    ~PartialScope() override;

    // The list passes on unchanged; records the voice during a request.
    // Audio thread: allocates nothing and never waits.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Completes a pending request with what it holds; otherwise marks the
    // last sample for silence (LastSample clears it).
    void SoundEnded(int voice) override;

    // Viewer thread: asks for a sample and waits until one render cycle has
    // been recorded, a voice has ended, or CancelSampling; RequestSample
    // and SampleComplete, polled.
    Sample const& SamplePartialsFromStream();
    // Viewer thread, while no request is pending: asks for a sample. A
    // cycle of more partials than the sample holds is cut short; the room
    // grows here, off the audio thread, before the next request.
    void RequestSample();
    // Viewer thread: true once the requested sample is complete; the sample
    // is then the viewer's until its next request.
    bool SampleComplete();
    // Viewer thread, while no request is pending: the last sample, its
    // records zeroed when a sound has ended since it was taken.
    Sample const& LastSample();
    // Releases a viewer thread waiting in SamplePartialsFromStream; returns
    // once it has woken, after kCancelWaits waits at most. A request that
    // nobody waits for is withdrawn; at once when no request is pending.
    void CancelSampling();

    // Partials left out of the samples so far for want of room.
    std::int64_t DroppedPartials() const { return dropped.load(std::memory_order_relaxed); }

private:
    enum State : int {
        kIdle,      // the viewer owns the sample
        kRequested, // a request waits for the audio thread to see it
        kWaiting,   // the render cycle under way at the request runs out
        kRecording, // between the voices of the recorded cycle
        kWriting,   // the audio thread writes the sample
        kComplete,  // the sample is the viewer's again
    };

    void RecordVoice(int voice, PartialList const* in);
    // Audio thread: from `from` to kComplete; false when the viewer
    // cancelled first.
    bool Complete(State from);

    std::atomic<int> state{kIdle};
    std::atomic<bool> cancel{false};
    std::atomic<bool> viewer_waiting{false};
    std::atomic<bool> sound_ended{false};
    std::atomic<std::int64_t> dropped{0};
    std::int64_t dropped_seen = 0; // viewer thread
    std::int32_t last_voice = -1;  // audio thread
    Sample sample;
};
