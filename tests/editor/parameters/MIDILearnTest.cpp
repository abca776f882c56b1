/*
 * Checks how a MIDI learn picks a controller, which messages it keeps from the engine meanwhile,
 * and how the result reaches waiting threads. One shared table of message sequences drives both
 * listeners, the context's and the row's, so the two must agree case by case. The count and
 * hand-over tests mostly call the listener directly on a context with a null manager. The
 * remaining tests send messages through a real sound manager, where the context registers itself
 * as an input callback, and the last one also renders audio to see that held notes really end.
 */
#include "editor/parameters/MIDILearn.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "engine/sound/SoundManager.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace midi_learn_test
{

using test_support::ParameterSound;

constexpr unsigned int Message(unsigned status, unsigned data1, unsigned data2)
{
    // Packs the status into the lowest byte, then data1, then data2: Message(0x90, 60, 100) gives
    // 0x643C90. Nothing is masked, so each argument must fit in a byte or it spills into the next
    // field.
    return status | data1 << 8 | data2 << 16;
}

std::vector<unsigned int> Repeat(std::vector<unsigned int> messages, int times)
{
    // Repeats the whole sequence, not each message in turn: two messages nine times give eighteen
    // that alternate, which keeps two candidates level while they count.
    std::vector<unsigned int> out;
    for (int i = 0; i < times; i++)
        out.insert(out.end(), messages.begin(), messages.end());
    return out;
}

std::vector<unsigned int> Join(std::vector<std::vector<unsigned int>> parts)
{
    // Concatenates in the order given, which matters because a learn ends at the first message
    // that completes it.
    std::vector<unsigned int> out;
    for (auto const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const unsigned int kNoteOn = Message(0x90, 60, 100);
const unsigned int kPitchBend = Message(0xE0, 0, 70);
// The channel sits in the low four bits of the status, here 3; the cases mix channels so that a
// learn tied to channel 0 would show.
const unsigned int kChannelPressure = Message(0xD3, 40, 0);

struct LearnCase {
    const char* name;
    std::vector<unsigned int> messages;
    // 0 to 127 is the CC number; beyond it the cases expect 128 for pitch bend, 129 for note-on
    // velocity, 131 for channel pressure and 132 for key pressure.
    int learnt; // -1: nothing
};

// The learn walks note-on, pitch bend, channel pressure, key pressure and
// CC 0 to 127; the first strictly greater count leads, a note-on learns at
// once, anything else needs ten.
const std::vector<LearnCase>& LearnCases()
{
    // Several cases sit on a boundary. With pitch bend and CC 1 at nine each, a tenth bend gives
    // 128. Five channel pressures and one note-on learn nothing, since the pressure leads 5 to 1
    // but is short of ten; five more pressures give 131.
    static const std::vector<LearnCase> cases = {
        {"OneNoteOnLearnsVelocityAtOnce", {kNoteOn}, 129},
        {"NineCC74LearnNothing", Repeat({Message(0xB0, 74, 10)}, 9), -1},
        {"TenthCC74Learns", Repeat({Message(0xB5, 74, 10)}, 10), 74},
        {"PitchBendBeatsCC1ByOne",
         Join({Repeat({kPitchBend, Message(0xB0, 1, 64)}, 9), {kPitchBend}}), 128},
        {"CC1ThenNoteOnTieGoesToTheNote", {Message(0xB0, 1, 64), kNoteOn}, 129},
        {"CC7WithItsFinePartCountsOnly7", Repeat({Message(0xB0, 7, 64), Message(0xB0, 39, 3)}, 10),
         7},
        {"FineParts98To127NeverCount",
         Join({Repeat({Message(0xB0, 39, 1)}, 20), Repeat({Message(0xB0, 98, 1)}, 20),
               Repeat({Message(0xB0, 100, 1)}, 20), Repeat({Message(0xB0, 127, 1)}, 20)}),
         -1},
        {"ChannelPressureLeadsOverALaterNote",
         Join({Repeat({kChannelPressure}, 5), {kNoteOn}}), -1},
        {"TenChannelPressuresLearnAftertouch",
         Join({Repeat({kChannelPressure}, 5), {kNoteOn}, Repeat({kChannelPressure}, 5)}), 131},
        {"KeyPressureLearns", Repeat({Message(0xA0, 60, 30)}, 10), 132},
        {"DataEntryCC6CanBeLearnt", Repeat({Message(0xB0, 6, 30)}, 10), 6},
        {"NoteOffsProgramsAndSystemMessagesNeverLearn",
         Join({Repeat({Message(0x80, 60, 0)}, 20), Repeat({Message(0xC0, 5, 0)}, 20),
               Repeat({0xF8u}, 20), Repeat({Message(0xF0, 1, 2)}, 20)}),
         -1},
        {"NoteOnWithVelocity0IsANoteOff", Repeat({Message(0x90, 60, 0)}, 20), -1},
        {"EarlierCandidateKeepsATie",
         Join({Repeat({Message(0xB0, 2, 1), Message(0xB0, 1, 1)}, 9), {Message(0xB0, 1, 1)}}),
         1},
    };
    return cases;
}

// Every case through the context's listener, message by message: withheld
// while listening (the completing message included), passed on after.
TEST(MIDILearnCount, TableOfLearns)
{
    for (LearnCase const& c : LearnCases()) {
        SCOPED_TRACE(c.name);
        MIDILearnContext context(nullptr);
        for (size_t i = 0; i < c.messages.size(); i++) {
            const unsigned int message = c.messages[i];
            // Read before the call, because the message that completes the learn sets HasLearnt
            // and must still be withheld. In the CC 7 case the tenth CC 7 learns, and the CC 39
            // after it is the one that goes on.
            const bool before = context.HasLearnt();
            const MIDIInputResult result = MIDILearnContext::listening_midi_learn(&context, message);
            if (before) {
                EXPECT_EQ(result, kMIDIInputGoOn) << "message " << i;
            } else if (!midi_learn::PassesThrough(message)) {
                EXPECT_EQ(result, kMIDIInputWithhold) << "message " << i;
            }
        }
        EXPECT_EQ(context.LearntController(), c.learnt);
        EXPECT_EQ(context.HasLearnt(), c.learnt >= 0);
        if (c.learnt >= 0) {
            // Learnt: the next message goes on to the engine.
            EXPECT_EQ(MIDILearnContext::listening_midi_learn(&context, kNoteOn), kMIDIInputGoOn);
            EXPECT_EQ(context.LearntController(), c.learnt);
        }
    }
}

// The row's listener counts the same way over the row's state.
TEST(MIDILearnCount, RowListenerCountsLikeTheContext)
{
    // The result is read from the state itself here, as the row's listener has no context to ask.
    for (LearnCase const& c : LearnCases()) {
        SCOPED_TRACE(c.name);
        UIMIDIParameterLearnState state;
        midi_learn::Reset(state);
        for (unsigned int message : c.messages)
            (void)uimidiparameter_listening_midi_learn(&state, message);
        EXPECT_EQ(state.learnt.load() ? state.learntController.load() : -1, c.learnt);
        // done and counter are read under the state's mutex, unlike the two atomics above.
        std::lock_guard<std::mutex> guard(state.mutex);
        EXPECT_EQ(state.done, c.learnt >= 0);
        EXPECT_EQ(state.counter, c.learnt >= 0 ? 1 : 0) << "one post per learn";
    }
}

TEST(MIDILearnCount, WhatPassesThroughToTheEngine)
{
    struct PassCase {
        const char* name;
        unsigned int message;
        bool passes;
    };
    // Pairs of neighbours pin the limits: a note-on passes at velocity 0 but not at 1, and the
    // sustain pedal passes at 63 but not at 64.
    const PassCase cases[] = {
        {"NoteOff", Message(0x83, 60, 40), true},
        {"NoteOnVelocity0", Message(0x90, 60, 0), true},
        {"NoteOn", Message(0x90, 60, 1), false},
        {"SustainRelease", Message(0xB0, 64, 0), true},
        {"SustainHalfReleased", Message(0xB0, 64, 63), true},
        {"SustainPress", Message(0xB0, 64, 64), false},
        {"AllSoundOff", Message(0xB1, 120, 0), true},
        {"AllNotesOff", Message(0xB0, 123, 0), true},
        {"ResetAllControllers", Message(0xB0, 121, 0), false},
        {"ModWheel", Message(0xB0, 1, 0), false},
        {"PitchBend", kPitchBend, false},
        {"ProgramChange", Message(0xC0, 3, 0), false},
        {"Clock", 0xF8u, false},
    };
    for (PassCase const& c : cases) {
        EXPECT_EQ(midi_learn::PassesThrough(c.message), c.passes) << c.name;
        // A fresh context for each message: the note-on case learns at once, and a context that
        // has learnt would let every later message go on.
        MIDILearnContext context(nullptr);
        EXPECT_EQ(MIDILearnContext::listening_midi_learn(&context, c.message),
                  c.passes ? kMIDIInputGoOn : kMIDIInputWithhold)
            << c.name;
    }
}

// The hand-over: a learn or a cancel ends it once; every waiter, also a
// late one, gets the result; a cancel after a learn changes nothing.
TEST(MIDILearnHandOver, LearnOrCancelEndsItOnce)
{
    {
        MIDILearnContext context(nullptr);
        // Neither a result nor the -1 of a cancel, so a waiter that never stored its value is told
        // apart from both.
        int waited = -2;
        // The thread may begin waiting before or after the learn below; either order has to yield
        // 129.
        std::thread waiter([&] { waited = context.WaitForResult(); });
        (void)MIDILearnContext::listening_midi_learn(&context, kNoteOn);
        // Joining first makes the waiter's write to waited visible here and keeps the two threads
        // from racing on it.
        waiter.join();
        EXPECT_EQ(waited, 129);
        EXPECT_FALSE(context.Cancel()) << "learnt already";
        EXPECT_EQ(context.WaitForResult(), 129);
        EXPECT_EQ(context.LearntController(), 129);
    }
    {
        MIDILearnContext context(nullptr);
        int waited = -2;
        std::thread waiter([&] { waited = context.WaitForResult(); });
        // True only for the call that ends the learn; the second cancel below finds it over and
        // returns false.
        EXPECT_TRUE(context.Cancel());
        waiter.join();
        EXPECT_EQ(waited, -1);
        EXPECT_FALSE(context.Cancel());
        // A message after the cancel learns nothing.
        (void)MIDILearnContext::listening_midi_learn(&context, kNoteOn);
        EXPECT_EQ(context.WaitForResult(), -1);
    }
}

// A context listens on its manager from construction to destruction, and
// a learn through the manager's MIDI path ends with the controller moved.
TEST(MIDILearnHandOver, ContextListensOnTheManagerUntilItGoes)
{
    ParameterSound sound;
    // Compared against a baseline, so callbacks the manager may already have do not matter.
    const int before = sound.manager.CountMIDIInputCallbacks();
    {
        MIDILearnContext context(&sound.manager);
        EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before + 1);
        // The values run from 20 to 29, so ten messages of one controller count together whatever
        // their value.
        for (int i = 0; i < 10; i++)
            sound.manager.HandleExternalMIDIEvent(Message(0xB2, 11, 20 + i));
        EXPECT_EQ(context.WaitForResult(), 11);
        // False because the learn is complete, yet the call still takes the callback off, while
        // the context is alive.
        EXPECT_FALSE(context.Cancel());
        EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before) << "cancel removes it";
    }
    {
        // No learn and no cancel this time, so the destructor alone has to remove the callback.
        MIDILearnContext context(&sound.manager);
        EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before + 1);
    }
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before);
}

