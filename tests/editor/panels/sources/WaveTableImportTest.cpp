// The wavetable and spectrum import of the partial source: framing, the
// spectrum of each cycle against a plain DFT computed here, spectrum files
// with one rule for their units, hostile files, and what the imported
// source sounds like.

#include "editor/panels/sources/WaveTableImport.h"

#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/FloatWAV.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace wavetable_import_test
{

namespace wi = wavetable_import;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempFolder;

// Runs sox with `arguments`; the path of the file it wrote, empty on failure.
std::string Sox(const TempFolder& folder, const std::string& name, const std::string& arguments)
{
    const std::string path = folder.At(name);
    // -R makes sox's dither repeatable, so a generated file has the same samples on each run.
    const std::string command = "sox -R " + arguments;
    std::string replaced = command;
    // Only the first @ is replaced, so the arguments name the output file exactly once. The quoted
    // path goes in after the search, and an @ inside it does no harm.
    const std::size_t at = replaced.find("@");
    if (at != std::string::npos)
        replaced.replace(at, 1, ShellQuote(path));
    return RunCommand(replaced) == 0 ? path : std::string();
}

// The samples of channel 0 of an audio file, as sox (not our reader) decodes
// them.
std::vector<float> SoxSamples(const TempFolder& folder, const std::string& path)
{
    const std::string raw = folder.At("samples.raw");
    std::vector<float> samples;
    // remix 1 keeps the first channel alone. On failure the empty vector goes back, which
    // ExpectKeyframesMatchFile catches by its size check.
    if (RunCommand("sox " + ShellQuote(path) + " -t raw -e floating-point -b 32 " +
                   ShellQuote(raw) + " remix 1") != 0)
        return samples;
    // Opening at the end makes tellg return the file's size, from which the number of 4-byte
    // floats follows.
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    const std::streamsize bytes = in.tellg();
    in.seekg(0);
    samples.resize(std::size_t(bytes) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 4));
    return samples;
}

// Amplitudes of harmonics 1..n of one cycle: |X[k]| / (N / 2) of the plain
// O(N^2) transform over the cycle's N samples.
std::vector<double> CycleHarmonics(const float* cycle, int n, int harmonics)
{
    std::vector<double> out;
    // The result holds min(harmonics, n / 2) values, since a cycle of n samples has no harmonic
    // above n / 2.
    for (int k = 1; k <= harmonics && k <= n / 2; k++) {
        double re = 0, im = 0;
        for (int i = 0; i < n; i++) {
            const double w = 2 * std::numbers::pi * double(k) * double(i) / double(n);
            re += cycle[i] * std::cos(w);
            im -= cycle[i] * std::sin(w);
        }
        // A sine of amplitude A gives |X| = A * n / 2: for 0.8 over 1,000 samples that is 400, and
        // 400 / 500 is 0.8 again. The bin at exactly n / 2 has no mirror bin and would come out
        // doubled, but no comparison here reaches that far.
        out.push_back(std::sqrt(re * re + im * im) / (n / 2.0));
    }
    return out;
}

// The amplitude at each whole harmonic 1..n of a set (0 where none is).
std::vector<double> SetHarmonics(const Partials& set, int n)
{
    std::vector<double> out(std::size_t(n), 0.0);
    for (int i = 0; i < set.GetPartialCount(); i++) {
        // Set frequencies count in multiples of the fundamental. A partial more than 1e-4 from a
        // whole number, or outside 1..n, is left out, and of two partials on the same harmonic the
        // later one wins.
        const long k = std::lround(set.GetFrequency(i));
        if (k >= 1 && k <= n && std::fabs(set.GetFrequency(i) - float(k)) < 1e-4f)
            out[std::size_t(k - 1)] = set.GetAmplitude(i);
    }
    return out;
}

// The tolerance is absolute plus relative: an expected 0.5 may be off by 0.0012, while an expected
// 0 still allows 0.0002 for 16-bit rounding noise.
void ExpectSameSpectrum(const std::vector<double>& expected, const std::vector<double>& got,
                        const std::string& what)
{
    // A fatal assertion in a helper returns only from the helper. It protects the indexing below,
    // and the calling test runs on.
    ASSERT_EQ(expected.size(), got.size()) << what;
    for (std::size_t k = 0; k < expected.size(); k++)
        EXPECT_NEAR(got[k], expected[k], 2e-4 + 2e-3 * expected[k])
            << what << ", harmonic " << k + 1;
}

