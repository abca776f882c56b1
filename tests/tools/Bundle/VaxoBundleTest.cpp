// The built bundle, loaded through its entry points by the command-line
// host's session exactly as a DAW loads it, and the vaxo-host program itself.

#include "engine/analysis/fft.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "plugin/Plugin/QorinPluginUnit.h"
#include "tests/plugin/Plugin/PluginTestHost.h"
#include "tests/support/EveryModuleSound.h"
#include "tests/support/TempFolder.h"
#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/MemoryStream.h"
#include "tools/VaxoHost/MidiFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace vst3;
using test_support::TempFolder;

namespace
{

// Equal temperament from A4 = 440 Hz, as the MIDI standard tunes notes.
double NoteFrequency(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

class CaptureSink final : public RenderSink
{
public:
    int Write(const float* left, const float* right, int frames) override
    {
        fLeft.insert(fLeft.end(), left, left + frames);
        fRight.insert(fRight.end(), right, right + frames);
        return 0;
    }

    std::vector<float> fLeft;
    std::vector<float> fRight;
};

// The strongest frequency between two times: a Hann window, zero padding
// to 4x the next power of two, and a parabola through the peak bin and its
// neighbours (on log magnitudes).
double PeakFrequency(const std::vector<float>& samples, double rate, double fromSeconds,
                     double toSeconds)
{
    const size_t from = static_cast<size_t>(fromSeconds * rate);
    const size_t to = std::min(samples.size(), static_cast<size_t>(toSeconds * rate));
    if (to <= from + 16)
        return 0.0;
    const size_t length = to - from;
    unsigned int n = 1;
    while (n < 4 * length)
        n <<= 1;
    std::vector<complex> data(n, complex{0.0, 0.0});
    for (size_t i = 0; i < length; i++) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (length - 1));
        data[i].re = samples[from + i] * window;
    }
    if (!CFFT::Forward(data.data(), n))
        return 0.0;
    size_t best = 1;
    for (size_t k = 1; k < n / 2; k++) {
        if (data[k].Norm() > data[best].Norm())
            best = k;
    }
    const double a = std::log(data[best - 1].Norm() + 1e-300);
    const double b = std::log(data[best].Norm() + 1e-300);
    const double c = std::log(data[best + 1].Norm() + 1e-300);
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(best) + shift) * rate / n;
}

double RMS(const std::vector<float>& samples, double rate, double fromSeconds, double toSeconds)
{
    const size_t from = static_cast<size_t>(fromSeconds * rate);
    const size_t to = std::min(samples.size(), static_cast<size_t>(toSeconds * rate));
    double sum = 0.0;
    for (size_t i = from; i < to; i++)
        sum += double{samples[i]} * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

class VaxoBundleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_EQ(fSession.Open(VAXO_BUNDLE_PATH, error), 0) << error;
    }

    // Renders into fCapture; returns the report.
    RenderReport Render(const std::vector<NoteSpec>& notes,
                        const std::vector<ParameterChangeSpec>& changes = {},
                        RenderSettings settings = {}, const MidiFile* midi = nullptr)
    {
        fCapture = CaptureSink{};
        RenderReport report;
        std::string error;
        int dropped = 0;
        EXPECT_EQ(fSession.Render(settings, notes, midi, changes, fCapture, report, dropped, error),
                  0)
            << error;
        EXPECT_EQ(dropped, 0);
        EXPECT_EQ(report.failedBlocks, 0);
        EXPECT_EQ(report.nonFiniteSamples, 0);
        return report;
    }

    std::vector<uint8_t> State()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(fSession.GetState(bytes, error), 0) << error;
        return bytes;
    }

    HostSession fSession;
    CaptureSink fCapture;
};

