// The ADSR envelope: its level curve against the exponential segments it is
// defined by (computed here step by step), the end of a voice after the
// release, velocity through Attack Level, the start from the loudest voice,
// legato, and the guards against times, rates and values that would stall
// or poison the curve.
//
// The sound's built-in envelope, which lives in no graph queue, serves as
// the module under test where the sound's sampling rate matters.

#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/graph/PartialList.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

struct Settings {
    float attackMs = 10.0f;
    float attackShape = 25.0f;
    float decayMs = 20.0f;
    float decayShape = 80.0f;
    float sustain = 0.8f;
    float releaseMs = 100.0f;
    float releaseShape = 80.0f;
    float attackLevel = 1.0f;
};

void Apply(ADSREnvelopeProcessor& envelope, Settings const& s)
{
    envelope.SetAttack(s.attackMs);
    envelope.SetAttackShape(s.attackShape);
    envelope.SetDecay(s.decayMs);
    envelope.SetDecayShape(s.decayShape);
    envelope.SetSustainLevel(s.sustain);
    envelope.SetRelease(s.releaseMs);
    envelope.SetReleaseShape(s.releaseShape);
    envelope.attack_level.SetValue(s.attackLevel);
}

// The envelope's segments as defined: per step, output = output x c + base,
// each segment aiming `ratio` past its end.
class Reference
{
public:
    Reference(Settings const& s, double rate) : fSettings(s)
    {
        fAttackRatio = Ratio(s.attackShape);
        fDecayRatio = Ratio(s.decayShape);
        fReleaseRatio = Ratio(s.releaseShape);
        const double attackRate = s.attackMs * rate * 0.001;
        const double decayRate = s.decayMs * rate * 0.001;
        fReleaseRate = s.releaseMs * rate * 0.001;
        fAttackC = Coefficient(attackRate, 1.0, fAttackRatio);
        fAttackB = (1.0 + fAttackRatio) * (1.0 - fAttackC);
        fDecayC = Coefficient(decayRate, s.sustain >= 1.0f ? 0.0 : 1.0 - s.sustain, fDecayRatio);
        fDecayB = (s.sustain - fDecayRatio) * (1.0 - fDecayC);
    }

    static double Ratio(float shape)
    {
        return std::pow(10.0f, (1.0f - shape / 100.0f) * 6.0f - 5.0f);
    }
    static double Coefficient(double rate, double distance, double ratio)
    {
        if (rate <= 0.0)
            return 0.0;
        const double c = std::exp(-std::log((distance + ratio) / ratio) / rate);
        return c >= 1.0 ? 0.99999 : c;
    }

    void Release()
    {
        if (fStage == 0 || fStage == 4)
            return;
        fStage = 4;
        const double from = fOutput >= 1.0 ? 0.999 : fOutput;
        fReleaseC = Coefficient(fReleaseRate, from, fReleaseRatio);
        fReleaseB = -fReleaseRatio * (1.0 - fReleaseC);
    }

    void Step()
    {
        switch (fStage) {
        case 1:
            fOutput = fOutput * fAttackC + fAttackB;
            if (fOutput >= 1.0) {
                fOutput = 1.0;
                fStage = 2;
            }
            break;
        case 2:
            fOutput = fOutput * fDecayC + fDecayB;
            if (fOutput <= fSettings.sustain) {
                fOutput = fSettings.sustain;
                fStage = 3;
            }
            break;
        case 4:
            fOutput = fOutput * fReleaseC + fReleaseB;
            if (fOutput <= 0.0) {
                fOutput = 0.0;
                fStage = 0;
            }
            break;
        default:
            break;
        }
    }

    double Level() const { return fStage == 0 ? 0.0 : fOutput * fSettings.attackLevel; }
    bool Ended() const { return fStage == 0; }

private:
    Settings fSettings;
    int fStage = 1;
    double fOutput = 0.0;
    double fAttackRatio, fDecayRatio, fReleaseRatio, fReleaseRate;
    double fAttackC, fAttackB, fDecayC, fDecayB;
    double fReleaseC = 0.0, fReleaseB = 0.0;
};

