// The sound manager: slices, output safety and meters, the floating-point
// mode, MIDI dispatch and input callbacks, the stereo delay, the counters,
// the 'SMgr' record, the default sound played into WAV files that sox
// measures, and that the render path allocates nothing.
//
// Probe sounds hold one test-local source: one partial at 0 Hz with its
// phase at the sine's peak, so after its first (fading-in) slice every
// sample equals its level. It is flagged as a sound stopper that never
// finishes, so the built-in envelope stays out and a voice sounds until the
// test ends it.

#include "engine/sound/SoundManager.h"
#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/WAVFile.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "framework/KernelKit/PFloatMode.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/sound/ForkedSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Checked.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using ByteVector = std::vector<std::uint8_t>;

using test_support::Checked;

using test_support::CaseName;

constexpr unsigned Message(unsigned status, unsigned d1, unsigned d2)
{
    return status | d1 << 8 | d2 << 16;
}

using test_support::kNaN;
// The control bits of MXCSR: the six exception flags below them are sticky
// status, raised by any arithmetic.
constexpr std::uint32_t kMXCSRControl = ~std::uint32_t{0x3F};
using test_support::kInf;

// What a probe saw.
struct SliceCall {
    std::uint64_t time;
    std::uint64_t length;
    std::uint32_t floatMode;
};
struct ProbeLog {
    std::vector<SliceCall> slices;
    std::vector<int> controllers; // as the module receives them (signed 8-bit)
    std::vector<float> controllerValues;
    int noteOffs = 0;
    bool destroyed = false;
};

class LevelSource : public PartialProcessor
{
public:
    LevelSource(float level, ProbeLog* log) : fLevel(level), fLog(log)
    {
        kind = kKindSource;
        processor_class = kClassSimpleWaveforms;
        flags |= kFlagSoundStopper;
    }
    ~LevelSource() override
    {
        if (fLog != nullptr)
            fLog->destroyed = true;
    }

    void SetMaximumInstanceCount(int count) override
    {
        PartialProcessor::SetMaximumInstanceCount(count);
        while (static_cast<int>(fVoices.size()) < std::max(count, 1)) {
            auto voice = std::make_unique<Voice>();
            voice->set.Reset();
            voice->set.AddPartial(0.0f, 1.0f, 0.25f);
            voice->set.ConvertPhasesFromEditing();
            voice->set.SetOnePerSumOfAmplitudes(1.0f);
            fVoices.push_back(std::move(voice));
        }
    }

    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList*,
                        PartialList** out) override
    {
        const int last = static_cast<int>(fVoices.size()) - 1;
        Voice& v = *fVoices[static_cast<size_t>(std::clamp(voice, 0, last))];
        v.set.SetNextAmplitude(0, fLevel);
        v.set.SetNextFrequency(0, 0.0f);
        v.list.MakeEmpty();
        v.list.AddItem(&v.set);
        *out = &v.list;
        if (fLog != nullptr)
            fLog->slices.push_back({time, length, p_get_float_mode()});
    }

    void ControlChange(int voice, std::uint64_t time, std::int8_t controller, float value) override
    {
        PartialProcessor::ControlChange(voice, time, controller, value);
        if (fLog != nullptr) {
            fLog->controllers.push_back(controller);
            fLog->controllerValues.push_back(value);
        }
    }

    void NoteOff(int voice, std::uint64_t time, std::int8_t note, float velocity) override
    {
        PartialProcessor::NoteOff(voice, time, note, velocity);
        if (fLog != nullptr)
            fLog->noteOffs++;
    }

    int CountVoicePartials(int) const override { return 1; }

private:
    struct Voice {
        Partials set;
        PartialList list;
    };
    std::vector<std::unique_ptr<Voice>> fVoices;
    float fLevel;
    ProbeLog* fLog;
};

Sound* ProbeSound(float level, ProbeLog* log)
{
    auto* queue = new ProcessorQueue();
    queue->AddProcessor(new LevelSource(level, log), nullptr);
    auto* sound = new Sound();
    sound->AddProcessorQueue(queue);
    return sound;
}

int ActiveVoices(Sound const* sound)
{
    int count = 0;
    for (Sound::SoundInstance const& voice : sound->voices)
        count += voice.active && !voice.ended ? 1 : 0;
    return count;
}

