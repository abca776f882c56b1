/*
 * Collects notes, MIDI file messages and parameter changes as events stamped with sample frames,
 * for the renderer to play in order. The adding methods append without ordering, so Sort must run
 * before playback. FrameAt is the common gate for times: what it refuses never becomes an event.
 * Needs works out beforehand how much one block can hold, so that the renderer can size its lists.
 */
#include "tools/VaxoHost/Timeline.h"

#include "tools/VaxoHost/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace vst3;

int64_t Timeline::FrameAt(double seconds, double sampleRate)
{
    // The rate test is negated so that NaN is refused too. A time of exactly kMaxSeconds still
    // passes; 0.5 s at 48 kHz gives frame 24000.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kMaxSeconds || !(sampleRate > 0.0))
        return -1;
    return std::llround(seconds * sampleRate);
}

int Timeline::AddNotes(const std::vector<NoteSpec>& notes, double sampleRate)
{
    // All notes are checked before one is added, so a bad note leaves the timeline as it was.
    for (const NoteSpec& note : notes) {
        if (note.pitch < 0 || note.pitch > 127 || note.velocity < 1 || note.velocity > 127
            || note.channel < 1 || note.channel > 16 || !std::isfinite(note.lengthSeconds)
            || note.lengthSeconds < 0.0 || FrameAt(note.startSeconds, sampleRate) < 0
            || FrameAt(note.startSeconds + note.lengthSeconds, sampleRate) < 0)
            return -1;
    }
    // Note-offs go in before note-ons, and Sort keeps that order within a frame. When one note
    // ends at 1 s and the same pitch starts again at 1 s, the old note is released before the new
    // one begins.
    for (const NoteSpec& note : notes) {
        TimelineEvent off;
        off.frame = FrameAt(note.startSeconds + note.lengthSeconds, sampleRate);
        off.kind = TimelineEvent::kNoteOff;
        off.channel = static_cast<int16_t>(note.channel - 1);
        off.pitch = static_cast<int16_t>(note.pitch);
        off.value = 0.0;
        fEvents.push_back(off);
    }
    for (const NoteSpec& note : notes) {
        TimelineEvent on;
        on.frame = FrameAt(note.startSeconds, sampleRate);
        on.kind = TimelineEvent::kNoteOn;
        // Channels are 1 to 16 in a NoteSpec but 0 to 15 in an event.
        on.channel = static_cast<int16_t>(note.channel - 1);
        on.pitch = static_cast<int16_t>(note.pitch);
        on.value = note.velocity / 127.0;
        fEvents.push_back(on);
    }
    return 0;
}

// False means there is no event to add; `dropped` then tells a controller without a parameter from
// a message of a kind not played. The event may be partly filled in either case.
bool Timeline::ChannelMessageEvent(const MidiEvent& message, const ControllerMap& map,
                                   TimelineEvent& event, bool& dropped)
{
    dropped = false;
    event.channel = static_cast<int16_t>(message.Channel());
    event.pitch = message.data1;
    int controller = -1;
    switch (message.Kind()) {
    case 0x80:
        event.kind = TimelineEvent::kNoteOff;
        event.value = message.data2 / 127.0;
        break;
    case 0x90:
        // A velocity of 0 goes on as a note-on with velocity 0, as the
        // message has it: the plug-in must take it as a note-off.
        event.kind = TimelineEvent::kNoteOn;
        event.value = message.data2 / 127.0;
        break;
    case 0xA0:
        event.kind = TimelineEvent::kPolyPressure;
        event.value = message.data2 / 127.0;
        break;
    case 0xB0:
        controller = message.data1;
        event.value = message.data2 / 127.0;
        break;
    case 0xD0:
        controller = kAfterTouch;
        // Channel pressure carries its value in the first data byte, unlike the controllers above.
        event.value = message.data1 / 127.0;
        break;
    case 0xE0:
        controller = kPitchBend;
        // Two 7-bit halves make a 14-bit value, the second byte being the high one: the centre, 64
        // and 0, gives 8192 / 16383, just over 0.5.
        event.value = ((message.data2 << 7) | message.data1) / 16383.0;
        break;
    default:
        return false;
    }
    if (controller >= 0) {
        event.kind = TimelineEvent::kParameter;
        event.pitch = 0;
        // An empty map counts as mapping nothing, so each controller message is then reported as
        // dropped.
        if (!map || !map(event.channel, controller, event.id)) {
            dropped = true;
            return false;
        }
    }
    return true;
}

int Timeline::AddMidiFile(const MidiFile& file, double sampleRate, const ControllerMap& map)
{
    int dropped = 0;
    for (const MidiEvent& message : file.Events()) {
        TimelineEvent event;
        event.frame = FrameAt(message.seconds, sampleRate);
        if (event.frame < 0) { // beyond the longest render: never played
            // Only messages that are too late are counted; one refused for another reason, such as
            // a bad sample rate, is skipped silently.
            if (message.seconds > kMaxSeconds) {
                // Keeps the earliest time over all files added, whatever order the messages come
                // in.
                if (fEventsPastLimit == 0 || message.seconds < fFirstSecondsPastLimit)
                    fFirstSecondsPastLimit = message.seconds;
                fEventsPastLimit++;
            }
            continue;
        }
        bool unmapped = false;
        if (ChannelMessageEvent(message, map, event, unmapped))
            fEvents.push_back(event);
        else if (unmapped)
            dropped++;
    }
    return dropped;
}

int Timeline::AddParameter(double seconds, ParamID id, double normalized, double sampleRate)
{
    const int64_t frame = FrameAt(seconds, sampleRate);
    // NaN has to be refused here because the clamp below would let it through.
    if (frame < 0 || !std::isfinite(normalized))
        return -1;
    TimelineEvent event;
    event.frame = frame;
    event.kind = TimelineEvent::kParameter;
    event.id = id;
    event.value = std::clamp(normalized, 0.0, 1.0);
    fEvents.push_back(event);
    return 0;
}

void Timeline::Sort()
{
    // Stable, so events on one frame keep the order in which they were added, which the note-offs
    // of AddNotes depend on.
    std::stable_sort(fEvents.begin(), fEvents.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.frame < b.frame; });
}

int64_t Timeline::EndFrame() const
{
    int64_t end = 0;
    // One past the last event, so that its own frame is rendered too; an empty timeline ends at 0.
    // The events need not be sorted.
    for (const TimelineEvent& event : fEvents)
        end = std::max(end, event.frame + 1);
    return end;
}

TimelineNeeds Timeline::Needs(int blockFrames) const
{
    TimelineNeeds needs;
    if (blockFrames < 1)
        return needs;
    // Events sorted by frame: walk block by block.
    std::vector<TimelineEvent> sorted(fEvents);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.frame < b.frame; });
    size_t at = 0;
    while (at < sorted.size()) {
        // Blocks start at multiples of blockFrames, as in Render: with 512 frames, frame 1000
        // falls in block 1.
        const int64_t block = sorted[at].frame / blockFrames;
        int events = 0;
        std::map<ParamID, int> points;
        for (; at < sorted.size() && sorted[at].frame / blockFrames == block; at++) {
            if (sorted[at].kind == TimelineEvent::kParameter)
                points[sorted[at].id]++;
            else
                events++;
        }
        // Each maximum is kept on its own and may come from a different block, so together they
        // cover the fullest case of each list.
        needs.events = std::max(needs.events, events);
        needs.parameters = std::max(needs.parameters, static_cast<int>(points.size()));
        for (const auto& entry : points)
            needs.pointsPerParameter = std::max(needs.pointsPerParameter, entry.second);
    }
    return needs;
}