struct CurveCase {
    std::string name;
    Settings settings;
    std::uint64_t noteOff; // samples after the note-on
    std::uint64_t slice;   // samples between evaluations
};

class EnvelopeCurve : public testing::TestWithParam<CurveCase>
{
protected:
    Sound sound;
};

// Note-on at 1000; an evaluation every slice until the release ends. The
// release starts at the first evaluation that reaches the note-off, from
// where the previous evaluation left the curve.
TEST_P(EnvelopeCurve, FollowsTheSegmentsAndEndsTheVoiceOnce)
{
    CurveCase const& c = GetParam();
    sound.sampling_rate = 48000;
    ADSREnvelopeProcessor& envelope = *sound.builtin_envelope;
    Apply(envelope, c.settings);
    envelope.InitializeInstance(2);
    envelope.NoteOn(2, 1000, 60, 1.0f, false);
    envelope.NoteOff(2, 1000 + c.noteOff, 60, 0.0f);

    Reference reference(c.settings, 48000.0);
    EXPECT_EQ(envelope.GetEnvelopeLevel(2, 1000), 0.0f) << "the attack starts from 0";
    std::uint64_t time = 1000;
    int evaluations = 0;
    bool ended = false;
    while (!ended && evaluations++ < 100000) {
        time += c.slice;
        if (time >= 1000 + c.noteOff)
            reference.Release();
        for (std::uint64_t i = 0; i < c.slice; i++)
            reference.Step();
        const float level = envelope.GetEnvelopeLevel(2, time);
        ASSERT_NEAR(level, reference.Level(), 1e-5) << "at " << time - 1000;
        ended = reference.Ended();
        ASSERT_EQ(envelope.InstanceAt(2)->finished, ended) << "at " << time - 1000;
    }
    ASSERT_TRUE(ended);
    // The release ran about its own length, not much more.
    EXPECT_LE(time - 1000 - c.noteOff,
              static_cast<std::uint64_t>(c.settings.releaseMs * 48.0 * 1.1) + 2 * c.slice);
    EXPECT_EQ(envelope.GetEnvelopeLevel(2, time + 64), 0.0f);
    EXPECT_TRUE(envelope.InstanceAt(2)->finished);
}

const CurveCase kCurves[] = {
    {"Defaults", {}, 24000, 64},
    {"ReleaseDuringTheAttack", {200.0f, 25.0f, 20.0f, 80.0f, 0.8f, 50.0f, 80.0f, 1.0f}, 1000, 32},
    {"FullSustain", {5.0f, 25.0f, 20.0f, 80.0f, 1.0f, 30.0f, 80.0f, 1.0f}, 4800, 64},
    {"ZeroTimes", {0.0f, 25.0f, 0.0f, 80.0f, 0.5f, 0.0f, 80.0f, 1.0f}, 100, 16},
    {"SteepAndFlatShapes", {10.0f, 0.0f, 30.0f, 100.0f, 0.3f, 40.0f, 0.0f, 1.0f}, 6000, 64},
    {"HalfAttackLevel", {10.0f, 25.0f, 20.0f, 80.0f, 0.6f, 20.0f, 80.0f, 0.5f}, 3000, 100},
    {"SilentSustain", {10.0f, 25.0f, 20.0f, 80.0f, 0.0f, 20.0f, 80.0f, 1.0f}, 3000, 64},
};

INSTANTIATE_TEST_SUITE_P(Curves, EnvelopeCurve, testing::ValuesIn(kCurves), CaseName<CurveCase>);

