// The tuning-file readers: Scala scales and keyboard mappings, AnaMark
// tunings in versions 0 to 2, the file names and suffixes, the hand-over to
// the engine's tuning, the cents shown on the Tuning page, and hostile input.
// Expected frequencies are computed here from the tunings' definitions
// (equal temperament, ratio products), never taken from the reader.

#include "engine/tuningfiles/TuningFile.h"

#include "engine/sound/Tuning.h"

#include "tests/support/HostileFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tuning_file_test
{

// Middle C lies nine semitones below A 440, so the value is about 261.6256 Hz. It is worked out
// from the definition, so no value of the reader enters the expectations.
const double kC4 = 440.0 * std::pow(2.0, -9.0 / 12.0);

// Note 69 is A at 440 Hz and twelve notes double the frequency: note 81 gives 880, note 60 gives
// kC4.
double EqualHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

std::string Fixture(char const* name)
{
    return std::string(VAXO_SOURCE_DIR) + "/tests/engine/tuningfiles/fixtures/" + name;
}

// A function that returns a value cannot use ASSERT, so a fixture that fails to open records a
// failure here and gives empty text, which the readers refuse as well.
std::string ReadFixture(char const* name)
{
    std::string text;
    std::FILE* file = std::fopen(Fixture(name).c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    if (file == nullptr)
        return text;
    char chunk[4096];
    std::size_t got = 0;
    // The count from fread decides how much is appended, so a short last chunk adds no stale
    // bytes, and binary mode keeps CR LF endings as the fixture has them.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

// The text goes over as pointer and length, so the size the reader is told is exactly that of the
// string.
int ReadScl(std::string const& text, ScalaScale& scale)
{
    return ReadScalaScale(text.data(), text.size(), scale);
}

int ReadKbm(std::string const& text, KeyboardMapping& mapping)
{
    return ReadKeyboardMapping(text.data(), text.size(), mapping);
}

int ReadTun(std::string const& text, MicroTuning& tuning)
{
    return ReadAnaMarkTuning(text.data(), text.size(), tuning);
}

// A scale text of the given pitch lines.
std::string Scl(std::vector<std::string> const& pitches, std::string const& description = "test")
{
    // The count line comes from the vector, so it matches the pitch lines. Cases about a wrong
    // count have to write their text by hand.
    std::string text = "! test.scl\n" + description + "\n" + std::to_string(pitches.size()) + "\n";
    for (std::string const& p : pitches)
        text += p + "\n";
    return text;
}

// Reads a scale and lays it out with the default mapping, which the tests below expect to put
// degree 0 on key 60 at middle C and one degree on each key. The checks are EXPECT, so after a
// failure the tuning still goes back and the caller's comparisons run too.
MicroTuning MapDefault(std::string const& text)
{
    ScalaScale scale;
    EXPECT_EQ(ReadScl(text, scale), kTuningFileOK);
    MicroTuning tuning;
    EXPECT_EQ(MapScale(scale, DefaultKeyboardMapping(scale), tuning), kTuningFileOK);
    return tuning;
}

// The tolerance is relative, so that low and high keys are held to the same pitch accuracy: at 440
// Hz it is 4.4e-7 Hz. The expected value must be positive, since a negative tolerance could not be
// met.
void ExpectNear(double actual, double expected, char const* what, int note)
{
    EXPECT_NEAR(actual, expected, expected * 1e-9) << what << ", note " << note;
}

// --- Scala scales --------------------------------------------------------------

TEST(ScalaScaleReader, TwelveEqualInCentsIsEqualTemperamentOnEveryKey)
{
    std::vector<std::string> pitches;
    // The decimal point is what makes a pitch a cents value. Without the \".0\" the line \"100\"
    // would be read as the ratio 100/1.
    for (int i = 1; i <= 12; i++)
        pitches.push_back(std::to_string(i * 100) + ".0");
    const MicroTuning tuning = MapDefault(Scl(pitches));
    for (int n = 0; n < 128; n++) {
        EXPECT_TRUE(tuning.mapped[n]);
        ExpectNear(tuning.hz[n], EqualHz(n), "12-TET", n);
    }
    // A literal frequency guards against an error shared by EqualHz and the reader.
    EXPECT_NEAR(tuning.hz[60], 261.6255653, 1e-7);
}

TEST(ScalaScaleReader, JustRatiosRepeatEveryPeriodAroundMiddleC)
{
    // Index 0 is the unison, which a scale file does not list, so the loop below starts at 1. The
    // period 2/1 is added as the twelfth pitch.
    const int num[] = {1, 16, 9, 6, 5, 4, 45, 3, 8, 5, 9, 15};
    const int den[] = {1, 15, 8, 5, 4, 3, 32, 2, 5, 3, 5, 8};
    std::vector<std::string> pitches;
    for (int i = 1; i < 12; i++)
        pitches.push_back(std::to_string(num[i]) + "/" + std::to_string(den[i]));
    pitches.push_back("2/1");
    const MicroTuning tuning = MapDefault(Scl(pitches, "Just"));
    EXPECT_EQ(tuning.name, "Just");
    for (int n = 0; n < 128; n++) {
        const int offset = n - 60;
        // Integer division rounds towards zero, but keys below 60 need rounding down. Key 59 has
        // offset -1: the octave is -((1 + 11) / 12) = -1 and the step 11, so it expects 15/8 an
        // octave down, about 245.27 Hz. Key 48 gives octave -1 and step 0.
        const int octave = offset >= 0 ? offset / 12 : -((-offset + 11) / 12);
        const int step = offset - octave * 12;
        ExpectNear(tuning.hz[n], kC4 * num[step] / den[step] * std::pow(2.0, octave), "just", n);
    }
    // The fifth above middle C: +1.955 cents against equal temperament.
    const double cents = CentsFromEqualTemperament(tuning.hz[67], 67);
    // A pure fifth is 701.955 cents and seven equal semitones are 700. The exact difference is
    // slightly above 1.955, so two decimals round it up to 1.96.
    EXPECT_NEAR(cents, 1.955, 0.0005);
    EXPECT_EQ(FormatCents(cents), "+1.96");
}

TEST(ScalaScaleReader, FiveNoteScaleHasFiveKeysPerPeriodRising)
{
    // The last pitch is the period and not a sixth note, so key 65 is already the octave of key
    // 60. Cents and a ratio are mixed on purpose, as the form is decided line by line.
    const MicroTuning tuning = MapDefault(Scl({"231.0", "498.0", "702.0", "969.0", "2/1"}));
    const double cents[] = {0.0, 231.0, 498.0, 702.0, 969.0};
    // Strict rising over the whole keyboard also covers the joins between periods, such as key 64
    // at 969 cents to key 65 at 1200.
    for (int n = 1; n < 128; n++)
        EXPECT_GT(tuning.hz[n], tuning.hz[n - 1]) << "note " << n;
    for (int n = 0; n < 128; n++) {
        const int offset = n - 60;
        // Rounds down as in the twelve-note test, with five keys to a period: key 59 is period -1,
        // step 4, so 969 cents in the period below.
        const int period = offset >= 0 ? offset / 5 : -((-offset + 4) / 5);
        const int step = offset - period * 5;
        ExpectNear(tuning.hz[n], kC4 * std::pow(2.0, period + cents[step] / 1200.0), "5-note", n);
    }
    EXPECT_NEAR(tuning.hz[65], 2.0 * kC4, 1e-9);
}

TEST(ScalaScaleReader, ReadsTheTextFormsOfPitchesAndLines)
{
    // Comments anywhere, CR LF and CR endings, text after values, spaces
    // around the slash, a whole number for n/1, negative cents.
    const std::string text = "!c\r\n! more\r\n  Mixed forms  \r\n 4 notes\r\n! between\r\n"
                             " -5.5 below unison\r 3 / 2 fifth\n\t7/4\tseventh\r\n2\r\n";
    ScalaScale scale;
    ASSERT_EQ(ReadScl(text, scale), kTuningFileOK);
    // The spaces around the description are cut off, while those inside it stay.
    EXPECT_EQ(scale.description, "Mixed forms");
    ASSERT_EQ(scale.cents.size(), 4u);
    // A cents value may be negative, which puts the degree below the unison. A negative ratio is
    // refused, as it has no pitch.
    EXPECT_DOUBLE_EQ(scale.cents[0], -5.5);
    EXPECT_NEAR(scale.cents[1], 1200.0 * std::log2(1.5), 1e-9);
    EXPECT_NEAR(scale.cents[2], 1200.0 * std::log2(1.75), 1e-9);
    EXPECT_NEAR(scale.cents[3], 1200.0, 1e-9);
    // Ratios beyond 64 bits still read.
    ASSERT_EQ(ReadScl(Scl({"36893488147419103232/18446744073709551616"}), scale), kTuningFileOK);
    // The ratio is 2^65 over 2^64, so exactly an octave, though neither number fits 64 bits. The
    // same scale object is read into again, so index 0 also shows that the old -5.5 was replaced
    // and not added to.
    EXPECT_NEAR(scale.cents[0], 1200.0, 1e-9);
}

TEST(ScalaScaleReader, RefusesWhatIsNotAScale)
{
    // Each text is paired with the status it must give, so a case fails on the wrong reason for
    // refusal as well as on acceptance.
    struct Case {
        char const* what;
        std::string text;
        int status;
    };
    // The statuses separate three faults: a count that is unusable or disagrees with the lines
    // gives BadCount, text that does not parse as a plain number gives BadNumber, and a
    // well-formed ratio that is not positive gives BadPitch. So \"3/\" is a bad number but \"3/0\"
    // a bad pitch. Too few pitches count as a wrong count, not as a missing line.
    const Case cases[] = {
        {"empty", "", kTuningFileMissingLine},
        {"comments only", "! a\n! b\n", kTuningFileMissingLine},
        {"no count", "! a\ndescription\n", kTuningFileMissingLine},
        {"count not a number", "d\nabc\n1.0\n", kTuningFileBadCount},
        {"zero notes", "d\n0\n", kTuningFileBadCount},
        {"count above the cap", "d\n1025\n", kTuningFileBadCount},
        {"huge count", "d\n99999999999999999999\n", kTuningFileBadCount},
        {"fewer pitches than counted", "d\n3\n1.0\n2.0\n", kTuningFileBadCount},
        {"more pitches than counted", "d\n1\n1.0\n2.0\n", kTuningFileBadCount},
        {"nan", Scl({"nan"}), kTuningFileBadNumber},
        {"inf", Scl({"inf"}), kTuningFileBadNumber},
        {"-inf cents", Scl({"-inf"}), kTuningFileBadNumber},
        {"hexadecimal", Scl({"0x1p3"}), kTuningFileBadNumber},
        {"hexadecimal cents", Scl({"0x1.8p1"}), kTuningFileBadNumber},
        {"exponent", Scl({"1.5e3"}), kTuningFileBadNumber},
        {"ratio 0", Scl({"0/1"}), kTuningFileBadPitch},
        {"whole 0", Scl({"0"}), kTuningFileBadPitch},
        {"zero denominator", Scl({"3/0"}), kTuningFileBadPitch},
        {"negative ratio", Scl({"-3/2"}), kTuningFileBadPitch},
        {"negative denominator", Scl({"3/-2"}), kTuningFileBadPitch},
        {"slash without denominator", Scl({"3/"}), kTuningFileBadNumber},
        {"glued text", Scl({"3/2x"}), kTuningFileBadNumber},
        {"two points", Scl({"1.2.3"}), kTuningFileBadNumber},
        {"a word", Scl({"fifth"}), kTuningFileBadNumber},
        {"cents beyond double", Scl({std::string(400, '9') + ".0"}), kTuningFileBadNumber},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ScalaScale scale;
        // The marker shows that a refused text leaves the caller's scale as it was, even when the
        // fault comes after the description line.
        scale.description = "untouched";
        EXPECT_EQ(ReadScl(c.text, scale), c.status);
        EXPECT_EQ(scale.description, "untouched");
        EXPECT_STRNE(TuningFileStatusText(c.status), "");
    }
    ScalaScale scale;
    EXPECT_EQ(ReadScalaScale(nullptr, 0, scale), kTuningFileMissingLine);
    // The size claims far more bytes than the literal holds, so the reader has to refuse on the
    // size alone before it looks at the data.
    EXPECT_EQ(ReadScalaScale("d\n1\n2\n", kTuningFileMaxBytes + 1, scale), kTuningFileTooLarge);
}

TEST(ScalaScaleReader, PeriodsTooLargeForAFrequencyAreRefused)
{
    ScalaScale scale;
    // One key is 1000000 / 1200, about 833 octaves. The number itself is valid, so reading
    // succeeds, but key 62 would lie some 1667 octaves above middle C, past the 2^1024 limit of a
    // double. The mapping step is the one that must refuse.
    ASSERT_EQ(ReadScl(Scl({"1000000.0"}), scale), kTuningFileOK);
    MicroTuning tuning;
    tuning.name = "untouched";
    EXPECT_EQ(MapScale(scale, DefaultKeyboardMapping(scale), tuning), kTuningFileBadFrequency);
    EXPECT_EQ(tuning.name, "untouched");
}

// --- Keyboard mappings -----------------------------------------------------------

std::string Kbm(std::string const& header, std::string const& map)
{
    // The header holds seven lines in a fixed order: map size, first key, last key, middle key,
    // reference key, reference frequency and the degree of the formal octave. The map lines
    // follow, one to a key of the pattern.
    return "! test.kbm\n" + header + map;
}

// The scale is built directly, without the scale reader, so the mapping tests do not fail for a
// fault in it. The twelfth entry, 1200 cents, is the period.
ScalaScale TwelveEqual()
{
    ScalaScale scale;
    for (int i = 1; i <= 12; i++)
        scale.cents.push_back(100.0 * i);
    return scale;
}

TEST(KeyboardMappingReader, UnmappedKeysAreReportedAndTheReferenceLandsOnItsNote)
{
    // Black keys unmapped, keys outside 36..96 left out, D4 (62) at 300 Hz;
    // the pattern's last key (B) is left out of the map.
    const std::string text =
        Kbm("12\n36\n96\n60\n62\n300.0\n12\n", "0\nx\n2\nx\n4\n5\nX\n7\nx\n9\nx\n");
    KeyboardMapping mapping;
    ASSERT_EQ(ReadKbm(text, mapping), kTuningFileOK);
    // The pattern keeps its stated length of twelve although only eleven lines follow. Taking the
    // length from the lines would shift the pattern by a key in each octave.
    EXPECT_EQ(mapping.mapSize, 12);
    EXPECT_EQ(mapping.map.size(), 11u);
    MicroTuning tuning;
    ASSERT_EQ(MapScale(TwelveEqual(), mapping, tuning), kTuningFileOK);
    // Compared exactly: the reference key must carry the file's frequency itself, not a value that
    // has gone through powers and back.
    EXPECT_EQ(tuning.hz[62], 300.0);
    // B is false here because its line is missing from the map. Indexing by n % 12 works because
    // the middle key 60 is a multiple of twelve.
    const bool white[12] = {true,  false, true,  false, true,  true,
                            false, true,  false, true,  false, false};
    for (int n = 0; n < 128; n++) {
        const bool mapped = n >= 36 && n <= 96 && white[n % 12];
        EXPECT_EQ(tuning.mapped[n], mapped) << "note " << n;
        // Mapped keys are tuned from D at 300 Hz, so key 64 expects 300 * 2^(2/12), about 336.7
        // Hz. Unmapped keys still hold a frequency, the equal-tempered one at A 440, which does
        // not follow the reference of 300 Hz.
        if (mapped)
            ExpectNear(tuning.hz[n], 300.0 * std::pow(2.0, (n - 62) / 12.0), "mapped", n);
        else
            EXPECT_FLOAT_EQ(static_cast<float>(tuning.hz[n]), static_cast<float>(EqualHz(n)));
    }
}

TEST(KeyboardMappingReader, FormalOctaveSetsThePatternStep)
{
    // The white keys C D E F G A B on seven consecutive keys from key 60,
    // each pattern twelve degrees (an octave) above the last, A = 440 Hz on
    // key 65.
    MicroTuning tuning;
    KeyboardMapping mapping;
    ASSERT_EQ(ReadKbm(ReadFixture("whitekeys.kbm"), mapping), kTuningFileOK);
    ASSERT_EQ(MapScale(TwelveEqual(), mapping, tuning), kTuningFileOK);
    const int semitones[7] = {0, 2, 4, 5, 7, 9, 11};
    for (int n = 0; n < 128; n++) {
        const int offset = n - 60;
        // Seven keys make a pattern. Key 59 is pattern -1, step 6, so its semitone is 11 - 12 =
        // -1, the B just below middle C at about 246.94 Hz.
        const int pattern = offset >= 0 ? offset / 7 : -((-offset + 6) / 7);
        const int step = offset - pattern * 7;
        const int semitone = semitones[step] + 12 * pattern;
        // The A is nine semitones above degree 0, hence the 9 taken off before scaling from 440
        // Hz.
        ExpectNear(tuning.hz[n], 440.0 * std::pow(2.0, (semitone - 9) / 12.0), "white", n);
    }
    EXPECT_EQ(tuning.hz[65], 440.0);
}

TEST(KeyboardMappingReader, LinearMappingStartsAtTheMiddleNote)
{
    // A map size of 0 asks for a linear mapping, in which successive keys take successive degrees
    // and no map lines follow.
    const std::string text = Kbm("0\n0\n127\n62\n69\n432.0\n0\n", "");
    KeyboardMapping mapping;
    ASSERT_EQ(ReadKbm(text, mapping), kTuningFileOK);
    ScalaScale scale;
    ASSERT_EQ(ReadScl(Scl({"9/8", "5/4", "3/2"}), scale), kTuningFileOK);
    MicroTuning tuning;
    ASSERT_EQ(MapScale(scale, mapping, tuning), kTuningFileOK);
    // Key 62 is degree 0, key 69 is degree 7 = two periods and a 9/8 above.
    const double degree0 = 432.0 / (1.5 * 1.5 * 9.0 / 8.0);
    // The third pitch, 3/2, is the period, so the degrees within a period are the unison, 9/8 and
    // 5/4.
    const double ratios[3] = {1.0, 9.0 / 8.0, 5.0 / 4.0};
    for (int n = 0; n < 128; n++) {
        const int offset = n - 62;
        // Key 69 has offset 7: period 2 and step 1, a factor of 1.5 * 1.5 * 9/8 = 2.53125. With
        // 432 Hz there, key 62 comes out at about 170.67 Hz.
        const int period = offset >= 0 ? offset / 3 : -((-offset + 2) / 3);
        const int step = offset - period * 3;
        ExpectNear(tuning.hz[n], degree0 * ratios[step] * std::pow(1.5, period), "linear", n);
    }
    EXPECT_EQ(tuning.hz[69], 432.0);
}

TEST(KeyboardMappingReader, RefusesBadMappings)
{
    const std::string header = "12\n0\n127\n60\n69\n440.0\n12\n";
    const std::string map12 = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    // Some mappings read well and fail only once they are laid out, so a case holds a status for
    // both steps. The second is ignored when the read is refused.
    struct Case {
        char const* what;
        std::string text;
        int readStatus;
        int mapStatus; // when the text reads
    };
    // The last two cases concern the reference key 69, which is entry 9 of the pattern counted
    // from key 60. It is either marked x or beyond the lines given. No frequency can then be
    // anchored, which MapScale finds and the reader does not.
    const Case cases[] = {
        {"empty", "", kTuningFileMissingLine, 0},
        {"header cut short", "12\n0\n127\n60\n", kTuningFileMissingLine, 0},
        {"map longer than its size", Kbm(header, map12 + "0\n"), kTuningFileBadCount, 0},
        {"map size above the cap", Kbm("1025\n0\n127\n60\n69\n440.0\n12\n", ""),
         kTuningFileBadCount, 0},
        {"note above 127", Kbm("12\n0\n128\n60\n69\n440.0\n12\n", map12), kTuningFileBadMapping, 0},
        {"negative note", Kbm("12\n-1\n127\n60\n69\n440.0\n12\n", map12), kTuningFileBadMapping, 0},
        {"first above last", Kbm("12\n100\n20\n60\n69\n440.0\n12\n", map12), kTuningFileBadMapping,
         0},
        {"negative degree", Kbm(header, "0\n-1\n"), kTuningFileBadMapping, 0},
        {"degree not a number", Kbm(header, "0\nfive\n"), kTuningFileBadNumber, 0},
        {"nan frequency", Kbm("12\n0\n127\n60\n69\nnan\n12\n", map12), kTuningFileBadNumber, 0},
        {"hex frequency", Kbm("12\n0\n127\n60\n69\n0x1b8\n12\n", map12), kTuningFileBadNumber, 0},
        {"zero frequency", Kbm("12\n0\n127\n60\n69\n0.0\n12\n", map12), kTuningFileBadFrequency, 0},
        {"negative frequency", Kbm("12\n0\n127\n60\n69\n-440.0\n12\n", map12),
         kTuningFileBadFrequency, 0},
        {"unmapped reference note", Kbm(header, "0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n"), kTuningFileOK,
         kTuningFileBadMapping},
        {"reference left out of the map", Kbm(header, "0\n1\n"), kTuningFileOK,
         kTuningFileBadMapping},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardMapping mapping;
        // An unusual value serves as the marker that a refused read leaves the mapping alone.
        mapping.referenceHz = 123.0;
        const int status = ReadKbm(c.text, mapping);
        EXPECT_EQ(status, c.readStatus);
        if (status != kTuningFileOK) {
            EXPECT_EQ(mapping.referenceHz, 123.0);
            continue;
        }
        MicroTuning tuning;
        EXPECT_EQ(MapScale(TwelveEqual(), mapping, tuning), c.mapStatus);
    }
}

// --- AnaMark tunings -----------------------------------------------------------------

TEST(AnaMarkTuningReader, VersionZeroIntegerTable)
{
    MicroTuning tuning;
    ASSERT_EQ(ReadTun(ReadFixture("v0_integer.tun"), tuning), kTuningFileOK);
    for (int n = 0; n < 128; n++) {
        // The values count cents from note 0, and the G of each octave is raised by 2: note 7 is
        // expected at 702 cents, note 19 at 1902.
        const double cents = 100.0 * n + (n % 12 == 7 ? 2.0 : 0.0);
        ExpectNear(tuning.hz[n], 8.1757989156 * std::pow(2.0, cents / 1200.0), "v0", n);
        EXPECT_TRUE(tuning.mapped[n]);
    }
}

TEST(AnaMarkTuningReader, VersionOneExactTableWinsWithItsBaseFrequency)
{
    MicroTuning tuning;
    ASSERT_EQ(ReadTun(ReadFixture("v1_exact.tun"), tuning), kTuningFileOK);
    for (int n = 0; n < 128; n++) {
        // Even notes are expected on a 50-cent grid from a base of 10 Hz, odd ones on a 100-cent
        // grid shifted by 50 from the usual base. The file's base frequency must therefore apply
        // to the exact entries only. Note 2 is 10 * 2^(100.123456 / 1200), about 10.595 Hz.
        const double expected = n % 2 == 0
                                    ? 10.0 * std::pow(2.0, (50.0 * n + 0.123456) / 1200.0)
                                    : 8.1757989156 * std::pow(2.0, (100.0 * n + 50.0) / 1200.0);
        ExpectNear(tuning.hz[n], expected, "v1", n);
    }
}

TEST(AnaMarkTuningReader, VersionTwoFunctionalTuningCompletesAndMaps)
{
    MicroTuning tuning;
    ASSERT_EQ(ReadTun(ReadFixture("v2_functional.tun"), tuning), kTuningFileOK);
    const double base = 8.1757989156;
    // Gives the expected frequency by note of the tuning, before the key mapping is applied, so
    // that the remapped keys below can look up their target note in it.
    auto table = [&](int n) {
        if (n >= 60 && n <= 71)
            return kC4 * std::pow(2.0, (n - 60) / 12.0); // 60 and its completed rule
        if (n == 72)
            return 2.0 * kC4;
        // A fifth above middle C, then two octaves down: note 40 sounds at about 98 Hz, the pitch
        // note 43 would have in equal temperament.
        if (n == 40)
            return kC4 * std::pow(2.0, 7.0 / 12.0) / 4.0;
        return base * std::pow(2.0, n / 12.0);
    };
    // Keys 0 and 1 are left out because the mapping sends them to other notes. They are checked on
    // their own below.
    for (int n = 2; n < 128; n++)
        ExpectNear(tuning.hz[n], table(n), "v2", n);
    ExpectNear(tuning.hz[0], table(69), "key 0 on note 69", 0);
    ExpectNear(tuning.hz[1], table(72), "key 1 on note 72", 1);
}

TEST(AnaMarkTuningReader, KeysAndSectionsIgnoreCaseAndCommentsAndLaterScales)
{
    // The first scale ends at [Scale End], so the second [Tuning] section, with its 1 cent for
    // note 5, must have no effect.
    const std::string text = "[tuning]\r\nNOTE 3 = 250 ; a comment\r\n  Note   4=  -100  \r\n"
                             "[INFO]\r\nname = \"x\"\r\n[Scale End]\r\n[Tuning]\r\nnote 5 = 1\r\n";
    MicroTuning tuning;
    ASSERT_EQ(ReadTun(text, tuning), kTuningFileOK);
    ExpectNear(tuning.hz[3], 8.1757989156 * std::pow(2.0, 250.0 / 1200.0), "note 3", 3);
    ExpectNear(tuning.hz[4], 8.1757989156 * std::pow(2.0, -100.0 / 1200.0), "note 4", 4);
    // Note 5 is not set in the first scale and keeps its default of 500 cents. A value of 1 cent
    // would mean the later scale had been read.
    ExpectNear(tuning.hz[5], 8.1757989156 * std::pow(2.0, 500.0 / 1200.0), "note 5", 5);
}

TEST(AnaMarkTuningReader, RefusesBadTunings)
{
    struct Case {
        char const* what;
        std::string text;
        int status;
    };
    // In the formula cases \"#>n\" refers to the note n places away: note 5 with \"#>1\" and note
    // 6 with \"#>-1\" wait on each other, and note 5 with \"#>-6\" points at note -1. In the
    // overflow case 10000000 cents are about 8333 octaves, beyond a double.
    const Case cases[] = {
        {"empty", "", kTuningFileNoTuning},
        {"info only", "[Info]\nName=x\n", kTuningFileNoTuning},
        {"note out of range", "[Tuning]\nnote 128=0\n", kTuningFileBadLine},
        {"note number too large", "[Tuning]\nnote 99999999999999=0\n", kTuningFileBadLine},
        {"nan value", "[Tuning]\nnote 5=nan\n", kTuningFileBadNumber},
        {"inf value", "[Exact Tuning]\nnote 5=inf\n", kTuningFileBadNumber},
        {"hex value", "[Tuning]\nnote 5=0x10\n", kTuningFileBadNumber},
        {"line without equals", "[Tuning]\nnote 5\n", kTuningFileBadLine},
        {"unterminated section", "[Tuning\nnote 5=0\n", kTuningFileBadLine},
        {"zero base frequency", "[Exact Tuning]\nBaseFreq=0\n", kTuningFileBadFrequency},
        {"future version", "[Scale Begin]\nFormatVersion=300\n[Tuning]\n",
         kTuningFileUnsupportedVersion},
        {"frequency overflows", "[Exact Tuning]\nnote 5=10000000\n", kTuningFileBadFrequency},
        {"circular formulas", "[Functional Tuning]\nnote 5=\"#>1 %1\"\nnote 6=\"#>-1 %1\"\n",
         kTuningFileBadLine},
        {"formula on itself", "[Functional Tuning]\nnote 5=\"#>0 %1\"\n", kTuningFileBadLine},
        {"formula off the table", "[Functional Tuning]\nnote 5=\"#>-6\"\n", kTuningFileBadLine},
        {"formula without base", "[Functional Tuning]\nnote 5=\"%100\"\n", kTuningFileBadLine},
        {"formula with nan", "[Functional Tuning]\nnote 5=\"!nan\"\n", kTuningFileBadNumber},
        {"negative absolute", "[Functional Tuning]\nnote 5=\"!-3.0\"\n", kTuningFileBadFrequency},
        {"mapping off the table", "[Tuning]\n[Mapping]\nkey 3 = 128\n", kTuningFileBadMapping},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        MicroTuning tuning;
        // The name shows that a refused text leaves the caller's tuning alone, also when the bad
        // line follows valid ones.
        tuning.name = "untouched";
        EXPECT_EQ(ReadTun(c.text, tuning), c.status);
        EXPECT_EQ(tuning.name, "untouched");
    }
}

// --- Files, names and the hand-over ---------------------------------------------------

class TuningFileLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset, since the folder would otherwise be made in the root
        // directory.
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tunfiles.XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string,
        // and the folder name is taken over only after it succeeds. A failed ASSERT here keeps the
        // test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        // The entries go first because rmdir removes only an empty folder. The result of remove is
        // ignored, as a recorded name may not exist, such as missing.scl.
        for (std::string const& name : fMade)
            std::remove(name.c_str());
        rmdir(fFolder.c_str());
    }
    std::string Write(char const* name, std::string const& text)
    {
        const std::string path = fFolder + "/" + name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before its path is returned. Binary mode writes the text unchanged.
        std::ofstream(path, std::ios::binary) << text;
        fMade.push_back(path);
        return path;
    }
    // Records a name for removal without creating it, for entries that should be missing or that a
    // helper makes.
    std::string Path(char const* name)
    {
        fMade.push_back(fFolder + "/" + name);
        return fMade.back();
    }

    std::string fFolder;
    std::vector<std::string> fMade;
};

TEST_F(TuningFileLoading, SuffixDecidesTheReaderWithoutRegardToCase)
{
    const std::string scl = Scl({"3/2"}, "Fifths");
    const std::string tun = "[Tuning]\nnote 0 = 0\n";
    struct Case {
        char const* name;
        std::string const* text;
        int status;
        char const* tuningName;
    };
    // A scale takes its name from its description, an AnaMark text without one from its file name.
    // The .vxt files hold a valid tuning and are still refused, as is \"ftun\", which ends in the
    // letters but has no dot.
    const Case cases[] = {
        {"a.scl", &scl, kTuningFileOK, "Fifths"},    {"b.SCL", &scl, kTuningFileOK, "Fifths"},
        {"scale.TUN", &tun, kTuningFileOK, "scale"}, {"c.Tun", &tun, kTuningFileOK, "c"},
        {"d.vxt", &tun, kTuningFileUnknownType, ""}, {"e.VXT", &tun, kTuningFileUnknownType, ""},
        {"ftun", &tun, kTuningFileUnknownType, ""},  {"g.txt", &scl, kTuningFileUnknownType, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MicroTuning tuning;
        EXPECT_EQ(LoadTuningFile(Write(c.name, *c.text).c_str(), tuning), c.status);
        EXPECT_EQ(tuning.name, c.tuningName);
    }
    MicroTuning tuning;
    EXPECT_EQ(LoadTuningFile(Path("missing.scl").c_str(), tuning), kTuningFileUnreadable);
    // A null path has no suffix to choose a reader by, so it gives the unknown type rather than
    // the unreadable file.
    EXPECT_EQ(LoadTuningFile(nullptr, tuning), kTuningFileUnknownType);
    EXPECT_EQ(
        LoadTuningFile(Write("big.tun", std::string(kTuningFileMaxBytes + 1, ';')).c_str(), tuning),
        kTuningFileTooLarge);
}

TEST_F(TuningFileLoading, HostileEntriesAreRefusedWithoutWaiting)
{
    for (test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        // The .scl suffix is needed to get past the choice of reader. With another one the loader
        // would refuse the name and the entry itself would not be tested.
        const std::string path =
            Path((std::string(test_support::HostileEntryTag(entry)) + ".scl").c_str());
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        // The lambda writes its result here by reference, so the check on it comes after the
        // ASSERT that the load has finished.
        int status = 0;
        ASSERT_TRUE(test_support::FinishesWithin(
            [&] {
                MicroTuning tuning;
                status = LoadTuningFile(path.c_str(), tuning);
            },
            {path}));
        // Which refusal is given may differ between the entries, so the test asks only that none
        // loads.
        EXPECT_NE(status, kTuningFileOK);
    }
}

TEST_F(TuningFileLoading, ScaleWithMappingFileAndNames)
{
    MicroTuning tuning;
    ASSERT_EQ(LoadScalaTuning(Fixture("pythagorean12.scl").c_str(),
                              Fixture("unmapped_blacks.kbm").c_str(), tuning),
              kTuningFileOK);
    EXPECT_EQ(tuning.name, "Pythagorean chromatic scale, chain of pure fifths");
    EXPECT_EQ(tuning.hz[62], 300.0);
    // D is 9/8 and G 3/2 above C, so D at 300 Hz puts G at 300 / 1.125 * 1.5 = 400 Hz.
    ExpectNear(tuning.hz[67], 300.0 / (9.0 / 8.0) * 1.5, "G", 67);
    // Three ways of being unmapped: 61 is marked x, 35 lies below the first key, and 71 is left
    // out at the end of the pattern.
    EXPECT_FALSE(tuning.mapped[61]);
    EXPECT_FALSE(tuning.mapped[35]);
    EXPECT_FALSE(tuning.mapped[71]);
    EXPECT_EQ(LoadScalaTuning(Fixture("pythagorean12.scl").c_str(),
                              Fixture("v0_integer.tun").c_str(), tuning),
              kTuningFileUnknownType);

    ASSERT_EQ(LoadTuningFile(Fixture("empty_description.scl").c_str(), tuning), kTuningFileOK);
    // With no description to show, the name falls back to the file name without its suffix.
    EXPECT_EQ(tuning.name, "empty_description");

    // Only the last suffix is cut, both slash and backslash end a folder, and a dot in a folder
    // name does not start a suffix.
    const struct {
        char const* path;
        char const* name;
    } names[] = {{"/a/b/scale.name.scl", "scale.name"},
                 {"C:\\x\\y.tun", "y"},
                 {"noext", "noext"},
                 {"dir.d/file", "file"},
                 {"", ""}};
    for (auto const& n : names)
        EXPECT_EQ(TuningNameFromPath(n.path), n.name) << n.path;
}

TEST(TuningFileHandover, DefinitionCarriesFloatsAndRefusesUnplayableNotes)
{
    MicroTuning tuning = MapDefault(Scl({"100.0", "200.0", "300.0", "400.0", "500.0", "600.0",
                                         "700.0", "800.0", "900.0", "1000.0", "1100.0", "1200.0"},
                                        "Equal"));
    tuning.mapped[3] = false;
    tuning.hz[3] = -1.0; // an unmapped key's value is not looked at
    TuningDef definition;
    ASSERT_EQ(MakeTuningDef(tuning, definition), kTuningFileOK);
    EXPECT_STREQ(definition.name.String(), "Equal");
    EXPECT_EQ(definition.absolute, 1);
    ASSERT_EQ(definition.values.CountItems(), 128);
    // The definition has no separate flag for unmapped keys. A value of 0 stands for one, and the
    // engine then treats the note as silent.
    for (int n = 0; n < 128; n++)
        EXPECT_FLOAT_EQ(definition.values[n], n == 3 ? 0.0f : static_cast<float>(EqualHz(n))) << n;

    // The unmapped key is a silent one; the others play their frequencies.
    Tuning engine;
    ASSERT_EQ(engine.SetTuning(&definition), 0);
    EXPECT_FLOAT_EQ(engine.GetFrequencyForNote(60, 1200.0f), static_cast<float>(kC4));
    EXPECT_TRUE(engine.IsSilentNote(3));
    EXPECT_FALSE(engine.IsSilentNote(60));

    // The last two are valid doubles that fail as floats: 1e300 overflows and 1e-300 becomes 0,
    // which would turn a mapped key silent. Key 70 is used because it is mapped and so its value
    // is looked at.
    for (double bad : {0.0, -5.0, std::nan(""), HUGE_VAL, 1e300, 1e-300}) {
        SCOPED_TRACE(bad);
        MicroTuning broken = tuning;
        broken.hz[70] = bad;
        TuningDef untouched;
        untouched.name = PString("kept");
        EXPECT_EQ(MakeTuningDef(broken, untouched), kTuningFileBadFrequency);
        EXPECT_STREQ(untouched.name.String(), "kept");
        // An empty list shows that the 70 good values before the bad one were not left behind in
        // the definition.
        EXPECT_EQ(untouched.values.CountItems(), 0);
    }
}

TEST(TuningFileHandover, CentsAreShownWithSignAndTwoDecimals)
{
    // Values that round to zero show a plus sign, so -0.004 does not appear as \"-0.00\". What is
    // not finite shows as dashes.
    const struct {
        double cents;
        char const* text;
    } cases[] = {{1200.0 * std::log2(1.5) - 700.0, "+1.96"},
                 {-13.686, "-13.69"},
                 {0.004, "+0.00"},
                 {-0.004, "+0.00"},
                 {100.0, "+100.00"},
                 {-0.5, "-0.50"},
                 {NAN, "--"},
                 {INFINITY, "--"}};
    for (auto const& c : cases)
        EXPECT_EQ(FormatCents(c.cents), c.text) << c.cents;
    EXPECT_NEAR(CentsFromEqualTemperament(EqualHz(20) * std::pow(2.0, 0.25 / 1200.0), 20), 0.25,
                1e-9);
    // A frequency of 0 has no logarithm to measure from, so the result is NaN, which FormatCents
    // shows as \"--\".
    EXPECT_TRUE(std::isnan(CentsFromEqualTemperament(0.0, 60)));
}

// --- Scales written by others' conventions ---------------------------------------------

// Every scale fixture reads and lays out over all 128 keys, with middle C at
// 261.6255653 Hz and the period on the key after the last degree; all but
// the one with falling degrees rise from key to key.
TEST(ScalaScaleReader, EveryFixtureScaleReads)
{
    // The note count doubles as the number of keys in a period: the 13-note scale reaches 3/1 on
    // key 73, and the one-note scale steps by 78 cents from key to key.
    const struct {
        char const* file;
        std::size_t notes;
        double periodRatio;
        bool rising;
    } scales[] = {
        {"pythagorean12.scl", 12, 2.0, true},
        {"meantone_quarter_comma.scl", 12, 2.0, true},
        {"bohlen_pierce.scl", 13, 3.0, true},
        {"edo19.scl", 19, 2.0, true},
        {"slendro5.scl", 5, 2.0, true},
        {"empty_description.scl", 3, 2.0, true},
        {"harmonics8_16.scl", 8, 2.0, true},
        {"carlos_alpha.scl", 1, std::pow(2.0, 78.0 / 1200.0), true},
        {"utf8_description.scl", 4, 2.0, true},
        {"descending.scl", 4, 2.0, false},
    };
    for (auto const& s : scales) {
        SCOPED_TRACE(s.file);
        MicroTuning tuning;
        ASSERT_EQ(LoadTuningFile(Fixture(s.file).c_str(), tuning), kTuningFileOK);
        EXPECT_FALSE(tuning.name.empty());
        EXPECT_NEAR(tuning.hz[60], 261.6255653, 1e-7);
        const int period = static_cast<int>(s.notes);
        // A tolerance of 1e-5 on a ratio of 2 is less than a hundredth of a cent.
        EXPECT_NEAR(tuning.hz[60 + period] / tuning.hz[60], s.periodRatio, 1e-5);
        if (!s.rising)
            continue;
        for (int n = 1; n < 128; n++)
            EXPECT_GT(tuning.hz[n], tuning.hz[n - 1]) << "note " << n;
    }
    MicroTuning tuning;
    ASSERT_EQ(LoadTuningFile(Fixture("utf8_description.scl").c_str(), tuning), kTuningFileOK);
    // The name must start at the first letter, without the three bytes of the byte order mark, and
    // keep the other UTF-8 bytes as they are.
    EXPECT_EQ(tuning.name,
              "Tonleiter f\xC3\xBCr Gro\xC3\x9Fterz \xE2\x80\x94 UTF-8 with a byte order mark");
    ExpectNear(tuning.hz[63], kC4 * 15.0 / 8.0, "seventh", 63);
    ASSERT_EQ(LoadTuningFile(Fixture("descending.scl").c_str(), tuning), kTuningFileOK);
    // Degrees keep the order of the file and are not sorted. The first is 900 cents, so key 61
    // sounds at 440 Hz, and the keys after it may fall.
    ExpectNear(tuning.hz[61], kC4 * std::pow(2.0, 0.75), "first degree", 61);
}

} // namespace tuning_file_test
