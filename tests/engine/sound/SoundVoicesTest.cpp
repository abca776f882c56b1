// The voice side of a sound: which voice a note takes in the three voice
// modes, what every module hears (a probe module logs each call), the
// controllers and pitch bend per voice, the glide and note frequencies, and
// that none of it allocates once the sound is built.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

// Equal temperament at 440 Hz, stretched to `cents` per octave.
double Stretched(double note, double cents = 1200.0)
{
    // One octave is 12 notes of 1200 cents, hence the divisor 14400 = 12 x 1200. At 600 cents,
    // note 81 gives 2^(600 x 12 / 14400) = 2^0.5, so 440 Hz rises to about 622 Hz instead of 880.
    return 440.0 * std::pow(2.0, cents * (note - 69.0) / 14400.0);
}

bool FinitePositive(double hz)
{
    // The finite test turns away NaN and both infinities; the comparison then turns away zero and
    // negative values.
    return std::isfinite(hz) && hz > 0.0;
}

// A controller value, or the bend (kBend), as one voice received it.
constexpr int kBend = 1000;
struct Received {
    int voice;
    // Real controllers come in as signed bytes, -128 to 127, so kBend (1000) can't collide with
    // one of them.
    int controller;
    float value;
};

// Logs every voice call as a line of text; with no log it only keeps the
// base records (the allocation test).
class NoteProbe : public PartialProcessor
{
public:
    // Both pointers are borrowed and may be null, which switches that record off. The vectors have
    // to outlive the probe, since every later call may append to them.
    NoteProbe(std::vector<std::string>* log, std::vector<Received>* received, bool stopper)
        : fLog(log), fReceived(received)
    {
        kind = kKindSource;
        processor_class = kClassSimpleWaveforms;
        // The stopper flag decides whether the sound adds its built-in envelope: with the flag the
        // probe counts as the module that closes a voice, without it the envelope joins in.
        flags = stopper ? (kDefaultFlags | kFlagSoundStopper) : kDefaultFlags;
    }

    void InitializeInstance(int voice) override
    {
        // The base call keeps the per-voice record that tests read through InstanceAt, so it runs
        // whether or not there is a log.
        PartialProcessor::InitializeInstance(voice);
        Log("init %d", voice);
    }
    void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                bool legato) override
    {
        PartialProcessor::NoteOn(voice, time, note, velocity, legato);
        // The time logged is the argument as the sound passed it, not the one in the base record,
        // which can be moved by a sample. The log therefore shows what the sound handed over.
        Log("%s %d %d @%llu %.2f", legato ? "legato" : "on", voice, note,
            static_cast<unsigned long long>(time), velocity);
    }
    void NoteOff(int voice, std::uint64_t time, std::int8_t note, float velocity) override
    {
        PartialProcessor::NoteOff(voice, time, note, velocity);
        Log("off %d %d @%llu %.2f", voice, note, static_cast<unsigned long long>(time), velocity);
    }
    void SoundEnded(int voice) override { Log("ended %d", voice); }
    void ControlChange(int voice, std::uint64_t, std::int8_t controller, float value) override
    {
        // Values go to their own list rather than the text log, so they can be compared with a
        // tolerance and don't disturb the exact call order that the scripts check.
        if (fReceived != nullptr)
            fReceived->push_back({voice, controller, value});
    }
    void PitchWheel(int voice, std::uint64_t, float value) override
    {
        if (fReceived != nullptr)
            fReceived->push_back({voice, kBend, value});
    }

private:
    // The attribute lets the compiler check the arguments against the format. The implicit this
    // counts as argument 1, so the format is number 2 and the variable arguments start at 3.
    __attribute__((format(printf, 2, 3))) void Log(char const* format, ...)
    {
        // Leaving before any formatting keeps a probe without a log from building strings, which
        // would allocate.
        if (fLog == nullptr)
            return;
        char line[96];
        va_list args;
        va_start(args, format);
        // vsnprintf cuts a line that is too long instead of writing past the buffer. The longest
        // form, a legato line with a 20-digit time, stays well below 96 characters.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        fLog->push_back(line);
    }

    std::vector<std::string>* fLog;
    std::vector<Received>* fReceived;
};

// One step of a note script.
struct Step {
    // Run maps each value to one call on the sound. A new operation needs a case there too, or its
    // step is passed over silently.
    enum Op { kOn, kOff, kEnd, kAllNotesOff, kAllSoundsOff } op;
    std::uint64_t time = 0;
    int note = 60; // the voice for kEnd
    float velocity = 0.5f;
    int channel = 0;
};
Step On(std::uint64_t time, int note, float velocity = 0.5f, int channel = 0)
{
    return {Step::kOn, time, note, velocity, channel};
}
// Takes no channel: scripted releases are sent on channel 0, the default channel of On.
Step Off(std::uint64_t time, int note, float velocity = 0.5f)
{
    return {Step::kOff, time, note, velocity, 0};
}
Step EndVoice(int voice)
{
    // The voice index travels in the note field. Run passes it to EndSound and doesn't read the
    // time, so 0 is a filler.
    return {Step::kEnd, 0, voice, 0.0f, 0};
}
Step AllNotesOff(std::uint64_t time)
{
    return {Step::kAllNotesOff, time, 0, 0.0f, 0};
}
Step AllSoundsOff()
{
    return {Step::kAllSoundsOff, 0, 0, 0.0f, 0};
}

// Fixture that wires a sound to a channel and a manager without an audio engine. A test calls
// Build or Add to give the sound its modules, drives it directly, through Run or with MIDI
// messages through Send, and then compares the probe's records or the state of the voices.
class SoundVoices : public testing::Test
{
public:
    void SetUp() override
    {
        // The links go in before any module or note exists. The manager is made anew for every
        // test, so controller state from one test can't reach the next.
        manager = std::make_unique<SoundManager>();
        channel.sound = &sound;
        channel.sound_manager = manager.get();
        sound.channel = &channel;
    }

