#pragma once

#include "engine/sound/SoundManager.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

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
