// The import of tuning files into the sound manager (own .vxt files in any
// case, Scala and AnaMark files) with the messages the editor shows, the
// save of own files, and real scales of others: a selection of the Scala
// archive's tables as tune.js ships them (see scales/README.md), written out
// as .scl text and read back through our reader.

#include "engine/tuningfiles/TuningImport.h"

#include "engine/sound/SoundManager.h"
#include "engine/sound/Tuning.h"
#include "engine/tuningfiles/TuningFile.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tuning_import_test
{

namespace fs = std::filesystem;

// VAXO_SOURCE_DIR has to be a string literal macro, because it is joined to the next literal at
// compile time. Fixtures are thus found whatever the working directory.
std::string SourceFile(char const* relative)
{
    std::string path = VAXO_SOURCE_DIR "/tests/engine/tuningfiles/";
    path += relative;
    return path;
}

// The file's bytes; empty when it cannot be read.
std::string ReadAll(std::string const& path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char chunk[4096];
    std::size_t got = 0;
    // Appends only the count fread returned, so a short last chunk adds no stale bytes and zero
    // bytes inside binary tuning files survive.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

void WriteAll(std::string const& path, std::string const& bytes)
{
    // Binary mode keeps line ends and tuning bytes exactly as given. The stream is closed when the
    // function returns, so a reader called next sees the whole content.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a fresh folder of its own, so files of the same name in different tests cannot
// meet. Both test suites below are aliases of this class.
class TemporaryFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would be created directly under
        // the root.
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tuningimport.XXXXXX";
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
        // and is copied to fFolder only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup does not fail the test.
        fs::remove_all(fFolder, ignored);
    }
    std::string Path(std::string const& name) const { return fFolder + "/" + name; }

    std::string fFolder;
};

// --- Importing by suffix ---------------------------------------------------------------

using TuningImport = TemporaryFolder;

// A 12-note equal temperament from 440 Hz, note 69 first: what the own file
// fixtures hold is told by note 69.
std::string OwnFileBytes(float hzOfNote69)
{
    TArray<float> values{0, 128};
    // Every other note n gets 100 + n Hz, so note 69 would be 169 Hz without the special case. A
    // value of 500 there can only come from the argument.
    for (int n = 0; n < 128; n++)
        values.AddItem(n == 69 ? hzOfNote69 : 100.0f + static_cast<float>(n));
    const TuningDef definition("Own", values, true);
    Tuning tuning;
    EXPECT_EQ(tuning.SetTuning(&definition), 0);
    PBuffer buffer;
    EXPECT_EQ(tuning.Flatten(buffer), 0);
    // The length is passed explicitly because the flattened tuning is binary and may hold zero
    // bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<char const*>(buffer.Data()),
                       static_cast<std::size_t>(buffer.Position()));
}

