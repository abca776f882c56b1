/*
 * Lets partials pass through unchanged while taking, on request, a snapshot of one render cycle
 * over the voices for a viewer on another thread. The single atomic `state` decides who may touch
 * `sample`: the viewer while it is idle or complete, the audio thread while it is writing. A
 * request goes from kRequested to kWaiting, alternates between kRecording and kWriting for each
 * voice, and ends in kComplete, from where the viewer takes it back to kIdle. What does not fit is
 * only counted on the audio thread, and the next request makes the room.
 */
#include "engine/modules/copies/PartialScope.h"

#include "engine/partials/Partials.h"
#include "framework/KernelKit/PTime.h"

#include <algorithm>

PartialScope::PartialScope()
{
    kind = kKindModifier;
    processor_class = kClassPartialScope;
    flags = 0x2;
    help_text = "Realtime partial display, useful during sound design.\n\n";
    // The records get their size up front because RecordVoice fills existing entries and never
    // enlarges the array.
    sample.records.resize(kInitialRecords);
    Reset();
}

PartialScope::~PartialScope()
{
    // Withdraws a request still pending, or tells a waiting viewer to stop, before the members go
    // away.
    CancelSampling();
}

// --- Audio thread ------------------------------------------------------------------

bool PartialScope::Complete(State from)
{
    // The state moves on only if it is still `from`. If the viewer has withdrawn the request
    // meanwhile, kIdle stays in place.
    int expected = from;
    return state.compare_exchange_strong(expected, kComplete, std::memory_order_acq_rel);
}

void PartialScope::RecordVoice(int voice, PartialList const* in)
{
    if (in == nullptr)
        return;
    const std::int32_t room = static_cast<std::int32_t>(sample.records.size());
    std::int64_t left = 0;
    for (Partials const* set : *in) {
        if (set == nullptr)
            continue;
        const int n = set->GetPartialCount();
        for (int j = 0; j < n; j++) {
            // The stored frequencies are relative to the set's base: a base of 110 and a value of
            // 3 are recorded as 330.
            const float frequency = set->base_frequency * set->GetNextFrequency(j);
            const float amplitude = set->GetNextAmplitude(j);
            // With room for 100 records and 98 taken, a set of 5 partials stores 2 and adds 3 to
            // `left`. The two maxima cover stored partials only.
            if (sample.count >= room) {
                left++;
                continue;
            }
            sample.records[static_cast<std::size_t>(sample.count++)] =
                Record{frequency, amplitude, voice};
            sample.max_amplitude = std::max(sample.max_amplitude, amplitude);
            sample.max_frequency = std::max(sample.max_frequency, frequency);
        }
    }
    if (left > 0)
        dropped.fetch_add(left, std::memory_order_relaxed);
}

void PartialScope::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                  PartialList** out)
{
    if (out != nullptr)
        *out = in;
    int current = state.load(std::memory_order_acquire);
    if (current == kRequested) {
        // The request starts from no voice seen.
        if (!state.compare_exchange_strong(current, kWaiting, std::memory_order_acq_rel)) {
            // The request was withdrawn in between. The voice is still noted, so that the order of
            // voices stays known.
            last_voice = voice;
            return;
        }
        last_voice = -1;
        current = kWaiting;
    }
    switch (current) {
    case kWaiting:
    case kRecording: {
        // Voices are expected in rising order within a cycle, so a number not above the last one
        // starts a new cycle. If voices 0, 2 and 5 sound and the request is noticed at 2, then 2
        // and 5 are let pass, 0, 2 and 5 are recorded, and the next 0 completes the sample without
        // being recorded.
        const bool cycleWrapped = voice <= last_voice;
        if (current == kRecording && cycleWrapped) {
            (void)Complete(kRecording);
            break;
        }
        if (current == kWaiting && !cycleWrapped)
            break; // the cycle under way at the request runs out
        int expected = current;
        // kWriting works as a lock: the cancelling paths do not take the state out of it, so the
        // viewer cannot get the sample back halfway through a voice.
        if (!state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel))
            break; // cancelled
        if (current == kWaiting) {
            sample.count = 0;
            sample.max_amplitude = 0.0f;
            sample.max_frequency = 0.0f;
        }
        RecordVoice(voice, in);
        // A plain store is enough because cancelling leaves kWriting alone. The release makes the
        // records visible to whoever reads the state next.
        state.store(kRecording, std::memory_order_release);
        break;
    }
    default:
        break;
    }
    last_voice = voice;
}