ByteVector Flat(SoundManager& manager)
{
    PBuffer buffer;
    EXPECT_EQ(manager.Flatten(buffer), 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

int Read(SoundManager& manager, ByteVector bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return manager.Unflatten(buffer);
}

ByteVector ManagerFile(std::string const& name)
{
    const std::string path = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/manager/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Logs are declared before the manager, so they outlive the sounds whose
// probes write into them.
class SoundManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager.SetSamplingRate(48000);
        manager.master_volume = 1.0f;
    }

    ProbeLog* AddProbeChannel(std::uint8_t byte, float level = 0.25f)
    {
        ProbeLog* log = &logs.emplace_back();
        manager.AddChannel(new SoundChannel(byte, ProbeSound(level, log)));
        return log;
    }

    Sound* SoundAt(int index) { return &Checked(Checked(manager.channels.ItemAt(index)).sound); }

    // Renders `frames` samples from `time` through the host path.
    std::vector<float> Render(std::uint64_t time, int frames)
    {
        std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
        manager.RenderFloatStereo(time, frames, left.data(), right.data());
        EXPECT_EQ(left, right);
        return left;
    }

    std::deque<ProbeLog> logs;
    SoundManager manager;
};

// --- Slices --------------------------------------------------------------------------

struct SliceCase {
    const char* name;
    int granularity;
    bool throughSetter; // else written straight into render_slice (a stored setting)
    int block;
    std::vector<std::uint64_t> lengths;
};

class SoundManagerSliceTest : public SoundManagerTest, public testing::WithParamInterface<SliceCase>
{
};

TEST_P(SoundManagerSliceTest, BlockRendersInSlicesEndingAtTheRightTimes)
{
    SliceCase const& c = GetParam();
    if (c.granularity != 0 || !c.throughSetter) {
        if (c.throughSetter)
            manager.SetRenderSlice(c.granularity);
        else
            manager.render_slice = c.granularity;
    }
    ProbeLog* log = AddProbeChannel(0);
    manager.KeyPress(0, 0, 60, 1.0f);
    Render(0, 64); // the voice's start
    log->slices.clear();

    constexpr std::uint64_t kStart = 1000;
    Render(kStart, c.block);
    ASSERT_EQ(log->slices.size(), c.lengths.size());
    std::uint64_t end = kStart;
    for (size_t i = 0; i < c.lengths.size(); i++) {
        end += c.lengths[i];
        EXPECT_EQ(log->slices[i].length, c.lengths[i]) << i;
        EXPECT_EQ(log->slices[i].time, end) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Granularity, SoundManagerSliceTest,
    testing::Values(SliceCase{"Default", 0, true, 250, {100, 100, 50}},
                    SliceCase{"SliceLargerThanBlock", 128, true, 50, {50}},
                    SliceCase{"ExactMultiple", 64, true, 128, {64, 64}},
                    SliceCase{"ZeroSettingHeldToOne", 0, false, 3, {1, 1, 1}},
                    SliceCase{"NegativeSettingHeldToOne", -7, true, 3, {1, 1, 1}},
                    SliceCase{"NegativeStoredHeldToOne", -7, false, 2, {1, 1}},
                    SliceCase{"HugeHeldTo4096", 1 << 30, true, 5000, {4096, 904}},
                    SliceCase{"HugeStoredHeldTo4096", 1 << 30, false, 4097, {4096, 1}}),
    CaseName<SliceCase>);

TEST_F(SoundManagerTest, NothingIsRenderedForEmptyBlocksOrWithoutChannels)
{
    std::vector<float> out(8, 7.0f);
    manager.RenderFloat(0, 8, out.data());
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    std::vector<float> untouched(8, 7.0f);
    manager.RenderFloat(0, 0, untouched.data());
    manager.RenderFloat(0, -5, untouched.data());
    EXPECT_EQ(untouched, std::vector<float>(8, 7.0f));
}

// --- Output safety and meters -----------------------------------------------------------

struct LevelCase {
    const char* name;
    float level;
    bool exact; // the output must equal `expected` (else: finite and within 1)
    float expected;
    bool clipped;
    float meter;    // every meter after the block
    bool nonFinite; // counted as non-finite
};

class SoundManagerLevelTest : public SoundManagerTest, public testing::WithParamInterface<LevelCase>
{
};

TEST_P(SoundManagerLevelTest, HostOutputIsClampedFiniteAndMetered)
{
    LevelCase const& c = GetParam();
    AddProbeChannel(0, c.level);
    manager.KeyPress(0, 0, 60, 1.0f);
    Render(0, 256); // past the fade-in of the first slice
    const std::vector<float> out = Render(256, 256);
    for (float sample : out) {
        ASSERT_TRUE(std::isfinite(sample));
        ASSERT_LE(std::fabs(sample), 1.0f);
        if (c.exact) {
            // Full scale is exact; other levels pass the sine table.
            ASSERT_NEAR(sample, c.expected, 1e-5f);
            if (std::fabs(c.expected) == 1.0f) {
                ASSERT_EQ(sample, c.expected);
            }
        }
    }
    EXPECT_EQ(manager.clipped.load(), c.clipped);
    EXPECT_NEAR(manager.left_level.load(), c.meter, 1e-5f);
    EXPECT_NEAR(manager.right_level.load(), c.meter, 1e-5f);
    EXPECT_NEAR(manager.left_peak_hold.load(), c.meter, 1e-5f);
    EXPECT_NEAR(manager.right_peak_hold.load(), c.meter, 1e-5f);
    EXPECT_EQ(manager.non_finite_samples.load() > 0, c.nonFinite);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SoundManagerLevelTest,
    testing::Values(LevelCase{"InRange", 0.5f, true, 0.5f, false, 0.5f, false},
                    LevelCase{"AboveFullScale", 1.5f, true, 1.0f, true, 1.5f, false},
                    LevelCase{"NegativeRaisesNoMeter", -0.3f, true, -0.3f, false, 0.0f, false},
                    LevelCase{"BelowFullScale", -2.0f, true, -1.0f, true, 0.0f, false},
                    LevelCase{"NaNBecomesSilence", kNaN, true, 0.0f, true, 0.0f, true},
                    LevelCase{"InfinityStaysWithinFullScale", kInf, false, 0.0f, true, 1.0f, true}),
    CaseName<LevelCase>);

// A key that an absolute tuning leaves unmapped (entry 0) plays nothing;
// its neighbours play.
TEST_F(SoundManagerTest, UnmappedKeysOfATuningPlayNothing)
{
    AddProbeChannel(0, 0.25f);
    TArray<float> values;
    for (int n = 0; n < 128; n++)
        values.AddItem(n == 61 ? 0.0f : 440.0f * std::exp2(float(n - 69) / 12.0f));
    TuningDef gaps("Gaps", values, true);
    ASSERT_EQ(manager.SetTuning(&gaps), 0);
    manager.KeyPress(0, 0, 61, 1.0f);
    for (float sample : Render(0, 512))
        ASSERT_EQ(sample, 0.0f);
    manager.KeyPress(512, 0, 60, 1.0f);
    const std::vector<float> out = Render(512, 512);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; }));
}

TEST_F(SoundManagerTest, MetersOnlyRise)
{
    AddProbeChannel(0, 0.25f);
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.left_level = 0.9f;
    manager.right_peak_hold = 0.9f;
    Render(0, 512);
    EXPECT_EQ(manager.left_level.load(), 0.9f);
    EXPECT_EQ(manager.right_peak_hold.load(), 0.9f);
    EXPECT_NEAR(manager.right_level.load(), 0.25f, 1e-5f);
}

TEST_F(SoundManagerTest, GainIsHostGainTimesMasterVolume)
{
    AddProbeChannel(0, 0.5f);
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.host_gain = 0.5f;
    manager.master_volume = 0.8f;
    Render(0, 256);
    const std::vector<float> out = Render(256, 64);
    EXPECT_NEAR(out.back(), 0.2f, 1e-5f);
}

// Every other output form keeps non-finite samples inside too.
enum class Form { Mix, Mono, Interleaved, Int16Mono, Int16Stereo };
struct FormCase {
    const char* name;
    Form form;
};

class SoundManagerFormTest : public SoundManagerTest, public testing::WithParamInterface<FormCase>
{
};