// A snapshot of what an import may change, to show a refused one changed
// nothing.
struct ModuleState {
    // The snapshot holds the number of keyframes, the active one and the edited set's frequencies
    // and amplitudes. Phases and the contents of other keyframes are not part of it.
    int keyframes = 0;
    int active = 0;
    std::vector<float> frequencies, amplitudes;
    explicit ModuleState(SourcePartials& module)
        : keyframes(module.timeline.breakpoints.CountItems()), active(module.active_keyframe)
    {
        for (int i = 0; i < module.partials.GetPartialCount(); i++) {
            frequencies.push_back(module.partials.GetFrequency(i));
            amplitudes.push_back(module.partials.GetAmplitude(i));
        }
    }
    // The defaulted comparison is exact, floats included, so even a rounding change in one partial
    // counts as a difference.
    bool operator==(const ModuleState&) const = default;
};

// --- framing -----------------------------------------------------------------

struct FramingCase {
    // The name to text fields hold one call and its outcome: samples, remembered and
    // singleCycleMode go into FrameSamples, the rest is what must come back.
    const char* name;
    int samples;
    int remembered;
    // True lets a file of unsuitable length become one cycle of its whole length; false is the
    // frame importer, which still cuts it into an offered size.
    bool singleCycleMode;
    int cycle;
    int frames;
    bool singleCycle;
    const char* text;
};

TEST(WaveTableFraming, CutsFilesIntoCyclesAsTheMenuOffersThem)
{
    // A remembered size too long for the file is halved until it fits: 1,000 samples go from 2048
    // over 1024 to 512, which gives one frame and leaves 488 samples unused. Halving ends at 256
    // even if no frame fits, so 100 samples give 0 frames. A remembered 1000 is not an offered
    // size and gives way to 2048.
    const FramingCase cases[] = {
        {"wavetable", 65536, 2048, true, 2048, 32, false, "32 frames"},
        {"larger cycles", 65536, 4096, true, 4096, 16, false, "16 frames"},
        {"smaller cycles", 65536, 256, true, 256, 256, false, "256 frames"},
        {"short file halves", 1024, 2048, true, 1024, 1, false, "1 frames"},
        {"single cycle", 1000, 2048, true, 1000, 1, true,
         "(Not a wavetable file, importing as single cycle waveform!)"},
        {"odd length in the frame importer", 1000, 2048, false, 512, 1, false,
         "1 frames (Not a wavetable file!)"},
        {"stale remembered size", 65536, 1000, true, 2048, 32, false, "32 frames"},
        {"empty", 0, 2048, true, 256, 0, false, "0 frames"},
        {"shorter than any cycle", 100, 2048, false, 256, 0, false,
         "0 frames (Not a wavetable file!)"},
    };
    for (const FramingCase& c : cases) {
        const wi::Framing f = wi::FrameSamples(c.samples, c.remembered, c.singleCycleMode);
        EXPECT_EQ(f.cycle_size, c.cycle) << c.name;
        EXPECT_EQ(f.frame_count, c.frames) << c.name;
        EXPECT_EQ(f.single_cycle, c.singleCycle) << c.name;
        EXPECT_STREQ(wi::InformationText(f).String(), c.text) << c.name;
    }
}

TEST(WaveTableFraming, ASingleCycleLeavesTheRememberedSizeForTheNextWavetable)
{
    // A 1000-sample cycle, then a true wavetable: it must be cut in cycles
    // the menu offers, not in 1000-sample pieces.
    int remembered = 2048;
    const wi::Framing single = wi::FrameSamples(1000, remembered, true);
    EXPECT_EQ(single.cycle_size, 1000);
    // The cycle of 1,000 samples is not an offered size, so the earlier 2048 has to come back
    // here.
    remembered = wi::CycleSizeToRemember(single, remembered);
    const wi::Framing table = wi::FrameSamples(65536, remembered, true);
    EXPECT_EQ(table.cycle_size, 2048);
    EXPECT_EQ(table.frame_count, 32);
    // The 32 frames alone would not prove this, because FrameSamples replaces an unoffered size
    // such as 1000 by 2048 on its own.
    EXPECT_TRUE(wi::IsOfferedCycleSize(remembered));

    // A halving is remembered: the next short file starts there.
    const wi::Framing halved = wi::FrameSamples(1024, 2048, false);
    EXPECT_EQ(wi::CycleSizeToRemember(halved, 2048), 1024);
}