    // One queue holding one probe.
    NoteProbe* Build(bool stopper = true, bool logging = true)
    {
        // The probe is handed on to the queue and the queue to the sound; the fixture deletes
        // neither. The returned pointer is for looking at the probe or changing its flags while
        // the sound still holds it.
        auto* probe =
            new NoteProbe(logging ? &log : nullptr, logging ? &received : nullptr, stopper);
        Add({probe});
        return probe;
    }

    // Each call makes one new queue with the modules in the order given. Calling it twice without
    // a Reset between leaves the sound with two queues.
    void Add(std::initializer_list<PartialProcessor*> modules)
    {
        auto* queue = new ProcessorQueue();
        for (PartialProcessor* module : modules)
            queue->AddProcessor(module, nullptr);
        sound.AddProcessorQueue(queue);
    }

    // Plays the steps strictly in list order and doesn't sort by time, so two events on the same
    // sample keep the order in which the script names them.
    void Run(std::vector<Step> const& steps)
    {
        for (Step const& step : steps) {
            // Narrowing to a signed byte keeps -128 to 127 as they are; a larger number would
            // wrap, 200 becoming -56.
            const auto note = static_cast<std::int8_t>(step.note);
            switch (step.op) {
            case Step::kOn:
                sound.SetNoteOnTime(step.time, note, step.velocity, step.channel);
                break;
            case Step::kOff:
                sound.SetNoteOffTime(step.time, note, step.velocity, step.channel);
                break;
            case Step::kEnd:
                // Here the note field holds a voice index. Ending a voice this way frees it at
                // once, where a note-off leaves it sounding.
                sound.EndSound(step.note, true, nullptr);
                break;
            case Step::kAllNotesOff:
                sound.AllNotesOff(step.time);
                break;
            case Step::kAllSoundsOff:
                sound.AllSoundsOff();
                break;
            }
        }
    }

    // (voice, note) of every active voice.
    std::vector<std::pair<int, int>> Playing()
    {
        // A released voice counts as playing until it is ended, so a script that releases a note
        // still finds it here. The pairs come out in voice order, not in the order the notes were
        // struck.
        std::vector<std::pair<int, int>> playing;
        for (int i = 0; i < sound.voices.CountItems(); i++) {
            if (sound.voices[i].active)
                playing.emplace_back(i, sound.voices[i].note);
        }
        return playing;
    }

    MIDIControllerHandler& Handler() { return *manager->GetMIDIControllerHandler(); }
    void Send(std::uint32_t message)
    {
        // The two outputs have to be supplied but are dropped: what matters to the tests is the
        // controller state that the message leaves in the handler.
        unsigned char controller = 0;
        signed char channelOut = 0;
        Handler().ProcessMessage(message, controller, channelOut);
    }

    // Declared before the sound so that they outlive it.
    std::unique_ptr<SoundManager> manager;
    SoundChannel channel;
    Tuning tuning;
    std::vector<std::string> log;
    std::vector<Received> received;
    Sound sound;
};

// --- Voice choice and what the modules hear --------------------------------------------