TEST_F(VaxoBundleTest, DeclaresTheInstrumentAndGivesBackEveryReference)
{
    const PluginClassInfo& info = fSession.ClassInfo();
    EXPECT_EQ(info.name, "Vaxo");
    EXPECT_EQ(info.category, "Audio Module Class");
    EXPECT_EQ(info.subCategories, "Instrument|Synth");
    EXPECT_EQ(info.version, "1.5.4");
    EXPECT_NE(fSession.Module().Factory3(), nullptr);

    PluginInstance& instance = fSession.Instance();
    EXPECT_TRUE(instance.IsSingleComponent());
    IComponent* component = instance.Component();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_NE(instance.Processor()->canProcessSampleSize(kSample64), kResultTrue);

    // "Gain" 0 to 400 %, then "Macro 1" to "Macro 10", then the 16 channels
    // of 64 controller parameters, each channel in its unit beside the root.
    ASSERT_EQ(instance.ParameterCount(), 11 + 16 * 64);
    PluginParameterInfo parameter;
    ASSERT_EQ(instance.GetParameterInfo(0, parameter), 0);
    EXPECT_EQ(parameter.id, 0u);
    EXPECT_EQ(parameter.title, "Gain");
    EXPECT_NEAR(instance.NormalizedToPlain(0, 1.0), 400.0, 1e-9);
    EXPECT_NEAR(instance.NormalizedToPlain(0, parameter.defaultNormalized), 100.0, 1e-9);
    for (int macro = 1; macro <= 10; macro++) {
        ASSERT_EQ(instance.GetParameterInfo(macro, parameter), 0);
        EXPECT_EQ(parameter.id, static_cast<ParamID>(macro));
        EXPECT_EQ(parameter.title, "Macro " + std::to_string(macro));
    }
    ASSERT_EQ(instance.GetParameterInfo(11 + 16 * 64 - 1, parameter), 0);
    EXPECT_EQ(parameter.id, 66561u);
    EXPECT_EQ(parameter.title, "Ch 16 Pitch Bend");
    EXPECT_EQ(instance.UnitCount(), 17);

    fSession.Close();
    EXPECT_EQ(fSession.Application().References(), 0);
    EXPECT_EQ(fSession.Handler().References(), 0);
}

struct MappingCase {
    int channel;
    int controller;
    bool mapped;
    ParamID id;
};

TEST_F(VaxoBundleTest, MidiMappingGivesTheControllerParameters)
{
    const MappingCase cases[] = {
        {1, 74, true, 65642},  {0, 7, true, 65543}, {0, 6, false, 0},
        {0, 0, false, 0},      {0, 1, true, 65538}, {15, 129, true, 66561},
        {3, 128, true, 65792}, {0, 32, false, 0},   {0, 96, false, 0},
    };
    for (const MappingCase& mapping : cases) {
        ParamID id = 0;
        EXPECT_EQ(fSession.Instance().MapController(mapping.channel, mapping.controller, id),
                  mapping.mapped)
            << mapping.channel << " " << mapping.controller;
        if (mapping.mapped) {
            EXPECT_EQ(id, mapping.id) << mapping.channel << " " << mapping.controller;
        }
    }
}

struct RenderCase {
    double rate;
    int block;
};

// What ctest lists beside the case's name (raw bytes otherwise).
void PrintTo(const RenderCase& render, std::ostream* out)
{
    *out << render.rate << " Hz, " << render.block << "-frame blocks";
}

class VaxoBundleRenderTest : public VaxoBundleTest, public testing::WithParamInterface<RenderCase>
{
};