// --- wavetables from sox ---------------------------------------------------------

class WaveTableFiles : public testing::Test
{
protected:
    // Every frame's keyframe against the plain DFT of that cycle of the file.
    void ExpectKeyframesMatchFile(const std::string& path, int cycle, int frames, int harmonics)
    {
        const std::vector<float> samples = SoxSamples(folder, path);
        // Both checks guard the loop: the samples must cover the last cycle read through the
        // pointer, and each index f must have a keyframe.
        ASSERT_GE(int(samples.size()), cycle * frames);
        ASSERT_EQ(module.timeline.breakpoints.CountItems(), frames);
        for (int f = 0; f < frames; f++) {
            Partials* key = module.timeline.breakpoints.ItemAt(f);
            // Keyframes are spread evenly from 0 to 1: of 32 frames, number 1 lies at 1/31 and
            // number 31 at 1. A single frame sits at 0, which also avoids dividing 0 by 0.
            const float position = frames > 1 ? float(f) / float(frames - 1) : 0.0f;
            EXPECT_NEAR(key->keyframe_position, position, 1e-6f) << "frame " << f;
            EXPECT_LE(key->GetPartialCount(), harmonics);
            // CycleHarmonics stops at cycle / 2, so the set is read to the same limit; otherwise
            // the two lists would differ in length and the comparison would fail.
            const int n = std::min(harmonics, cycle / 2);
            ExpectSameSpectrum(CycleHarmonics(samples.data() + f * cycle, cycle, n),
                               SetHarmonics(*key, n), path + " frame " + std::to_string(f));
        }
    }

    // gtest builds a new fixture for each test, so every test has its own folder and an untouched
    // module.
    TempFolder folder{"vaxo-wavetable"};
    SourcePartials module;
};

// The number of partials is capped at 80 although a 2,048-sample cycle has 1,024 harmonics, and
// the check runs over those same 80.
TEST_F(WaveTableFiles, AWavetableBecomesOneKeyframePerCycle)
{
    // 48000 / 23.4375 = 2048 samples per cycle, 32 cycles.
    const std::string path =
        Sox(folder, "wt.wav", "-n -r 48000 -b 16 @ synth 65536s sawtooth 23.4375");
    ASSERT_FALSE(path.empty());
    FileBuffer buffer;
    ASSERT_EQ(wi::ReadAudioFile(path.c_str(), buffer), wi::kOK);
    const wi::Framing framing = wi::FrameSamples(buffer.CountFrames(), 2048, true);
    ASSERT_EQ(framing.frame_count, 32);
    // No thread plays this module, so there is no mutex to pass.
    ASSERT_EQ(wi::ImportWaveTable(buffer, framing, 80, module, nullptr), wi::kOK);
    EXPECT_EQ(module.active_keyframe, 0);
    // The edited set is itself the first keyframe, not a copy of it, so frame 0 must be written
    // into module.partials.
    EXPECT_EQ(module.timeline.breakpoints.FirstItem(), &module.partials);
    ExpectKeyframesMatchFile(path, 2048, 32, 80);
}