TEST_P(SoundManagerFormTest, NaNNeverLeaves)
{
    AddProbeChannel(0, kNaN);
    manager.KeyPress(0, 0, 60, 1.0f);
    constexpr int kFrames = 300;
    std::vector<float> floats(2 * kFrames, 1.0f);
    std::vector<short> shorts(2 * kFrames, 99);
    for (std::uint64_t time : {0ull, 300ull}) {
        switch (GetParam().form) {
        case Form::Mix:
            manager.RenderFloat(time, kFrames, floats.data());
            break;
        case Form::Mono:
            manager.RenderFloatMono(time, kFrames, floats.data());
            break;
        case Form::Interleaved:
            manager.RenderFloatStereoInterleaved(time, kFrames, floats.data());
            break;
        case Form::Int16Mono:
            manager.RenderInt16Mono(time, kFrames, shorts.data());
            break;
        case Form::Int16Stereo:
            manager.RenderInt16Stereo(time, kFrames, shorts.data());
            break;
        }
    }
    const bool interleaved = GetParam().form == Form::Interleaved;
    for (int i = 0; i < (interleaved ? 2 * kFrames : kFrames); i++)
        ASSERT_TRUE(std::isfinite(floats[static_cast<size_t>(i)])) << i;
    if (GetParam().form == Form::Int16Mono) {
        EXPECT_EQ(std::count(shorts.begin(), shorts.begin() + kFrames, 0), kFrames);
    }
    if (GetParam().form == Form::Int16Stereo) {
        EXPECT_EQ(std::count(shorts.begin(), shorts.end(), 0), 2 * kFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SoundManagerFormTest,
                         testing::Values(FormCase{"Mix", Form::Mix}, FormCase{"Mono", Form::Mono},
                                         FormCase{"Interleaved", Form::Interleaved},
                                         FormCase{"Int16Mono", Form::Int16Mono},
                                         FormCase{"Int16Stereo", Form::Int16Stereo}),
                         CaseName<FormCase>);

TEST_F(SoundManagerTest, SixteenBitFormsScaleClampAndTruncate)
{
    AddProbeChannel(0, 0.5f);
    manager.KeyPress(0, 0, 60, 1.0f);
    // Longer than the scratch buffer, so the block is rendered in passes.
    const int frames = SoundManager::kScratchFrames * 2 + 10;
    std::vector<short> mono(static_cast<size_t>(frames));
    manager.RenderInt16Mono(0, frames, mono.data());
    EXPECT_EQ(mono.back(), 16383); // 0.5 x 32767, truncated
    manager.host_gain = 3.0f;
    std::vector<short> stereo(2 * static_cast<size_t>(frames));
    manager.RenderInt16Stereo(static_cast<std::uint64_t>(frames), frames, stereo.data());
    EXPECT_EQ(stereo[stereo.size() - 2], 32767);
    EXPECT_EQ(stereo.back(), 32767);
    EXPECT_FALSE(manager.clipped.load());
}

// --- The floating-point mode ----------------------------------------------------------

TEST_F(SoundManagerTest, FloatModeIsSetOnTheRenderingThreadForEachCall)
{
    ProbeLog* log = AddProbeChannel(0);
    manager.KeyPress(0, 0, 60, 1.0f);
    constexpr std::uint32_t kRenderBits = kMXCSRFlushToZero | kMXCSRDenormalsAreZero;
    std::uint32_t before = 0, after = 0;
    // A thread whose mode the manager never saw: nothing set at
    // construction could reach it.
    std::thread renderer([&] {
        p_set_float_mode(p_get_float_mode() & ~kRenderBits);
        before = p_get_float_mode();
        std::vector<float> left(256), right(256);
        manager.RenderFloatStereo(0, 256, left.data(), right.data());
        after = p_get_float_mode();
    });
    renderer.join();
    ASSERT_FALSE(log->slices.empty());
    for (SliceCall const& call : log->slices) {
        EXPECT_EQ(call.floatMode & kRenderBits, kRenderBits);
        EXPECT_EQ(call.floatMode & kMXCSRRoundingMask, 0u);
    }
    EXPECT_EQ(after & kMXCSRControl, before & kMXCSRControl); // the thread gets its own mode back
}

TEST(SoundManagerConstructionTest, LeavesTheConstructingThreadsFloatModeAlone)
{
    std::uint32_t before = 0, after = 0;
    std::thread owner([&] {
        p_set_float_mode(p_get_float_mode() & ~(kMXCSRFlushToZero | kMXCSRDenormalsAreZero));
        before = p_get_float_mode();
        {
            SoundManager manager;
        }
        after = p_get_float_mode();
    });
    owner.join();
    EXPECT_EQ(after & kMXCSRControl, before & kMXCSRControl);
}

// --- MIDI input callbacks -----------------------------------------------------------------

struct Listener {
    int id;
    MIDIInputResult result;
    std::vector<int>* calls;
};

MIDIInputResult Listen(void* user, unsigned int)
{
    auto* listener = static_cast<Listener*>(user);
    listener->calls->push_back(listener->id);
    return listener->result;
}

struct CallbackCase {
    const char* name;
    int older;
    int newer;
    std::vector<int> calls; // ids in calling order
    bool reachesEngine;
};

class SoundManagerCallbackTest : public SoundManagerTest,
                                 public testing::WithParamInterface<CallbackCase>
{
};

TEST_P(SoundManagerCallbackTest, NewestFirstWithholdAndStop)
{
    CallbackCase const& c = GetParam();
    AddProbeChannel(0);
    std::vector<int> calls;
    Listener older{1, static_cast<MIDIInputResult>(c.older), &calls};
    Listener newer{2, static_cast<MIDIInputResult>(c.newer), &calls};
    manager.AddMIDIInputCallback(Listen, &older);
    manager.AddMIDIInputCallback(Listen, &newer);
    manager.HandleExternalMIDIEvent(Message(0x93, 64, 100));
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(ActiveVoices(SoundAt(0)), c.reachesEngine ? 1 : 0);
    EXPECT_EQ(manager.GetMIDIControllerHandler()->NoteOnVelocity(3, 64), c.reachesEngine ? 100 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Results, SoundManagerCallbackTest,
    testing::Values(CallbackCase{"NewestStopsAndTheEngineStillHandles", 1, 2, {2}, true},
                    CallbackCase{"NewestWithholdsOlderStops", 2, 1, {2, 1}, false},
                    CallbackCase{"OlderWithholds", 1, 0, {2, 1}, false},
                    CallbackCase{"AllGoOn", 0, 0, {2, 1}, true},
                    CallbackCase{"OtherValuesGoOn", 7, -3, {2, 1}, true}),
    CaseName<CallbackCase>);

TEST_F(SoundManagerTest, CallbacksAreRegisteredOnceAndRemovedKeepingOrder)
{
    std::vector<int> calls;
    Listener a{1, kMIDIInputGoOn, &calls}, b{2, kMIDIInputGoOn, &calls},
        c{3, kMIDIInputGoOn, &calls};
    manager.AddMIDIInputCallback(Listen, &a);
    manager.AddMIDIInputCallback(Listen, &b);
    manager.AddMIDIInputCallback(Listen, &b);
    manager.AddMIDIInputCallback(Listen, &c);
    EXPECT_EQ(manager.CountMIDIInputCallbacks(), 3);
    manager.RemoveMIDIInputCallback(Listen, &b);
    manager.RemoveMIDIInputCallback(Listen, &b); // nothing left to remove
    EXPECT_EQ(manager.CountMIDIInputCallbacks(), 2);
    manager.HandleExternalMIDIEvent(Message(0xB0, 1, 5));
    EXPECT_EQ(calls, (std::vector<int>{3, 1}));
    manager.RemoveMIDIInputCallback(Listen, &a);
    manager.RemoveMIDIInputCallback(Listen, &c);
    EXPECT_EQ(manager.CountMIDIInputCallbacks(), 0);
    calls.clear();
    manager.HandleExternalMIDIEvent(Message(0xB0, 1, 5));
    EXPECT_TRUE(calls.empty());
}

struct SelfRemover {
    SoundManager* manager;
    int calls = 0;
};

MIDIInputResult RemoveItself(void* user, unsigned int)
{
    auto* self = static_cast<SelfRemover*>(user);
    self->calls++;
    self->manager->RemoveMIDIInputCallback(RemoveItself, self);
    return kMIDIInputGoOn;
}

TEST_F(SoundManagerTest, CallbackMayRemoveItselfWithoutWaitingForItself)
{
    SelfRemover self{&manager};
    manager.AddMIDIInputCallback(RemoveItself, &self);
    manager.HandleExternalMIDIEvent(Message(0xB0, 1, 5));
    manager.HandleExternalMIDIEvent(Message(0xB0, 1, 6));
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(manager.CountMIDIInputCallbacks(), 0);
}

// --- MIDI dispatch -------------------------------------------------------------------------

TEST_F(SoundManagerTest, NoteOnAnyMIDIChannelPlaysOnTheFirstPlayingChannelAtTheBlockStart)
{
    AddProbeChannel(16); // a preview channel, first in the list
    AddProbeChannel(0);
    AddProbeChannel(3);
    AddProbeChannel(16);
    Render(4800, 64);
    manager.HandleExternalMIDIEvent(Message(0x95, 62, 127));
    EXPECT_EQ(ActiveVoices(SoundAt(0)), 0);
    ASSERT_EQ(ActiveVoices(SoundAt(1)), 1);
    EXPECT_EQ(ActiveVoices(SoundAt(2)), 0);
    EXPECT_EQ(ActiveVoices(SoundAt(3)), 0);
    Sound::SoundInstance const& voice = SoundAt(1)->voices[0];
    EXPECT_EQ(voice.note_on_time, 4800u);
    EXPECT_EQ(voice.note, 62);
    EXPECT_EQ(voice.midi_channel, 5);
    EXPECT_FLOAT_EQ(voice.velocity, 1.0f);
}

TEST_F(SoundManagerTest, ChannelByteAboveFifteenPlaysOnlyOnItsChannels)
{
    AddProbeChannel(0);
    AddProbeChannel(20);
    AddProbeChannel(21);
    AddProbeChannel(20);
    manager.KeyPress(0, 20, 60, 0.5f);
    EXPECT_EQ(ActiveVoices(SoundAt(0)), 0);
    EXPECT_EQ(ActiveVoices(SoundAt(1)), 1);
    EXPECT_EQ(ActiveVoices(SoundAt(2)), 0);
    EXPECT_EQ(ActiveVoices(SoundAt(3)), 1);
    EXPECT_EQ(manager.CountActiveSounds(), 2);
}

TEST_F(SoundManagerTest, ControllersReachTheSoundsOrTurnNotesOff)
{
    ProbeLog* log = AddProbeChannel(0);
    manager.HandleExternalMIDIEvent(Message(0x90, 60, 100));
    manager.HandleExternalMIDIEvent(Message(0xB0, 119, 127));
    ASSERT_EQ(log->controllers, std::vector<int>{119});
    EXPECT_FLOAT_EQ(log->controllerValues[0], 1.0f);
    EXPECT_EQ(log->noteOffs, 0);
    manager.HandleExternalMIDIEvent(Message(0xB0, 123, 0));
    EXPECT_EQ(log->controllers.size(), 1u);
    EXPECT_EQ(log->noteOffs, 1);
    // Channel pressure reaches the modules as controller 131, a signed byte.
    manager.HandleExternalMIDIEvent(Message(0xD0, 64, 0));
    ASSERT_EQ(log->controllers.size(), 2u);
    EXPECT_EQ(log->controllers[1], static_cast<std::int8_t>(131));
}

TEST_F(SoundManagerTest, DirectControlChangeTestsTheControllerAsASignedByte)
{
    ProbeLog* log = AddProbeChannel(0);
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.ControlChange(0, 0, 130, 0.5f); // a pseudo controller: goes to the sounds
    manager.ControlChange(0, 0, 127, 0.5f); // a channel-mode message
    EXPECT_EQ(log->controllers, std::vector<int>{static_cast<std::int8_t>(130)});
    EXPECT_EQ(log->noteOffs, 1);
}

TEST_F(SoundManagerTest, NoteOffReleasesOnEveryChannel)
{
    AddProbeChannel(0);
    manager.HandleExternalMIDIEvent(Message(0x90, 60, 100));
    manager.HandleExternalMIDIEvent(Message(0x90, 64, 100));
    EXPECT_EQ(manager.CountActiveNotesHeld(), 2);
    manager.HandleExternalMIDIEvent(Message(0x80, 60, 0));
    EXPECT_EQ(manager.CountActiveSounds(), 2);
    EXPECT_EQ(manager.CountActiveNotesHeld(), 1);
    int source = -1, rendered = -1;
    Render(0, 128);
    manager.CountPartials(source, rendered);
    EXPECT_EQ(source, 2);
    EXPECT_EQ(rendered, 2);
}

// --- Clock -------------------------------------------------------------------------------------

struct ClockCase {
    const char* name;
    int rate;
    std::uint64_t frame;
    std::int64_t microseconds;
};

class SoundManagerClockTest : public SoundManagerTest, public testing::WithParamInterface<ClockCase>
{
};

TEST_P(SoundManagerClockTest, CurrentTimeInMicroseconds)
{
    manager.SetSamplingRate(GetParam().rate);
    manager.current_time = GetParam().frame;
    EXPECT_EQ(manager.GetCurrentTimeInMicrosecs(), GetParam().microseconds);
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundManagerClockTest,
                         testing::Values(ClockCase{"OneSecond", 48000, 48000, 1000000},
                                         ClockCase{"NoRateYet", 0, 48000, 0},
                                         ClockCase{"AnHour", 44100, 44100ull * 3600, 3600000000ll},
                                         ClockCase{"Truncated", 3, 1, 333333}),
                         CaseName<ClockCase>);

// --- The stereo delay -----------------------------------------------------------------------

TEST_F(SoundManagerTest, InterleavedDelayStartsAtItsTargetThenMovesBy32PerBlock)
{
    AddProbeChannel(0, 0.25f);
    manager.KeyPress(0, 0, 60, 1.0f);
    std::vector<float> out(2 * 64);
    manager.RenderFloatStereoInterleaved(0, 64, out.data());
    EXPECT_EQ(manager.delay_length, 720); // 48000 x 0.5 x 30 ms
    manager.stereo_width = 1.0f;
    manager.RenderFloatStereoInterleaved(64, 64, out.data());
    EXPECT_EQ(manager.target_delay_length, 1440);
    EXPECT_EQ(manager.delay_length, 752);
    manager.RenderFloatStereoInterleaved(128, 64, out.data());
    EXPECT_EQ(manager.delay_length, 784);
    for (std::uint64_t t = 192; manager.delay_length != 1440; t += 64) {
        ASSERT_LT(t, 64u * 40) << "the delay never reached its target";
        manager.RenderFloatStereoInterleaved(t, 64, out.data());
    }
    // Shrinking back takes the same steps.
    manager.stereo_width = 0.5f;
    manager.RenderFloatStereoInterleaved(100000, 64, out.data());
    EXPECT_EQ(manager.delay_length, 1408);
}

TEST_F(SoundManagerTest, InterleavedRightChannelIsTheLeftDelayed)
{
    AddProbeChannel(0, 0.25f);
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.stereo_width = 0.1f; // 144 samples at 48 kHz
    constexpr int kFrames = 64;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> out(2 * kFrames);
    for (int block = 0; block < 8; block++) {
        manager.RenderFloatStereoInterleaved(static_cast<std::uint64_t>(block * kFrames), kFrames,
                                             out.data());
        for (int k = 0; k < kFrames; k++) {
            left.push_back(out[2 * static_cast<size_t>(k)]);
            right.push_back(out[2 * static_cast<size_t>(k) + 1]);
        }
    }
    ASSERT_EQ(manager.delay_length, 144);
    for (size_t i = 144; i < left.size(); i++)
        ASSERT_EQ(right[i], left[i - 144]) << i;
    for (size_t i = 0; i < 144; i++)
        ASSERT_EQ(right[i], 0.0f) << i;
}

TEST_F(SoundManagerTest, InterleavedWithoutWidthCopiesTheMonoMix)
{
    AddProbeChannel(0, 0.25f);
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.stereo_width = 0.0f;
    std::vector<float> out(2 * 256);
    manager.RenderFloatStereoInterleaved(0, 256, out.data());
    manager.RenderFloatStereoInterleaved(256, 256, out.data());
    for (size_t k = 0; k < 256; k++) {
        ASSERT_NEAR(out[2 * k], 0.25f, 1e-5f);
        ASSERT_EQ(out[2 * k + 1], out[2 * k]);
    }
}

// --- Channels --------------------------------------------------------------------------------

TEST_F(SoundManagerTest, RemovingAndResettingDeleteSoundsOnce)
{
    ProbeLog* first = AddProbeChannel(0);
    ProbeLog* second = AddProbeChannel(16);
    SoundChannel* preview = manager.FindChannel(16);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->sound_manager, &manager);
    EXPECT_EQ(preview->sound->channel, preview);
    manager.RemoveChannel(preview);
    EXPECT_TRUE(second->destroyed);
    EXPECT_EQ(manager.FindChannel(16), nullptr);
    SoundChannel stranger(0, nullptr);
    manager.RemoveChannel(&stranger); // not in the list: nothing
    manager.current_channel_index = 3;
    manager.Reset();
    EXPECT_TRUE(first->destroyed);
    EXPECT_EQ(manager.channels.CountItems(), 0);
    EXPECT_EQ(manager.current_channel_index, 0);
}

TEST_F(SoundManagerTest, AttachingGivesTheSoundTheManagersReferences)
{
    AddProbeChannel(0);
    Sound* sound = SoundAt(0);
    EXPECT_EQ(sound->tuning, &manager.tuning);
    EXPECT_EQ(sound->tempo_ref, &manager.tempo);
    EXPECT_EQ(sound->volume_ref, &manager.master_volume);
    EXPECT_EQ(sound->sampling_rate, 48000);
    EXPECT_FLOAT_EQ(sound->sampling_period, 1.0f / 48000.0f);
    EXPECT_EQ(sound->GetSoundManager(), &manager);
    manager.SetSamplingRate(44100);
    EXPECT_EQ(sound->sampling_rate, 44100);
}

// --- The default sound --------------------------------------------------------------------

TEST_F(SoundManagerTest, DefaultSoundIsOneWaveformsSourceWith32Voices)
{
    manager.tuning.reference_frequency = 442.0f;
    AddProbeChannel(5);
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(manager.channels.CountItems(), 1);
    EXPECT_EQ(Checked(manager.channels.ItemAt(0)).midi_channel, 0);
    EXPECT_EQ(Checked(manager.channels.ItemAt(0)).sound, sound);
    ASSERT_EQ(sound->queues.CountItems(), 1);
    ProcessorQueue* queue = &Checked(sound->queues.ItemAt(0));
    ASSERT_EQ(queue->CountProcessors(), 1);
    EXPECT_EQ(Checked(queue->FirstProcessor()).processor_class, kClassSimpleWaveforms);
    EXPECT_EQ(Checked(queue->FirstProcessor()).queue, queue);
    EXPECT_EQ(sound->MaximumPolyphony(), 32);
    EXPECT_EQ(sound->tuning, &manager.tuning);
    EXPECT_EQ(manager.tuning.reference_frequency, 442.0f); // the tuning is kept
    EXPECT_GT(manager.GetMIDIParameterRoster()->CountParameters(), 0);
}

TEST_F(SoundManagerTest, FilterPresetChainsWaveformsDetuneAndEnvelope)
{
    Sound* sound = manager.CreatePresetWithPartialSourceFilterADS();
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->queues.CountItems(), 1);
    ProcessorQueue* queue = &Checked(sound->queues.ItemAt(0));
    ASSERT_EQ(queue->CountProcessors(), 3);
    EXPECT_EQ(Checked(queue->processors.ItemAt(0)).processor_class, kClassSimpleWaveforms);
    EXPECT_EQ(Checked(queue->processors.ItemAt(1)).processor_class, kClassDetune);
    PartialProcessor* envelope = &Checked(queue->processors.ItemAt(2));
    EXPECT_EQ(envelope->processor_class, kClassADSREnvelope);
    auto value = [&](const char* name) {
        for (MIDIParameter* parameter : envelope->parameters) {
            if (parameter->Name() == name)
                return parameter->Value();
        }
        return -1.0f;
    };
    EXPECT_EQ(value("Attack Time"), 10.0f);
    EXPECT_EQ(value("Decay Time"), 2000.0f);
    EXPECT_EQ(value("Release Time"), 1000.0f);
    EXPECT_EQ(value("Sustain Level"), 0.8f);
}

// The default sound played into a WAV file; sox measures the pitch.
struct PitchCase {
    const char* name;
    int rate;
    int note;
    double hz;
};

class SoundManagerPitchTest : public SoundManagerTest, public testing::WithParamInterface<PitchCase>
{
};

// "Rough frequency" from `sox stat`, after sox's own steep low-pass leaves
// only the fundamental. stat prints whole hertz, so the samples are handed
// to it labelled with ten times their rate: it then reports tenths of a
// hertz (and the trim, after the filter so that its edges are left out,
// counts tenths of the real seconds). The note's steady part, 0.2 s to
// 0.8 s, is measured.
double SoxFundamental(std::string const& path, int rate, double cutoffHz)
{
    const std::string command = "sox '" + path + "' -t f32 -c 1 - | sox -t f32 -r " +
                                std::to_string(rate * 10) + " -c 1 - -n sinc -t 500 -" +
                                std::to_string(static_cast<int>(cutoffHz * 10)) +
                                " trim 0.02 0.06 stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1.0;
    char line[256];
    double hz = -1.0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strncmp(line, "Rough   frequency:", 18) == 0)
            hz = std::atof(line + 18) / 10.0;
    }
    pclose(pipe);
    return hz;
}