TEST(EnvelopeLevel, ZeroTimesJumpInOneStep)
{
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(1);
    Apply(envelope, {0.0f, 25.0f, 0.0f, 80.0f, 0.5f, 0.0f, 80.0f, 1.0f});
    envelope.InitializeInstance(0);
    envelope.NoteOn(0, 0, 60, 1.0f, false);
    EXPECT_EQ(envelope.GetEnvelopeLevel(0, 1), 1.0f) << "attack: one step to the top";
    EXPECT_EQ(envelope.GetEnvelopeLevel(0, 2), 0.5f) << "decay: one step to the sustain";
    envelope.NoteOff(0, 10, 60, 0.0f);
    EXPECT_EQ(envelope.GetEnvelopeLevel(0, 11), 0.0f);
    EXPECT_TRUE(envelope.InstanceAt(0)->finished);
}

TEST(EnvelopeLevel, AVoiceWaitsForANoteOnLaterInTheSlice)
{
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(1);
    envelope.InitializeInstance(0);
    envelope.NoteOn(0, 1000, 60, 1.0f, false);
    EXPECT_EQ(envelope.GetEnvelopeLevel(0, 500), 0.0f);
    EXPECT_FALSE(envelope.InstanceAt(0)->finished) << "the note has not begun yet";
    EXPECT_GT(envelope.GetEnvelopeLevel(0, 1064), 0.0f);
}

TEST(EnvelopeLevel, LongGapsAdvanceTheCurveByTenThousandSamples)
{
    Settings slow;
    slow.attackMs = 1000.0f; // 44100 samples at the rate of a module in no sound
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(1);
    Apply(envelope, slow);
    envelope.InitializeInstance(0);
    envelope.NoteOn(0, 0, 60, 1.0f, false);
    ASSERT_EQ(envelope.GetEnvelopeLevel(0, 0), 0.0f);
    Reference reference(slow, 44100.0);
    for (int i = 0; i < 10000; i++)
        reference.Step();
    EXPECT_NEAR(envelope.GetEnvelopeLevel(0, 30000), reference.Level(), 1e-6);
}

// A voice starts note 60 with the curve of a module in no sound (44100 Hz).
class EnvelopeVoices : public testing::Test
{
protected:
    void SetUp() override
    {
        envelope.SetMaximumInstanceCount(4);
        Apply(envelope, {0.0f, 25.0f, 0.0f, 80.0f, 0.8f, 50.0f, 80.0f, 1.0f});
    }

    void Start(int voice, std::uint64_t time, bool legato = false)
    {
        envelope.InitializeInstance(voice);
        envelope.NoteOn(voice, time, 60, 1.0f, legato);
    }

    ADSREnvelopeProcessor envelope;
};

TEST_F(EnvelopeVoices, ANewVoiceStartsFromTheLoudestOnItsNoteUnlessToldOtherwise)
{
    struct Case {
        int fromZero;
        float expected;
    };
    for (Case const c : {Case{0, 0.8f}, Case{1, 0.0f}}) {
        envelope.always_start_attack_from_zero.SetInt32(c.fromZero);
        Start(0, 0);
        ASSERT_FLOAT_EQ(envelope.GetEnvelopeLevel(0, 100), 0.8f);
        Start(1, 200);
        EXPECT_FLOAT_EQ(envelope.GetEnvelopeLevel(1, 200), c.expected) << c.fromZero;
    }
}

// A voice ended while its envelope was high (another module's decay ran
// out, or all sounds went off) is silent: its next note starts from 0, not
// from the level the voice was left at. A voice started again while still
// sounding keeps its level.
TEST_F(EnvelopeVoices, AVoiceThatEndedStartsItsNextNoteFromZero)
{
    for (bool ended : {true, false}) {
        Start(0, 0);
        ASSERT_FLOAT_EQ(envelope.GetEnvelopeLevel(0, 100), 0.8f);
        if (ended)
            envelope.SoundEnded(0);
        Start(0, 200);
        EXPECT_FLOAT_EQ(envelope.GetEnvelopeLevel(0, 200), ended ? 0.0f : 0.8f) << ended;
    }
}