TEST_F(WaveTableFiles, ASingleCycleAndAnAIFFFileAreRead)
{
    // One cycle of 1000 samples: one keyframe, the fundamental at harmonic 1.
    const std::string single =
        Sox(folder, "cycle.wav", "-n -r 48000 -b 16 @ synth 1000s sine 48 vol 0.8");
    ASSERT_FALSE(single.empty());
    FileBuffer buffer;
    ASSERT_EQ(wi::ReadAudioFile(single.c_str(), buffer), wi::kOK);
    // No offered cycle size suits 1,000 samples, so the whole file is one cycle; 48000 / 48 = 1000
    // makes it exactly one period of the sine.
    const wi::Framing one = wi::FrameSamples(buffer.CountFrames(), 2048, true);
    ASSERT_TRUE(one.single_cycle);
    ASSERT_EQ(wi::ImportWaveTable(buffer, one, 80, module, nullptr), wi::kOK);
    ExpectKeyframesMatchFile(single, 1000, 1, 80);
    // The cycle's amplitude must come through unscaled: vol 0.8 in the file is 0.8 at harmonic 1.
    EXPECT_NEAR(SetHarmonics(module.partials, 1)[0], 0.8, 1e-3);

    // AIFF, and an AIFF that calls itself .wav: told by the header.
    for (const char* name : {"table.aiff", "named.wav"}) {
        // -t aiff sets the format whatever the extension says. 48000 / 46.875 gives 1,024 samples
        // per cycle, so 8,192 samples hold eight cycles.
        const std::string aiff = Sox(folder, name,
                                     std::string("-n -r 48000 -b 16 -t aiff @ synth 8192s "
                                                 "square 46.875"));
        ASSERT_FALSE(aiff.empty()) << name;
        EXPECT_EQ(wi::AudioKindOfFile(aiff.c_str()), wi::AudioKind::kAIFF) << name;
        FileBuffer table;
        ASSERT_EQ(wi::ReadAudioFile(aiff.c_str(), table), wi::kOK) << name;
        const wi::Framing four = wi::FrameSamples(table.CountFrames(), 1024, true);
        ASSERT_EQ(four.frame_count, 8) << name;
        // The module still holds the previous import. The keyframe count checked next would be too
        // high if an import added keyframes instead of replacing them.
        ASSERT_EQ(wi::ImportWaveTable(table, four, 40, module, nullptr), wi::kOK) << name;
        ExpectKeyframesMatchFile(aiff, 1024, 8, 40);
    }
    EXPECT_EQ(wi::AudioKindOfFile(single.c_str()), wi::AudioKind::kWAV);
}

TEST_F(WaveTableFiles, TheFrameImporterWritesTheEditedSetOnly)
{
    const std::string path =
        Sox(folder, "wt.wav", "-n -r 48000 -b 16 @ synth 65536s sawtooth 23.4375");
    FileBuffer buffer;
    ASSERT_EQ(wi::ReadAudioFile(path.c_str(), buffer), wi::kOK);
    ASSERT_EQ(wi::ImportWaveTableFrame(buffer, 2048, 5, 500, module, nullptr), wi::kOK);
    // The timeline keeps its single keyframe, since a frame import writes the edited set and adds
    // nothing.
    EXPECT_EQ(module.timeline.breakpoints.CountItems(), 1);
    // 500 asked, 1024 bins exist.
    EXPECT_EQ(module.partials.GetPartialCount(), 500);
    // Frame 5 starts at sample 5 * 2048 = 10240. Its first 20 harmonics are enough to tell that
    // the frame's samples were analysed in full.
    const std::vector<float> samples = SoxSamples(folder, path);
    ExpectSameSpectrum(CycleHarmonics(samples.data() + 5 * 2048, 2048, 20),
                       SetHarmonics(module.partials, 20), "frame 5");
    // A frame past the file is refused.
    const ModuleState before(module);
    // Frames 0 to 31 exist; frame 32 would start at sample 65536, exactly the end of the file.
    EXPECT_EQ(wi::ImportWaveTableFrame(buffer, 2048, 32, 80, module, nullptr), wi::kNoSamples);
    EXPECT_TRUE(ModuleState(module) == before);
}

// --- hostile audio files -----------------------------------------------------------

// A 32-bit float mono WAV of the samples; a claimed data size other than 0
// is then written over the "data" chunk's own.
void WriteFloatWAV(const std::string& path, const std::vector<float>& samples,
                   std::uint32_t claimedDataBytes = 0)
{
    ASSERT_TRUE(test_support::WriteFloatWAV(path, samples));
    if (claimedDataBytes == 0)
        return;
    // Opening for both reading and writing keeps the contents; writing alone would truncate the
    // file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string head(256, '\0');
    file.read(head.data(), std::streamsize(head.size()));
    const std::size_t data = head.find("data");
    ASSERT_NE(data, std::string::npos);
    // A file shorter than 256 bytes leaves the stream in a failed state after the read, and the
    // seek and write below would then do nothing.
    file.clear();
    // The chunk's size field follows the four letters of its name. Only these four bytes change,
    // so the samples stay as they were.
    file.seekp(std::streamoff(data + 4));
    file.write(reinterpret_cast<const char*>(&claimedDataBytes), 4);
}