// Largest absolute sample of `blocks` blocks rendered from `time` on.
float RenderPeak(SoundManager& manager, unsigned long long& time, int blocks)
{
    constexpr int kBlock = 256;
    std::vector<float> left(kBlock), right(kBlock);
    float peak = 0;
    // time is the caller's and moves on by 256 for each block, so successive calls render one
    // continuous stream.
    for (int b = 0; b < blocks; b++, time += kBlock) {
        manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
        for (int i = 0; i < kBlock; i++)
            peak = std::max({peak, std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)])});
    }
    return peak;
}

// Notes held when a learn starts end while it listens: their note-offs, the
// sustain pedal's release and all-notes-off reach the engine, and the
// sound falls silent; the note-ons played meanwhile are withheld.
TEST(MIDILearnThroughTheEngine, HeldNotesEndWhileLearning)
{
    struct EndCase {
        const char* name;
        std::vector<unsigned int> before; // played before the learn
        std::vector<unsigned int> during; // played while it listens
    };
    // In the sustain case the note-off arrives with the pedal down, so the pedal's release has to
    // get through as well before the note can end.
    const EndCase cases[] = {
        {"NoteOff", {kNoteOn}, {Message(0x80, 60, 0)}},
        {"SustainReleased",
         {Message(0xB0, 64, 127), kNoteOn},
         {Message(0x80, 60, 0), Message(0xB0, 64, 0)}},
        {"AllNotesOff", {kNoteOn, Message(0x90, 64, 90)}, {Message(0xB0, 123, 0)}},
    };
    for (EndCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the context, so it is destroyed after it: the context still has a
        // manager to unregister from.
        ParameterSound sound;
        SoundManager& manager = sound.manager;
        unsigned long long time = 0;
        for (unsigned int message : c.before)
            manager.HandleExternalMIDIEvent(message);
        ASSERT_GT(RenderPeak(manager, time, 20), 0.0f) << "the held notes sound";
        const int held = manager.CountActiveNotesHeld();
        // Without a held note the zero counts below would hold trivially and prove nothing.
        ASSERT_GT(held, 0);

        // Listening starts only now, so the messages above reached the engine with no learn in the
        // way.
        MIDILearnContext context(&manager);
        for (unsigned int message : c.during)
            manager.HandleExternalMIDIEvent(message);
        (void)RenderPeak(manager, time, 4);
        EXPECT_FALSE(context.HasLearnt()) << "what ends notes counts for nothing";
        EXPECT_EQ(manager.CountActiveNotesHeld(), 0);
        // The note-on that completes the learn is withheld too.
        manager.HandleExternalMIDIEvent(Message(0x90, 72, 100));
        // Also shows that the context was still listening through the messages before, since a
        // single note-on completes it.
        EXPECT_EQ(context.LearntController(), 129);
        (void)RenderPeak(manager, time, 4);
        EXPECT_EQ(manager.CountActiveNotesHeld(), 0) << "the note-on is withheld";
        (void)RenderPeak(manager, time, 48000 * 4 / 256);
        // Measured after 750 blocks, 192000 frames or four seconds at 48 kHz, which leaves release
        // tails time to fade; the limit allows a tiny residue instead of exact zero.
        EXPECT_LT(RenderPeak(manager, time, 20), 1e-4f) << "the sound falls silent";
    }
}

} // namespace midi_learn_test
