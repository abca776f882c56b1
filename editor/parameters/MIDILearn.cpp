#include "editor/parameters/MIDILearn.h"

// Placeholder bodies: the MIDI learn is being built.

struct MIDILearnContext::State {
};

MIDILearnContext::MIDILearnContext(SoundManager*) : fState(std::make_unique<State>()) {}

MIDILearnContext::~MIDILearnContext() = default;

int MIDILearnContext::WaitForResult()
{
    return -1;
}

bool MIDILearnContext::Cancel()
{
    return false;
}

bool MIDILearnContext::HasLearnt() const
{
    return false;
}

int MIDILearnContext::LearntController() const
{
    return -1;
}

MIDIInputResult MIDILearnContext::listening_midi_learn(void*, unsigned int)
{
    return kMIDIInputGoOn;
}