TEST_P(SoundManagerPitchTest, DefaultSoundPlaysTheNoteAndFallsSilent)
{
    PitchCase const& c = GetParam();
    manager.SetSamplingRate(c.rate);
    manager.CreatePresetWithAPartialSource();
    test_support::TempFolder folder("vaxo-manager");
    const std::string path = folder.At(std::string(c.name) + ".wav");

    constexpr int kBlock = 512;
    std::vector<float> left(kBlock), right(kBlock), recorded;
    std::uint64_t time = 0;
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; b++, time += kBlock) {
            manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
            recorded.insert(recorded.end(), left.begin(), left.end());
        }
    };
    const int second = c.rate / kBlock;
    manager.HandleExternalMIDIEvent(Message(0x90, static_cast<unsigned>(c.note), 100));
    render(second);
    EXPECT_EQ(manager.CountActiveSounds(), 1);
    manager.HandleExternalMIDIEvent(Message(0x80, static_cast<unsigned>(c.note), 64));
    render(second / 2);
    EXPECT_EQ(manager.CountActiveSounds(), 0);

    for (float sample : recorded)
        ASSERT_LE(std::fabs(sample), 1.0f);
    const size_t tail = recorded.size() - static_cast<size_t>(c.rate / 4);
    EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<long>(tail), recorded.end(),
                            [](float x) { return x == 0.0f; }));
    float peak = 0.0f;
    for (size_t i = 0; i < static_cast<size_t>(c.rate); i++)
        peak = std::max(peak, std::fabs(recorded[i]));
    EXPECT_GT(peak, 0.05f);

    {
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        const AudioFormat format{kAudioFormatFloat, 1, 32, c.rate};
        ASSERT_EQ(file.Init(format), 0);
        ASSERT_EQ(file.WriteFrames(recorded.data(), static_cast<std::int64_t>(recorded.size())), 0);
    }
    const double hz = SoxFundamental(path, c.rate, c.hz * 1.4);
    EXPECT_NEAR(hz, c.hz, 1.0) << "sox found " << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Notes, SoundManagerPitchTest,
                         testing::Values(PitchCase{"A4At44100", 44100, 69, 440.0},
                                         PitchCase{"A4At48000", 48000, 69, 440.0},
                                         PitchCase{"C4At44100", 44100, 60, 261.6256},
                                         PitchCase{"C4At48000", 48000, 60, 261.6256}),
                         CaseName<PitchCase>);