struct ScriptCase {
    // Also shown as the parameter's text by PrintTo, so a failing script can be found by it.
    char const* name;
    Sound::VoicesMode mode;
    std::vector<Step> steps;
    // The full list of calls in order. An extra, missing or swapped call fails the case, even if
    // the voices end up right.
    std::vector<std::string> log;
    std::vector<std::pair<int, int>> playing; // (voice, note)
    int held = -1;                            // CountActiveNotesHeld; -1: not checked
    std::function<void(SoundVoices&)> check;  // optional
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failing
// case; otherwise it would dump the bytes of the struct.
void PrintTo(ScriptCase const& c, std::ostream* os)
{
    *os << c.name;
}

class SoundVoiceScript : public SoundVoices, public testing::WithParamInterface<ScriptCase>
{
};

// One body for all scripts: build one probe, set the mode, play the steps, then compare calls and
// voices. The optional check runs last and sees the sound as the script left it.
TEST_P(SoundVoiceScript, ChoosesVoicesAndCallsEveryModule)
{
    ScriptCase const& c = GetParam();
    Build();
    sound.SetVoicesMode(c.mode);
    Run(c.steps);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(Playing(), c.playing);
    // The default of -1 can't be a real count, so it marks the cases that leave the number of held
    // notes open.
    if (c.held >= 0) {
        EXPECT_EQ(sound.CountActiveNotesHeld(), c.held);
    }
    if (c.check)
        c.check(*this);
}

// In the mono return, 64 takes over at 10, so voice 0 is released with 0.50, not with either
// strike's velocity. Releasing 64 at 20 goes back to the held 60: voice 0 is still sounding, so it
// is struck again without an init, and before voice 1 gets its off. The strike uses 0.60 from the
// note just left, not the 0.80 that 60 first had. With legato the same script stays on voice 0 and
// sends no off, so the release velocity 0.3 reaches no module.
const ScriptCase kScriptCases[] = {
    {"PolyRepeatedNoteRetriggersItsVoice",
     Sound::kVoicesPoly,
     {On(0, 60), On(5, 60, 0.7f)},
     {"init 0", "on 0 60 @0 0.50", "on 0 60 @5 0.70"},
     {{0, 60}},
     1,
     nullptr},
    {"PolyReleaseKeepsTheVoiceUntilItEnds",
     Sound::kVoicesPoly,
     {On(0, 60), On(1, 64), Off(2, 60, 0.25f)},
     {"init 0", "on 0 60 @0 0.50", "init 1", "on 1 64 @1 0.50", "off 0 60 @2 0.25"},
     {{0, 60}, {1, 64}},
     1,
     nullptr},
    {"PolyRestruckReleasedNoteIsHeldAgain",
     Sound::kVoicesPoly,
     {On(0, 60), Off(2, 60), On(4, 60)},
     {"init 0", "on 0 60 @0 0.50", "off 0 60 @2 0.50", "on 0 60 @4 0.50"},
     {{0, 60}},
     1,
     nullptr},
    {"NoteOffOfUnplayedNoteDoesNothing", Sound::kVoicesPoly, {Off(0, 70)}, {}, {}, 0, nullptr},
    {"MonoReturnRestrikesTheReleasingVoice",
     Sound::kVoicesMono,
     {On(0, 60, 0.8f), On(10, 64, 0.6f), Off(20, 64, 0.3f)},
     {"init 0", "on 0 60 @0 0.80", "off 0 60 @10 0.50", "init 1", "on 1 64 @10 0.60",
      "on 0 60 @20 0.60", "off 1 64 @20 0.30"},
     {{0, 60}, {1, 64}},
     -1,
     nullptr},
    {"MonoReturnStartsAVoiceWithTheTopVelocity",
     Sound::kVoicesMono,
     {On(0, 60, 0.8f), On(10, 64, 0.6f), EndVoice(0), Off(20, 64, 0.3f)},
     {"init 0", "on 0 60 @0 0.80", "off 0 60 @10 0.50", "init 1", "on 1 64 @10 0.60", "ended 0",
      "init 0", "on 0 60 @20 0.60", "off 1 64 @20 0.30"},
     {{0, 60}, {1, 64}},
     -1,
     [](SoundVoices& t) {
         // Note 60 was first struck at 0.8. Since voice 0 was ended before the return, a fresh
         // voice start has to carry over the 0.6 of note 64.
         EXPECT_FLOAT_EQ(t.sound.voices[0].velocity, 0.6f);
         // The MIDI state now says note 60 was struck as hard as 64.
         EXPECT_EQ(t.Handler().NoteOnVelocity(0, 60), 76); // int(127 x 0.6)
     }},
    {"MonoLegatoRepitchesOneVoice",
     Sound::kVoicesMonoLegato,
     {On(0, 60, 0.8f), On(10, 64, 0.6f), Off(20, 64, 0.3f)},
     {"init 0", "on 0 60 @0 0.80", "legato 0 64 @10 0.60", "legato 0 60 @20 0.60"},
     {{0, 60}},
     -1,
     nullptr},
    {"MonoLegatoReleaseOfHeldNoteOnlyLeavesTheStack",
     Sound::kVoicesMonoLegato,
     {On(0, 60), On(10, 64), Off(20, 60), Off(30, 64)},
     {"init 0", "on 0 60 @0 0.50", "legato 0 64 @10 0.50", "off 0 64 @30 0.50"},
     {{0, 64}},
     -1,
     nullptr},
    {"MonoLegatoReturnsThroughTheStack",
     Sound::kVoicesMonoLegato,
     {On(0, 60), On(10, 64), On(20, 67), Off(30, 67), Off(40, 64)},
     {"init 0", "on 0 60 @0 0.50", "legato 0 64 @10 0.50", "legato 0 67 @20 0.50",
      "legato 0 64 @30 0.50", "legato 0 60 @40 0.50"},
     {{0, 60}},
     -1,
     nullptr},
    {"AllNotesOffReleasesEverySoundingVoice",
     Sound::kVoicesPoly,
     {On(0, 60), On(1, 64), AllNotesOff(30)},
     {"init 0", "on 0 60 @0 0.50", "init 1", "on 1 64 @1 0.50", "off 0 60 @30 0.00",
      "off 1 64 @30 0.00"},
     {{0, 60}, {1, 64}},
     -1,
     nullptr},
    {"AllSoundsOffEndsEveryVoiceAndTheStack",
     Sound::kVoicesMono,
     {On(0, 60), AllSoundsOff()},
     {"init 0", "on 0 60 @0 0.50", "ended 0"},
     {},
     0,
     [](SoundVoices& t) {
         // Note 60 was still held when the sounds were cut. An entry left on the stack could bring
         // it back at a later note-off.
         EXPECT_TRUE(t.sound.note_stack.IsEmpty());
         EXPECT_EQ(t.sound.CountActiveInstances(), 0);
     }},
};

// GoogleTest needs the suffixes from CaseName to be unique and made of letters and digits, which
// limits how a new case may be named.
INSTANTIATE_TEST_SUITE_P(Scripts, SoundVoiceScript, testing::ValuesIn(kScriptCases),
                         CaseName<ScriptCase>);

TEST_F(SoundVoices, NoteBeyondThePolyphonyIsDropped)
{
    Build();
    // Notes 40 to 71 are all different, so each takes a voice of its own. A repeated note would
    // retrigger its voice and leave one free.
    for (int i = 0; i < Sound::kDefaultPolyphony; i++)
        sound.SetNoteOnTime(0, static_cast<std::int8_t>(40 + i), 0.5f, 0);
    ASSERT_EQ(sound.CountActiveInstances(), 32);
    // Taken once all voices are busy, so that a call caused by the extra note would show as a
    // longer log.
    const size_t calls = log.size();

    sound.SetNoteOnTime(1, 100, 0.5f, 0);
    EXPECT_EQ(sound.LocateActiveNoteIndex(100), -1);
    EXPECT_EQ(log.size(), calls) << "a dropped note reaches no module";
    // A released voice still sounds, so it is not free either.
    sound.SetNoteOffTime(2, 40, 0.5f, 0);
    // Voice 0 has had its note-off but is still active, so note 100 is dropped a second time.
    sound.SetNoteOnTime(3, 100, 0.5f, 0);
    EXPECT_EQ(sound.LocateActiveNoteIndex(100), -1);

    // Ending voice 0 frees the one slot there is, which is why note 100 must now be found at index
    // 0.
    ASSERT_TRUE(sound.EndSound(0, true, nullptr));
    sound.SetNoteOnTime(4, 100, 0.5f, 0);
    EXPECT_EQ(sound.LocateActiveNoteIndex(100), 0);
}

TEST_F(SoundVoices, BuiltinEnvelopeJoinsGraphsWithoutStopper)
{
    // A source without a stopper: the built-in envelope closes the voice.
    NoteProbe* probe = Build(false);
    sound.SetNoteOnTime(10, 60, 0.5f, 0);
    // The choice is made when a voice starts, so it can be read only after the first note-on.
    EXPECT_TRUE(sound.use_builtin_envelope);
    EXPECT_EQ(sound.builtin_envelope->InstanceAt(0)->note, 60);

    // A stopper joins: the next voice start leaves the envelope out.
    probe->flags |= PartialProcessor::kFlagSoundStopper;
    // Note 62 isn't sounding yet, so it starts voice 1. A repeat of 60 would reuse voice 0, whose
    // envelope record is already filled.
    sound.SetNoteOnTime(20, 62, 0.5f, 0);
    EXPECT_FALSE(sound.use_builtin_envelope);
    // -1 shows that the envelope's record for voice 1 was not given the note, though the probe did
    // receive it.
    EXPECT_EQ(sound.builtin_envelope->InstanceAt(1)->note, -1);
}

// The base records move the later of a note-on and a note-off that meet on
// one sample; the sound must hand every module the event's own time.
TEST_F(SoundVoices, NoteOnAndNoteOffOfAVoiceNeverShareASample)
{
    // Each script puts a note-on and a note-off of voice 0 on the same sample, and the record must
    // move the one that came later by one sample.
    struct Case {
        char const* name;
        Sound::VoicesMode mode;
        std::vector<Step> steps;
        std::uint64_t noteOn, noteOff; // voice 0's record afterwards
    };
    // In the hand-over, voice 0 starts note 60 at 100 and loses it to 64 at 100, so its off moves
    // to 101. In the return, voice 0 is released at 150 when 64 starts and restruck at 150 when 64
    // ends, so this time the note-on moves, to 151.
    const Case cases[] = {
        {"OffAtTheNoteOn", Sound::kVoicesPoly, {On(100, 60), Off(100, 60)}, 100, 101},
        {"RetriggerAtTheNoteOff",
         Sound::kVoicesPoly,
         {On(100, 60), Off(200, 60), On(200, 60)},
         201,
         200},
        {"MonoHandOverAtTheNoteOn", Sound::kVoicesMono, {On(100, 60), On(100, 64)}, 100, 101},
        {"MonoReturnAtTheNoteOff",
         Sound::kVoicesMono,
         {On(100, 60), On(150, 64), Off(150, 64)},
         151,
         150},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round builds a new probe, so the sound is reset first. The probe of the round
        // before must not be used after this.
        sound.Reset();
        // Without a stopper the built-in envelope takes part as a second module, and its records
        // can be checked next to the probe's. No log is needed, as the times are read from the
        // records.
        NoteProbe* probe = Build(false, false);
        sound.SetVoicesMode(c.mode);
        Run(c.steps);
        // Each module keeps a record of its own, so both are checked against the same two times.
        for (PartialProcessor* module : {static_cast<PartialProcessor*>(probe),
                                         static_cast<PartialProcessor*>(sound.builtin_envelope)}) {
            PartialProcessor::ProcessorInstance const* record = module->InstanceAt(0);
            EXPECT_EQ(record->note_on_time, c.noteOn);
            EXPECT_EQ(record->note_off_time, c.noteOff);
        }
        // Leaves no voice sounding and no note held before the next round resets the sound and
        // changes the mode.
        sound.AllSoundsOff();
    }
}

TEST_F(SoundVoices, VoiceIndicesAreClampedOrIgnored)
{
    Build();
    // Different channels on the first and last voice make the answer show which voice was read: -5
    // must clamp to voice 0 and 1000 to voice 31.
    sound.voices[0].midi_channel = 3;
    sound.voices[31].midi_channel = 9;
    EXPECT_EQ(sound.GetInstanceMIDIChannel(-5), 3);
    EXPECT_EQ(sound.GetInstanceMIDIChannel(1000), 9);

    // A voice start outside the voices touches none of them.
    sound.InitializeNewSoundInstance(32, 0, 60, 0.5f, 0);
    // Starts outside the range are ignored, not clamped. Clamping would strike voice 0 here and
    // voice 31 for index 32, and the active count would no longer be 0.
    sound.InitializeNewSoundInstance(-1, 0, 60, 0.5f, 0);
    EXPECT_EQ(sound.CountActiveInstances(), 0);

    // Events to a voice do clamp their index: 500 goes to voice 31 and -4 to voice 0, and the
    // module is given the clamped index.
    sound.SetInstanceNoteOnTime(500, 7, 61, 0.5f, false);
    sound.SetInstanceNoteOffTime(-4, 8, 62, 0.5f);
    sound.InstancePitchWheel(99, 9, 0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"on 31 61 @7 0.50", "off 0 62 @8 0.50"}));
    // The wheel call lands in the received list, not in the log. It is the single entry there,
    // with index 99 clamped to 31.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].voice, 31);
}

