// The copying modules (Detune, Duplicate, Ring Modulator, Delay) in sounds
// whose sets are larger, and more, than any fixed room would hold: 321 to
// 2,000 partials a set, one to six sources joined by an adder. The sound
// sizes every module's room when it is edited, so the effect is heard on
// every set (measured on the rendered audio, at the last partial of each
// set) and the audio thread allocates nothing; a sound that would need
// more than the limit is refused with a message instead of played wrong.

#include "engine/graph/Adder.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/copies/Delay.h"
#include "engine/modules/copies/Detune.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/engine/modules/SourceSound.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::Spectrum;

constexpr int kCapacityRate = test_support::SoundHarness::kRate;
constexpr int kWindow = 8192; // 5.86 Hz a bin
constexpr int kCapacityNote = 69;     // 440 Hz
constexpr double kHz = 440.0;

double Db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// `sets` Partial Editor sources of `partials` partials each, joined by an
// adder when there are several, followed by the module under test; built
// through the sound's editing calls as the workspace builds a sound. Every
// set sounds only through its last partial, a sine at the note's pitch
// (the others are silent), so that what a module does to the end of a large
// set is what is heard.
class CopySound : public test_support::SoundHarness
{
public:
    enum class Source { kLastPartial, kSawtooth };

    // kSawtooth: Waveforms sawtooths of `partials` harmonics instead.
    CopySound(int sets, int partials, int voices = 2, Source kind = Source::kLastPartial)
    {
        p_build_lookup_tables();
        auto* empty = new Sound();
        empty->SetMaximumPolyphony(voices);
        Play(empty);
        std::vector<std::pair<float, float>> points;
        for (int i = 0; i < partials - 1; i++)
            points.emplace_back(2.0f + 0.001f * float(i), 0.0f);
        points.emplace_back(1.0f, 0.5f);
        for (int k = 0; k < sets; k++) {
            PartialProcessor* source = nullptr;
            if (kind == Source::kSawtooth) {
                auto* saw = new SimpleWaveforms();
                for (MIDIParameter* level :
                     {&saw->sine, &saw->triangle, &saw->square, &saw->even_harmonics,
                      &saw->odd_harmonics, &saw->octaves, &saw->fifths})
                    level->SetValue(0.0f);
                saw->saw.SetValue(100.0f);
                saw->SetHarmonicCount(partials);
                source = saw;
            } else {
                auto* edited = new SourcePartials();
                test_support::Fill(edited->partials, points);
                edited->PartialsChanged(true);
                source = edited;
            }
            EXPECT_TRUE(sound->InsertProcessorAfter(source, nullptr, nullptr));
            if (k == 0 && sets > 1) {
                adder = new Adder();
                EXPECT_TRUE(sound->InsertProcessorAfter(adder, source, nullptr));
            } else if (k > 0) {
                EXPECT_TRUE(sound->ConnectProcessors(adder, source));
            }
            if (k == 0)
                last = source;
        }
        if (adder != nullptr)
            last = adder;
    }

    // Takes the caller's reference when inserted.
    bool Add(PartialProcessor* added)
    {
        module = added;
        return sound->InsertProcessorAfter(added, last, nullptr);
    }

    Adder* adder = nullptr;
    PartialProcessor* last = nullptr;
    PartialProcessor* module = nullptr;
};

struct Size {
    int sets;
    int partials;
};
constexpr Size kSizes[] = {{1, 321},  {3, 321},  {6, 321}, {1, 1000},
                           {6, 1000}, {1, 2000}, {6, 2000}};

std::string SizeName(Size size)
{
    return std::to_string(size.sets) + " sets of " + std::to_string(size.partials);
}

// One module's effect as heard: the module to insert, and what the spectrum
// must show against the level of the dry sound at the note's pitch.
struct Effect {
    std::string name;
    std::function<PartialProcessor*()> make;
    std::function<void(Spectrum const&, double dry)> expect;
};

// Half of every set stays at the pitch and half moves to 1.5 times it: a
// set without its copy would leave more at the pitch than at the fifth.
void ExpectHalfAtTheFifth(Spectrum const& spectrum, double dry)
{
    EXPECT_NEAR(Db(spectrum.Level(kHz) / dry), Db(0.5), 1.0);
    EXPECT_NEAR(Db(spectrum.Level(1.5 * kHz) / dry), Db(0.5), 1.0);
}