TEST_P(VaxoBundleRenderTest, Note60PeaksAtMiddleCWithEqualChannels)
{
    RenderSettings settings;
    settings.sampleRate = GetParam().rate;
    settings.blockFrames = GetParam().block;
    settings.tailSeconds = 0.5;
    // Outputs filled with 1000.0 before every block: a sample the plug-in
    // leaves unwritten shows as a peak far above full scale.
    settings.poisonOutputs = true;
    const RenderReport report = Render({{60, 0.0, 1.0, 100, 1}}, {}, settings);
    // The note-off frame itself, then the tail.
    EXPECT_EQ(report.frames, std::llround(1.5 * settings.sampleRate) + 1);
    EXPECT_LE(report.peak[0], 1.0);
    EXPECT_GT(report.RMS(0), 0.01);
    EXPECT_NEAR(PeakFrequency(fCapture.fLeft, settings.sampleRate, 0.1, 0.9), NoteFrequency(60),
                1.0);
    EXPECT_EQ(fCapture.fLeft, fCapture.fRight);
    // Silent after the release, and written as silence.
    EXPECT_EQ(RMS(fCapture.fLeft, settings.sampleRate, 1.3, 1.5), 0.0);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, VaxoBundleRenderTest,
                         testing::Values(RenderCase{48000.0, 512}, RenderCase{44100.0, 1},
                                         RenderCase{96000.0, 4096}, RenderCase{192000.0, 333}),
                         [](const testing::TestParamInfo<RenderCase>& renderInfo) {
                             return std::to_string(static_cast<int>(renderInfo.param.rate)) +
                                    "Hz_" + std::to_string(renderInfo.param.block);
                         });

// A render from a fresh instance: an instance keeps its oscillator phases
// from one render to the next, so only fresh ones compare sample for sample.
std::vector<float> RenderFresh(const std::vector<NoteSpec>& notes,
                               const std::vector<ParameterChangeSpec>& changes)
{
    HostSession session;
    std::string error;
    EXPECT_EQ(session.Open(VAXO_BUNDLE_PATH, error), 0) << error;
    CaptureSink capture;
    RenderReport report;
    int dropped = 0;
    EXPECT_EQ(
        session.Render(RenderSettings{}, notes, nullptr, changes, capture, report, dropped, error),
        0)
        << error;
    return capture.fLeft;
}

TEST(VaxoBundleGainTest, GainScalesTheOutput)
{
    const std::vector<NoteSpec> note = {{60, 0.0, 0.5, 100, 1}};
    const double rate = RenderSettings{}.sampleRate;
    const std::vector<float> unity = RenderFresh(note, {});
    const std::vector<float> quarter = RenderFresh(note, {{"Gain", 25.0, 0.0}});
    const std::vector<float> fourfold = RenderFresh(note, {{"0", 400.0, 0.0}});
    ASSERT_EQ(unity.size(), fourfold.size());
    ASSERT_EQ(unity.size(), quarter.size());

    // 100 % against 25 %: four times the RMS over the held note.
    EXPECT_NEAR(RMS(unity, rate, 0.05, 0.45) / RMS(quarter, rate, 0.05, 0.45), 4.0, 0.01);
    // 400 % against 100 %: the default sound nearly reaches full scale, and
    // the output never goes above it, so compare where four times the 100 %
    // signal stays below full scale (attack, release and the quieter parts
    // of each cycle): sample for sample four times, and four times the RMS
    // there.
    double sumUnity = 0.0;
    double sumFourfold = 0.0;
    int compared = 0;
    for (size_t i = 0; i < unity.size(); i++) {
        EXPECT_LE(std::fabs(fourfold[i]), 1.0f);
        if (unity[i] == 0.0f || std::fabs(4.0 * unity[i]) > 0.9)
            continue;
        EXPECT_NEAR(fourfold[i], 4.0 * unity[i], 1e-5) << "at frame " << i;
        sumUnity += double{unity[i]} * unity[i];
        sumFourfold += double{fourfold[i]} * fourfold[i];
        compared++;
    }
    ASSERT_GT(compared, 1000);
    EXPECT_NEAR(std::sqrt(sumFourfold / sumUnity), 4.0, 0.001);
}

// The assignment's span in decibels: "Macro 1" at 0 gives the low end, at
// 1 the high end, linearly in between.
constexpr float kMacroLowDb = -20.0f;
constexpr float kMacroHighDb = 0.0f;