// --- Controllers and pitch bend ------------------------------------------------------------

std::uint32_t Message(int status, int data1, int data2)
{
    // The status sits in the low byte, then the two data bytes. Message(0xB0, 74, 10) gives
    // 0x0A4AB0.
    return static_cast<std::uint32_t>(status | (data1 << 8) | (data2 << 16));
}
// 14-bit bend words: full down 0, centre 8192, half down 4096, full up 16383.
std::uint32_t Bend(int channel, int word)
{
    // MIDI sends the low 7 bits first. Word 4096 splits into 0 and 32, and 16383 into 127 and 127.
    return Message(0xE0 | channel, word & 0x7F, word >> 7);
}
// The MPE configuration message for a lower zone of 15 member channels.
const std::vector<std::uint32_t> kMPEOn = {Message(0xB0, 101, 0), Message(0xB0, 100, 6),
                                           Message(0xB0, 6, 15)};

// One row sets up voices on given channels, sends raw MIDI to the handler, then raises a single
// event on the sound and lists the voices that must hear it.
struct ControllerCase {
    char const* name;
    std::vector<int> voiceChannels; // voice i plays note 60 + i on this channel
    std::vector<std::uint32_t> messages;
    int controller;                              // kBend for the pitch wheel
    int channel;                                 // of the event
    // For the bend, 131 and controller 74 this is a decoy: the voices get what the handler's state
    // says. One bend row passes 0.7 and still expects -1. Other controllers pass the value
    // through.
    float value;                                 // given with the event
    // A voice that isn't listed must receive nothing, because the number of received values is
    // compared first.
    std::vector<std::pair<int, float>> expected; // (voice, value) in voice order
};

