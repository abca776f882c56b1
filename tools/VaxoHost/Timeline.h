#pragma once

// Timeline: what the host plays, as events at sample frames, in the form
// the VST3 process call takes them: note-on, note-off and key pressure go to
// the event list; controllers, channel pressure and pitch bend become
// parameter changes of the parameters the plug-in maps them to (hosts never
// send MIDI controllers as events); parameter changes go to the parameter
// list. Built on the main thread before a render, read during it.

#include "platform/vst3/VST3Interfaces.h"

#include <cstdint>
#include <functional>
#include <vector>

class MidiFile;
struct MidiEvent;

// A note of the command line: "pitch:start:length:velocity[:channel]" with
// seconds for the times, velocity 1 to 127 and channel 1 to 16.
struct NoteSpec {
    int pitch = 60;
    double startSeconds = 0.0;
    double lengthSeconds = 1.0;
    int velocity = 100;
    int channel = 1;
};

struct TimelineEvent {
    enum Kind : uint8_t { kNoteOn, kNoteOff, kPolyPressure, kParameter };

    int64_t frame = 0;
    Kind kind = kNoteOn;
    int16_t channel = 0; // 0 to 15
    int16_t pitch = 0;
    // Velocity or pressure 0 to 1, or the parameter's normalised value.
    double value = 0.0;
    vst3::ParamID id = vst3::kNoParamId;
};

// What one block needs at most, for sizing the host's lists before a render.
struct TimelineNeeds {
    int events = 0;          // note and pressure events in one block
    int parameters = 0;      // distinct parameters changed in one block
    int pointsPerParameter = 0;
};

class Timeline
{
public:
    // The parameter a MIDI controller (0 to 127, 128 channel pressure, 129
    // pitch bend) of a channel is mapped to; false when none.
    using ControllerMap = std::function<bool(int channel, int controller, vst3::ParamID& id)>;

    // The largest frame the timeline takes: about an hour at 192 kHz, so a
    // hostile time can neither overflow nor ask for a render of years.
    static constexpr double kMaxSeconds = 3600.0;

    void Clear()
    {
        fEvents.clear();
        fEventsPastLimit = 0;
        fFirstSecondsPastLimit = 0.0;
    }
    // Each note gives a note-on and a note-off. Offs are placed before ons,
    // so a note that ends where the next one of the same pitch starts is
    // released first. -1 for a note out of range (nothing added).
    [[nodiscard]] int AddNotes(const std::vector<NoteSpec>& notes, double sampleRate);
    // The file's channel messages. Returns the number of controller
    // messages dropped because the plug-in maps no parameter to them.
    // Messages past kMaxSeconds are left out and counted (EventsPastLimit).
    int AddMidiFile(const MidiFile& file, double sampleRate, const ControllerMap& map);
    // -1 for a time out of range or a value that is not finite.
    [[nodiscard]] int AddParameter(double seconds, vst3::ParamID id, double normalized,
                                   double sampleRate);
    // The event of one channel message, its frame left as it was: false
    // for a message the host does not play (a program change) and for a
    // controller the plug-in maps to no parameter (`unmapped` set).
    static bool ChannelMessageEvent(const MidiEvent& message, const ControllerMap& map,
                                    TimelineEvent& event, bool& unmapped);
    void Add(const TimelineEvent& event) { fEvents.push_back(event); }
    // Stable: events of one frame keep the order they were added in.
    void Sort();

    const std::vector<TimelineEvent>& Events() const { return fEvents; }
    // One past the last event's frame; 0 when empty.
    int64_t EndFrame() const;
    TimelineNeeds Needs(int blockFrames) const;

    // The MIDI file messages AddMidiFile left out since the last Clear for
    // lying past kMaxSeconds, and the time of the earliest of them.
    int64_t EventsPastLimit() const { return fEventsPastLimit; }
    double FirstSecondsPastLimit() const { return fFirstSecondsPastLimit; }

    // Frames of a time, or -1 when it lies outside 0 ... kMaxSeconds.
    static int64_t FrameAt(double seconds, double sampleRate);

private:
    std::vector<TimelineEvent> fEvents;
    int64_t fEventsPastLimit = 0;
    double fFirstSecondsPastLimit = 0.0;
};