TEST_F(EnvelopeVoices, ALegatoNoteContinuesTheCurveAndAPlainOneRestartsIt)
{
    Settings slowAttack;
    slowAttack.attackMs = 100.0f;
    slowAttack.decayMs = 0.0f;
    Apply(envelope, slowAttack);
    for (bool legato : {true, false}) {
        Start(0, 0);
        ASSERT_FLOAT_EQ(envelope.GetEnvelopeLevel(0, 20000), 0.8f);
        envelope.NoteOn(0, 20100, 62, 1.0f, legato);
        const float level = envelope.GetEnvelopeLevel(0, 20200);
        if (legato)
            EXPECT_FLOAT_EQ(level, 0.8f);
        else
            EXPECT_GT(level, 0.8f) << "the attack runs again, from the level it had";
    }
}

// A context that hands Attack Level the velocity of the last note-on.
class VelocityContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return nullptr; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString(); }
    void ParameterDestroyed(MIDIParameter*) override {}

    void NoteOn(int note, int velocity)
    {
        unsigned char controller = 0;
        signed char channel = 0;
        handler.ProcessMessage(0x90u | static_cast<std::uint32_t>(note) << 8 |
                                   static_cast<std::uint32_t>(velocity) << 16,
                               controller, channel);
    }

    MIDIControllerHandler handler;
};

TEST(EnvelopeVelocity, AttackLevelFollowsTheNoteOnVelocity)
{
    VelocityContext context;
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(1);
    Apply(envelope, {0.0f, 25.0f, 0.0f, 80.0f, 0.8f, 50.0f, 80.0f, 1.0f});
    envelope.attack_level.SetContext(&context);
    for (int velocity : {127, 96, 64, 1}) {
        context.NoteOn(60, velocity);
        envelope.InitializeInstance(0);
        envelope.NoteOn(0, 0, 60, velocity / 127.0f, false);
        // Velocity replaces the level between 0.22 and 1 along x^2.45.
        const double attackLevel = 0.22 + 0.78 * std::pow(velocity / 127.0, 2.45);
        EXPECT_NEAR(envelope.GetEnvelopeLevel(0, 10), 0.8 * attackLevel, 1e-5) << velocity;
    }
    envelope.attack_level.SetContext(nullptr);
}

TEST(EnvelopeRender, MultipliesEveryIncomingSetAndPassesTheListOn)
{
    ADSREnvelopeProcessor envelope;
    envelope.SetMaximumInstanceCount(1);
    Apply(envelope, {0.0f, 25.0f, 0.0f, 80.0f, 0.25f, 50.0f, 80.0f, 1.0f});
    envelope.InitializeInstance(0);
    envelope.NoteOn(0, 0, 60, 1.0f, false);
    Partials first;
    Partials second;
    PartialList list;
    list.AddItem(&first);
    list.AddItem(&second);
    for (Partials* set : {&first, &second}) {
        for (int i = 0; i < set->GetPartialCount(); i++)
            set->SetNextAmplitude(i, 2.0f);
    }
    PartialList* out = nullptr;
    envelope.RenderPartials(0, 10, 10, &list, &out);
    EXPECT_EQ(out, &list);
    EXPECT_FLOAT_EQ(first.GetNextAmplitude(0), 0.5f);
    EXPECT_FLOAT_EQ(second.GetNextAmplitude(99), 0.5f);
}