void PrintTo(ControllerCase const& c, std::ostream* os)
{
    *os << c.name;
}

class SoundVoiceControllers : public SoundVoices, public testing::WithParamInterface<ControllerCase>
{
};

// The notes start before the messages are sent, so the voices are already sounding when the
// controller state changes.
TEST_P(SoundVoiceControllers, SendsEachSelectedVoiceItsValue)
{
    ControllerCase const& c = GetParam();
    Build();
    for (size_t i = 0; i < c.voiceChannels.size(); i++)
        sound.SetNoteOnTime(0, static_cast<std::int8_t>(60 + i), 0.5f, c.voiceChannels[i]);
    for (std::uint32_t message : c.messages)
        Send(message);
    // Drops whatever reached the probe during setup, so that the counts below belong to the one
    // event under test.
    received.clear();

    if (c.controller == kBend)
        sound.PitchWheel(10, c.value, c.channel);
    else
        sound.ControlChange(10, static_cast<unsigned char>(c.controller), c.value, c.channel);

    // Has to be an ASSERT: the loop indexes the expected list by the received count and would run
    // past its end if more arrived.
    ASSERT_EQ(received.size(), c.expected.size());
    for (size_t i = 0; i < received.size(); i++) {
        EXPECT_EQ(received[i].voice, c.expected[i].first);
        // Pseudo controllers above 127 arrive as signed bytes.
        EXPECT_EQ(received[i].controller,
                  c.controller == kBend ? kBend : static_cast<std::int8_t>(c.controller));
        // Close enough to tell full bend, 1.0, from a plain 8191 / 8192, which would be 0.99988.
        EXPECT_NEAR(received[i].value, c.expected[i].second, 1e-6);
    }
}

