// The pitch of a source's voice: the octave factor, the pitch wheel with its
// range, the per-note channel bend (MPE), the scale without intervals, and
// the glide. Played through a Waveforms module in a sound at 48 kHz;
// expected frequencies come from the equal-temperament formula
// 440 x 2^(c (n - 69) / 14400), computed here.

#include "engine/modules/sources/SourcePitch.h"
#include "engine/graph/PartialList.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/modules/EqualTemperament.h"
#include "tests/engine/modules/WaveformsSound.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

using test_support::CaseName;

using test_support::NoteHz;

TEST(SourcePitch, OctaveFactorsArePowersOfTwoWithinFourOctaves)
{
    // Powers of two are exact in a float, so the comparison needs no tolerance.
    for (int k = -4; k <= 4; k++)
        EXPECT_EQ(SourcePitch::OctaveFactor(k), std::exp2(k)) << k;
    // Outside -4..4 the factor falls back to 1 instead of sticking at the nearest limit: 5 gives
    // 1, not 16.
    for (int k : {-5, 5, 100, -1000})
        EXPECT_EQ(SourcePitch::OctaveFactor(k), 1.0f) << k;
}

TEST(SourcePitch, ADetachedModulePlaysEqualTemperamentAtTheFallbackRate)
{
    EXPECT_FLOAT_EQ(SourcePitch::NoteFrequency(nullptr, 69), 440.0f);
    // Note 57 lies twelve semitones below 69, so its frequency is half of 440.
    EXPECT_FLOAT_EQ(SourcePitch::NoteFrequency(nullptr, 57), 220.0f);
    EXPECT_EQ(SourcePitch::SamplingRate(nullptr), 44100.0f);
    Sound sound;
    // A rate of zero or below counts as no rate at all and gets the same 44100 as a missing sound.
    sound.sampling_rate = 0;
    EXPECT_EQ(SourcePitch::SamplingRate(&sound), 44100.0f);
    sound.sampling_rate = -5;
    EXPECT_EQ(SourcePitch::SamplingRate(&sound), 44100.0f);
}

class VoicePitch : public testing::Test
{
protected:
    static void SetUpTestSuite() { p_build_lookup_tables(); }

    void SetUp() override { module = test_support::AddWaveformsQueueAt48kHz(sound); }

    // AttachManager leaves the sound pointing at the fixture's own channel; the link is cut before
    // the members are destroyed.
    void TearDown() override { sound.channel = nullptr; }

    // The voice starts `note` at time 0 and renders its first slice.
    Partials& Play(int voice, std::int8_t note)
    {
        module->InitializeInstance(voice);
        module->NoteOn(voice, 0, note, 1.0f, false);
        // The module is called directly here, so the sound's own voice has to be told its note by
        // hand.
        sound.VoiceAt(voice).note = note;
        return Render(voice, 64);
    }

    // The voice's set as the module hands it on (a spare set, and a
    // failure, when it hands on none).
    Partials& Render(int voice, std::uint64_t time)
    {
        // Stays null if the module hands on nothing, which the check below turns into a failure.
        PartialList* out = nullptr;
        module->RenderPartials(voice, time, 64, nullptr, &out);
        Partials* set = out != nullptr ? out->ItemAt(0) : nullptr;
        if (set == nullptr) {
            ADD_FAILURE() << "no set";
            return spare;
        }
        // Tests keep this reference across later wheel and render calls and read the voice's new
        // pitch through it.
        return *set;
    }

    void AttachManager()
    {
        manager = std::make_unique<SoundManager>();
        channel.sound = &sound;
        channel.sound_manager = manager.get();
        sound.channel = &channel;
    }

    std::unique_ptr<SoundManager> manager;
    SoundChannel channel;
    Sound sound;
    SimpleWaveforms* module = nullptr; // owned by the queue
    Partials spare;
};