// Values no parameter range allows, written straight into the set values,
// and a sound without sampling rate: the level stays finite, the voice
// still ends after its release.
TEST(EnvelopeGuards, HostileSettingsNeverStallOrPoisonTheCurve)
{
    using test_support::kInf;
    using test_support::kNaN;
    const Settings hostile[] = {
        {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
        {kInf, -5.0f, -kInf, 1e9f, 7.0f, kInf, -1e9f, kInf},
        {-1.0f, 200.0f, 0.0f, -50.0f, -3.0f, -1.0f, 1e30f, -1.0f},
    };
    for (Settings const& s : hostile) {
        Sound sound; // sampling rate 0 until attached
        ADSREnvelopeProcessor& envelope = *sound.builtin_envelope;
        Apply(envelope, s);
        envelope.InitializeInstance(0);
        envelope.NoteOn(0, 0, 60, 1.0f, false);
        envelope.NoteOff(0, 50000, 60, 0.0f);
        bool ended = false;
        for (std::uint64_t time = 0; time < 2000000 && !ended; time += 4096) {
            const float level = envelope.GetEnvelopeLevel(0, time);
            ASSERT_TRUE(std::isfinite(level));
            ASSERT_GE(level, 0.0f);
            ASSERT_LE(level, 1.0f);
            ended = envelope.InstanceAt(0)->finished;
        }
        EXPECT_TRUE(ended);

        TArray<float> curve;
        int attackEnd = 0;
        int sustainStart = 0;
        int releaseStart = 0;
        for (float pointsPerSecond : {kNaN, kInf, -1.0f, 0.0f, 1e12f}) {
            envelope.GenerateFromDefaults(curve, 12, 60, attackEnd, sustainStart, releaseStart,
                                          pointsPerSecond);
            ASSERT_GE(curve.CountItems(), 1);
            ASSERT_LE(curve.CountItems(), ADSREnvelopeProcessor::kMaxCurvePoints);
            for (float value : curve)
                ASSERT_TRUE(std::isfinite(value));
        }
    }
}

TEST(EnvelopeDrawing, TheCurveMarksItsStagesAndEndsAtZero)
{
    ADSREnvelopeProcessor envelope;
    Apply(envelope, {10.0f, 25.0f, 20.0f, 80.0f, 0.5f, 30.0f, 80.0f, 0.9f});
    TArray<float> curve;
    int attackEnd = 0;
    int sustainStart = 0;
    int releaseStart = 0;
    envelope.Generate(curve, 12, 60, attackEnd, sustainStart, releaseStart, 1000.0f);
    ASSERT_GT(curve.CountItems(), 0);
    EXPECT_EQ(curve[0], 0.0f);
    ASSERT_GT(attackEnd, 0);
    EXPECT_FLOAT_EQ(curve[attackEnd], 0.9f) << "the top, times the attack level";
    EXPECT_GT(curve[1], 0.0f);
    for (int i = 1; i <= attackEnd; i++)
        EXPECT_GE(curve[i], curve[i - 1]) << "the attack rises, at " << i;
    EXPECT_FLOAT_EQ(curve[sustainStart], 0.45f);
    EXPECT_EQ(releaseStart, sustainStart + 12);
    EXPECT_FLOAT_EQ(curve[releaseStart], 0.45f);
    EXPECT_EQ(curve[curve.CountItems() - 1], 0.0f);
    // About 10 + 20 + 30 ms at 1000 points per second, plus the sustain.
    EXPECT_NEAR(curve.CountItems(), 1 + 10 + 20 + 12 + 30, 6);

    envelope.GenerateFromDefaults(curve, 0, 60, attackEnd, sustainStart, releaseStart, 1000.0f);
    EXPECT_FLOAT_EQ(curve[attackEnd], 1.0f) << "the raw curve, without the attack level";
    EXPECT_EQ(releaseStart, sustainStart);
}

// --- The start setting and the record that carries it --------------------------------

using ByteVector = std::vector<std::uint8_t>;

void AppendWord(ByteVector& bytes, std::uint32_t word)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// The envelope's version 2 record as stored files hold it: tag, version, the
// start setting as a 'Data' record of type 'LONG', three reserved words, the
// count 9 and the nine parameter records in their order.
ByteVector StoredRecord(std::uint32_t startWord, ADSREnvelopeProcessor const& values)
{
    ByteVector bytes;
    for (std::uint32_t word :
         {0x41445352u, 2u, 0x44617461u, 0x4C4F4E47u, startWord, 0u, 0u, 0u, 9u})
        AppendWord(bytes, word);
    PBuffer parameters;
    for (MIDIParameter const* parameter :
         {&values.attack_time, &values.attack_shape, &values.decay_time, &values.decay_shape,
          &values.sustain_level, &values.release_time, &values.release_shape, &values.attack_level,
          &values.hold_time})
        EXPECT_EQ(parameter->Flatten(parameters), 0);
    bytes.insert(bytes.end(), parameters.Data(), parameters.Data() + parameters.Position());
    return bytes;
}

ByteVector Preset(ADSREnvelopeProcessor const& envelope)
{
    PBuffer buffer;
    envelope.FlattenPreset(buffer);
    return ByteVector(buffer.Data(), buffer.Data() + buffer.Position());
}

int ReadPreset(ADSREnvelopeProcessor& envelope, ByteVector bytes, int* position = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = envelope.UnflattenPreset(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

TEST(EnvelopeStartSetting, IsADataItemWithTheChoicesNoAndYes)
{
    ADSREnvelopeProcessor envelope;
    TData<int> const& setting = envelope.always_start_attack_from_zero;
    EXPECT_EQ(setting.BaseType(), DataItem::kDataInt32);
    EXPECT_FALSE(setting.IsBound());
    EXPECT_EQ(setting.Value(), 0);
    EXPECT_STREQ(setting.Help().String(), "Always start attack from zero.");
    ASSERT_EQ(setting.CountChoices(), 2);
    EXPECT_EQ(setting.ChoiceAt(0)->value, 0);
    EXPECT_STREQ(setting.ChoiceAt(0)->label.String(), "No");
    EXPECT_EQ(setting.ChoiceAt(1)->value, 1);
    EXPECT_STREQ(setting.ChoiceAt(1)->label.String(), "Yes");
}

// A chooser bound to the item hears of every change the module makes.
TEST(EnvelopeStartSetting, SubscribersHearOfRecordsAndReset)
{
    ADSREnvelopeProcessor source;
    source.always_start_attack_from_zero.SetInt32(1);
    const ByteVector record = Preset(source);

    ADSREnvelopeProcessor envelope;
    std::vector<int> told;
    envelope.always_start_attack_from_zero.Subscribe(
        [&told](DataItem* item) { told.push_back(item->GetInt32()); });
    ASSERT_EQ(ReadPreset(envelope, record), 0);
    envelope.Reset();
    EXPECT_EQ(told, (std::vector<int>{1, 0}));
}

// Stored records read and write back byte for byte: the item changed how
// the module holds the setting, not how it stores it.
TEST(EnvelopeStartSetting, StoredRecordsRoundTripByteForByte)
{
    ADSREnvelopeProcessor values;
    values.attack_time.SetValue(123);
    values.sustain_level.SetValue(0.5f);
    values.hold_time.SetValue(7);
    for (std::uint32_t start : {0u, 1u}) {
        const ByteVector stored = StoredRecord(start, values);
        ADSREnvelopeProcessor envelope;
        int position = 0;
        ASSERT_EQ(ReadPreset(envelope, stored, &position), 0) << start;
        EXPECT_EQ(position, static_cast<int>(stored.size())) << start;
        EXPECT_EQ(envelope.always_start_attack_from_zero.Value(), static_cast<int>(start));
        EXPECT_FLOAT_EQ(envelope.attack_time.Value(), 123);
        EXPECT_EQ(Preset(envelope), stored) << start;
    }
}

// A start setting other than the two choices is damage: refused, with the
// module and the buffer's position as they were.
TEST(EnvelopeStartSetting, ValuesOutsideTheChoicesAreRefused)
{
    ADSREnvelopeProcessor values;
    values.attack_time.SetValue(500);
    for (std::uint32_t start : {2u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
        ADSREnvelopeProcessor envelope;
        envelope.always_start_attack_from_zero.SetInt32(1);
        const ByteVector before = Preset(envelope);
        int position = -1;
        EXPECT_EQ(ReadPreset(envelope, StoredRecord(start, values), &position), -1) << start;
        EXPECT_EQ(position, 0) << start;
        EXPECT_EQ(Preset(envelope), before) << start;
        EXPECT_EQ(envelope.always_start_attack_from_zero.Value(), 1) << start;
    }
}

} // namespace