// A voice adds the first channel's state to that of its own channel. Bend word 4096 is (4096 -
// 8192) / 8192 = -0.5, and with a full bend of 1 on the first channel this gives 0.5. Two full
// bends under MPE give 2.0, whereas pressure is capped: 100/127 + 100/127 stops at 1. Controller
// 74 adds up 80 and 10 to 90/127. The table must stay below kMPEOn, since objects with dynamic
// initialization in one file are set up in the order of their definition and the rows copy its
// elements.
const ControllerCase kControllerCases[] = {
    // The bend of MIDI channel 1 counts once on its own voices: the modules'
    // range is the most a wheel can bend.
    {"BendOnFirstChannelCountsOnce", {0}, {Bend(0, 16383)}, kBend, 0, 0.0f, {{0, 1.0f}}},
    {"BendOnFirstChannelCountsOnceUnderMPE",
     {0},
     {kMPEOn[0], kMPEOn[1], kMPEOn[2], Bend(0, 16383)},
     kBend,
     0,
     0.0f,
     {{0, 1.0f}}},
    {"MemberChannelAddsTheFirstChannel",
     {3},
     {Bend(0, 16383), Bend(3, 4096)},
     kBend,
     3,
     0.0f,
     {{0, 0.5f}}},
    {"MemberChannelsAddUpUnderMPE",
     {3},
     {kMPEOn[0], kMPEOn[1], kMPEOn[2], Bend(0, 16383), Bend(3, 16383)},
     kBend,
     3,
     0.0f,
     {{0, 2.0f}}},
    {"BendEventReachesOnlyItsChannel", {0, 3}, {Bend(3, 0)}, kBend, 3, 0.7f, {{1, -1.0f}}},
    {"BendOnChannelZeroReachesEveryVoice",
     {0, 3},
     {Bend(0, 0)},
     kBend,
     0,
     0.0f,
     {{0, -1.0f}, {1, -1.0f}}},
    {"PressureOnTheVoiceChannel", {2}, {Message(0xD2, 64, 0)}, 131, 2, 0.0f, {{0, 64.0f / 127.0f}}},
    {"PressureSumStopsAtOne",
     {2},
     {Message(0xD0, 100, 0), Message(0xD2, 100, 0)},
     131,
     2,
     0.0f,
     {{0, 1.0f}}},
    {"PressureOnFirstChannelCountsOnce",
     {0},
     {Message(0xD0, 64, 0)},
     131,
     0,
     0.0f,
     {{0, 64.0f / 127.0f}}},
    {"PressureOnChannelZeroReachesEveryVoice",
     {0, 5},
     {Message(0xD0, 10, 0), Message(0xD5, 20, 0)},
     131,
     0,
     0.9f,
     {{0, 10.0f / 127.0f}, {1, 30.0f / 127.0f}}},
    {"Controller74PerVoice",
     {4},
     {Message(0xB4, 74, 80), Message(0xB0, 74, 10)},
     74,
     4,
     0.0f,
     {{0, 90.0f / 127.0f}}},
    {"OtherControllerPassesItsValueToItsChannel", {0, 3}, {}, 1, 3, 0.25f, {{1, 0.25f}}},
    {"OtherControllerOnChannelZeroReachesEveryVoice",
     {0, 3},
     {},
     64,
     0,
     1.0f,
     {{0, 1.0f}, {1, 1.0f}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundVoiceControllers, testing::ValuesIn(kControllerCases),
                         CaseName<ControllerCase>);

// --- Frequencies -----------------------------------------------------------------------

constexpr double kAnyFinite = -1.0; // the value is only required finite and positive

// Each row picks a tuning, a scale and a note. A negative expected value, kAnyFinite, can't be a
// frequency, so it serves as the mark for rows where just a usable result counts.
struct FrequencyCase {
    char const* name;
    // Returning false leaves the sound without a tuning. The 432 Hz row uses this: if setting the
    // reference fails, the result can't be the expected 432 and the case fails.
    std::function<bool(Tuning&)> tune; // null: no tuning; else whether to use it
    float cents;
    float note;
    // Chooses the function under test. Rows without it have their note cut to an int, so a note
    // with a fraction, or NaN, whose conversion is undefined, belongs in a row that sets it.
    bool fractional; // GetFrequencyForNoteForMPE
    double expected;
};

void PrintTo(FrequencyCase const& c, std::ostream* os)
{
    *os << c.name;
}

class SoundVoiceFrequency : public SoundVoices, public testing::WithParamInterface<FrequencyCase>
{
};

TEST_P(SoundVoiceFrequency, FollowsTuningAndScale)
{
    FrequencyCase const& c = GetParam();
    // The tuning is prepared first and attached afterwards, so the sound sees it complete.
    if (c.tune && c.tune(tuning))
        sound.SetTuning(&tuning);
    sound.SetCentsPerOctave(c.cents);
    const double hz = c.fractional ? sound.GetFrequencyForNoteForMPE(c.note)
                                   : sound.GetFrequencyForNote(static_cast<int>(c.note));
    EXPECT_TRUE(FinitePositive(hz)) << hz;
    if (c.expected != kAnyFinite) {
        // The tolerance is relative: at 440 Hz it allows 0.00044 Hz. It suits low and high notes
        // alike.
        EXPECT_NEAR(hz, c.expected, c.expected * 1e-6);
    }
}

// An absolute table giving note n the frequency 100 + n Hz.
bool AbsoluteRamp(Tuning& tuning)
{
    // The definition is gone when this function returns, while the tuning is read later by the
    // test, so the cases depend on SetTuning keeping its own values.
    TuningDef def;
    def.absolute = 1;
    // Fills all 128 MIDI notes, so the last entry is 227 Hz, the value expected when note 200 is
    // clamped to 127.
    for (int n = 0; n < 128; n++)
        def.values.AddItem(100.0f + static_cast<float>(n));
    tuning.SetTuning(&def);
    return true;
}

// An absolute table is read as it stands, so note 60 gives 160 Hz, and 60.25 lies a quarter of the
// way to 161 by ratio, about 160.249 Hz, not 160.25. On the fractional path a note outside 0 to
// 127 continues the scale: 150 stored in a signed byte would wrap to -106 and give a very low
// tone.
const FrequencyCase kFrequencyCases[] = {
    {"A4WithoutTuning", nullptr, 1200.0f, 69.0f, false, 440.0},
    {"A5WithoutTuning", nullptr, 1200.0f, 81.0f, false, 880.0},
    {"MiddleCWithoutTuning", nullptr, 1200.0f, 60.0f, false, Stretched(60.0)},
    {"HalfOctaveScaleHalvesIntervalsUp", nullptr, 600.0f, 81.0f, false, 440.0 * std::sqrt(2.0)},
    {"HalfOctaveScaleHalvesIntervalsDown", nullptr, 600.0f, 57.0f, false, 440.0 / std::sqrt(2.0)},
    {"HalfOctaveScaleKeepsTheReference", nullptr, 600.0f, 69.0f, false, 440.0},
    {"HalfOctaveScaleUnderDefaultTuning", [](Tuning&) { return true; }, 600.0f, 60.0f, false,
     Stretched(60.0, 600.0)},
    {"ZeroCentsGiveTheReference", [](Tuning& t) { return t.SetReferenceFrequency(432.0f) == 0; },
     0.0f, 20.0f, false, 432.0},
    {"NegativeCentsWithoutTuning", nullptr, -5.0f, 90.0f, false, 440.0},
    {"CentOffsetOfThePitchClass",
     [](Tuning& t) {
         // With base note 2, offset 0 belongs to pitch class 2. Note 62 is in that class (62 mod
         // 12 = 2), so 50 cents raise it to the pitch of 62.5.
         t.SetBaseNote(2);
         t.SetTuningCentOffsetForNote(0, 50.0f);
         return true;
     },
     1200.0f, 62.0f, false, Stretched(62.5)},
    {"AbsoluteTableEntry", AbsoluteRamp, 1200.0f, 60.0f, false, 160.0},
    {"AbsoluteTableClampsTheNote", AbsoluteRamp, 1200.0f, 200.0f, false, 227.0},
    {"AbsoluteTableOfZeros",
     [](Tuning& t) {
         // Zero is no usable frequency, so the entries can't be handed out unchanged; the row
         // leaves open what is given instead.
         TuningDef def;
         def.absolute = 1;
         for (int n = 0; n < 128; n++)
             def.values.AddItem(0.0f);
         t.SetTuning(&def);
         return true;
     },
     1200.0f, 60.0f, false, kAnyFinite},
    {"ScaleBeyondTheFloatRange", nullptr, 1.0e30f, 100.0f, false, kAnyFinite},
    {"MPEHalfwayIsTheGeometricMean", nullptr, 1200.0f, 60.5f, true, Stretched(60.5)},
    {"MPEWholeNote", nullptr, 1200.0f, 64.0f, true, Stretched(64.0)},
    {"MPEInterpolatesTheAbsoluteTable", AbsoluteRamp, 1200.0f, 60.25f, true,
     160.0 * std::pow(161.0 / 160.0, 0.25)},
    {"MPEOnTheHalfOctaveScale", nullptr, 600.0f, 81.5f, true, Stretched(81.5, 600.0)},
    {"MPEBelowTheMIDIRange", nullptr, 1200.0f, -30.5f, true, Stretched(-30.5)},
    {"MPEAboveTheMIDIRangeDoesNotWrap", nullptr, 1200.0f, 150.0f, true, Stretched(150.0)},
    {"MPENaNNote", nullptr, 1200.0f, std::numeric_limits<float>::quiet_NaN(), true, kAnyFinite},
    {"MPEHugeNote", nullptr, 1200.0f, 1.0e9f, true, kAnyFinite},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundVoiceFrequency, testing::ValuesIn(kFrequencyCases),
                         CaseName<FrequencyCase>);

// --- The glide ------------------------------------------------------------------------------

class SoundVoiceGlide : public SoundVoices
{
public:
    void SetUp() override
    {
        // The base setup has to come first: it connects the sound to its channel and manager
        // before modules and settings are added.
        SoundVoices::SetUp();
        Build(true, false);
        sound.SetSamplingRate(48000);
        // Mono keeps the earlier note on the stack, so a second note struck while the first is
        // held has somewhere to glide from.
        sound.SetVoicesMode(Sound::kVoicesMono);
        // 100 ms at 48000 frames a second is 4800 frames, the length the query times in the tests
        // are built on.
        sound.SetPortamentoTime(100);
        sound.SetPortamentoShape(Sound::kPortamentoCurveLinear);
        sound.EnablePortamento(1);
    }
};

// 100 ms at 48 kHz, linear: 60 to 72 passes 66 after 2400 frames and
// arrives after 4800; the first note of a phrase does not glide.
TEST_F(SoundVoiceGlide, FollowsTheFramesExample)
{
    // Portamento is active as soon as a phrase begins, but with no earlier note there is nothing
    // to glide from, so the pitch is at 60 from the start.
    sound.SetNoteOnTime(1000, 60, 0.5f, 0);
    EXPECT_TRUE(sound.IsPortamentoActive());
    EXPECT_FALSE(sound.IsPortamentoActiveAndGliding());
    EXPECT_NEAR(sound.GetCurrentPortamentoFrequency(1000), Stretched(60.0), 1e-3);

    // Note 60 is still held, so this one continues the phrase and the glide begins at its pitch.
    sound.SetNoteOnTime(5000, 72, 0.5f, 0);
    EXPECT_TRUE(sound.IsPortamentoActiveAndGliding());
    EXPECT_EQ(sound.GetPortamentoTargetNote(), 72.0f);
    EXPECT_NEAR(sound.GetCurrentPortamentoFrequency(5000), Stretched(60.0), 1e-3);
    // 2400 of 4800 frames is half way, and the line is straight in notes, not in Hz: note 66 is
    // about 370 Hz, while the mean of the two frequencies would be about 392 Hz.
    EXPECT_NEAR(sound.GetCurrentPortamentoFrequency(5000 + 2400), Stretched(66.0), 1e-2);
    // The frequency query also stores the position it reached, so the order of queries matters to
    // the checks that follow.
    EXPECT_NEAR(sound.glide_current_note, 66.0f, 1e-3f);
    EXPECT_NEAR(sound.GetCurrentPortamentoFrequency(5000 + 4800), Stretched(72.0), 1e-2);
    EXPECT_EQ(sound.glide_current_note, 72.0f);
    // This check takes no time argument. It turns false because the query above reached the end of
    // the glide, so it has to come after it.
    EXPECT_FALSE(sound.IsPortamentoActiveAndGliding());

    // Back down to the held 60, then the phrase ends.
    sound.SetNoteOffTime(20000, 72, 0.5f, 0);
    EXPECT_TRUE(sound.IsPortamentoActiveAndGliding());
    // The way down starts at the time of the release, so the middle, note 66, is again 2400 frames
    // later.
    EXPECT_NEAR(sound.GetCurrentPortamentoFrequency(20000 + 2400), Stretched(66.0), 1e-2);
    sound.SetNoteOffTime(30000, 60, 0.5f, 0);
    EXPECT_FALSE(sound.IsPortamentoActive());
}

TEST_F(SoundVoiceGlide, AllNotesOffEndsThePhrase)
{
    sound.SetNoteOnTime(0, 60, 0.5f, 0);
    // Note 60 is not released by itself; clearing all notes must also end the phrase, or the 72
    // struck next would glide up from 60.
    sound.AllNotesOff(10);
    EXPECT_FALSE(sound.IsPortamentoActive());
    sound.SetNoteOnTime(20, 72, 0.5f, 0);
    EXPECT_FALSE(sound.IsPortamentoActiveAndGliding()) << "a new phrase starts without glide";
}

// Degenerate glide settings and states still give usable frequencies.
TEST_F(SoundVoiceGlide, FrequenciesStayFiniteAndPositive)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        char const* name;
        std::function<void(Sound&)> prepare;
        std::function<float(Sound&)> query;
        double expected; // kAnyFinite: only finite and positive
    };
    // Overlapping notes start a glide from 60 to 72 at frame 200, so a query at 2600 falls in its
    // middle with the default 100 ms.
    auto glide = [](Sound& s) {
        s.SetNoteOnTime(100, 60, 0.5f, 0);
        s.SetNoteOnTime(200, 72, 0.5f, 0);
    };
    // Each row first spoils a setting or a stored glide value and then asks for a frequency. The
    // zero-time row asks at frame 200, the very first of the glide, and must already get note 72.
    // With zero cents per octave each note has the reference pitch, so the middle of the glide is
    // 440 Hz.
    const Case cases[] = {
        {"ZeroTimeJumpsToTheTarget",
         [&](Sound& s) {
             s.SetPortamentoTime(0);
             glide(s);
         },
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(200); }, Stretched(72.0)},
        {"NegativeTimeJumpsToTheTarget",
         [&](Sound& s) {
             s.SetPortamentoTime(-50);
             glide(s);
         },
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(300); }, Stretched(72.0)},
        {"NoSamplingRate",
         [&](Sound& s) {
             s.SetSamplingRate(0);
             glide(s);
         },
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(100000); }, kAnyFinite},
        {"BeforeAnyGlide", [](Sound&) {},
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(0); }, kAnyFinite},
        {"StartEqualsTarget", [](Sound& s) { s.SetNoteOnTime(100, 64, 0.5f, 0); },
         [](Sound& s) { return s.GetFrequencyForNoteForPortamento(64.0f); }, Stretched(64.0)},
        {"NaNGlideFrequencies",
         [&](Sound& s) {
             glide(s);
             // Written after the glide has started, because starting it would replace these
             // values.
             s.glide_start_frequency = nan;
             s.glide_target_frequency = nan;
         },
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(2600); }, kAnyFinite},
        {"ZeroGlideFrequencies",
         [&](Sound& s) {
             glide(s);
             s.glide_start_frequency = 0.0f;
         },
         [](Sound& s) { return s.GetFrequencyForNoteForPortamento(66.0f); }, Stretched(66.0)},
        {"NaNGlideNote",
         [&](Sound& s) {
             glide(s);
             // The damaged position is in place before the next note is struck, so the new glide
             // has to cope with a NaN start. Its middle is at 300 + 2400 = 2700.
             s.glide_current_note = nan;
             s.SetNoteOnTime(300, 67, 0.5f, 0); // starts from the NaN position
         },
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(2700); }, kAnyFinite},
        {"ZeroCentsPerOctave",
         [&](Sound& s) {
             s.SetCentsPerOctave(0.0f);
             glide(s);
         },
         [](Sound& s) { return s.GetCurrentPortamentoFrequency(2600); }, 440.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one sound. Ending the voices and emptying the stack makes the next
        // note-on open a new phrase instead of gliding from the last row's note.
        sound.AllSoundsOff();
        // Clears the frequency left by the previous row, so the row that asks before any glide
        // can't get by on an old result.
        sound.glide_current_frequency = 0.0f;
        // Earlier rows set the time, rate or scale to zero or less, so the defaults are put back
        // before prepare makes its own changes.
        sound.SetPortamentoTime(100);
        sound.SetSamplingRate(48000);
        sound.SetCentsPerOctave(1200.0f);
        c.prepare(sound);
        const double hz = c.query(sound);
        EXPECT_TRUE(FinitePositive(hz)) << hz;
        if (c.expected != kAnyFinite) {
            // Ten times wider than in the frequency tests, still relative: 0.0044 Hz at 440 Hz.
            EXPECT_NEAR(hz, c.expected, c.expected * 1e-5);
        }
    }
}