// The state chunk of the default sound with a "Gain" module behind its
// source whose gain follows "Macro 1" from kMacroLowDb to kMacroHighDb. The
// instance comes from this test's own link of the plug-in library through
// the same factory and IComponent::getState the bundle runs, so the bytes
// are the ones the bundle saves for that sound; the bundle's copy of the
// code never sees this instance.
std::vector<uint8_t> MacroGainState()
{
    plugin_test::ApplicationScope application;
    plugin_test::Instance instance;
    SoundManager* manager = instance.Plugin()->GetUnit()->GetSoundManager();
    SoundChannel* channel =
        manager->channels.CountItems() > 0 ? manager->channels.ItemAt(0) : nullptr;
    Sound* sound = channel != nullptr ? channel->sound : nullptr;
    ProcessorQueue* queue =
        sound != nullptr && sound->queues.CountItems() > 0 ? sound->queues.ItemAt(0) : nullptr;
    EXPECT_NE(queue, nullptr);
    if (queue == nullptr || queue->LastProcessor() == nullptr)
        return {};
    auto* volume = static_cast<Volume*>(CreateProcessorForClass(kClassVolume));
    EXPECT_NE(volume, nullptr);
    if (volume == nullptr)
        return {};
    // The sound takes the reference.
    EXPECT_TRUE(sound->InsertProcessorAfter(volume, queue->LastProcessor(), nullptr));
    volume->gain.AddMIDIController(254, VirtualControllerRoster::kFirstMacroID,
                                   [](MIDIControllerInfo& info) {
                                       info.minimum = kMacroLowDb;
                                       info.maximum = kMacroHighDb;
                                   });
    return instance.GetState();
}

struct MacroCase {
    const char* name;
    double macroPercent;
};

// What ctest lists beside the case's name.
void PrintTo(const MacroCase& macro, std::ostream* out)
{
    *out << "Macro 1 at " << macro.macroPercent << " percent";
}

class VaxoBundleMacroTest : public testing::TestWithParam<MacroCase>
{
protected:
    static void SetUpTestSuite() { sState = MacroGainState(); }
    static void TearDownTestSuite() { sState.clear(); }

    static std::vector<uint8_t> sState;
};

std::vector<uint8_t> VaxoBundleMacroTest::sState;

// "Macro 1" set by the host on the bundle loaded from the state moves the
// assigned gain: against the same sound without the module (0 dB), the
// level is 10^(dB / 20) of the macro's point on the assignment's span.
TEST_P(VaxoBundleMacroTest, Macro1DrivesTheAssignedGain)
{
    ASSERT_FALSE(sState.empty());
    const std::vector<NoteSpec> note = {{60, 0.0, 0.5, 100, 1}};
    const double rate = RenderSettings{}.sampleRate;
    const double reference = RMS(RenderFresh(note, {}), rate, 0.05, 0.45);
    ASSERT_GT(reference, 0.01);

    HostSession session;
    std::string error;
    ASSERT_EQ(session.Open(VAXO_BUNDLE_PATH, error), 0) << error;
    ASSERT_EQ(session.SetState(sState, error), 0) << error;
    CaptureSink capture;
    RenderReport report;
    int dropped = 0;
    ASSERT_EQ(session.Render(RenderSettings{}, note, nullptr,
                             {{"Macro 1", GetParam().macroPercent, 0.0}}, capture, report, dropped,
                             error),
              0)
        << error;
    const double gainDb =
        kMacroLowDb + (kMacroHighDb - kMacroLowDb) * GetParam().macroPercent / 100.0;
    EXPECT_NEAR(RMS(capture.fLeft, rate, 0.05, 0.45) / reference, std::pow(10.0, gainDb / 20.0),
                1e-3);
    EXPECT_EQ(capture.fLeft, capture.fRight);
}

INSTANTIATE_TEST_SUITE_P(MacroPoints, VaxoBundleMacroTest,
                         testing::Values(MacroCase{"Macro0Percent", 0.0},
                                         MacroCase{"Macro50Percent", 50.0},
                                         MacroCase{"Macro100Percent", 100.0}),
                         [](const testing::TestParamInfo<MacroCase>& macroInfo) {
                             return std::string(macroInfo.param.name);
                         });