struct WheelCase {
    std::string name;
    int range;
    float wheel;
    int octave;
    float cents;
    // Otherwise a 14-bit bend word, 0 to 16383 with its centre at 8192.
    int channelBendWord; // -1: the voice plays on the first MIDI channel
    double hz;           // of note 60
};

class PitchWheelCases : public VoicePitch, public testing::WithParamInterface<WheelCase>
{
};

TEST_P(PitchWheelCases, BendsTheCurrentBaseFrequency)
{
    WheelCase const& c = GetParam();
    sound.pitch_bend_range = c.range;
    sound.cents_per_octave = c.cents;
    module->octave_adjustment.SetInt32(c.octave);
    if (c.channelBendWord >= 0) {
        AttachManager();
        unsigned char controller = 0;
        signed char changed = 0;
        const auto word = static_cast<std::uint32_t>(c.channelBendWord);
        // A pitch bend message on channel index 2, status in the low byte, then the low and the
        // high seven bits of the word. 16383 gives 0x7F7FE2 and 8192 gives 0x4000E2.
        manager->GetMIDIControllerHandler()->ProcessMessage(
            0xE2u | (word & 0x7Fu) << 8 | (word >> 7) << 16, controller, changed);
        // Must match the channel nibble of the 0xE2 status above, or the voice would not pick up
        // that bend.
        sound.VoiceAt(0).midi_channel = 2;
    }
    Partials& set = Play(0, 60);
    module->PitchWheel(0, 64, c.wheel);
    EXPECT_NEAR(set.base_frequency, c.hz, c.hz * 1e-5);
    // A cycle is 16384 phase units, so harmonic 1 advances by hz x 16384 / 48000 a sample: about
    // 89.3 for note 60. The wheel has to update this step at once, as no slice is rendered in
    // between.
    EXPECT_NEAR(set.GetDeltaPhase(0), c.hz * 16384.0 / 48000.0, c.hz * 16384.0 / 48000.0 * 1e-5);
}

// Wheel times range gives semitones: -0.5 x 2 is one down, the square root of the two-semitone
// ratio, and -2 x 2 is four down, note 56. A full channel bend adds 48, so 60 becomes 108. Word
// 16383 must count as exactly full: taken as 8191/8192 it would miss by about 3e-4, far beyond the
// 1e-5 allowed.
const WheelCase kWheels[] = {
    {"CentreLeavesTheNote", 2, 0.0f, 0, 1200.0f, -1, NoteHz(60)},
    {"FullUpReachesTheRange", 2, 1.0f, 0, 1200.0f, -1, NoteHz(62)},
    {"HalfDownBendsHalfWayInPitch", 2, -0.5f, 0, 1200.0f, -1,
     NoteHz(60) * std::sqrt(NoteHz(58) / NoteHz(60))},
    {"AnOctaveRange", 12, 1.0f, 0, 1200.0f, -1, NoteHz(72)},
    {"AFifthRangeHalfUp", 7, 0.5f, 0, 1200.0f, -1, NoteHz(60) * std::sqrt(NoteHz(67) / NoteHz(60))},
    {"BothChannelsFullDown", 2, -2.0f, 0, 1200.0f, -1, NoteHz(56)},
    {"WithTheOctaveAdjustment", 2, 1.0f, 1, 1200.0f, -1, 2.0 * NoteHz(62)},
    {"NoIntervalsNoBend", 2, 1.0f, 0, 0.0f, -1, 440.0},
    {"StretchedScale", 2, 1.0f, 0, 600.0f, -1, NoteHz(62, 600.0)},
    {"PerNoteChannelFullUpMovesFourOctaves", 2, 0.0f, 0, 1200.0f, 16383, NoteHz(108)},
    {"PerNoteChannelAndWheel", 2, 1.0f, 0, 1200.0f, 16383, NoteHz(110)},
    {"PerNoteChannelCentred", 2, -1.0f, 0, 1200.0f, 8192, NoteHz(58)},
};

