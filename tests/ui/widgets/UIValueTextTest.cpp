/*
 * Checks the turning of parameter values into display text and back by comparing each result with
 * hand-written tables and tab-separated fixture files. Rendered and RenderedPair wrap the two
 * render calls, and ValueForString takes the text back to a number, so many cases run as a round
 * trip through both directions. Separate tests cover the eighths converters, refused formats,
 * clipping to small buffers and the gain to decibel conversions. The fixtures are found under
 * VAXO_SOURCE_DIR, so that macro must name a tree that holds them when the tests run.
 */
#include "ui/widgets/UIValueText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// NaN compares unequal even to itself, so this marker has to be tested with std::isnan; a
// comparison with == would never find it.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// The fixture's lines split at tabs (tests/ui/widgets/make_value_text_fixture.py).
std::vector<std::vector<std::string>> ReadFixture(const char* name)
{
    // A file that cannot be opened gives no rows and no error here, which is why the callers
    // assert on the row count before they loop.
    std::ifstream file(std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/valuetext/" + name);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        // A tab at the very end of a line adds no empty last field: "a", tab, "b", tab gives two
        // fields, not three. The callers' checks on the number of fields would catch such a line.
        for (std::string field; std::getline(stream, field, '\t');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// Reads the leading number of a fixture field and ignores what follows it. Text without a number
// gives 0, since a failed extraction stores zero.
float ToFloat(const std::string& text)
{
    std::istringstream stream(text);
    // The classic locale keeps the decimal point a dot whatever global locale the test process
    // runs under.
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    return static_cast<float>(value);
}

// Returns the text for one value, and hands on the render status if the caller gives a place for
// it. The array is turned into a string whatever the status, so this relies on the renderer
// leaving terminated text. Texts of 128 bytes or more would come back cut.
std::string Rendered(const char* format, float value, int* status = nullptr)
{
    char text[128];
    const int result = RenderOneValue(text, sizeof text, format, value);
    if (status != nullptr)
        *status = result;
    return text;
}

// The counterpart of Rendered for formats that show two values, with the same buffer size and the
// same optional status.
std::string RenderedPair(const char* format, float value1, float value2, int* status = nullptr)
{
    char text[128];
    const int result = RenderTwoValues(text, sizeof text, format, value1, value2);
    if (status != nullptr)
        *status = result;
    return text;
}

// The language, one row per case: the text a value (or a pair) shows, and
// what a typed text (the shown one unless given) reads back as.
TEST(UIValueTextTest, RendersAndReadsEveryCode)
{
    // A row with a shown text tests rendering, and one with a read value tests reading. With both
    // and no typed text, the shown text itself is read back, which makes the row a round trip.
    struct Row {
        const char* format;
        float value;
        float second;      // kNone: a single value
        const char* shown; // null: reading only
        const char* typed; // null: the shown text
        float read;        // kNone: not read back
    };
    // Some numbers behind the rows: 20 eighths are 2 wholes and 4/8, shown as "2 1/2"; 65544 is
    // 65536 + 8, so its low 16 bits leave 8. A sixteenth is 1024 / 16 = 64 units, so 383 falls to
    // 5 (320) and -1 falls to -1/16 (-64). Note numbers wrap at 128, so -1 is 127. "%0R" shows the
    // rest to one: 0.25 gives 75. Only decibels of -60 or less become the infinity sign, so -59.96
    // still prints as "-60.0".
    const Row rows[] = {
        // Note names.
        {"%s", 60, kNone, "C4", nullptr, 60},
        {"%s", 61, kNone, "C#4", nullptr, 61},
        {"%s", 127, kNone, "G9", nullptr, 127},
        {"%s", 128, kNone, "C-1", nullptr, 0},
        {"%s", -1, kNone, "G9", nullptr, 127},
        {"%s", 0, kNone, nullptr, "db4", 61},
        {"%s", 0, kNone, nullptr, "c#4", 61},
        {"%s", 0, kNone, nullptr, " Bb3 ", 58},
        {"%s", 0, kNone, nullptr, "H4", 0},
        // Eighths of a beat: the sign once, then the magnitude.
        {"%8s", 8, kNone, "1 beat", nullptr, 8},
        {"%8s", 16, kNone, "2 beats", nullptr, 16},
        {"%8s", 3, kNone, " 3/8 beat", nullptr, 3},
        {"%8s", 0, kNone, "0 beats", nullptr, 0},
        {"%8s", 9, kNone, "1 1/8 beats", nullptr, 9},
        {"%8s", 20, kNone, "2 1/2 beats", nullptr, 20},
        {"%8s", -4, kNone, "-1/2 beat", nullptr, -4},
        {"%8s", -8, kNone, "-1 beat", nullptr, -8},
        {"%8s", -12, kNone, "-1 1/2 beats", nullptr, -12},
        {"%8s", 65544, kNone, "1 beat", nullptr, 8}, // 16 bits
        {"%8s", 0, kNone, nullptr, "3 1/2", 28},
        {"%8s", 0, kNone, nullptr, " 1/8", 1},
        {"%8s", 0, kNone, nullptr, "-1 1/2", -12},
        {"%8s", 0, kNone, nullptr, "1/2", 4},
        {"%8s", 0, kNone, nullptr, "3.5", 28},
        {"%8s", 0, kNone, nullptr, "beats", 0},
        {"%8S", 12, kNone, "1 1/2", nullptr, 12},
        {"%8S", 4, kNone, " 1/2", nullptr, 4},
        {"%8S", -3, kNone, "-3/8", nullptr, -3},
        // Sixteenths and thirty-seconds: 1024 a whole, rounded down.
        {"%16S", 320, kNone, "5/16", nullptr, 320},
        {"%16S", 383, kNone, "5/16", nullptr, 320},
        {"%16S", -1, kNone, "-1/16", nullptr, -64},
        {"%16S", 0, kNone, nullptr, "1/2", 512},
        {"%16S", 0, kNone, nullptr, "5", 320},
        {"%32S", 96, kNone, "3/32", nullptr, 96},
        {"%32S", 0, kNone, nullptr, "1/4", 256},
        {"%+16S", 320, kNone, "+5/16", nullptr, 320},
        {"%+16S", -128, kNone, "-2/16", nullptr, -128},
        {"%+32S", 96, kNone, "+3/32", nullptr, 96},
        {"%+32S", -96, kNone, "-3/32", nullptr, -96},
        // Quarters, percentages, rounding.
        {"%4B", 6, kNone, "1.50", nullptr, 6},
        {"%4B", -3, kNone, "-0.75", nullptr, -3},
        {"%0F", 0.257f, kNone, "26", nullptr, 0.26f},
        {"%0F %%", 0.5f, kNone, "50 %", nullptr, 0.5f},
        {"%1F", 0.257f, kNone, "25.7", nullptr, 0.257f},
        {"%1F %%", -0.5f, kNone, "-50.0 %", nullptr, -0.5f},
        {"%0R", 0.25f, kNone, "75", nullptr, 0.25f},
        {"%0R", 0, kNone, nullptr, "25", 0.75f},
        {"%.0f", 2.5f, kNone, "3", nullptr, 3},
        {"%.0f", -0.4f, kNone, "0", nullptr, 0},
        {"%.0f Hz", 440.4f, kNone, "440 Hz", nullptr, 440},
        {"%.1p", 0, kNone, nullptr, "50", 0.5f},
        // Decibels; the minus-infinity sign reads back as silence.
        {"%0dB dB", -12.5f, kNone, "-12.5 dB", nullptr, -12.5f},
        {"%0dB dB", -60, kNone, "-\xE2\x88\x9E dB", nullptr, -100},
        {"%0dB", -75, kNone, "-\xE2\x88\x9E", nullptr, -100},
        {"%0dB dB", -59.96f, kNone, "-60.0 dB", nullptr, -60},
        {"%0dB dB", 0, kNone, nullptr, "-inf", -100},
        {"%0dB dB", 0, kNone, nullptr, "-INF dB", -100},
        // Plain conversions get the argument type they print.
        {"%.2f", 1.234f, kNone, "1.23", nullptr, 1.23f},
        {"%d", -3.7f, kNone, "-3", nullptr, -3},
        {"%+d st", 5, kNone, "+5 st", nullptr, 5},
        {"%u", -1, kNone, "4294967295", nullptr, kNone},
        {"%x", 255, kNone, "ff", nullptr, kNone},
        {"%05.1f", -2.26f, kNone, "-02.3", nullptr, -2.3f},
        {"%-6.1f|", 2.26f, kNone, "2.3   |", nullptr, 2.3f},
        {"% .3e", 1234.5f, kNone, " 1.234e+03", nullptr, 1234.0f},
        {"%G", 1e-10f, kNone, "1E-10", nullptr, 1e-10f},
        {"%lf", 0.5f, kNone, "0.500000", nullptr, 0.5f},
        {"Off", 3, kNone, "Off", nullptr, 0},
        {"%.1f%%", 0.5f, kNone, "0.5%", nullptr, 0.5f},
        {"%.1f", 0, kNone, nullptr, "nan", 0},
        {"%.1f", 0, kNone, nullptr, "1,5", 1},
        // Pairs.
        {"%s - %s", 60, 72, "C4 - C5", nullptr, kNone},
        {"%8s to %8s", 4, 12, " 1/2 beat to 1 1/2 beats", nullptr, kNone},
        {"%8S..%8S", -4, 8, "-1/2..1", nullptr, kNone},
        {"%8s", 8, 16, "1 beat", nullptr, kNone},
        {"%4B-%4B", 2, 6, "0.50-1.50", nullptr, kNone},
        {"%0F-%0F %%", 0.1f, 0.9f, "10-90 %", nullptr, kNone},
        {"%.1f to %.1f Hz", 1.26f, 2.5f, "1.3 to 2.5 Hz", nullptr, kNone},
        {"%d:%d", 3.9f, -2.1f, "3:-2", nullptr, kNone},
        {"%0F %%", 0.25f, 0.75f, "25 %", nullptr, kNone},
    };
    for (const Row& row : rows) {
        // All rows share the same assertions, so the trace is what tells which format, value and
        // typed text failed.
        SCOPED_TRACE(std::string(row.format) + " " + std::to_string(row.value) +
                     (row.typed != nullptr ? std::string(" typed ") + row.typed : std::string()));
        if (row.shown != nullptr) {
            int status = 1;
            // The second value decides the call: a NaN there means a single value, anything else
            // goes through the pair renderer.
            const std::string shown =
                std::isnan(row.second) ? Rendered(row.format, row.value, &status)
                                       : RenderedPair(row.format, row.value, row.second, &status);
            EXPECT_EQ(shown, row.shown);
            EXPECT_EQ(status, kValueTextOK);
        }
        // Pairs are skipped here because ValueForString returns one number; a few single rows,
        // such as "%x", are checked for rendering only.
        if (!std::isnan(row.read)) {
            const char* typed = row.typed != nullptr ? row.typed : row.shown;
            // The read value is what the text says, not what was rendered: 1.234 shown as "1.23"
            // must come back as 1.23.
            EXPECT_FLOAT_EQ(ValueForString(typed, row.format), row.read);
        }
    }
    // Without a format the text is read as a plain number, and without a text the result is 0.
    EXPECT_FLOAT_EQ(ValueForString("2.5", nullptr), 2.5f);
    EXPECT_FLOAT_EQ(ValueForString(nullptr, "%0F"), 0);

    // The 128 note names in both spellings.
    const auto notes = ReadFixture("notes.txt");
    ASSERT_EQ(notes.size(), 128u);
    for (const auto& note : notes) {
        ASSERT_EQ(note.size(), 3u);
        // The number indexes both name tables directly, so the fixture's first column must stay
        // within their 128 notes; only the row count is asserted, not the range.
        const int n = std::stoi(note[0]);
        SCOPED_TRACE(note[1]);
        EXPECT_STREQ(MIDINoteToString[n], note[1].c_str());
        EXPECT_STREQ(MIDINoteToStringb[n], note[2].c_str());
        EXPECT_EQ(Rendered("%s", float(n)), note[1]);
        EXPECT_EQ(ValueForString(note[1].c_str(), "%s"), float(n));
        std::string lower = note[2];
        // Reading has to ignore case. The cast matters because std::tolower is undefined for a
        // negative char other than EOF.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(ValueForString(lower.c_str(), "%s"), float(n));
    }

    // Decibel texts.
    const auto texts = ReadFixture("decibel_texts.txt");
    // Without this check an unreadable fixture would let the loop run zero times and the test
    // pass.
    ASSERT_FALSE(texts.empty());
    for (const auto& text : texts) {
        ASSERT_EQ(text.size(), 3u);
        SCOPED_TRACE(text[1]);
        EXPECT_EQ(Rendered("%0dB dB", ToFloat(text[0])), text[1]);
        EXPECT_FLOAT_EQ(ValueForString(text[1].c_str(), "%0dB dB"), ToFloat(text[2]));
    }
}

// Compares the two eighths converters with each other and with the "%8s" reader, then holds a
// result of each at the same time. The returned pointers refer to storage of the converters, so a
// caller that needs two texts together takes one from each.
TEST(UIValueTextTest, EighthsTextsOfBothBuffersAgreeAndLiveSideBySide)
{
    for (int n = -70; n <= 70; ++n) {
        SCOPED_TRACE(n);
        // Copied into a string at once, so that later calls of the converter cannot change the
        // text under comparison.
        const std::string first = ConvertEightsBeatsToString(n, true);
        EXPECT_EQ(first, ConvertEightsBeatsToString2(n, true));
        EXPECT_EQ(ValueForString(first.c_str(), "%8s"), float(n));
        // A minus sign may stand only at the front: -12 is "-1 1/2 beats", and zero or more has
        // none at all.
        EXPECT_EQ(first.find('-'), n < 0 ? 0 : std::string::npos);
    }
    // Both pointers are taken before either is checked, so a shared buffer would show up as "-1
    // 1/8" in the first. The false argument leaves out the word "beats".
    const char* one = ConvertEightsBeatsToString(8, false);
    const char* two = ConvertEightsBeatsToString2(-9, false);
    EXPECT_STREQ(one, "1");
    EXPECT_STREQ(two, "-1 1/8");
    // The magnitude of the smallest int does not fit an int, so plain negation would overflow;
    // 2147483648 / 8 is 268435456. The converter takes the full int, unlike the "%8s" code, which
    // keeps 16 bits. This call comes after the checks above because it may reuse the buffer that
    // the first pointer refers to.
    EXPECT_STREQ(ConvertEightsBeatsToString(std::numeric_limits<int>::min(), true),
                 "-268435456 beats");
}

// Typed text comes back as the value it was rendered from, and renders as
// the same text again.
TEST(UIValueTextTest, RenderedTextReadsBackForEveryCode)
{
    // Describes a grid of values from first to last, both included, on which the format loses
    // nothing.
    struct Code {
        const char* format;
        float first, last, step;
    };
    // Each step matches the finest difference its format can show: 64 for sixteenths, 32 for
    // thirty-seconds, 0.01 for whole percentages. A finer step would give values that the text
    // rounds away, and the comparison with the original would fail.
    const Code codes[] = {
        {"%s", 0, 127, 1},          {"%8s", -80, 80, 1},        {"%8S", -80, 80, 1},
        {"%16S", -2048, 2048, 64},  {"%+16S", -2048, 2048, 64}, {"%32S", -1024, 1024, 32},
        {"%+32S", -1024, 1024, 32}, {"%4B", -40, 40, 1},        {"%0F %%", -1, 2, 0.01f},
        {"%1F", -1, 2, 0.001f},     {"%0R", -1, 2, 0.01f},      {"%.0f", -50, 50, 1},
        {"%0dB dB", -70, 12, 0.1f}, {"%.2f Hz", -5, 5, 0.01f},  {"%d", -50, 50, 1},
    };
    for (const Code& code : codes) {
        // Rounded, not truncated: a quotient such as 3 / 0.01 in float can land just under 300,
        // and truncation would then drop the last value.
        const int steps = int(std::lround((code.last - code.first) / code.step));
        for (int k = 0; k <= steps; ++k) {
            // The value on the code's grid, as a text would give it.
            const double exact = double(code.first) + k * double(code.step);
            // Steps such as 0.01f are not exact, and the error grows with k. Rounding to three
            // decimals, enough for the smallest step of 0.001, brings the value back to the one
            // its text would give.
            const float value = float(std::round(exact * 1000) / 1000);
            SCOPED_TRACE(std::string(code.format) + " " + std::to_string(value));
            const std::string text = Rendered(code.format, value);
            ASSERT_FALSE(text.empty());
            const float read = ValueForString(text.c_str(), code.format);
            // At -60 dB and below the text is the infinity sign, which reads back as -100 whatever
            // the value was.
            const bool silent = std::strstr(code.format, "%0dB") != nullptr && value <= -60;
            // The tolerance grows with the value, and the small constant keeps it above zero when
            // the value is 0.
            EXPECT_NEAR(read, silent ? -100 : value, 1e-4 * std::fabs(value) + 1e-5);
            // Holds for silence as well: -100 is below -60 and gives the same sign again.
            EXPECT_EQ(Rendered(code.format, read), text);
        }
    }
}

// Runs formats that must be refused, or cut, against a buffer with a guard area behind it. A
// refused format has to leave an empty text, and nothing may change beyond the stated size.
TEST(UIValueTextTest, RefusesHostileFormatsWithoutWritingPastTheBuffer)
{
    const std::string longest(kValueTextMaxFormat, 'a');
    // One character over the limit: the limit less 3, plus the 4 characters of "%0dB". The code at
    // the end would be valid in a shorter format.
    const std::string tooLong = std::string(kValueTextMaxFormat - 3, 'a') + "%0dB";
    struct Case {
        const char* format;
        bool pair;
        int status;
        const char* text; // null: not checked
    };
    // A format may use fewer values than it is given, as the pair rows of the first test show, but
    // not more: "%d %d" is refused for one value and "%d %d %d" for two. The strings behind the
    // first two pointers must outlive this table.
    const Case cases[] = {
        {tooLong.c_str(), false, kValueTextFormatRefused, ""},
        {longest.c_str(), false, kValueTextClipped, nullptr},
        {nullptr, false, kValueTextFormatRefused, ""},
        {"%n", false, kValueTextFormatRefused, ""},
        {"%p", false, kValueTextFormatRefused, ""},
        {"%.3p", false, kValueTextFormatRefused, ""},
        {"%c", false, kValueTextFormatRefused, ""},
        {"%a", false, kValueTextFormatRefused, ""},
        {"%*d", false, kValueTextFormatRefused, ""},
        {"%.*f", false, kValueTextFormatRefused, ""},
        {"%1$d", false, kValueTextFormatRefused, ""},
        {"%Lf", false, kValueTextFormatRefused, ""},
        {"%hd", false, kValueTextFormatRefused, ""},
        {"%#x", false, kValueTextFormatRefused, ""},
        {"%ls", false, kValueTextFormatRefused, ""},
        {"%999d", false, kValueTextFormatRefused, ""},
        {"50%", false, kValueTextFormatRefused, ""},
        {"%d %d", false, kValueTextFormatRefused, ""},
        {"%d %d %d", true, kValueTextFormatRefused, ""},
        {"%.1f%n", false, kValueTextFormatRefused, ""},
        // A text where a number is printed, and the other way round.
        {"%s %d", false, kValueTextFormatRefused, ""},
        {"%5s", false, kValueTextFormatRefused, ""},
        {"%8s %f", false, kValueTextFormatRefused, ""},
        {"%0F %s", false, kValueTextFormatRefused, ""},
        {"%8s %d", true, kValueTextFormatRefused, ""},
        {"%s %s %s", true, kValueTextFormatRefused, ""},
        {"%16S %s", false, kValueTextFormatRefused, ""},
        // The minus-infinity sign leaves no value for another conversion.
        {"%0dB %.1f", false, kValueTextFormatRefused, ""},
        // Wide but allowed: cut to the buffer.
        {"%99d", false, kValueTextClipped, nullptr},
        {"%.99f", false, kValueTextClipped, nullptr},
    };
    constexpr std::size_t kSize = 64;
    constexpr std::size_t kGuard = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format != nullptr ? std::string(c.format).substr(0, 20) : "null");
        char buffer[kSize + kGuard];
        // The fill is not zero, so even a stray terminator in the guard area would be noticed.
        std::memset(buffer, 0x5A, sizeof buffer);
        // The value -75 lies under the -60 limit, so "%0dB" takes its infinity form here, which
        // the case with a second conversion depends on.
        const int status = c.pair ? RenderTwoValues(buffer, kSize, c.format, -75, 3)
                                  : RenderOneValue(buffer, kSize, c.format, -75);
        EXPECT_EQ(status, c.status);
        // The terminator must lie within the stated size, for refused and clipped texts alike.
        EXPECT_LT(std::strlen(buffer), kSize);
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer, c.text);
        }
        for (std::size_t i = kSize; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0x5A) << "written past the buffer at " << i;
    }

    // A format of the longest length is accepted.
    char wide[512];
    // The same format was clipped above only because 64 bytes could not hold it; with room enough
    // its length is no obstacle.
    EXPECT_EQ(RenderOneValue(wide, sizeof wide, longest.c_str(), 1), kValueTextOK);
    EXPECT_EQ(std::string(wide), longest);
    // No buffer, or a buffer of size zero, has no room even for a terminator and gets a status of
    // its own.
    EXPECT_EQ(RenderOneValue(nullptr, 10, "%d", 1), kValueTextBadArguments);
    EXPECT_EQ(RenderTwoValues(wide, 0, "%d", 1, 2), kValueTextBadArguments);
}

