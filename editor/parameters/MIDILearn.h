#pragma once

#include "engine/sound/SoundManager.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct UIMIDIParameterLearnState;

// The counting that both MIDI learn listeners share (the parameter row's,
// over its UIMIDIParameterLearnState, and MIDILearnContext's).
namespace midi_learn
{

// Fewer messages of the leading kind than this keep the learn listening;
// a note-on leads at once.
inline constexpr int kLearnThreshold = 10;
// The learnt controller's value once a context's learn was cancelled before
// anything was learnt (LearntController still answers -1).
inline constexpr std::int32_t kCancelled = -2;

// Clears the learnt flag and the counts; the learnt controller becomes -1.
// The hand-over (counter, done flag) is left alone. Call it before the
// listener is registered.
void Reset(UIMIDIParameterLearnState& state);
// The messages a learn lets through to the engine, since they end what
// already sounds: note-offs (0x8n, and 0x9n with velocity 0), the sustain
// pedal's release (CC 64 below 64), all-sound-off and all-notes-off (CC 120,
// 123). A learn started while notes are held would hang them otherwise.
bool PassesThrough(unsigned int message);
// Counts one message (packed status | data 1 << 8 | data 2 << 16) and
// returns the controller it completes the learn with, or -1. Does not claim
// the learn.
int CountMessage(UIMIDIParameterLearnState& state, unsigned int message);
// The listener's body: 0 (kMIDIInputGoOn) once learnt and for the messages
// that pass through, 1 (kMIDIInputWithhold) otherwise. The thread whose
// message completes the learn claims it, stores the controller, sets the
// learnt flag and posts the hand-over once (counter + 1, done flag) under
// the mutex. No allocation.
MIDIInputResult Listen(UIMIDIParameterLearnState& state, unsigned int message);

} // namespace midi_learn

// MIDILearnContext: one MIDI learn on a sound manager's MIDI input, for the
// controllers screen (and the parameter rows' assignment dialog). From its
// construction to its destruction a listener counts the incoming messages by
// kind and withholds them from the engine, except those that end what is
// already sounding (note-offs, sustain release, all-notes-off), until one
// kind leads; it then learns that controller and lets everything through
// again.
//
// The result reaches a waiting thread through WaitForResult; Cancel (the
// user gave up) releases the waiter with nothing learnt. Either ends the
// learn exactly once: a later Cancel or message changes nothing.
//
// Threads: the listener runs on the thread that delivers MIDI (the host's
// audio thread): it takes no lock but the short hand-over mutex and never
// allocates. Everything else runs on user-interface threads. The destructor
// removes the listener (waiting out a message in flight) and releases a
// waiter; it must not run while another thread is inside WaitForResult of
// the same context (share the context, e.g. through a shared_ptr, between
// the opener and the waiter).
class MIDILearnContext
{
public:
    // Registers the listener on the manager's MIDI input; a null manager
    // listens to nothing (the waiter then waits for Cancel).
    explicit MIDILearnContext(SoundManager* manager);
    ~MIDILearnContext();
    MIDILearnContext(MIDILearnContext const&) = delete;
    MIDILearnContext& operator=(MIDILearnContext const&) = delete;

    // Blocks until a controller is learnt or the learn is cancelled; the
    // learnt controller number (0-127 CC, 128 Pitch Bend, 129 Note On
    // Velocity, 131 Channel Aftertouch, 132 Key Pressure), or -1.
    int WaitForResult();
    // Ends the learn with nothing learnt unless something already was;
    // removes the listener. True when this call ended it.
    bool Cancel();
    bool HasLearnt() const;
    // -1 until a controller is learnt.
    int LearntController() const;

    // The listener (its user data is the context).
    static MIDIInputResult listening_midi_learn(void* user, unsigned int message);

private:
    struct State;
    std::unique_ptr<State> fState;
};