// --- No allocation on the render path ---------------------------------------------------

TEST_F(SoundManagerTest, RenderingAndMIDIAllocateNothingWith32Voices)
{
    manager.CreatePresetWithAPartialSource();
    constexpr int kBlock = 512;
    std::vector<float> left(kBlock), right(kBlock);
    std::uint64_t time = 0;
    auto play = [&](int rounds, unsigned velocity) {
        for (int round = 0; round < rounds; round++) {
            for (unsigned note = 36; note < 68; note++)
                manager.HandleExternalMIDIEvent(Message(0x90, note, velocity));
            manager.HandleExternalMIDIEvent(Message(0xB0, 1, velocity));
            manager.HandleExternalMIDIEvent(Message(0xE0, 0, velocity));
            manager.HandleExternalMIDIEvent(Message(0xD0, velocity, 0));
            for (int b = 0; b < 9; b++, time += kBlock)
                manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
            EXPECT_EQ(manager.CountActiveNotesHeld(), 32);
            for (unsigned note = 36; note < 68; note++)
                manager.HandleExternalMIDIEvent(Message(0x80, note, 0));
            for (int b = 0; b < 3; b++, time += kBlock)
                manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
        }
    };
    play(2, 90); // warm-up: every voice has played

    test_support::AllocationScope scope;
    play(24, 110); // about three seconds at 48 kHz
    EXPECT_EQ(scope.Count(), 0u);
}