// A text cut to the buffer never ends in part of a UTF-8 character.
TEST(UIValueTextTest, ClippedTextEndsOnWholeCharacters)
{
    // Entry size - 1 is the text for that size. The whole text is 7 bytes, as the infinity sign
    // takes 3, plus the terminator. Size 4 leaves room for 3 bytes, the minus and two thirds of
    // the sign, so only "-" remains; size 5 is the first to hold the sign.
    const char* expected[] = {
        "", "-", "-", "-", "-\xE2\x88\x9E", "-\xE2\x88\x9E ", "-\xE2\x88\x9E d"};
    for (std::size_t size = 1; size <= 8; ++size) {
        SCOPED_TRACE(size);
        char buffer[16];
        std::memset(buffer, 0x5A, sizeof buffer);
        const int status = RenderOneValue(buffer, size, "%0dB dB", -80);
        if (size <= 7) {
            EXPECT_EQ(status, kValueTextClipped);
            EXPECT_STREQ(buffer, expected[size - 1]);
        } else {
            EXPECT_EQ(status, kValueTextOK);
            EXPECT_STREQ(buffer, "-\xE2\x88\x9E dB");
        }
        // The byte just behind the stated size must keep its fill. The array is 16 bytes, so this
        // index exists for all sizes tried.
        EXPECT_EQ(buffer[size], 0x5A);
    }
}

TEST(UIValueTextTest, GainAndDecibelsFollowTheFixture)
{
    // Columns: gain, floor in decibels, the expected decibels, and the gain expected on the way
    // back, which is listed separately and need not equal the first.
    const auto rows = ReadFixture("decibels.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        SCOPED_TRACE(row[0] + " floor " + row[1]);
        const float gain = ToFloat(row[0]);
        const float floorDb = ToFloat(row[1]);
        const float decibels = ToFloat(row[2]);
        const float back = ToFloat(row[3]);
        EXPECT_NEAR(UIGainTodB(gain, floorDb), decibels, 1e-4);
        // The tolerance is relative to the expected gain, so a row that expects 0 allows no
        // deviation.
        EXPECT_NEAR(UIdBToGain(decibels, floorDb), back, 1e-5 * back);
    }
    // A gain that is not a number gives the floor, and decibels that are not a number give
    // silence; neither result may be NaN.
    EXPECT_EQ(UIGainTodB(std::numeric_limits<float>::quiet_NaN(), -100), -100);
    EXPECT_EQ(UIdBToGain(std::numeric_limits<float>::quiet_NaN(), -100), 0);
}

} // namespace