TEST_F(VaxoBundleTest, MappedPitchBendReachesTheEngine)
{
    // A full bend up on the channel-1 pitch-bend parameter while the note is
    // held: two semitones, the MIDI default bend range.
    ParamID bend = 0;
    ASSERT_TRUE(fSession.Instance().MapController(0, kPitchBend, bend));
    RenderSettings settings;
    settings.tailSeconds = 0.2;
    Render({{60, 0.0, 1.5, 100, 1}}, {{std::to_string(bend), 1.0, 0.3}}, settings);
    const double rate = settings.sampleRate;
    EXPECT_NEAR(PeakFrequency(fCapture.fLeft, rate, 0.05, 0.29), NoteFrequency(60), 1.0);
    EXPECT_NEAR(PeakFrequency(fCapture.fLeft, rate, 0.6, 1.4), NoteFrequency(62), 1.0);
}

TEST_F(VaxoBundleTest, PlaysAMidiFileAndTakesVelocityZeroAsNoteOff)
{
    // Notes 60 and 64 from 0 s, ended at 0.5 s by note-ons with velocity 0.
    MidiFile midi;
    ASSERT_EQ(
        midi.Load((std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/midi/format0_running_status.mid")
                      .c_str()),
        kMidiFileOk);
    RenderSettings settings;
    settings.tailSeconds = 1.0;
    settings.poisonOutputs = true;
    fCapture = CaptureSink{};
    RenderReport report;
    std::string error;
    int dropped = -1;
    ASSERT_EQ(fSession.Render(settings, {}, &midi, {}, fCapture, report, dropped, error), 0)
        << error;
    // Controllers 1 and 7, channel pressure and pitch bend are all mapped.
    EXPECT_EQ(dropped, 0);
    EXPECT_LE(report.peak[0], 1.0);
    EXPECT_GT(RMS(fCapture.fLeft, settings.sampleRate, 0.1, 0.4), 0.01);
    EXPECT_EQ(RMS(fCapture.fLeft, settings.sampleRate, 1.2, 2.0), 0.0);
}

TEST_F(VaxoBundleTest, StateSavedLoadedAndSavedAgainIsIdentical)
{
    std::string error;
    ASSERT_EQ(fSession.ApplyParameters({{"Gain", 250.0, 0.0}, {"Macro 3", 40.0, 0.0}}, error), 0)
        << error;
    const std::vector<uint8_t> saved = State();
    ASSERT_FALSE(saved.empty());

    HostSession fresh;
    ASSERT_EQ(fresh.Open(VAXO_BUNDLE_PATH, error), 0) << error;
    std::vector<uint8_t> untouched;
    ASSERT_EQ(fresh.GetState(untouched, error), 0);
    EXPECT_NE(untouched, saved);
    ASSERT_EQ(fresh.SetState(saved, error), 0) << error;
    std::vector<uint8_t> again;
    ASSERT_EQ(fresh.GetState(again, error), 0);
    EXPECT_EQ(again, saved);
    EXPECT_NEAR(fresh.Instance().Controller()->getParamNormalized(0), 250.0 / 400.0, 1e-6);
}

TEST_F(VaxoBundleTest, DamagedStateIsRefusedAndTheCurrentSoundKept)
{
    std::string error;
    ASSERT_EQ(fSession.ApplyParameters({{"Gain", 250.0, 0.0}}, error), 0) << error;
    const std::vector<uint8_t> before = State();
    ASSERT_GT(before.size(), 16u);

    std::vector<std::vector<uint8_t>> damaged;
    damaged.emplace_back(); // empty
    for (size_t length : {size_t{4}, before.size() / 2, before.size() - 1})
        damaged.emplace_back(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(length));
    for (const std::vector<uint8_t>& chunk : damaged) {
        EXPECT_NE(fSession.SetState(chunk, error), 0) << chunk.size() << " bytes";
        EXPECT_EQ(State(), before) << chunk.size() << " bytes";
    }
    // And the instance still plays its sound.
    Render({{60, 0.0, 0.5, 100, 1}});
    EXPECT_NEAR(PeakFrequency(fCapture.fLeft, RenderSettings{}.sampleRate, 0.05, 0.45),
                NoteFrequency(60), 1.0);
}

enum class BundleArgument { kOption, kPlain };

std::string RunHost(const std::string& arguments, int& exitStatus,
                    BundleArgument form = BundleArgument::kOption)
{
    // The bundle goes after the command word, as an option or on its own.
    const std::string bundle =
        std::string(form == BundleArgument::kOption ? " --bundle " : " ") + VAXO_BUNDLE_PATH;
    const std::string command = std::string(VAXO_HOST_PATH) + " " + arguments + bundle + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe == nullptr) {
        exitStatus = -1;
        return output;
    }
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    exitStatus = pclose(pipe);
    return output;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VaxoHostProgramTest, RendersAndRoundTripsTheStateFromTheCommandLine)
{
    TempFolder folder("vaxohost");
    int status = -1;
    const std::string wav = folder.At("phrase.wav");
    std::string output =
        RunHost("render 60:0:0.5:100 64:0.25:0.5:90 --rate 44100 --block 100 -o " + wav, status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("wrote " + wav), std::string::npos) << output;
    EXPECT_NE(output.find("level: peak L"), std::string::npos) << output;
    // 0.75 s of notes and the 1 s tail, as 32-bit float stereo: 8 bytes a
    // frame after a header.
    const std::vector<uint8_t> bytes = FileBytes(wav);
    EXPECT_GE(bytes.size(), size_t{8} * 77175);
    EXPECT_LT(bytes.size(), size_t{8} * 77175 + 200);

    const std::string first = folder.At("first.state");
    const std::string second = folder.At("second.state");
    output = RunHost("save-state " + first + " --param Gain=300", status);
    ASSERT_EQ(status, 0) << output;
    output = RunHost("load-state " + first + " --out " + second, status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_FALSE(FileBytes(first).empty());
    EXPECT_EQ(FileBytes(first), FileBytes(second));

    output = RunHost("render --note 60:0:1 -o " + wav, status);
    EXPECT_NE(status, 0);
    output = RunHost("load-state " + folder.At("missing.state"), status);
    EXPECT_NE(status, 0);
}

// What the user reads when a file is refused: the file and why, one line.
TEST(VaxoHostProgramTest, RefusedFilesAreNamedWithTheReason)
{
    TempFolder folder("vaxohost");
    const std::string cut = folder.At("cut.mid");
    {
        // A header claiming one track, then a track chunk cut short.
        std::ofstream out(cut, std::ios::binary);
        out.write("MThd\0\0\0\x06\0\0\0\x01\x01\xe0MTrk\0\0\0\x20\0\x90", 24);
    }
    const std::string state = folder.At("text.state");
    std::ofstream(state, std::ios::binary) << "not a state at all";
    const std::string fifo = folder.At("fifo.state");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"render --midi " + cut + " -o " + folder.At("x.wav"),
         "vaxo-host: " + cut + ": damaged at byte 18 (track 1 claims 32 bytes but only 2 follow)"},
        {"load-state " + state, "vaxo-host: " + state + ": not a Vaxo state (wrong header)"},
        {"load-state " + fifo,
         "vaxo-host: " + fifo + ": is not a regular file (a pipe, a device or a socket)"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string output = RunHost(c.arguments, status);
        EXPECT_NE(status, 0) << c.arguments;
        EXPECT_NE(output.find(c.expected + "\n"), std::string::npos) << output;
    }
}