// --- The 'SMgr' record ---------------------------------------------------------------------

// The forked sound with eight voices.
Sound* EightVoiceForkedSound()
{
    return test_support::ForkedSound(8);
}

class SoundManagerRecordTest : public SoundManagerTest
{
protected:
    // Channels 0 (the default sound), 7 (the forked graph) and a preview.
    void Build(SoundManager& target)
    {
        target.CreatePresetWithAPartialSource();
        target.AddChannel(new SoundChannel(7, EightVoiceForkedSound()));
        target.AddChannel(new SoundChannel(16, ProbeSound(0.1f, nullptr)));
        target.master_volume = 0.25f;
        target.tempo = 96.0f;
        target.current_channel_index = 1;
        target.stereo_width = 0.75f;
        target.tuning.reference_frequency = 432.0f;
        target.tuning.base_note = 2;
        target.tuning.SetTuningCentOffsetForNote(4, -13.5f);
    }

    int TuningBytes(SoundManager& source)
    {
        PBuffer buffer;
        EXPECT_EQ(source.tuning.Flatten(buffer), 0);
        return buffer.Position();
    }

    // The manager is whole: channels with sounds (at least one after a
    // failure; a record may hold none), an index within them, sane fields.
    void ExpectUsable(SoundManager& target, int status = -1)
    {
        if (status != 0) {
            ASSERT_GE(target.channels.CountItems(), 1);
        }
        for (SoundChannel* channel : target.channels) {
            SoundChannel& checked = Checked(channel);
            ASSERT_NE(checked.sound, nullptr);
            EXPECT_EQ(checked.sound_manager, &target);
            EXPECT_EQ(Checked(checked.sound).channel, channel);
        }
        EXPECT_GE(target.current_channel_index, 0);
        EXPECT_LE(target.current_channel_index, std::max(target.channels.CountItems() - 1, 0));
        EXPECT_TRUE(std::isfinite(target.master_volume) && target.master_volume >= 0.0f);
        EXPECT_TRUE(std::isfinite(target.tempo) && target.tempo > 0.0f);
    }

    void ExpectDefaultSound(SoundManager& target)
    {
        ASSERT_EQ(target.channels.CountItems(), 1);
        Sound* sound = &Checked(Checked(target.channels.ItemAt(0)).sound);
        ASSERT_EQ(sound->queues.CountItems(), 1);
        EXPECT_EQ(Checked(Checked(sound->queues.ItemAt(0)).FirstProcessor()).processor_class,
                  kClassSimpleWaveforms);
        EXPECT_EQ(target.current_channel_index, 0);
    }
};