DuplicatePartials* MakeDuplicate(float multiplier)
{
    auto* m = new DuplicatePartials();
    m->multiplier.SetFloat(multiplier);
    m->mix.SetValue(100.0f);
    return m;
}

std::vector<Effect> CopyingEffects()
{
    return {
        {"Duplicate", [] { return MakeDuplicate(1.5f); }, ExpectHalfAtTheFifth},
        {"Detune",
         [] {
             auto* m = new Detune();
             m->oscillator_count = 1;
             m->factors[0] = 1.5f;
             m->detune.SetValue(100.0f);
             m->mix.SetValue(100.0f);
             m->phase_mode = Detune::kPhaseSame;
             return m;
         },
         ExpectHalfAtTheFifth},
        {"RingModulator",
         [] {
             auto* m = new RingModulator();
             m->modulator.SetValue(0.5f); // harmonics: 1 becomes 0.5 and 1.5
             return m;
         },
         [](Spectrum const& spectrum, double dry) {
             EXPECT_LT(Db(spectrum.Level(kHz) / dry), -30.0) << "no set left unmodulated";
             EXPECT_NEAR(Db(spectrum.Level(0.5 * kHz) / spectrum.Level(1.5 * kHz)), 0.0, 1.0);
             EXPECT_GT(Db(spectrum.Level(1.5 * kHz) / dry), -12.0);
         }},
    };
}

double DryLevel(Size size)
{
    CopySound sound(size.sets, size.partials);
    sound.Midi(0x90u | kCapacityNote << 8 | 100u << 16);
    sound.Render(kCapacityRate / 8);
    const std::vector<float> out = sound.Render(kWindow);
    return Spectrum(out.data(), kWindow, 1, kCapacityRate).Level(kHz);
}

TEST(CopyCapacity, EveryCopyingModuleReachesEverySetAndAllocatesNothingWhilePlaying)
{
    for (Size size : kSizes) {
        SCOPED_TRACE(SizeName(size));
        const double dry = DryLevel(size);
        ASSERT_GT(dry, 0.0);
        for (Effect const& effect : CopyingEffects()) {
            SCOPED_TRACE(effect.name);
            CopySound sound(size.sets, size.partials);
            ASSERT_TRUE(sound.Add(effect.make()));
            EXPECT_EQ(sound.sound->CapacityStatus(), 0);
            EXPECT_EQ(sound.module->InputCapacity(), (GraphCapacity{size.partials, size.sets}));
            std::vector<float> out(kWindow);
            {
                test_support::AllocationScope scope;
                sound.Midi(0x90u | kCapacityNote << 8 | 100u << 16);
                sound.Render(kCapacityRate / 8);
                out = sound.Render(kWindow); // into buffers that hold as much already
                EXPECT_EQ(scope.Count(), 0u);
            }
            effect.expect(Spectrum(out.data(), kWindow, 1, kCapacityRate), dry);
        }
    }
}

// A splitter behind three sets of 1,200 partials feeds two branches, a
// Duplicate at 1.5 times the frequency and one at twice it, joined again by
// an adder: each branch hears every set (each set sounds only through its
// last partial, so a set without its copy would drop a third of a level),
// and the audio thread allocates nothing, the splitter's copies included.
TEST(CopyCapacity, ASplitterHandsEveryBranchEverySetWithoutAllocating)
{
    constexpr Size size{3, 1200};
    const double dry = DryLevel(size);
    ASSERT_GT(dry, 0.0);
    CopySound sound(size.sets, size.partials);
    auto* splitter = new Splitter();
    ASSERT_TRUE(sound.Add(splitter));
    DuplicatePartials* fifth = MakeDuplicate(1.5f);
    DuplicatePartials* octave = MakeDuplicate(2.0f);
    ASSERT_TRUE(sound.sound->InsertProcessorAfter(fifth, splitter, nullptr));
    ASSERT_TRUE(sound.sound->InsertProcessorAfter(octave, splitter, nullptr));
    auto* join = new Adder();
    ASSERT_TRUE(sound.sound->InsertProcessorAfter(join, fifth, nullptr));
    ASSERT_TRUE(sound.sound->ConnectProcessors(join, octave));
    EXPECT_EQ(sound.sound->CapacityStatus(), 0);
    EXPECT_EQ(splitter->InputCapacity(), (GraphCapacity{1200, 3}));
    EXPECT_EQ(octave->InputCapacity(), (GraphCapacity{1200, 3}));

    std::vector<float> out(kWindow);
    {
        test_support::AllocationScope scope;
        sound.Midi(0x90u | kCapacityNote << 8 | 100u << 16);
        sound.Render(kCapacityRate / 8);
        out = sound.Render(kWindow);
        EXPECT_EQ(scope.Count(), 0u);
    }
    EXPECT_EQ(splitter->Skipped(), 0u);
    Spectrum spectrum(out.data(), kWindow, 1, kCapacityRate);
    EXPECT_NEAR(Db(spectrum.Level(1.5 * kHz) / dry), Db(0.5), 1.0) << "the first branch";
    EXPECT_NEAR(Db(spectrum.Level(2.0 * kHz) / dry), Db(0.5), 1.0) << "the copied branch";
}