TEST_F(WaveTableFiles, HostileAudioFilesFailAndLeaveTheModuleAlone)
{
    // The module starts with a known, non-empty set, so a refused import that cleared or partly
    // overwrote it would show in the comparison.
    module.partials.SetSawtooth(12);
    module.PartialsChanged(true);
    const ModuleState before(module);

    std::vector<float> saw(4096);
    for (std::size_t i = 0; i < saw.size(); i++)
        saw[i] = float(i % 1024) / 512.0f - 1.0f;
    const std::string good = folder.At("good.wav");
    WriteFloatWAV(good, saw);
    std::ifstream in(good, std::ios::binary | std::ios::ate);
    std::string bytes(std::size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));

    std::vector<float> withNaN = saw;
    // Sample 1500 lies in the second 1,024-sample cycle, the one the frame import further down
    // asks for.
    withNaN[1500] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withInfinity = saw;
    withInfinity[7] = std::numeric_limits<float>::infinity();
    WriteFloatWAV(folder.At("nan.wav"), withNaN);
    WriteFloatWAV(folder.At("inf.wav"), withInfinity);
    // A data size far beyond the file.
    WriteFloatWAV(folder.At("huge.wav"), saw, 0xFFFFFFF0u);
    std::ofstream(folder.At("empty.wav"), std::ios::binary);
    std::ofstream(folder.At("text.wav")) << "RIFF, but not really";
    std::ofstream(folder.At("header.wav"), std::ios::binary) << bytes.substr(0, 44);

    // missing.wav is never written, so it stands for a path that cannot be opened. Each failure
    // must also have a text to show the user.
    for (const char* name :
         {"nan.wav", "inf.wav", "empty.wav", "text.wav", "header.wav", "missing.wav"}) {
        FileBuffer buffer;
        const int status = wi::ReadAudioFile(folder.At(name).c_str(), buffer);
        EXPECT_NE(status, wi::kOK) << name;
        EXPECT_STRNE(wi::StatusText(status), "") << name;
    }
    {
        // A data size far beyond the file: at most what is there is read.
        FileBuffer buffer;
        // Refusing the file and reading a shortened one are both accepted; the one thing ruled out
        // is more frames than the 4,096 samples present.
        if (wi::ReadAudioFile(folder.At("huge.wav").c_str(), buffer) == wi::kOK) {
            EXPECT_LE(buffer.CountFrames(), 4096);
        }
    }
    // Truncated at every eighth byte: a failure or fewer samples, never more.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 8) {
        const std::string path = folder.At("cut.wav");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        FileBuffer buffer;
        if (wi::ReadAudioFile(path.c_str(), buffer) == wi::kOK) {
            EXPECT_LE(buffer.CountFrames(), 4096) << cut;
            // The import must succeed exactly when one whole cycle of 256 is left: 255 samples
            // make no frame and are refused, 256 make one.
            EXPECT_EQ(wi::ImportWaveTable(buffer,
                                          wi::FrameSamples(buffer.CountFrames(), 256, false), 80,
                                          module, nullptr) == wi::kOK,
                      buffer.CountFrames() >= 256)
                << cut;
            // A cut long enough to import has changed the module, so the starting state is
            // rebuilt. Without this the comparison with the snapshot after the loop would fail for
            // a good import.
            module.Reset();
            module.partials.SetSawtooth(12);
            module.PartialsChanged(true);
        }
    }
    EXPECT_TRUE(ModuleState(module) == before);

    // Samples that are no numbers, a file with no whole frame, and more
    // frames than one import takes: refused before the module changes.
    FileBuffer nan;
    // ReadAudioFile turns this file down, so the buffer is loaded directly to reach the importer's
    // own check for samples that are not finite.
    ASSERT_EQ(nan.ImportAudioFile(PString(folder.At("nan.wav").c_str())), 0);
    EXPECT_EQ(wi::ImportWaveTable(nan, wi::FrameSamples(4096, 1024, true), 80, module, nullptr),
              wi::kBadSamples);
    // Frame 1 covers samples 1024 to 2047 and with them the NaN at 1500.
    EXPECT_EQ(wi::ImportWaveTableFrame(nan, 1024, 1, 80, module, nullptr), wi::kBadSamples);
    FileBuffer empty;
    EXPECT_EQ(wi::ImportWaveTable(empty, wi::FrameSamples(0, 2048, true), 80, module, nullptr),
              wi::kNoSamples);
    EXPECT_EQ(wi::ImportWaveTableFrame(empty, 2048, 0, 80, module, nullptr), wi::kNoSamples);
    // One cycle of 256 samples more than the limit. 48000 / 187.5 = 256, so each frame is one
    // period of the sine.
    const int many = (wi::kMaxImportedFrames + 1) * 256;
    const std::string manyPath = Sox(
        folder, "many.wav", "-n -r 48000 -b 16 @ synth " + std::to_string(many) + "s sine 187.5");
    FileBuffer large;
    ASSERT_EQ(wi::ReadAudioFile(manyPath.c_str(), large), wi::kOK);
    EXPECT_EQ(wi::ImportWaveTable(large, wi::FrameSamples(many, 256, true), 80, module, nullptr),
              wi::kTooManyFrames);
    EXPECT_TRUE(ModuleState(module) == before);
}