// --- The note stack and allocation --------------------------------------------------------

TEST_F(SoundVoices, NoteStackNeverGrows)
{
    Build(true, false);
    sound.SetVoicesMode(Sound::kVoicesMonoLegato);
    // The room must be there before the first note; the last line checks that the capacity is
    // still the same after overfilling.
    ASSERT_EQ(sound.note_stack.Capacity(), Sound::kNoteStackCapacity);
    // Notes 0 to 127 are all held, which gives 128 entries with 127 on top, while legato mode
    // plays them on a single voice.
    for (int n = 0; n < 128; n++)
        sound.SetNoteOnTime(static_cast<std::uint64_t>(n), static_cast<std::int8_t>(n), 0.5f, 0);
    // Pressed again without a release: still one entry, now on top.
    sound.SetNoteOnTime(200, 5, 0.5f, 0);
    EXPECT_EQ(sound.note_stack.CountItems(), 128);
    EXPECT_EQ(sound.note_stack[127], 5);
    sound.SetNoteOffTime(210, 5, 0.5f, 0);
    EXPECT_EQ(sound.voices[0].note, 127) << "back to the note held before";

    // Notes outside 0..127 meet a full stack: the oldest held note goes.
    sound.SetNoteOnTime(220, 5, 0.5f, 0);
    sound.SetNoteOnTime(230, -3, 0.5f, 0);
    EXPECT_EQ(sound.note_stack.CountItems(), 128);
    // Striking 5 again filled the stack with 0 to 4, 6 to 127 and 5. To make room for -3, note 0
    // at the bottom was dropped, so 1 is now the oldest.
    EXPECT_EQ(sound.note_stack[0], 1);
    EXPECT_EQ(sound.note_stack[127], -3);
    EXPECT_EQ(sound.note_stack.Capacity(), Sound::kNoteStackCapacity);
}