// Detune goes from one oscillator to eight while a 1,000-partial note
// sounds: the Duplicate behind it (at twice the frequency) now receives
// nine sets where it had room for two. Every detuned oscillator is heard
// with its duplicate an octave up, and nothing allocates while it plays.
TEST(CopyCapacity, RaisingDetunesOscillatorsWhilePlayingMakesRoomBehindIt)
{
    CopySound sound(1, 1000);
    auto* detune = new Detune();
    detune->SetOscillatorCount(1);
    for (int j = 0; j < Detune::kTableSize; j++) {
        detune->factors[j] = 1.0f + 0.1f * float(j + 1); // 484 Hz to 792 Hz
        detune->levels[j] = 1.0f;
    }
    detune->detune.SetValue(100.0f);
    detune->mix.SetValue(100.0f);
    detune->phase_mode = Detune::kPhaseSame;
    ASSERT_TRUE(sound.Add(detune));
    DuplicatePartials* octave = MakeDuplicate(2.0f);
    ASSERT_TRUE(sound.sound->InsertProcessorAfter(octave, detune, nullptr));
    EXPECT_EQ(octave->InputCapacity(), (GraphCapacity{1000, 2}));

    sound.Midi(0x90u | kCapacityNote << 8 | 100u << 16);
    sound.Render(kCapacityRate / 8);
    {
        std::lock_guard<std::mutex> lock(sound.sound->mutex); // as the panel edits
        detune->SetOscillatorCount(8);
    }
    EXPECT_EQ(octave->InputCapacity(), (GraphCapacity{1000, 9}));
    std::vector<float> out(kWindow);
    {
        test_support::AllocationScope scope;
        sound.Render(kCapacityRate / 8);
        out = sound.Render(kWindow);
        EXPECT_EQ(scope.Count(), 0u);
    }
    Spectrum spectrum(out.data(), kWindow, 1, kCapacityRate);
    for (int j = 0; j < Detune::kTableSize; j++) {
        SCOPED_TRACE(j);
        const double hz = kHz * (1.0 + 0.1 * (j + 1));
        ASSERT_GT(spectrum.Level(hz), 0.0);
        EXPECT_NEAR(Db(spectrum.Level(2.0 * hz) / spectrum.Level(hz)), 0.0, 1.5)
            << "the oscillator's duplicate";
    }
    EXPECT_EQ(octave->DuplicatePartialsInstanceAt(0)->copies.Skipped(), 0u);
}