TEST_F(SoundManagerRecordTest, RoundTripIsByteIdentical)
{
    Build(manager);
    const ByteVector bytes = Flat(manager);
    SoundManager copy;
    ASSERT_EQ(Read(copy, bytes), 0);
    EXPECT_EQ(Flat(copy), bytes);
    ASSERT_EQ(copy.channels.CountItems(), 2); // the preview is not saved
    EXPECT_EQ(Checked(copy.channels.ItemAt(0)).midi_channel, 0);
    EXPECT_EQ(Checked(copy.channels.ItemAt(1)).midi_channel, 7);
    EXPECT_EQ(Checked(Checked(copy.channels.ItemAt(1)).sound).queues.CountItems(), 4);
    EXPECT_EQ(copy.current_channel_index, 1);
    EXPECT_EQ(copy.stereo_width, 0.75f);
    EXPECT_EQ(copy.tempo, 96.0f);
    EXPECT_EQ(copy.tuning.reference_frequency, 432.0f);
    ExpectUsable(copy);
}

TEST_F(SoundManagerRecordTest, LayoutAndOnlyPlayingChannelsAreWritten)
{
    manager.CreatePresetWithAPartialSource();
    manager.AddChannel(new SoundChannel(20, EightVoiceForkedSound()));
    manager.master_volume = 0.25f;
    const ByteVector bytes = Flat(manager);
    auto u32 = [&](size_t at) {
        std::uint32_t value;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    };
    auto f32 = [&](size_t at) {
        float value;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    };
    ASSERT_GT(bytes.size(), 48u);
    EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 4), (ByteVector{0x72, 0x67, 0x4D, 0x53}));
    EXPECT_EQ(u32(4), 2u);
    EXPECT_EQ(f32(8), 0.25f);
    EXPECT_EQ(f32(12), 120.0f);
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(f32(20), 0.5f);
    EXPECT_EQ(u32(24), 0u);
    EXPECT_EQ(u32(28), 0u);
    EXPECT_EQ(u32(32), 0u);
    EXPECT_EQ(ByteVector(bytes.begin() + 36, bytes.begin() + 40),
              (ByteVector{0x69, 0x6E, 0x75, 0x54}));
    const size_t count = 36 + static_cast<size_t>(TuningBytes(manager));
    EXPECT_EQ(u32(count), 1u);
    EXPECT_EQ(ByteVector(bytes.begin() + static_cast<long>(count) + 4,
                         bytes.begin() + static_cast<long>(count) + 9),
              (ByteVector{0x6E, 0x68, 0x43, 0x53, 0x01}));
}

// Records written by tests/fixtures/manager/make_manager_records.py.
struct FixtureCase {
    const char* name;
    const char* file;
    float width; // expected; version 1 keeps the width the manager had
};

class SoundManagerFixtureTest : public SoundManagerRecordTest,
                                public testing::WithParamInterface<FixtureCase>
{
};

TEST_P(SoundManagerFixtureTest, ReadsTheFieldsAndChannels)
{
    manager.stereo_width = 0.9f;
    const ByteVector bytes = ManagerFile(GetParam().file);
    PBuffer buffer(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    ASSERT_EQ(manager.Unflatten(buffer), 0);
    EXPECT_EQ(buffer.Position(), static_cast<int>(bytes.size()));
    EXPECT_EQ(manager.tempo, 96.0f);
    EXPECT_EQ(manager.current_channel_index, 1);
    EXPECT_EQ(manager.stereo_width, GetParam().width);
    // The sounds' stored volume (0.5) becomes the master volume.
    EXPECT_EQ(manager.master_volume, 0.5f);
    EXPECT_EQ(manager.tuning.reference_frequency, 432.0f);
    EXPECT_EQ(manager.tuning.base_note, 2);
    EXPECT_STREQ(manager.tuning.name.String(), "Fixture Tuning");
    EXPECT_EQ(manager.tuning.GetTuningCentOffsetForNote(4), -13.5f);
    ASSERT_EQ(manager.channels.CountItems(), 2);
    EXPECT_EQ(Checked(manager.channels.ItemAt(0)).midi_channel, 0);
    EXPECT_EQ(Checked(manager.channels.ItemAt(1)).midi_channel, 9);
    for (SoundChannel* channel : manager.channels) {
        EXPECT_EQ(Checked(Checked(channel).sound).queues.CountItems(), 4);
        EXPECT_EQ(Checked(Checked(channel).sound).polyphony, 16);
    }
    ExpectUsable(manager);
}

INSTANTIATE_TEST_SUITE_P(Versions, SoundManagerFixtureTest,
                         testing::Values(FixtureCase{"Version2", "manager_v2.bin", 0.25f},
                                         FixtureCase{"Version1", "manager_v1.bin", 0.9f}),
                         CaseName<FixtureCase>);

TEST_F(SoundManagerRecordTest, EveryTruncationFailsAndLeavesAPlayableManager)
{
    Build(manager);
    const ByteVector bytes = Flat(manager);
    SoundManager target;
    target.SetSamplingRate(48000);
    Build(target);
    // The fields and the tuning come first; once the channel count is read
    // the old channels are gone and a cut-short channel falls back to the
    // default sound.
    const size_t channelsStart = 36 + static_cast<size_t>(TuningBytes(manager)) + 4;
    for (size_t size = 0; size < bytes.size(); size++) {
        SoundChannel* before = target.channels.ItemAt(0);
        ASSERT_EQ(Read(target, ByteVector(bytes.begin(), bytes.begin() + static_cast<long>(size))),
                  -1)
            << size;
        ASSERT_NO_FATAL_FAILURE(ExpectUsable(target)) << size;
        // Before the channel count, or with a count the bytes cannot
        // hold, the channels stay; after that the default sound replaces them.
        if (size < channelsStart) {
            ASSERT_EQ(target.channels.ItemAt(0), before) << size;
        } else if (target.channels.ItemAt(0) != before) {
            ASSERT_NO_FATAL_FAILURE(ExpectDefaultSound(target)) << size;
        }
    }
    target.KeyPress(0, 0, 60, 1.0f);
    std::vector<float> left(256), right(256);
    target.RenderFloatStereo(0, 256, left.data(), right.data());
    EXPECT_GT(
        std::fabs(*std::max_element(left.begin(), left.end(),
                                    [](float a, float b) { return std::fabs(a) < std::fabs(b); })),
        0.0f);
}

struct DamageCase {
    const char* name;
    bool fromChannels; // `offset` counts from the first 'SChn', else from the start
    long offset;
    std::vector<std::uint8_t> bytes;
    bool channelsKept; // else the default sound replaced them
};

class SoundManagerDamageTest : public SoundManagerRecordTest,
                               public testing::WithParamInterface<DamageCase>
{
};

TEST_P(SoundManagerDamageTest, FailsCleanly)
{
    DamageCase const& c = GetParam();
    Build(manager);
    ByteVector bytes = Flat(manager);
    const long channels = 36 + TuningBytes(manager) + 4;
    const long at = c.fromChannels ? channels + c.offset : c.offset;
    ASSERT_LE(at + static_cast<long>(c.bytes.size()), static_cast<long>(bytes.size()));
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + at);

    SoundChannel* before = manager.channels.ItemAt(0);
    EXPECT_EQ(Read(manager, bytes), -1);
    ExpectUsable(manager);
    if (c.channelsKept)
        EXPECT_EQ(manager.channels.ItemAt(0), before);
    else
        ExpectDefaultSound(manager);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, SoundManagerDamageTest,
    testing::Values(DamageCase{"Tag", false, 0, {'X'}, true},
                    DamageCase{"VersionThree", false, 4, {3}, true},
                    DamageCase{"VersionZero", false, 4, {0}, true},
                    DamageCase{"NegativeVolume", false, 11, {0xBE}, true},
                    DamageCase{"NaNVolume", false, 8, {0xFF, 0xFF, 0xFF, 0xFF}, true},
                    DamageCase{"ZeroTempo", false, 12, {0, 0, 0, 0}, true},
                    DamageCase{"InfiniteTempo", false, 12, {0, 0, 0x80, 0x7F}, true},
                    DamageCase{"NaNWidth", false, 20, {0, 0, 0xC0, 0x7F}, true},
                    DamageCase{"TuningTag", false, 36, {'X'}, true},
                    DamageCase{"HugeChannelCount", true, -4, {0xFF, 0xFF, 0xFF, 0x7F}, true},
                    DamageCase{"ChannelTag", true, 0, {'X'}, false},
                    DamageCase{"ChannelVersion", true, 4, {2}, false},
                    // Found by the fuzzer: a private channel read back would
                    // not be written again (and the index could point past
                    // the channels that are).
                    DamageCase{"PrivateChannelByte", true, 8, {39}, false},
                    DamageCase{"SoundTag", true, 9, {'X'}, false}),
    CaseName<DamageCase>);