// --- spectrum files ------------------------------------------------------------------

class SpectrumFiles : public testing::Test
{
protected:
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = folder.At(name);
        // Binary mode writes the line ends as given, and the temporary stream closes here, so the
        // file is complete when its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int Import(const std::string& path)
    {
        TArray<time_frame> frames;
        // The status of the read is dropped, so after a failed read the import has to refuse what
        // the frames then hold.
        bool inHertz = false;
        PString error;
        (void)wi::ReadSpectrumFile(path.c_str(), frames, inHertz, error);
        return wi::ImportSpectrumFrames(frames, inHertz, module, nullptr);
    }
    // (frequency, amplitude) of every partial of keyframe k.
    std::vector<std::pair<float, float>> Keyframe(int k)
    {
        std::vector<std::pair<float, float>> out;
        Partials* set = module.timeline.breakpoints.ItemAt(k);
        // A missing keyframe gives an empty list, which the size checks in the tests report,
        // instead of a null access.
        for (int i = 0; set != nullptr && i < set->GetPartialCount(); i++)
            out.emplace_back(set->GetFrequency(i), set->GetAmplitude(i));
        return out;
    }

    TempFolder folder{"vaxo-spectrum"};
    SourcePartials module;
};

// A SPEAR frame text: frames of (time, [(frequency, amplitude)]).
std::string
SpearText(const std::vector<std::pair<float, std::vector<std::pair<float, float>>>>& frames)
{
    std::string text = "par-text-frame-format\npoint-type index frequency amplitude\n";
    text += "partials-count 2\nframe-count " + std::to_string(frames.size()) + "\nframe-data\n";
    for (const auto& [time, partials] : frames) {
        // Each line holds the time, the number of partials, then index, frequency and amplitude
        // for each. One partial of 440 Hz at time 0.5 becomes "0.500000 1 0 440.000000 1.000000".
        // The partials-count above stays at 2 whatever the frames hold.
        text += std::to_string(time) + " " + std::to_string(partials.size());
        int index = 0;
        for (const auto& [f, a] : partials)
            text +=
                " " + std::to_string(index++) + " " + std::to_string(f) + " " + std::to_string(a);
        text += "\n";
    }
    return text;
}