TEST_F(TuningImport, SuffixChoosesTheReaderAndFailuresSayWhich)
{
    const std::string own = OwnFileBytes(500.0f);
    std::string version3 = own;
    // Changes a single byte and keeps the length, so the refusal expected below must come from
    // this byte and not from a cut file.
    version3[4] = 3;
    WriteAll(Path("own.vxt"), own);
    WriteAll(Path("OWN.VXT"), own);
    WriteAll(Path("Mixed.VxT"), own);
    WriteAll(Path("cut.vxt"), own.substr(0, own.size() - 1));
    WriteAll(Path("three.vxt"), version3);
    WriteAll(Path("text.vxt"), "not a tuning");
    WriteAll(Path("pyth.SCL"), ReadAll(SourceFile("fixtures/pythagorean12.scl")));
    WriteAll(Path("bad.scl"), "description\n 2\n!\n 3/0\n 2/1\n");
    WriteAll(Path("scale.TUN"), ReadAll(SourceFile("fixtures/v0_integer.tun")));
    WriteAll(Path("bad.tun"), "[Tuning]\nnote 0=nonsense\n");
    WriteAll(Path("own.txt"), own);
    // Valid own-file bytes under a name without a dot: the import is expected to go by the suffix
    // alone and neither look at the content nor take the bare name for a suffix.
    WriteAll(Path("vxt"), own);

    struct Case {
        char const* file;
        int status;          // 0, or the status expected
        char const* message; // on failure
        char const* name;    // on success
        double hz69;         // on success: note 69 afterwards
    };
    // Pythagorean: note 69 is A, 27/16 above C4; the .tun fixture is equal
    // temperament with 702 cents on its fifths, so A is 440 Hz.
    const double pythagoreanA = 440.0 * std::exp2(-9.0 / 12.0) * 27.0 / 16.0;
    const Case cases[] = {
        {"own.vxt", 0, "", "Own", 500.0},
        {"OWN.VXT", 0, "", "Own", 500.0},
        {"Mixed.VxT", 0, "", "Own", 500.0},
        {"cut.vxt", kTuningImportBadOwnFile, "Error in .VXT file", nullptr, 0.0},
        {"three.vxt", kTuningImportBadOwnFile, "Error in .VXT file", nullptr, 0.0},
        {"text.vxt", kTuningImportBadOwnFile, "Error in .VXT file", nullptr, 0.0},
        {"missing.vxt", kTuningImportBadOwnFile, "Error in .VXT file", nullptr, 0.0},
        {"pyth.SCL", 0, "", "Pythagorean chromatic scale, chain of pure fifths", pythagoreanA},
        {"bad.scl", kTuningFileBadPitch,
         "Error in .SCL file: A pitch is zero, negative or has a zero denominator.", nullptr, 0.0},
        {"missing.scl", kTuningFileUnreadable, "Error in .SCL file: The file could not be read.",
         nullptr, 0.0},
        {"scale.TUN", 0, "", "scale", 440.0},
        {"bad.tun", kTuningFileBadNumber, "Error in .TUN file: A value is not a decimal number.",
         nullptr, 0.0},
        {"own.txt", kTuningFileUnknownType, "Unknown tuning file type (use .vxt, .scl or .tun)",
         nullptr, 0.0},
        {"vxt", kTuningFileUnknownType, "Unknown tuning file type (use .vxt, .scl or .tun)",
         nullptr, 0.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        // A new manager for each case, so a tuning imported by one case cannot make the next one
        // pass.
        SoundManager manager;
        // The reference is moved away from 440 Hz so that an import which still scaled with it
        // would show: note 69 of own.vxt must read 500 Hz regardless.
        ASSERT_EQ(manager.SetTuningReferenceFrequency(415.0f), 0);
        PBuffer before;
        ASSERT_EQ(manager.CopyTuning().Flatten(before), 0);

        const TuningImportResult result = ImportTuningFile(manager, Path(c.file).c_str());
        const Tuning after = manager.CopyTuning();
        EXPECT_EQ(result.status, c.status);
        if (c.status != 0) {
            EXPECT_FALSE(result.Succeeded());
            EXPECT_EQ(result.message, c.message);
            PBuffer now;
            ASSERT_EQ(after.Flatten(now), 0);
            // The sizes must match before memcmp, which would otherwise read past the shorter
            // buffer. Equal bytes mean that a failed import left the tuning untouched.
            ASSERT_EQ(now.Position(), before.Position());
            EXPECT_EQ(0, std::memcmp(now.Data(), before.Data(), now.Position()));
            // Failure cases have a null name and no frequency, so the success checks below must
            // not run for them.
            continue;
        }
        EXPECT_TRUE(result.Succeeded());
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(after.name, c.name);
        EXPECT_TRUE(after.IsAbsolute());
        EXPECT_EQ(after.values.CountItems(), 128);
        // The tolerance is relative, one part in a million: 0.0005 Hz at 500 Hz.
        EXPECT_NEAR(after.GetFrequencyForNote(69, 1200.0f), c.hz69, c.hz69 * 1e-6);
    }
    // A null path must be reported like an unknown suffix. The temporary manager lives until the
    // end of the full expression, so the reference to it stays valid during the call.
    EXPECT_EQ(ImportTuningFile(*std::make_unique<SoundManager>(), nullptr).status,
              kTuningFileUnknownType);
}

TEST_F(TuningImport, SavedOwnFilesReadBackAndFailedSavesKeepTheOldFile)
{
    SoundManager manager;
    WriteAll(Path("a.tun"), ReadAll(SourceFile("fixtures/v0_integer.tun")));
    ASSERT_TRUE(ImportTuningFile(manager, Path("a.tun").c_str()).Succeeded());
    ASSERT_TRUE(SaveOwnTuningFile(manager, Path("saved.VXT").c_str()).Succeeded());

    SoundManager other;
    // Reads into a second manager, so the comparison below shows what the file carried and not
    // what the first manager still held.
    ASSERT_TRUE(ImportTuningFile(other, Path("saved.VXT").c_str()).Succeeded());
    PBuffer a, b;
    ASSERT_EQ(manager.CopyTuning().Flatten(a), 0);
    ASSERT_EQ(other.CopyTuning().Flatten(b), 0);
    ASSERT_EQ(a.Position(), b.Position());
    EXPECT_EQ(0, std::memcmp(a.Data(), b.Data(), a.Position()));

    // A folder cannot be written over, nor a file in a missing folder; the
    // file already there stays as it was.
    const std::string old = ReadAll(Path("saved.VXT"));
    fs::create_directory(Path("folder.vxt"));
    for (std::string const& target : {Path("folder.vxt"), Path("none/x.vxt")}) {
        const TuningImportResult result = SaveOwnTuningFile(other, target.c_str());
        EXPECT_EQ(result.status, -1) << target;
        EXPECT_EQ(result.message, "Could not save the tuning file") << target;
    }
    EXPECT_EQ(ReadAll(Path("saved.VXT")), old);
}

// --- Real scales --------------------------------------------------------------------

struct TableScale {
    std::string name;
    std::string description;
    std::vector<double> hz; // degree 0 up to the period
};

// Reads one scale per line: name, tab, description, tab, then frequencies separated by white
// space. Blank lines, lines starting with # and lines with fewer than two tabs are skipped. An
// unreadable file gives an empty list, which the caller must check.
std::vector<TableScale> ReadSelection()
{
    std::vector<TableScale> scales;
    std::istringstream lines(ReadAll(SourceFile("scales/tunejs-selection.txt")));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab1 = line.find('\t');
        // Without a first tab, tab1 + 1 wraps to 0 and the search simply finds nothing again, so
        // both positions can be tested together afterwards.
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos)
            continue;
        TableScale scale;
        scale.name = line.substr(0, tab1);
        scale.description = line.substr(tab1 + 1, tab2 - tab1 - 1);
        std::istringstream numbers(line.substr(tab2 + 1));
        // Fixes the decimal point whatever the global locale is. The loop below ends at the first
        // token that is not a number.
        numbers.imbue(std::locale::classic());
        double hz = 0.0;
        while (numbers >> hz)
            scale.hz.push_back(hz);
        scales.push_back(std::move(scale));
    }
    return scales;
}