// Edits that change how large a source's set can be, made as a panel makes
// them (under the sound's lock, through the module's own calls), size the
// room of the Duplicate behind the source with no further call.
TEST(CopyCapacity, EditsThatResizeASourceResizeTheRoomBehindIt)
{
    struct SourceEdit {
        std::string name;
        std::function<PartialProcessor*()> make;
        std::function<void(PartialProcessor&)> edit;
    };
    const SourceEdit edits[] = {
        {"Wave Morpher keyframes of 900 harmonics", [] { return new WaveformsWithTimeline(); },
         [](PartialProcessor& m) {
             auto& morpher = static_cast<WaveformsWithTimeline&>(m);
             morpher.harmonic_count = 900;
             morpher.PartialsChanged(true);
         }},
        {"Noise generated", [] { return new Noise(); },
         [](PartialProcessor& m) {
             auto& noise = static_cast<Noise&>(m);
             // Generate draws the count; drawing the default again would
             // show nothing.
             for (int i = 0; i < 20 && noise.PreparedPartials() == Noise::kDefaultPartialCount; i++)
                 (void)noise.Generate();
         }},
    };
    for (SourceEdit const& edit : edits) {
        SCOPED_TRACE(edit.name);
        SoundManager manager;
        auto* sound = new Sound();
        manager.AddChannel(new SoundChannel(0, sound));
        PartialProcessor* source = edit.make();
        ASSERT_TRUE(sound->InsertProcessorAfter(source, nullptr, nullptr));
        DuplicatePartials* duplicate = MakeDuplicate(2.0f);
        ASSERT_TRUE(sound->InsertProcessorAfter(duplicate, source, nullptr));
        const GraphCapacity before = duplicate->InputCapacity();
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            edit.edit(*source);
        }
        const GraphCapacity after = SourceOutputCapacity(*source);
        EXPECT_NE(after, before) << "the edit changed nothing to follow";
        EXPECT_EQ(duplicate->InputCapacity(), after);
        EXPECT_EQ(duplicate->DuplicatePartialsInstanceAt(0)->copies.Room(), after.partials);
    }
}

// Sawtooths from the lowest note (8.18 Hz), whose top harmonic (1,000 at
// 8.2 kHz) is bent two semitones up: the band above the unbent top fills
// only with the last partials of the sets, and only once the delay has
// passed. Partials past a fixed snapshot room used to bend at once.
double TopBandLevel(std::vector<float> const& samples, double lowHz, double highHz)
{
    Spectrum spectrum(samples.data(), int(samples.size()), 1, kCapacityRate);
    double power = 0.0;
    for (double hz = lowHz; hz < highHz; hz += 7 * spectrum.BinHz())
        power += spectrum.Level(hz) * spectrum.Level(hz);
    return std::sqrt(power);
}

TEST(CopyCapacity, DelayDelaysTheLastPartialsOfEverySet)
{
    constexpr int kShort = 4096;
    const double bend = std::pow(2.0, 2.0 / 12.0);
    for (Size size : {Size{2, 600}, Size{1, 1000}, Size{6, 1000}, Size{6, 2000}}) {
        SCOPED_TRACE(SizeName(size));
        CopySound sound(size.sets, size.partials, 2, CopySound::Source::kSawtooth);
        auto* delay = new Delay();
        delay->SetDelay(0.25f);
        ASSERT_TRUE(sound.Add(delay));
        const double top = 440.0 * std::pow(2.0, -69.0 / 12.0) * size.partials;
        test_support::AllocationScope scope;
        sound.Midi(0x90u | 0u << 8 | 100u << 16);
        sound.Render(kCapacityRate / 2);
        sound.Midi(0xE0u | 0x7Fu << 8 | 0x7Fu << 16); // full bend up: two semitones
        sound.Render(kCapacityRate / 20);
        const std::vector<float> early = sound.Render(kShort); // 50 to 135 ms after the bend
        sound.Render(kCapacityRate / 4);
        const std::vector<float> late = sound.Render(kShort);
        EXPECT_LE(scope.Count(), 5u) << "the test's own buffers only";
        const double below = TopBandLevel(late, 0.5 * top, 0.9 * top);
        const double earlyTop = TopBandLevel(early, 1.02 * top, 0.98 * bend * top);
        const double lateTop = TopBandLevel(late, 1.02 * top, 0.98 * bend * top);
        EXPECT_EQ(delay->SkippedPartials(), 0u) << "every partial of every set snapshot";
        if (top > 10000.0)
            continue; // Waveforms does not sound its top harmonics at the lowest note
        EXPECT_LT(Db(earlyTop / lateTop), -15.0) << "not bent yet";
        EXPECT_GT(Db(lateTop / below), -10.0) << "bent after the delay";
    }
}

TEST(CopyCapacity, ModulesAfterACopyingModuleGetRoomForItsCopies)
{
    CopySound sound(3, 400);
    auto* detune = new Detune(); // six oscillators
    ASSERT_TRUE(sound.Add(detune));
    auto* duplicate = new DuplicatePartials();
    ASSERT_TRUE(sound.sound->InsertProcessorAfter(duplicate, detune, nullptr));
    auto* delay = new Delay();
    ASSERT_TRUE(sound.sound->InsertProcessorAfter(delay, duplicate, nullptr));
    EXPECT_EQ(duplicate->InputCapacity(), (GraphCapacity{400, 3 * 7}));
    EXPECT_EQ(delay->InputCapacity(), (GraphCapacity{400, 3 * 7 * 2}));
    EXPECT_GT(sound.sound->RoomBytes(), 0u);

    // Taking Detune out shrinks what follows.
    sound.sound->RemoveProcessor(detune);
    detune->Release();
    EXPECT_EQ(duplicate->InputCapacity(), (GraphCapacity{400, 3}));
    EXPECT_EQ(delay->InputCapacity(), (GraphCapacity{400, 6}));
}