TEST_F(SpectrumFiles, CSVFilesOfOneTwoAndThreeColumnsKeepHarmonicNumbers)
{
    // A single column is numbered from harmonic 1 in row order. A title with (dB) makes the values
    // decibels: -20 becomes 0.1 and -6.0206 becomes 0.5. Title rows are not data, and harmonics
    // left out of the file get no partial.
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<float, float>> partials;
    } cases[] = {
        {"one.csv", "Amplitude\n1\n0.5\n0.25\n", {{1, 1}, {2, 0.5f}, {3, 0.25f}}},
        {"one-db.csv", "Amplitude (dB)\n0\n-20\n", {{1, 1}, {2, 0.1f}}},
        {"two.csv", "Harmonic,Amplitude (dB)\n1,0\n3,-6.0206\n", {{1, 1}, {3, 0.5f}}},
        {"three.csv",
         "Harmonic,Amplitude,Phase (deg)\n2,0.5,90\n4,0.25,180\n",
         {{2, 0.5f}, {4, 0.25f}}},
        // The frequency column's title says Hz: C#4 is harmonic 1.
        {"hertz.csv", "Frequency (Hz),Amplitude\n277.18,1\n554.36,0.5\n", {{1, 1}, {2, 0.5f}}},
    };
    // All files go into the same module, so each result also shows that nothing of the file before
    // it remains.
    for (const Case& c : cases) {
        ASSERT_EQ(Import(Write(c.name, c.text)), wi::kOK) << c.name;
        EXPECT_EQ(module.timeline.breakpoints.CountItems(), 1) << c.name;
        const auto got = Keyframe(0);
        ASSERT_EQ(got.size(), c.partials.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].first, c.partials[i].first, 1e-4f) << c.name << " " << i;
            EXPECT_NEAR(got[i].second, c.partials[i].second, 1e-4f) << c.name << " " << i;
        }
    }
    // The pointer is taken before the import and read after it, so the first keyframe has to stay
    // the same object.
    Partials* set = module.timeline.breakpoints.ItemAt(0);
    ASSERT_EQ(Import(Write("phase.csv", "Harmonic,Amplitude,Phase (deg)\n1,1,90\n")), wi::kOK);
    // Phases are kept in turns: 90 of 360 degrees is 0.25.
    EXPECT_NEAR(set->GetPhaseInternal(0), 0.25f, 1e-5f);
}

TEST_F(SpectrumFiles, TextSpectraAreInHertzWhateverTheirFrameCount)
{
    const float c4 = wi::kHertzPerHarmonic;
    // One frame of 440 Hz is 440 / 277.18, not harmonic 440.
    ASSERT_EQ(Import(Write("one.txt", SpearText({{0.0f, {{440, 0.5f}}}}))), wi::kOK);
    ASSERT_EQ(Keyframe(0).size(), 1u);
    EXPECT_NEAR(Keyframe(0)[0].first, 440 / c4, 1e-4f);
    EXPECT_EQ(module.timeline.breakpoints.CountItems(), 1);

    // Three frames at 0, 0.5 and 2: positions 0, 0.25 and 1; mixed-case names
    // and a text spectrum under a .csv name are read as text.
    for (const char* name : {"three.TXT", "three.Txt", "three.csv"}) {
        ASSERT_EQ(Import(Write(name, SpearText({{0.0f, {{c4, 1}}},
                                                {0.5f, {{2 * c4, 1}}},
                                                {2.0f, {{c4, 0.5f}, {3 * c4, 0.5f}}}}))),
                  wi::kOK)
            << name;
        ASSERT_EQ(module.timeline.breakpoints.CountItems(), 3) << name;
        // Times are scaled to the last one: 0.5 / 2 = 0.25.
        const float positions[] = {0, 0.25f, 1};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(module.timeline.breakpoints.ItemAt(k)->keyframe_position, positions[k],
                        1e-6f)
                << name;
        EXPECT_NEAR(Keyframe(1)[0].first, 2.0f, 1e-4f) << name;
        ASSERT_EQ(Keyframe(2).size(), 2u) << name;
        EXPECT_NEAR(Keyframe(2)[1].first, 3.0f, 1e-4f) << name;
    }

    // Frames that all lie at time 0 are spread evenly, not divided by 0.
    ASSERT_EQ(Import(Write("flat.txt",
                           SpearText({{0.0f, {{c4, 1}}}, {0.0f, {{c4, 1}}}, {0.0f, {{c4, 1}}}}))),
              wi::kOK);
    // With equal times the index decides the position: 1 of 2 steps is 0.5.
    EXPECT_NEAR(module.timeline.breakpoints.ItemAt(1)->keyframe_position, 0.5f, 1e-6f);
    EXPECT_NEAR(module.timeline.breakpoints.ItemAt(2)->keyframe_position, 1.0f, 1e-6f);
}