// Every note operation of every voice mode, on a real source and envelope
// and on a source alone (which brings in the built-in envelope), with more
// notes than voices and more held notes than the stack holds.
TEST_F(SoundVoices, NoteOperationsAllocateNothing)
{
    for (bool withEnvelope : {true, false}) {
        sound.Reset();
        // Modules are created and added outside the counted section, since building a sound may
        // allocate; the rule covers playing.
        PartialProcessor* source = CreateProcessorForClass(kClassSimpleWaveforms);
        ASSERT_NE(source, nullptr);
        if (withEnvelope)
            Add({source, CreateProcessorForClass(kClassADSREnvelope)});
        else
            Add({source});
        sound.SetSamplingRate(48000);
        sound.EnablePortamento(1);
        for (Sound::VoicesMode mode :
             {Sound::kVoicesPoly, Sound::kVoicesMono, Sound::kVoicesMonoLegato}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " envelope " << withEnvelope);
            sound.SetVoicesMode(mode);
            std::uint64_t t = 0;
            float sum = 0.0f;
            // Counting starts here, after the trace message and the mode change, so that their
            // allocations are not charged to the note operations.
            test_support::AllocationScope scope;
            // 160 note-ons exceed both the 32 voices and the 128 stack entries. From 128 on the
            // cast wraps, 139 becoming -117, so negative notes are covered too, and n & 15 keeps
            // the channel within 0 to 15 for negative n as well.
            for (int n = -20; n < 140; n++)
                sound.SetNoteOnTime(t++, static_cast<std::int8_t>(n), 0.7f, n & 15);
            sound.ControlChange(t++, 131, 0.0f, 0);
            sound.ControlChange(t++, 74, 0.0f, 3);
            sound.ControlChange(t++, 1, 0.5f, -1);
            sound.PitchWheel(t++, 0.0f, 0);
            // Releases every third note from 139 down to 31, so many others stay held and the mono
            // modes have notes to return to.
            for (int n = 139; n >= 30; n -= 3)
                sound.SetNoteOffTime(t++, static_cast<std::int8_t>(n), 0.2f, 0);
            // Adding up the results makes use of each query, and a NaN or infinity in one of them
            // carries through to the finite check at the end.
            sum += sound.GetCurrentPortamentoFrequency(t + 2000);
            sum += sound.GetFrequencyForNoteForMPE(61.3f);
            sum += sound.GetFrequencyForNoteForPortamento(61.3f);
            sound.AllNotesOff(t++);
            // Ends the voices and empties the stack, so the next mode starts from silence.
            sound.AllSoundsOff();
            EXPECT_EQ(scope.Count(), 0u);
            EXPECT_TRUE(std::isfinite(sum));
        }
    }
}

} // namespace