TEST(CopyCapacity, ASourceEditedInTheSoundResizesTheRooms)
{
    CopySound sound(1, 400);
    auto* duplicate = new DuplicatePartials();
    ASSERT_TRUE(sound.Add(duplicate));
    auto* source = dynamic_cast<SourcePartials*>(sound.last);
    ASSERT_NE(source, nullptr);
    {
        std::lock_guard<std::mutex> lock(sound.sound->mutex);
        std::vector<std::pair<float, float>> points;
        for (int i = 0; i < 1500; i++)
            points.emplace_back(float(i + 1), 0.001f);
        test_support::Fill(source->partials, points);
        source->PartialsChanged(true);
    }
    EXPECT_EQ(duplicate->InputCapacity(), (GraphCapacity{1500, 1}));
    EXPECT_EQ(duplicate->DuplicatePartialsInstanceAt(0)->copies.Room(), 1500);
}

// The figure the README gives: a one-second Delay of one 2,000-partial set
// at 32 voices and 48 kHz keeps 482 slots a voice (480 slices of 100
// samples and two more) of 16,000 bytes of partials and a few bytes more.
TEST(CopyCapacity, AOneSecondDelayOfTwoThousandPartialsAtThirtyTwoVoicesTakesAbout248MB)
{
    CopySound sound(1, 10);
    auto* delay = new Delay();
    delay->SetDelay(1.0f);
    ASSERT_TRUE(sound.Add(delay));
    const double bytes = double(delay->RingBytesFor(GraphCapacity{2000, 1}, 32));
    EXPECT_GE(bytes, 32.0 * 482 * 16000);
    EXPECT_LE(bytes, 32.0 * 482 * 16200);
}

// Six sets of 2,000 partials delayed by a second at 32 voices would take
// 32 x 482 slots x 96,000 bytes, about 1.5 GB: more than the limit.
TEST(CopyCapacity, ASoundBeyondTheLimitIsRefusedWithAMessage)
{
    CopySound sound(6, 2000, 32);
    auto* delay = new Delay();
    delay->SetDelay(1.0f);
    EXPECT_FALSE(sound.Add(delay)) << "the insertion is refused";
    EXPECT_EQ(delay->queue, nullptr);
    EXPECT_EQ(sound.sound->CapacityStatus(), 0) << "the sound as it was still plays";
    const std::string message = sound.sound->CapacityMessage().String();
    EXPECT_NE(message.find("Delay"), std::string::npos) << message;
    EXPECT_NE(message.find("limit"), std::string::npos) << message;
    delay->Release();

    sound.Midi(0x90u | kCapacityNote << 8 | 100u << 16);
    sound.Render(kCapacityRate / 8);
    const std::vector<float> out = sound.Render(kWindow);
    EXPECT_GT(Spectrum(out.data(), kWindow, 1, kCapacityRate).Level(kHz), 0.0);
}

TEST(CopyCapacity, APolyphonyBeyondTheLimitIsRefusedAndTheSoundPlaysOn)
{
    CopySound sound(3, 2000, 1);
    auto* delay = new Delay();
    delay->SetDelay(1.0f);
    ASSERT_TRUE(sound.Add(delay));
    sound.sound->SetMaximumPolyphony(64); // 64 x 482 x 48,000 bytes
    EXPECT_EQ(sound.sound->MaximumPolyphony(), 1);
    EXPECT_EQ(sound.sound->CapacityStatus(), 0);
    EXPECT_FALSE(sound.sound->CapacityMessage().IsEmpty());
    EXPECT_STREQ(sound.manager.last_error.String(), sound.sound->CapacityMessage().String());
    EXPECT_EQ(delay->DelayInstanceAt(1), delay->DelayInstanceAt(0)) << "still one voice";
}

} // namespace