TEST_F(SoundManagerRecordTest, EveryFlippedByteEitherReadsOrFailsCleanly)
{
    Build(manager);
    const ByteVector bytes = Flat(manager);
    SoundManager target;
    Build(target);
    for (size_t at = 0; at < bytes.size(); at++) {
        ByteVector damaged = bytes;
        damaged[at] ^= 0xFF;
        const int status = Read(target, damaged);
        ASSERT_TRUE(status == 0 || status == -1) << at;
        ASSERT_NO_FATAL_FAILURE(ExpectUsable(target, status)) << at;
    }
}

TEST_F(SoundManagerRecordTest, FailedTuningKeepsTheFieldsReadBeforeIt)
{
    Build(manager);
    ByteVector bytes = Flat(manager);
    bytes[40] = 9; // the tuning's version
    SoundManager target;
    target.CreatePresetWithAPartialSource();
    SoundChannel* before = target.channels.ItemAt(0);
    EXPECT_EQ(Read(target, bytes), -1);
    EXPECT_EQ(target.tempo, 96.0f);
    EXPECT_EQ(target.stereo_width, 0.75f);
    EXPECT_EQ(target.tuning.reference_frequency, 440.0f);
    EXPECT_EQ(target.channels.ItemAt(0), before);
    // The index read (1) is held to the one channel there is.
    EXPECT_EQ(target.current_channel_index, 0);
    ByteVector good = Flat(manager);
    std::int32_t index = 99;
    std::memcpy(&good[16], &index, 4);
    EXPECT_EQ(Read(target, good), 0);
    EXPECT_EQ(target.current_channel_index, 1);
}

// A module someone else still holds outlives the sound that is deleted
// under it: its parameters leave the roster and the sound with the sound,
// so that its own end later touches neither.
TEST(SoundManagerChannels, ModuleOutlivingItsSoundLeavesRosterAndSound)
{
    SoundManager manager;
    Sound* sound = manager.CreatePresetWithPartialSourceFilterADS();
    ASSERT_NE(sound, nullptr);
    ProcessorQueue* queue = sound->queues.ItemAt(0);
    ASSERT_NE(queue, nullptr);
    PartialProcessor* kept = queue->processors.ItemAt(1);
    ASSERT_NE(kept, nullptr);
    ASSERT_FALSE(kept->parameters.IsEmpty());
    kept->Acquire();
    MIDIParameterRoster* roster = manager.GetMIDIParameterRoster();
    ASSERT_TRUE(roster->HasParameter(kept->parameters.ItemAt(0)));

    manager.Reset();

    EXPECT_EQ(roster->CountParameters(), 0);
    for (MIDIParameter* parameter : kept->parameters)
        EXPECT_EQ(parameter->Context(), nullptr);
    EXPECT_EQ(kept->queue, nullptr);
    kept->Release(); // under AddressSanitizer: reaches no freed sound
    EXPECT_EQ(roster->CountParameters(), 0);
}

// A sound taken back out of a manager is the caller's, silent and in no
// manager: its parameters left the roster, the channel holds no sound, and
// the manager's end (under AddressSanitizer) touches none of it. Another
// manager takes it as a new one.
TEST(SoundManagerChannels, ASoundTakenBackLeavesNothingOfTheManagerBehind)
{
    auto stage = std::make_unique<SoundManager>();
    stage->SetSamplingRate(8000);
    Sound* sound = stage->CreatePresetWithPartialSourceFilterADS();
    ASSERT_NE(sound, nullptr);
    SoundChannel* channel = stage->channels.ItemAt(0);
    stage->KeyPress(0, 0, 60, 1.0f);
    std::vector<float> out(256);
    stage->RenderFloat(0, 256, out.data());
    ASSERT_GT(sound->CountActiveInstances(), 0);

    SoundChannel stranger(0, nullptr);
    EXPECT_EQ(stage->TakeSound(&stranger), nullptr) << "a channel of no manager";
    EXPECT_EQ(stage->TakeSound(channel), sound);
    EXPECT_EQ(stage->TakeSound(channel), nullptr) << "nothing left to take";
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(sound->GetSoundManager(), nullptr);
    EXPECT_EQ(sound->CountActiveInstances(), 0);
    EXPECT_EQ(stage->GetMIDIParameterRoster()->CountParameters(), 0);
    sound->ForEachProcessor([](PartialProcessor* module) {
        for (MIDIParameter* parameter : module->parameters)
            EXPECT_EQ(parameter->Context(), nullptr);
    });
    stage.reset();

    SoundManager manager;
    manager.SetSamplingRate(8000);
    manager.AddChannel(new SoundChannel(0, sound));
    manager.KeyPress(0, 0, 60, 1.0f);
    manager.RenderFloat(0, 256, out.data());
    float peak = 0;
    for (float sample : out)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.0f);
    EXPECT_GT(manager.GetMIDIParameterRoster()->CountParameters(), 0);
}

} // namespace