TEST_F(SpectrumFiles, HostileSpectraFailAndLeaveTheModuleAlone)
{
    module.partials.SetSawtooth(8);
    module.PartialsChanged(true);
    const ModuleState before(module);
    const std::string header =
        "par-text-frame-format\npoint-type index frequency amplitude\npartials-count 1\n";
    // In nan.txt the first frame is good and only the second is bad, so the file must be refused
    // as a whole and not imported up to the fault.
    const std::string cases[] = {
        Write("none.txt", header + "frame-count 0\nframe-data\n"),
        Write("nan.txt", SpearText({{0.0f, {{440, 1}}}, {1.0f, {{NAN, 1}}}})),
        Write("inf.csv", "Frequency,Amplitude\n1,inf\n"),
        Write("empty.csv", ""),
        Write("cut.txt", header.substr(0, 30)),
        folder.At("missing.csv"),
    };
    for (const std::string& path : cases) {
        EXPECT_NE(Import(path), wi::kOK) << path;
        // Comparing after each file names the one that changed the module.
        EXPECT_TRUE(ModuleState(module) == before) << path;
    }
    // More frames than one import takes.
    std::vector<std::pair<float, std::vector<std::pair<float, float>>>> many;
    // The loop includes the limit itself and so builds one frame too many. Each frame is valid,
    // which leaves the count as the only reason to refuse.
    for (int i = 0; i <= wi::kMaxImportedFrames; i++)
        many.push_back({float(i), {{440, 1}}});
    EXPECT_EQ(Import(Write("many.txt", SpearText(many))), wi::kTooManyFrames);
    EXPECT_TRUE(ModuleState(module) == before);
}

// --- what is heard ---------------------------------------------------------------------

TEST(WaveTableSound, TheImportedSourceSoundsWithTheFilesSpectrum)
{
    constexpr int kRate = 48000;
    constexpr int kBlock = 256;
    constexpr double kNote = 220.0; // MIDI note 57
    // 4800 * 220 / 48000 is exactly 22, and with whole periods in the window the harmonics do not
    // leak into one another.
    constexpr int kListen = 4800;   // 22 periods of the note
    TempFolder folder("vaxo-wavetable-sound");
    // A square wave's cycle: odd harmonics at 1/k.
    const std::string path =
        Sox(folder, "square.wav", "-n -r 48000 -b 16 @ synth 8192s square 23.4375 vol 0.5");
    ASSERT_FALSE(path.empty());
    FileBuffer buffer;
    ASSERT_EQ(wi::ReadAudioFile(path.c_str(), buffer), wi::kOK);

    test_support::PartialSourceSound played{float(kRate)};
    ASSERT_EQ(wi::ImportWaveTable(buffer, wi::FrameSamples(buffer.CountFrames(), 2048, true), 12,
                                  *played.source, &played.sound->mutex),
              wi::kOK);
    // Eight blocks of lead come before the 4,800 samples measured, 6,848 in all.
    std::vector<float> out(std::size_t(kBlock) * 8 + kListen, 0.0f);
    for (std::size_t at = 0; at < out.size(); at += kBlock) {
        // The note starts at sample 1024, after four blocks without one. The message is packed
        // with the status in the lowest byte, then the note, then the velocity.
        if (at == 4 * kBlock)
            played.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        // The length is no multiple of the block: the last call starts at 6656 and renders only
        // the remaining 192 samples.
        played.manager.RenderFloatMono(at, int(std::min<std::size_t>(kBlock, out.size() - at)),
                                       out.data() + at);
    }
    // Listening begins at sample 2048, 1,024 samples after the note-on, so the very start of the
    // note is not measured.
    const std::vector<double> heard =
        test_support::HarmonicLevels(out.data() + 8 * kBlock, kListen, kNote, kRate, 7);
    const std::vector<float> samples = SoxSamples(folder, path);
    // The square wave repeats in each cycle, so the first one can stand for the whole file.
    const std::vector<double> file = CycleHarmonics(samples.data(), 2048, 7);
    // Silence would make the ratios below meaningless. Dividing by the fundamental cancels the
    // level that velocity and the sound's gain add, so only the shape of the spectrum is compared:
    // about 1/3 at harmonic 3, near 0 at the even ones.
    ASSERT_GT(heard[0], 1e-3);
    // The heard harmonics stand to the fundamental as the file's do.
    for (int k = 1; k < 7; k++)
        EXPECT_NEAR(heard[std::size_t(k)] / heard[0], file[std::size_t(k)] / file[0], 0.02)
            << "harmonic " << k + 1;
}

} // namespace wavetable_import_test