// The peak of the left channel in dBFS as the host prints it; -1000 when the
// line is missing.
double PrintedPeak(const std::string& output)
{
    const size_t at = output.find("peak L ");
    return at == std::string::npos ? -1000.0 : std::atof(output.c_str() + at + 7);
}

// The plug-in's state with every module of the catalogue in its sound, saved
// by the bundle and loaded back by a fresh instance, renders the same samples
// before and after, and saving it again gives the same bytes.
TEST(VaxoHostProgramTest, EveryModuleSoundSurvivesTheStateChunk)
{
    TempFolder folder("vaxohost");
    int status = -1;
    const std::string plain = folder.At("plain.state");
    std::string output = RunHost("save-state " + plain, status);
    ASSERT_EQ(status, 0) << output;
    const std::vector<uint8_t> bytes = FileBytes(plain);

    // The kit's header and parameter values stay; the instrument's chunk gets
    // the every-module sound in place of the default one and keeps what
    // follows the sound manager's record (the preset's metadata).
    ASSERT_GT(bytes.size(), 12u);
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 8, sizeof count);
    ASSERT_GE(count, 0);
    const int start = 12 + 8 * count;
    int payloadOffset = 0;
    int payloadLength = 0;
    ASSERT_EQ(p_find_state_payload(bytes.data(), static_cast<int>(bytes.size()), start,
                                   payloadOffset, payloadLength),
              kStateChunkOk);
    PBuffer payload(const_cast<uint8_t*>(bytes.data()) + payloadOffset, payloadLength);
    {
        plugin_test::ApplicationScope application;
        SoundManager reader;
        ASSERT_EQ(reader.Unflatten(payload), 0);
    }
    const std::vector<uint8_t> metadata(bytes.begin() + payloadOffset + payload.Position(),
                                        bytes.begin() + payloadOffset + payloadLength);
    PBuffer sound;
    {
        plugin_test::ApplicationScope application;
        SoundManager manager;
        ASSERT_EQ(test_support::BuildEveryModuleSound(manager), 33); // the whole catalogue
        ASSERT_EQ(manager.Flatten(sound), 0);
    }
    std::vector<uint8_t> every(bytes.begin(), bytes.begin() + start);
    const int32_t length = sound.Position() + static_cast<int32_t>(metadata.size());
    for (const uint32_t word : {kStateChunkMagic, static_cast<uint32_t>(length)})
        every.insert(every.end(), reinterpret_cast<const uint8_t*>(&word),
                     reinterpret_cast<const uint8_t*>(&word) + 4);
    every.insert(every.end(), sound.Data(), sound.Data() + sound.Position());
    every.insert(every.end(), metadata.begin(), metadata.end());
    const std::string everyPath = folder.At("every.state");
    std::ofstream(everyPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(every.data()),
               static_cast<std::streamsize>(every.size()));

    const std::string again = folder.At("again.state");
    output = RunHost("load-state " + everyPath + " --out " + again, status);
    ASSERT_EQ(status, 0) << output;
    const std::string third = folder.At("third.state");
    output = RunHost("load-state " + again + " --out " + third, status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(FileBytes(third), FileBytes(again));

    const std::string notes =
        "render 48:0:0.6:100 60:0.1:0.6:90 67:0.2:0.6:80 --rate 48000 --block 128";
    const std::string before = folder.At("before.wav");
    const std::string after = folder.At("after.wav");
    output = RunHost(notes + " --state " + everyPath + " -o " + before, status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_GT(PrintedPeak(output), -80.0) << output;
    output = RunHost(notes + " --state " + again + " -o " + after, status);
    ASSERT_EQ(status, 0) << output;
    const std::vector<uint8_t> first = FileBytes(before);
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == FileBytes(after)) << "the restored sound renders differently";
}

TEST(VaxoHostProgramTest, TakesTheBundleAsAPlainArgument)
{
    int status = -1;
    const std::string output = RunHost("info", status, BundleArgument::kPlain);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Instrument|Synth"), std::string::npos) << output;
}

} // namespace
