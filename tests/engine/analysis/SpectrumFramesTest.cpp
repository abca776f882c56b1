#include "engine/analysis/SpectrumFrames.h"

#include "engine/analysis/CSVFile.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using test_support::TempFolder;

namespace
{

const std::string kFixtures = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/spectrum/";

// The head of every "par-text-frame-format" file below.
const std::string kTextHead = "par-text-frame-format\n"
                              "point-type index frequency amplitude\n"
                              "partials-count 2\n"
                              "frame-count 1\n"
                              "frame-data\n";

struct Expected {
    float frequency;
    float amplitude;
    float phase;
};

std::string WriteFile(const TempFolder& folder, const std::string& name, const std::string& bytes)
{
    const std::string path = folder.At(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

void ExpectPartials(const time_frame& frame, const std::vector<Expected>& expected)
{
    ASSERT_EQ(frame.partials.CountItems(), int(expected.size()));
    for (int i = 0; i < int(expected.size()); i++) {
        const freq_ampl_phase& got = frame.partials[i];
        const Expected& want = expected[std::size_t(i)];
        EXPECT_NEAR(got.frequency, want.frequency, 1e-4f) << "partial " << i;
        EXPECT_NEAR(got.amplitude, want.amplitude, 1e-4f) << "partial " << i;
        EXPECT_NEAR(got.phase, want.phase, 1e-5f) << "partial " << i;
    }
}

using Import = int (*)(char const*, TArray<time_frame>&, PString&);

// Writes `bytes` to a file `name` in a fresh folder and imports it.
int ImportWritten(Import import, const std::string& name, const std::string& bytes,
                  TArray<time_frame>& frames, PString& error)
{
    TempFolder folder("spectrumframes");
    return import(WriteFile(folder, name, bytes).c_str(), frames, error);
}

// A list that already holds one frame, to see what an import leaves of it.
TArray<time_frame> ListWithOneFrame()
{
    TArray<time_frame> frames;
    time_frame old;
    old.time = 7.0f;
    old.partials += freq_ampl_phase{55.0f, 1.0f, 0.0f};
    frames += old;
    return frames;
}

// --- CSV files ---------------------------------------------------------------

struct CSVCase {
    const char* name;
    const char* text;
    std::vector<Expected> partials;
};

using SpectrumFramesCSVTest = ::testing::TestWithParam<CSVCase>;

TEST_P(SpectrumFramesCSVTest, ReadsLayoutFromHeader)
{
    TArray<time_frame> frames = ListWithOneFrame();
    PString error;
    ASSERT_EQ(ImportWritten(ImportCSV, "frame.csv", GetParam().text, frames, error), 0)
        << error.String();
    ASSERT_EQ(frames.CountItems(), 1);
    EXPECT_EQ(frames[0].time, 0.0f);
    ExpectPartials(frames[0], GetParam().partials);
}

// Amplitudes in dB are relative to the loudest partial: 10^(dB / 20), 0 from
// 100 dB below it on. Phases are in cycles.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SpectrumFramesCSVTest,
    ::testing::Values(
        CSVCase{"TwoColumnsInDecibels",
                "Frequency,Amplitude (dB)\n100,-6\n200,0\n",
                {{100, 0.501187f, 0}, {200, 1, 0}}},
        CSVCase{"PhaseInDegrees", "freq,amp,phase deg\n100,1,90\n", {{100, 1, 0.25f}}},
        CSVCase{"PhaseInRadians", "freq,amp,phase\n100,1,3.14159\n", {{100, 1, 0.5f}}},
        CSVCase{"OneColumnGivesHarmonicNumbers",
                "Amplitude\n1\n0.5\n0.25\n",
                {{1, 1, 0}, {2, 0.5f, 0}, {3, 0.25f, 0}}},
        CSVCase{"OneColumnInDecibels", "Level dB\n0\n-20\n", {{1, 1, 0}, {2, 0.1f, 0}}},
        // Only the amplitude column's title says dB.
        CSVCase{"FirstOfTwoTitlesSaysNothing", "dB,amp\n100,0.5\n", {{100, 0.5f, 0}}},
        CSVCase{"DecibelFloor",
                "f,a dB\n100,0\n200,-100\n300,-99\n",
                {{100, 1, 0}, {200, 0, 0}, {300, 1.122e-5f, 0}}},
        // A quoted title keeps its comma: two columns, not three.
        CSVCase{"QuotedTitleWithComma",
                "\"Frequency, Hz\",Amplitude dB\n100,0\n200,-6\n",
                {{100, 1, 0}, {200, 0.501187f, 0}}},
        CSVCase{"FurtherColumnsIgnored",
                "f,a,p,x,y\n100,1,0.5,9,9\n",
                {{100, 1, 0.5f / float(2 * M_PI)}}},
        CSVCase{"MissingValuesReadAsZero", "f,a,p\n100\n,2,\n", {{100, 0, 0}, {0, 2, 0}}},
        // The first data line is always read.
        CSVCase{"HeaderOnlyTwoColumns", "freq,amp\n", {{0, 0, 0}}},
        CSVCase{"HeaderOnlyOneColumn", "amp", {{1, 0, 0}}},
        // A trailing comma makes no empty last title; an empty middle one counts.
        CSVCase{"TrailingCommaAddsNoColumn", "f,a dB,\n100,0\n", {{100, 1, 0}}},
        CSVCase{"EmptyThirdTitleCounts", "f,a,,\n100,1,3.14159\n", {{100, 1, 0.5f}}}),
    test_support::CaseNamer());

// A spreadsheet's export: CR LF, a quoted title with a comma, dB and degrees.
TEST(SpectrumFramesTest, ReadsSpreadsheetCSVFixture)
{
    TArray<time_frame> frames;
    PString error;
    ASSERT_EQ(ImportCSVOrTXTFile((kFixtures + "spectrum_db.csv").c_str(), frames, error), 0);
    ASSERT_EQ(frames.CountItems(), 1);
    ExpectPartials(frames[0], {{100, 0.501187f, 0.25f}, {200, 1, -0.5f}, {300, 0.1f, 0.125f}});
}

TEST(SpectrumFramesTest, CSVFailuresReportAndKeepListAsDescribed)
{
    TempFolder folder("spectrumframes");
    PString error;

    TArray<time_frame> frames = ListWithOneFrame();
    for (const std::string& path :
         {folder.At("missing.csv"), WriteFile(folder, "empty.csv", ""), folder.Path()}) {
        error = "";
        EXPECT_EQ(ImportCSV(path.c_str(), frames, error), -1) << path;
        EXPECT_STREQ(error.String(), "Could not open CSV file!");
        ASSERT_EQ(frames.CountItems(), 1);
        EXPECT_EQ(frames[0].time, 7.0f) << "an unreadable file leaves the list alone";
    }

    // A file that begins with a line break has an empty header.
    const std::string noHeader = WriteFile(folder, "noheader.csv", "\nf,a\n100,1\n");
    EXPECT_EQ(ImportCSV(noHeader.c_str(), frames, error), -1);
    EXPECT_STREQ(error.String(), "File is not CSV file!");
    ASSERT_EQ(frames.CountItems(), 1);
    EXPECT_EQ(frames[0].time, 0.0f);
    EXPECT_EQ(frames[0].partials.CountItems(), 0);
}

// Only the first three titles matter, so a header of a hundred thousand
// columns is not split into a hundred thousand strings (titles this long do
// not fit a string's inline storage).
TEST(SpectrumFramesTest, HugeHeaderIsSplitOnlyAsFarAsNeeded)
{
    TempFolder folder("spectrumframes");
    std::string header = "freq,amp dB,phase deg";
    for (int i = 0; i < 100000; i++)
        header += ",a title that is long";
    header += "\n";
    const std::string path = WriteFile(folder, "wide.csv", header + "100,0,90\n");
    TArray<time_frame> frames;
    PString error;
    test_support::AllocationScope allocations;
    ASSERT_EQ(ImportCSV(path.c_str(), frames, error), 0);
    EXPECT_LT(allocations.Count(), 100u);
    ExpectPartials(frames[0], {{100, 1, 0.25f}});
}

// --- text files ---------------------------------------------------------------

TEST(SpectrumFramesTest, ReadsTextFixtureFrames)
{
    TArray<time_frame> frames = ListWithOneFrame();
    PString error;
    ASSERT_EQ(ImportCSVOrTXTFile((kFixtures + "frames.txt").c_str(), frames, error), 0)
        << error.String();
    // Appended after the frame already in the list.
    ASSERT_EQ(frames.CountItems(), 4);
    EXPECT_EQ(frames[0].time, 7.0f);
    EXPECT_FLOAT_EQ(frames[1].time, 0.0f);
    ExpectPartials(frames[1], {{440, 0.1f, 0}, {880, 0.05f, 0}});
    // The line ends in a space: the next line continues the frame.
    EXPECT_FLOAT_EQ(frames[2].time, 0.01f);
    ExpectPartials(frames[2], {{441.5f, 0.2f, 0}, {882, 0.1f, 0}, {1323, 0.05f, 0}});
    // Decimal commas, and the file ends right after the last number.
    EXPECT_FLOAT_EQ(frames[3].time, 0.02f);
    ExpectPartials(frames[3], {{439.75f, 0.125f, 0}});
}

struct TextFrameCase {
    const char* name;
    std::string data;
};

using SpectrumFramesTextTest = ::testing::TestWithParam<TextFrameCase>;

// Every way of writing the frame line gives a frame at 0.5 with partials
// (440, 0.1) and (880, 0.05).
TEST_P(SpectrumFramesTextTest, ReadsFrameLine)
{
    TArray<time_frame> frames;
    PString error;
    ASSERT_EQ(ImportWritten(ImportTXT, "frames.txt", kTextHead + GetParam().data, frames, error), 0)
        << error.String();
    ASSERT_EQ(frames.CountItems(), 1);
    EXPECT_FLOAT_EQ(frames[0].time, 0.5f);
    ExpectPartials(frames[0], {{440, 0.1f, 0}, {880, 0.05f, 0}});
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SpectrumFramesTextTest,
    ::testing::Values(TextFrameCase{"Plain", "0.5 2 0 440 0.1 1 880 0.05\n"},
                      TextFrameCase{"DecimalCommas", "0,5 2 0 440 0,1 1 880 0,05\n"},
                      TextFrameCase{"CRLF", "0.5 2 0 440 0.1 1 880 0.05\r\n\r\n"},
                      TextFrameCase{"NoFinalLineBreak", "0.5 2 0 440 0.1 1 880 0.05"},
                      TextFrameCase{"TabsAndWideSpaces", "0.5\t2  0\t440 \t0.1 1 880 0.05\n"},
                      TextFrameCase{"ContinuedAfterTrailingSpace",
                                    "0.5 2 0 440 0.1 \n1 880 0.05\n"}),
    test_support::CaseNamer());

struct TextErrorCase {
    const char* name;
    std::string text;
    const char* error;
};

using SpectrumFramesTextErrorTest = ::testing::TestWithParam<TextErrorCase>;

TEST_P(SpectrumFramesTextErrorTest, FailsAndAppendsNothing)
{
    TArray<time_frame> frames = ListWithOneFrame();
    PString error;
    EXPECT_EQ(ImportWritten(ImportCSVOrTXTFile, "frames.txt", GetParam().text, frames, error), -1);
    EXPECT_STREQ(error.String(), GetParam().error);
    ASSERT_EQ(frames.CountItems(), 1);
    EXPECT_EQ(frames[0].time, 7.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SpectrumFramesTextErrorTest,
    ::testing::Values(
        TextErrorCase{"PartialsFormat", "par-text-partials-format\npoint-type\n",
                      "par-text-partials-format is not supported. You can load only "
                      "par-text-frame-format"},
        TextErrorCase{"ShorterThanFormatName", "par-text-frame", "Unknown text file format"},
        TextErrorCase{"Empty", "", "Unknown text file format"},
        TextErrorCase{"OtherText", "frame-data\n0 1 0 100 1\n", "Unknown text file format"},
        // Without the second line, "partials-count" is taken as the second
        // line and the keys after it are one line off.
        TextErrorCase{"SecondLineMissing",
                      "par-text-frame-format\npartials-count 2\nframe-count 1\nframe-data\n"
                      "0 1 0 100 1\n",
                      "Text file format error"},
        TextErrorCase{"KeyWithoutSpace",
                      "par-text-frame-format\nx\npartials-count\nframe-count 1\nframe-data\n",
                      "Text file format error"},
        TextErrorCase{"FrameDataMissing",
                      "par-text-frame-format\nx\npartials-count 2\nframe-count 1\n",
                      "Text file format error"},
        TextErrorCase{"EndsAfterFormatLine", "par-text-frame-format", "Text file format error"}),
    test_support::CaseNamer());

TEST(SpectrumFramesTest, TextLoadFailures)
{
    TempFolder folder("spectrumframes");
    PString error;
    TArray<time_frame> frames;
    EXPECT_EQ(ImportTXT(folder.At("missing.txt").c_str(), frames, error), -1);
    EXPECT_STREQ(error.String(), "Could not load text file!");

    // One byte over the limit (a sparse file, so nothing is written).
    const std::string large = WriteFile(folder, "large.txt", kTextHead);
    ASSERT_EQ(truncate(large.c_str(), kMaxSpectrumTextBytes + 1), 0);
    error = "";
    EXPECT_EQ(ImportTXT(large.c_str(), frames, error), -1);
    EXPECT_STREQ(error.String(), "Could not load text file!");
    EXPECT_EQ(frames.CountItems(), 0);
}

// Each frame line of a few bytes costs a frame record and a partial array, so
// the frame count is bounded apart from the file size.
TEST(SpectrumFramesTest, TextFrameCountIsBounded)
{
    TempFolder folder("spectrumframes");
    std::string lines;
    for (int i = 0; i < kMaxSpectrumTextFrames; i++)
        lines += "1 1 0 1 1\n";
    const std::string atLimit = WriteFile(folder, "limit.txt", kTextHead + lines);
    const std::string overLimit = WriteFile(folder, "over.txt", kTextHead + lines + "2 1 0 1 1\n");

    TArray<time_frame> frames;
    PString error;
    ASSERT_EQ(ImportTXT(atLimit.c_str(), frames, error), 0);
    EXPECT_EQ(frames.CountItems(), kMaxSpectrumTextFrames);

    frames = ListWithOneFrame();
    EXPECT_EQ(ImportTXT(overLimit.c_str(), frames, error), -1);
    EXPECT_STREQ(error.String(), "Text file has too many frames");
    EXPECT_EQ(frames.CountItems(), 1);
}

// `count` lines of "1" after the header "A": a CSV file of one column.
std::string OneNumberLines(long long count)
{
    std::string text = "A\n";
    text.resize(text.size() + std::size_t(count) * 2, '1');
    for (std::size_t i = 3; i < text.size(); i += 2)
        text[i] = '\n';
    return text;
}

// A frame line of `count` partials of one digit each, 6 bytes a partial.
std::string TinyPartialsFrame(long long count)
{
    std::string text = kTextHead + "0 1";
    for (long long i = 0; i < count; i++)
        text += " 1 1 1";
    return text + "\n";
}

// A file of a few bytes a line, within the size limit, would make a partial
// (12 bytes, more in a growing array) per line: an import stops at its
// ceiling, keeps the list as it was, and its memory stays within a small
// multiple of the file's size whatever the file claims.
TEST(SpectrumFramesTest, PartialCountIsBoundedAndSoIsTheMemory)
{
    struct Case {
        const char* name;
        const char* file;
        // CSV files: lines of one number; text files: one frame of partials.
        long long count;
        int partials; // read; -1: refused
        const char* error;
    };
    const Case cases[] = {
        {"CSVAtTheCeiling", "limit.csv", kMaxSpectrumCSVPartials, kMaxSpectrumCSVPartials, ""},
        {"CSVOneOver", "over.csv", kMaxSpectrumCSVPartials + 1LL, -1,
         "CSV file has too many partials"},
        {"CSVOfTheLargestSize", "largest.csv", CSVFile::kMaxFileBytes / 2 - 1, -1,
         "CSV file has too many partials"},
        {"TextOneOver", "over.txt", kMaxSpectrumTextPartials + 1LL, -1,
         "Text file has too many partials"},
    };
    TempFolder folder("spectrumframes");
    for (const Case& c : cases) {
        std::string text = std::string(c.file).ends_with(".txt") ? TinyPartialsFrame(c.count)
                                                                  : OneNumberLines(c.count);
        const std::string path = WriteFile(folder, c.file, text);
        const long long fileBytes = static_cast<long long>(text.size());
        std::string().swap(text);
        TArray<time_frame> frames = ListWithOneFrame();
        PString error;
        test_support::PeakMemory peak;
        const int status = ImportCSVOrTXTFile(path.c_str(), frames, error);
        const long long grown = peak.GrowthBytes();
        if (c.partials >= 0) {
            ASSERT_EQ(status, 0) << c.name << ": " << error.String();
            ASSERT_EQ(frames.CountItems(), 1) << c.name;
            EXPECT_EQ(frames[0].partials.CountItems(), c.partials) << c.name;
        } else {
            EXPECT_EQ(status, -1) << c.name;
            EXPECT_STREQ(error.String(), c.error) << c.name;
            ASSERT_EQ(frames.CountItems(), 1) << c.name;
            EXPECT_EQ(frames[0].time, 7.0f) << c.name;
        }
        // The text loaded whole, then 12 bytes a partial for as few as 2
        // (CSV) or 6 (text) bytes of the file, in an array that grows.
        EXPECT_LE(grown, 6 * fileBytes + (32LL << 20)) << c.name;
        ASSERT_EQ(std::remove(path.c_str()), 0);
    }
}

// A host may switch the process to a locale whose decimal separator is a
// comma; the text file's numbers keep the point.
TEST(SpectrumFramesTest, TextNumbersKeepDecimalPointUnderCommaLocale)
{
    TempFolder folder("spectrumframes");
    const int made = test_support::MakeCommaLocale(folder.Path());
    if (setenv("LOCPATH", folder.Path().c_str(), 1) != 0 ||
        std::setlocale(LC_ALL, test_support::kCommaLocale) == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no comma locale can be made here (localedef: " << made << ")";
    }
    const bool commaLocale = std::strtod("0,5", nullptr) == 0.5;
    const std::string path = WriteFile(folder, "frames.txt", kTextHead + "0.5 1 0 440.25 0.125\n");
    TArray<time_frame> frames;
    PString error;
    const int status = ImportTXT(path.c_str(), frames, error);
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");

    ASSERT_TRUE(commaLocale) << "the locale is not in effect";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(frames.CountItems(), 1);
    EXPECT_FLOAT_EQ(frames[0].time, 0.5f);
    ExpectPartials(frames[0], {{440.25f, 0.125f, 0}});
}

// Only ".txt" and ".TXT" read as text files; every other path as CSV. A
// text file read as CSV is one column of harmonics under the title
// "par-text-frame-format".
TEST(SpectrumFramesTest, DispatchesByExactPathEnding)
{
    TempFolder folder("spectrumframes");
    const std::string text = kTextHead + "0.5 1 0 440 0.1\n";
    for (const char* name : {"a.txt", "a.TXT"}) {
        TArray<time_frame> frames;
        PString error;
        ASSERT_EQ(ImportCSVOrTXTFile(WriteFile(folder, name, text).c_str(), frames, error), 0);
        ASSERT_EQ(frames.CountItems(), 1) << name;
        EXPECT_FLOAT_EQ(frames[0].time, 0.5f) << name;
    }
    for (const char* name : {"a.Txt", "a.tXT", "a", "a.csv", "a.CSV", "a.txt.bak"}) {
        TArray<time_frame> frames;
        PString error;
        ASSERT_EQ(ImportCSVOrTXTFile(WriteFile(folder, name, text).c_str(), frames, error), 0);
        ASSERT_EQ(frames.CountItems(), 1) << name;
        EXPECT_EQ(frames[0].time, 0.0f) << name;
        // Five lines after the header, each one harmonic.
        EXPECT_EQ(frames[0].partials.CountItems(), 5) << name;
    }
}

// --- frames and measures -------------------------------------------------------

TEST(SpectrumFramesTest, FrameFromBinsKeepsPhaseAndDropsLevel)
{
    TArray<freq_ampl> bins;
    bins += freq_ampl{100.0f, 0.5f, -6.0f, 3.0f};
    bins += freq_ampl{200.0f, 0.25f, -12.0f, -1.5f};
    const time_frame frame(2.5f, bins);
    EXPECT_EQ(frame.time, 2.5f);
    ExpectPartials(frame, {{100, 0.5f, 3.0f}, {200, 0.25f, -1.5f}});
}

TEST(SpectrumFramesTest, PicksFramesByEnergyAndPartialCount)
{
    auto frameOf = [](std::vector<float> amplitudes) {
        time_frame frame;
        for (float amplitude : amplitudes)
            frame.partials += freq_ampl_phase{100.0f, amplitude, 0.0f};
        return frame;
    };
    TArray<time_frame> frames;
    EXPECT_EQ(GetTimeframeWithBiggestEnergy(frames), 0);
    EXPECT_EQ(GetTimeframeWithMostPartials(frames), 0);
    frames += frameOf({0.5f, 0.5f});       // energy 1, 2 partials
    frames += frameOf({1.5f});             // energy 1.5, the largest
    frames += frameOf({0.1f, 0.1f, 0.1f}); // 3 partials, the most
    frames += frameOf({1.0f, 0.5f});       // energy 1.5 again: the first stays
    frames += frameOf({0.0f, 0.0f, 0.0f}); // 3 again: the first stays
    EXPECT_FLOAT_EQ(GetTimeframeEnergy(frames[3]), 1.5f);
    EXPECT_EQ(GetTimeframeWithBiggestEnergy(frames), 1);
    EXPECT_EQ(GetTimeframeWithMostPartials(frames), 2);
}

TEST(SpectrumFramesTest, IsMultipleOfCases)
{
    struct Row {
        float base, frequency, tolerance;
        bool expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {100, 299, 0.02f, true},
        {100, 250, 0.02f, false},
        {100, 50, 0.5f, false},
        {100, 100, 0.02f, true},
        {100, 301, 0.02f, true},
        {100, 303, 0.02f, false},
        // No multiples of a base at or below 0 Hz.
        {0, 0, 0.02f, false},
        {0, 100, 0.02f, false},
        {-100, 200, 0.02f, false},
        {nan, 100, 0.02f, false},
        {100, nan, 0.02f, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsMultipleOf(row.base, row.frequency, row.tolerance), row.expected)
            << row.base << " " << row.frequency << " " << row.tolerance;

    TArray<freq_ampl_phase> partials;
    for (float frequency : {0.0f, 100.0f, 199.0f, 250.0f, 301.0f})
        partials += freq_ampl_phase{frequency, frequency / 100.0f, 0.0f};
    float sum = -1.0f;
    EXPECT_EQ(FindMultipleFrequencies(partials, 100.0f, sum), 3);
    EXPECT_FLOAT_EQ(sum, 1.0f + 1.99f + 3.01f);
    EXPECT_EQ(FindMultipleFrequencies(partials, 0.0f, sum), 0);
    EXPECT_EQ(sum, 0.0f);
}

struct FundamentalCase {
    const char* name;
    std::vector<Expected> partials;
    float fundamental, second, third;
};

using SpectrumFramesFundamentalTest = ::testing::TestWithParam<FundamentalCase>;

TEST_P(SpectrumFramesFundamentalTest, FindsBestCandidates)
{
    time_frame frame;
    for (const Expected& partial : GetParam().partials)
        frame.partials += freq_ampl_phase{partial.frequency, partial.amplitude, partial.phase};
    float second = 0, third = 0;
    const float fundamental = GetTimeframeFundamental(frame, second, third);
    EXPECT_FLOAT_EQ(fundamental, GetParam().fundamental);
    EXPECT_FLOAT_EQ(second, GetParam().second);
    EXPECT_FLOAT_EQ(third, GetParam().third);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SpectrumFramesFundamentalTest,
    ::testing::Values(
        FundamentalCase{"Harmonics", {{100, 1, 0}, {200, 0.5f, 0}, {300, 0.25f, 0}}, 100, 200, 300},
        FundamentalCase{"Empty", {}, 1, 1, 1},
        FundamentalCase{"Silent", {{100, 0, 0}, {200, 0, 0}}, 1, 1, 1},
        // 0 Hz is a multiple of nothing and has no multiples: passed over.
        FundamentalCase{"CandidateAtZeroHz", {{0, 2, 0}, {100, 1, 0}, {200, 0.5f, 0}}, 100, 200, 1},
        FundamentalCase{"NegativeAndZeroOnly", {{0, 1, 0}, {-100, 1, 0}}, 1, 1, 1},
        // Equal averages: the louder candidate stays ahead.
        FundamentalCase{"TieKeepsLouder", {{300, 1, 0}, {500, 1, 0}}, 300, 500, 1},
        // The average decides, not the sum: 200 Hz has (1 + 0.6) / 2, 400 Hz
        // 0.6 and 100 Hz (0.1 + 1 + 0.6) / 3.
        FundamentalCase{
            "AverageNotSum", {{100, 0.1f, 0}, {200, 1, 0}, {400, 0.6f, 0}}, 200, 400, 100},
        // An unreadable amplitude neither breaks the sort nor wins.
        FundamentalCase{
            "NaNAmplitude",
            {{50, std::numeric_limits<float>::quiet_NaN(), 0}, {100, 1, 0}, {200, 0.5f, 0}},
            100,
            200,
            1}),
    test_support::CaseNamer());

} // namespace