// Without this a viewer would wait for a cycle that may not come. A request not yet recording
// completes as an empty sample, one under way with the voices recorded so far. If no request is
// pending, the flag tells LastSample to blank what is shown.
void PartialScope::SoundEnded(int voice)
{
    const int current = state.load(std::memory_order_acquire);
    switch (current) {
    case kRequested:
    case kWaiting:
    case kRecording:
        (void)Complete(static_cast<State>(current));
        last_voice = voice;
        break;
    case kIdle:
    case kComplete:
        sound_ended.store(true, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

// --- Viewer thread -------------------------------------------------------------------

void PartialScope::RequestSample()
{
    // The viewer owns the sample here (idle or complete): room for a cycle
    // that did not fit is made now, off the audio thread.
    const std::int64_t total = dropped.load(std::memory_order_relaxed);
    // `dropped` only grows, so the difference to `dropped_seen` is what was lost since the last
    // enlargement: 300 against 100 means at least 200 more records. Resizing may move them, so
    // pointers into an earlier sample's records do not outlast this call.
    if (total > dropped_seen) {
        const std::int64_t more = std::max<std::int64_t>(kGrowthRecords, total - dropped_seen);
        sample.records.resize(sample.records.size() + static_cast<std::size_t>(more));
        dropped_seen = total;
    }
    sample.count = 0;
    sample.max_amplitude = 0.0f;
    sample.max_frequency = 0.0f;
    sound_ended.store(false, std::memory_order_relaxed);
    // Stored last, with release, so the audio thread finds the enlarged and emptied sample once it
    // sees the request.
    state.store(kRequested, std::memory_order_release);
}

bool PartialScope::SampleComplete()
{
    // Succeeds once per finished sample, since success also moves the state to kIdle and hands the
    // sample to the viewer.
    int expected = kComplete;
    return state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel);
}

// Blocks until a cycle is complete or CancelSampling ends the wait; as long as no audio is
// rendered, only the latter or SoundEnded does. After a cancel the returned sample may be empty or
// hold just part of a cycle.
PartialScope::Sample const& PartialScope::SamplePartialsFromStream()
{
    viewer_waiting.store(true, std::memory_order_release);
    RequestSample();
    for (;;) {
        if (SampleComplete())
            break;
        int current = state.load(std::memory_order_acquire);
        if (cancel.load(std::memory_order_acquire)) {
            // Take the sample back unless the audio thread is writing it.
            if (current != kWriting &&
                state.compare_exchange_strong(current, kIdle, std::memory_order_acq_rel))
                break;
            // A failed exchange puts the state it found into `current`, so this catches a sample
            // completed at that very moment.
            if (current == kComplete)
                break;
        }
        p_snooze(kPollMicroseconds);
    }
    // Also clears a cancel that arrived just as the sample completed, which would otherwise end
    // the next call early.
    cancel.store(false, std::memory_order_relaxed);
    state.store(kIdle, std::memory_order_release);
    viewer_waiting.store(false, std::memory_order_release);
    return sample;
}

PartialScope::Sample const& PartialScope::LastSample()
{
    // The exchange makes the blanking happen once per ended sound. The count stays, so the viewer
    // gets the same number of records with default values.
    if (sound_ended.exchange(false, std::memory_order_relaxed)) {
        for (std::int32_t i = 0; i < sample.count; i++)
            sample.records[static_cast<std::size_t>(i)] = Record{};
    }
    return sample;
}

void PartialScope::CancelSampling()
{
    const int current = state.load(std::memory_order_acquire);
    if (current == kIdle || current == kComplete)
        return;
    if (!viewer_waiting.load(std::memory_order_acquire)) {
        // Nobody waits: the request is withdrawn (once the audio thread has
        // finished a write under way).
        for (;;) {
            int pending = state.load(std::memory_order_acquire);
            if (pending == kIdle || pending == kComplete)
                return;
            if (pending != kWriting &&
                state.compare_exchange_strong(pending, kIdle, std::memory_order_acq_rel))
                return;
            p_snooze(kPollMicroseconds);
        }
    }
    // A waiting viewer withdraws the request itself. This side only polls for kIdle and gives up
    // after kCancelWaits rounds.
    cancel.store(true, std::memory_order_release);
    for (int i = 0; i < kCancelWaits; i++) {
        if (state.load(std::memory_order_acquire) == kIdle)
            return;
        p_snooze(kCancelWaitMicroseconds);
    }
}