INSTANTIATE_TEST_SUITE_P(Wheel, PitchWheelCases, testing::ValuesIn(kWheels), CaseName<WheelCase>);

TEST_F(VoicePitch, TheBendHoldsUntilTheNextNote)
{
    Partials& set = Play(0, 60);
    module->PitchWheel(0, 64, 1.0f);
    // A slice without a new wheel message must not fall back to the unbent note.
    Render(0, 128);
    EXPECT_NEAR(set.base_frequency, NoteHz(62), 1e-2);
    EXPECT_NEAR(set.GetDeltaPhase(1), 2.0 * NoteHz(62) * 16384.0 / 48000.0, 1e-2);

    // The voice is not initialized again, so it is the note start itself that drops the bend;
    // otherwise 64 would sound as 66.
    module->NoteOn(0, 200, 64, 1.0f, false);
    Render(0, 264);
    EXPECT_NEAR(set.base_frequency, NoteHz(64), 1e-2) << "a new note starts unbent";
}

TEST_F(VoicePitch, AWheelThatIsNotFiniteChangesNothing)
{
    Partials& set = Play(0, 60);
    for (float wheel : {NAN, INFINITY, -INFINITY}) {
        module->PitchWheel(0, 64, wheel);
        EXPECT_NEAR(set.base_frequency, NoteHz(60), 1e-3) << wheel;
    }
    // 2000 semitones are a factor of about 2^167, more than a float can hold, so without a limit
    // the frequency would become infinite.
    sound.pitch_bend_range = 2000; // far beyond any pitch
    module->PitchWheel(0, 64, 1.0f);
    EXPECT_TRUE(std::isfinite(set.base_frequency));
    EXPECT_GT(set.base_frequency, 0.0f);
}

// A linear glide of 100 ms from 60 to 72 at 48 kHz, started at time 0:
// note 66 after 2400 samples.
class GlidePitch : public VoicePitch
{
protected:
    void SetUp() override
    {
        VoicePitch::SetUp();
        sound.voices_mode = Sound::kVoicesMono;
        sound.portamento_enabled = 1;
        sound.portamento_time = 100;
        sound.portamento_shape = Sound::kPortamentoCurveLinear;
        // Comes after the time and the shape, which describe the curve to tabulate.
        sound.GeneratePortamentoTable();
        // The glide state is written by hand instead of playing two notes. 100 ms are 4800
        // samples, so the pitch at time t is 60 + 12 t / 4800: note 63 at 1200 and 66 at 2400.
        sound.glide_active = true;
        sound.glide_start_time = 0;
        sound.glide_start_note = 60.0f;
        sound.glide_current_note = 60.0f;
        sound.glide_target_note = 72.0f;
        sound.glide_start_frequency = static_cast<float>(NoteHz(60));
        sound.glide_target_frequency = static_cast<float>(NoteHz(72));
    }
};

TEST_F(GlidePitch, ANoteStartsAndContinuesOnTheGlide)
{
    module->InitializeInstance(0);
    module->NoteOn(0, 0, 72, 1.0f, false);
    Partials& set = Render(0, 1200);
    EXPECT_NEAR(set.base_frequency, NoteHz(63), 1e-2) << "start: the glide, not the note";
    Render(0, 2400);
    EXPECT_NEAR(set.base_frequency, NoteHz(66), 1e-2);
}

TEST_F(GlidePitch, TheWheelBendsFromTheGlide)
{
    module->InitializeInstance(0);
    module->NoteOn(0, 0, 72, 1.0f, false);
    Partials& set = Render(0, 1200);
    // The last slice was rendered at 1200, on note 63. The wheel must take the glide's place at
    // its own time, 2400, so two semitones down from 66 give 64, not 61.
    module->PitchWheel(0, 2400, -1.0f);
    EXPECT_NEAR(set.base_frequency, NoteHz(66) * std::exp2(-2.0 / 12.0), 1e-2);
}

} // namespace