using RealScales = TemporaryFolder;

TEST_F(RealScales, ConvertedArchiveTablesReadBackOnEveryKey)
{
    const std::vector<TableScale> scales = ReadSelection();
    // Without this check a missing or emptied table file would let the loop run zero times and the
    // test pass.
    ASSERT_GE(scales.size(), 30u);
    for (TableScale const& scale : scales) {
        SCOPED_TRACE(scale.name);
        ASSERT_GE(scale.hz.size(), 2u);
        // The last entry is the period and not a degree of its own: 13 frequencies make a 12-note
        // scale. At least two entries keep count above zero for the divisions below.
        const int count = static_cast<int>(scale.hz.size()) - 1;
        const double f0 = scale.hz[0];

        std::string text = "! " + scale.name + ".scl\n!\n" + scale.description + "\n " +
                           std::to_string(count) + "\n!\n";
        // Starts at 1 because a Scala file leaves degree 0 implicit; the last line written is the
        // period.
        for (int i = 1; i <= count; i++) {
            char cents[64];
            // A frequency ratio of 2 becomes 1200.000000. The decimal point matters, as Scala
            // reads a value without one as a ratio. Six decimals round by at most 0.0000005 cents,
            // far below the tolerance used later.
            std::snprintf(cents, sizeof cents, " %.6f\n", 1200.0 * std::log2(scale.hz[i] / f0));
            text += cents;
        }
        const std::string path = Path(scale.name + ".scl");
        WriteAll(path, text);

        MicroTuning read;
        ASSERT_EQ(LoadScalaTuning(path.c_str(), nullptr, read), kTuningFileOK);
        EXPECT_EQ(read.name, scale.description);
        // Default mapping: note 60 is degree 0 at middle C; the period
        // repeats up and down.
        const double period = scale.hz[static_cast<std::size_t>(count)] / f0;
        for (int note = 0; note < 128; note++) {
            const int degree = note - 60;
            // Division rounding down, since C++ rounds toward zero. With 12 degrees, note 59 is
            // degree -1: k = -((1 + 11) / 12) = -1 and index = 11, the top degree one period
            // lower. Note 48 gives k = -1 and index 0. Plain division would give index -1 for note
            // 59.
            const int k = degree >= 0 ? degree / count : -((-degree + count - 1) / count);
            const int index = degree - k * count;
            // Uses the table's frequencies unscaled, so each table must start at middle C, the
            // pitch the reader gives note 60.
            const double expected = scale.hz[static_cast<std::size_t>(index)] * std::pow(period, k);
            ASSERT_TRUE(read.mapped[static_cast<std::size_t>(note)]) << note;
            // Compares the ratio with 1, so low and high notes are held to the same relative
            // accuracy.
            ASSERT_NEAR(read.hz[static_cast<std::size_t>(note)] / expected, 1.0, 1e-6)
                << "note " << note;
        }
    }
}

} // namespace tuning_import_test
