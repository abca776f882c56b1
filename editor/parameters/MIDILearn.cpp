#include "editor/parameters/MIDILearn.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "engine/parameters/MIDIControllers.h"

// --- the shared counting -----------------------------------------------------------------------

void midi_learn::Reset(UIMIDIParameterLearnState& state)
{
    state.learnt.store(false, std::memory_order_relaxed);
    state.noteOnCount.store(0, std::memory_order_relaxed);
    state.pitchBendCount.store(0, std::memory_order_relaxed);
    state.keyPressureCount.store(0, std::memory_order_relaxed);
    state.channelPressureCount.store(0, std::memory_order_relaxed);
    for (std::atomic<std::int32_t>& count : state.controllerCounts)
        count.store(0, std::memory_order_relaxed);
    // Registering the listener publishes these stores to the MIDI thread.
    state.learntController.store(-1, std::memory_order_release);
}

bool midi_learn::PassesThrough(unsigned int message)
{
    const unsigned kind = (message >> 4) & 0x0Fu;
    const unsigned data1 = (message >> 8) & 0x7Fu;
    const unsigned data2 = (message >> 16) & 0x7Fu;
    switch (kind) {
    case 0x8:
        return true;
    case 0x9:
        return data2 == 0;
    case 0xB:
        return (data1 == 64 && data2 < 64) || data1 == 120 || data1 == 123;
    default:
        return false;
    }
}

int midi_learn::CountMessage(UIMIDIParameterLearnState& state, unsigned int message)
{
    const unsigned kind = (message >> 4) & 0x0Fu;
    const unsigned data1 = (message >> 8) & 0x7Fu;
    const unsigned data2 = (message >> 16) & 0x7Fu;
    switch (kind) {
    case 0x9:
        // Velocity 0 is a note-off: a released key must not learn Note On
        // Velocity.
        if (data2 == 0)
            return -1;
        state.noteOnCount.fetch_add(1, std::memory_order_relaxed);
        break;
    case 0xA:
        state.keyPressureCount.fetch_add(1, std::memory_order_relaxed);
        break;
    case 0xB:
        // The low halves of 14-bit pairs and the mode messages carry no
        // value of their own: CC 7 followed by CC 39 is one move of CC 7.
        if (fourteen_bit_controllers_LSB_offsets[data1] == -128)
            return -1;
        state.controllerCounts[data1].fetch_add(1, std::memory_order_relaxed);
        break;
    case 0xD:
        state.channelPressureCount.fetch_add(1, std::memory_order_relaxed);
        break;
    case 0xE:
        state.pitchBendCount.fetch_add(1, std::memory_order_relaxed);
        break;
    default:
        // Note-offs, program changes and system messages count nothing.
        return -1;
    }

    // The first candidate with a strictly greater count leads: ties go to
    // the earlier one in this order.
    int leader = -1;
    std::int32_t best = 0;
    auto consider = [&leader, &best](int controller, std::int32_t count) {
        if (count > best) {
            best = count;
            leader = controller;
        }
    };
    consider(kControllerNoteOnVelocity, state.noteOnCount.load(std::memory_order_relaxed));
    consider(kControllerPitchBend, state.pitchBendCount.load(std::memory_order_relaxed));
    consider(kControllerChannelAftertouch,
             state.channelPressureCount.load(std::memory_order_relaxed));
    consider(kControllerKeyPressure, state.keyPressureCount.load(std::memory_order_relaxed));
    for (int cc = 0; cc < kControlChangeCount; cc++)
        consider(cc, state.controllerCounts[cc].load(std::memory_order_relaxed));

    if (leader == kControllerNoteOnVelocity)
        return leader;
    return best >= kLearnThreshold ? leader : -1;
}

MIDIInputResult midi_learn::Listen(UIMIDIParameterLearnState& state, unsigned int message)
{
    // Learnt, or cancelled: everything goes on to the engine.
    if (state.learnt.load(std::memory_order_acquire) ||
        state.learntController.load(std::memory_order_acquire) != -1)
        return kMIDIInputGoOn;
    const bool passes = PassesThrough(message);
    const int controller = CountMessage(state, message);
    if (controller >= 0) {
        // Only one thread claims the learn, whatever delivers MIDI.
        std::int32_t expected = -1;
        if (state.learntController.compare_exchange_strong(expected, controller,
                                                           std::memory_order_acq_rel)) {
            state.learnt.store(true, std::memory_order_release);
            {
                std::lock_guard<std::mutex> guard(state.mutex);
                state.counter++;
                state.done = true;
            }
            state.condition.notify_all();
        }
    }
    return passes ? kMIDIInputGoOn : kMIDIInputWithhold;
}

MIDIInputResult uimidiparameter_listening_midi_learn(void* user, unsigned int message)
{
    if (user == nullptr)
        return kMIDIInputGoOn;
    return midi_learn::Listen(*static_cast<UIMIDIParameterLearnState*>(user), message);
}

// --- MIDILearnContext --------------------------------------------------------------------------

struct MIDILearnContext::State {
    SoundManager* manager = nullptr;
    UIMIDIParameterLearnState learn;
    // Serialises the listener's removal between Cancel and the destructor.
    std::mutex listenerMutex;
    bool listening = false; // guarded by listenerMutex
};

MIDILearnContext::MIDILearnContext(SoundManager* manager) : fState(std::make_unique<State>())
{
    fState->manager = manager;
    midi_learn::Reset(fState->learn);
    if (manager != nullptr) {
        std::lock_guard<std::mutex> guard(fState->listenerMutex);
        manager->AddMIDIInputCallback(listening_midi_learn, this);
        fState->listening = true;
    }
}

MIDILearnContext::~MIDILearnContext()
{
    // Removes the listener (waiting out a message in flight) before the
    // state goes, and lets a waiter go.
    (void)Cancel();
}

int MIDILearnContext::WaitForResult()
{
    UIMIDIParameterLearnState& learn = fState->learn;
    std::unique_lock<std::mutex> lock(learn.mutex);
    // The done flag is set once per context and never cleared: every
    // waiter, also a late one, returns.
    learn.condition.wait(lock, [&learn] { return learn.done; });
    return LearntController();
}

bool MIDILearnContext::Cancel()
{
    {
        std::lock_guard<std::mutex> guard(fState->listenerMutex);
        if (fState->listening) {
            // Once this returns the listener is not called again, so the
            // learnt flag read below is final.
            fState->manager->RemoveMIDIInputCallback(listening_midi_learn, this);
            fState->listening = false;
        }
    }
    UIMIDIParameterLearnState& learn = fState->learn;
    // Claimed as a learn is: whichever comes first, the learn or the
    // cancel, ends it, and a message that arrives later learns nothing.
    std::int32_t expected = -1;
    const bool ended = learn.learntController.compare_exchange_strong(
        expected, midi_learn::kCancelled, std::memory_order_acq_rel);
    if (ended) {
        std::lock_guard<std::mutex> guard(learn.mutex);
        learn.counter++;
        learn.done = true;
    }
    learn.condition.notify_all();
    return ended;
}

bool MIDILearnContext::HasLearnt() const
{
    return fState->learn.learnt.load(std::memory_order_acquire);
}

int MIDILearnContext::LearntController() const
{
    if (!HasLearnt())
        return -1;
    return fState->learn.learntController.load(std::memory_order_acquire);
}

MIDIInputResult MIDILearnContext::listening_midi_learn(void* user, unsigned int message)
{
    if (user == nullptr)
        return kMIDIInputGoOn;
    return midi_learn::Listen(static_cast<MIDILearnContext*>(user)->fState->learn, message);
}
