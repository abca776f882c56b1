/*
 * Checks the frequency ruler from its label text to its pixels. The label functions write into a
 * PString, and the mapping functions turn a position in the visible window into a value and back.
 * LayoutScaleFromTo then turns a rectangle, a kind and a range into a list of marks, where a mark
 * with empty text is a bare tick. PlaceLabels and RenderScaleFromTo carry such marks on to label
 * frames and to pixels on a guarded canvas. Layout is tested without fonts by passing label widths
 * in by hand, while the tests that draw text first set up a font engine.
 */
#include "editor/spectral/FrequencyScale.h"

#include "framework/RenderingKit/PText2.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{

// Runs one of the label functions that share this signature. The output string starts as
// "unchanged", so a function that writes nothing shows up in a comparison as that word and not as
// an empty label.
std::string Label(void (*make)(float, int, PString&), float value, int digits)
{
    PString out("unchanged");
    make(value, digits, out);
    return out.String();
}

TEST(FrequencyScaleLabels, LinearLabelsFollowDigitsAndWholeMultiples)
{
    struct Case {
        float value;
        int digits;
        const char* text;
    };
    // The value and the digit count decide the form together. 1510 stays "1510" with 0 digits but
    // becomes "1.51k" with -1, while 1500 is "1.5k" with either 0 or -2. Whole numbers take no
    // decimals even when digits are asked for (7 with 2 digits is "7"), and 0.25 with 0 digits
    // drops to "0". With -3 only whole thousands are left, so 2500 gives "2k".
    const Case cases[] = {
        {1500, -2, "1.5k"},   {1500, 0, "1.5k"},        {1510, 0, "1510"},    {1510, -1, "1.51k"},
        {0.25f, 2, "0.25"},   {0.25f, 0, "0"},          {12000, -1, "12k"},   {12500, -1, "12.50k"},
        {2000, -3, "2k"},     {2500, -3, "2k"},         {999.5f, 1, "999.5"}, {0.125f, 3, "0.125"},
        {7, 2, "7"},          {1234.5f, 3, "1234.500"}, {1234, 3, "1234"},    {12300, 0, "12300"},
        {12300, -2, "12.3k"}, {12345, 3, "12345"},      {10000, 0, "10k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " digits " + std::to_string(c.digits));
        EXPECT_EQ(Label(CreateFreqLabel, c.value, c.digits), c.text);
    }
    // Time labels are whole numbers whatever the digit count: 12.6 with 3 digits rounds up to
    // "13".
    EXPECT_EQ(Label(CreateTimeLabel, 12.6f, 3), "13");
    // Huge values are cut to the label buffer, never written past it.
    EXPECT_FALSE(Label(CreateFreqLabel, 3e38f, 3).empty());
}

TEST(FrequencyScaleLabels, NoteLabelsNameNoteAndOctave)
{
    struct Case {
        float frequency;
        int note;
        const char* text;
    };
    // The octave comes from the frequency and the letter from the note index, which wraps at 12:
    // 21 = 12 + 9 is an A. The octave changes just below the C itself, so 32.5 is still C0 and
    // 32.6 already C1. 532480 lies just under the C at 535818 and is in octave 14, while 600000 is
    // beyond the named octaves and gives "?". The two tiny frequencies are more than two octaves
    // apart, yet both get octave -5.
    const Case cases[] = {
        {440, 9, "A4"},
        {261.63f, 0, "C4"},
        {32.5f, 0, "C0"},
        {32.6f, 0, "C1"},
        {600000, 0, "?"},
        {532480, 11, "B14"},
        {27.5f, 21, "A0"},
        // Far below the audible range the note index counts below 0: it
        // still names a note (-3 is A, -12 is C).
        {0.0005f, -3, "A-5"},
        {0.0001f, -12, "C-5"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PString out;
        CreateFreqLabelLog2(c.frequency, out, c.note);
        EXPECT_STREQ(out.String(), c.text);
    }

    // Only an A gets a label here, that is 27.5 Hz times a power of two: 27.5 / 16 = 1.71875 is
    // A-4 and 27.5 x 32768 = 901120 is A15. Otherwise the string must keep what it held. That goes
    // for 441, which is no A, and for 27.5 / 32 = 0.859375, which is one octave below the lowest
    // named A.
    const std::pair<float, const char*> a[] = {{1.71875f, "A-4"}, {27.5f, "A0"},
                                               {440, "A4"},       {901120, "A15"},
                                               {441, "keep"},     {0.859375f, "keep"}};
    for (const auto& [frequency, text] : a) {
        PString out("keep");
        CreateFreqLabelLog2A(frequency, out);
        EXPECT_STREQ(out.String(), text) << frequency;
    }
    // The same rule for C, counted from 16.351875 Hz: times 16 it is 261.63 (C4), times 32768 it
    // is 535818.25 (C15). 262 Hz is less than half a hertz off C4 and still gets no label.
    const std::pair<float, const char*> c[] = {
        {16.351875f, "C0"}, {261.63f, "C4"}, {535818.25f, "C15"}, {262, "keep"}};
    for (const auto& [frequency, text] : c) {
        PString out("keep");
        CreateFreqLabelLog2C(frequency, out);
        EXPECT_STREQ(out.String(), text) << frequency;
    }
    // One string serves both calls, so the second result also shows that the label replaces the
    // old text and is not appended to it.
    PString hz;
    CreateFreqLabelLog2Hz(512, hz);
    EXPECT_STREQ(hz.String(), "512");
    CreateFreqLabelLog2Hz(16384, hz);
    EXPECT_STREQ(hz.String(), "16.38k");
}

TEST(FrequencyScaleLabels, TickDeltaOfEveryMajorStep)
{
    const float majors[] = {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f,  0.2f, 0.5f,
                            1,      2,      5,      10,    20,    50,    100,   200,  500,
                            1000,   2000,   5000,   10000, 20000, 50000, 100000};
    // Half of a 1 step, the 1 of the same decade for 2 and 5.
    for (const float major : majors) {
        // The 1e-6 makes up for floats that lie just under their decimal value. 0.01f is slightly
        // less than 0.01, so its logarithm is slightly below -2 and floor alone would give the
        // decade 0.001.
        const double decade = std::pow(10.0, std::floor(std::log10(double(major)) + 1e-6));
        const bool one = std::fabs(double(major) / decade - 1) < 1e-4;
        // Worked out: a major step of 1000 gives ticks every 500, and steps of 2000 and 5000 both
        // give ticks every 1000.
        const double expected = one ? decade / 2 : decade;
        EXPECT_NEAR(FindFreqTickDelta(major), expected, expected * 1e-5) << major;
    }
    // A step that is not in the 1-2-5 series, or is zero, gets the fixed delta 100000 and not an
    // interpolated one.
    EXPECT_EQ(FindFreqTickDelta(0.3f), 100000.0f);
    EXPECT_EQ(FindFreqTickDelta(0), 100000.0f);
}

// --- mapping -------------------------------------------------------------------

TEST(FrequencyScaleMapping, EveryKindBothWays)
{
    struct Case {
        FrequencyScaleKind kind;
        // from and to are fractions of the whole axis and bound the visible window; p is the
        // position inside that window, 0 at its left end and 1 at its right.
        float max, from, to, p;
        double value; // written out by hand
    };
    // Linear kinds follow max x (from + p x (to - from)): 20000 x (0.25 + 0.5 x 0.5) = 10000.
    // Logarithmic kinds raise max to that same fraction: 10000 to the power 0.75 is 1000, and 4096
    // to the power 0.25 is 8. The two octave kinds ignore max, from and to and give 1 + p, so 0.25
    // reads 1.25.
    const Case cases[] = {
        {kFrequencyScaleLinear, 20000, 0, 1, 0.25f, 5000},
        {kFrequencyScaleLinear, 20000, 0.25f, 0.75f, 0.5f, 10000},
        {kFrequencyScaleLinear, 22050, 0.5f, 1, 1, 22050},
        {kFrequencyScaleHarmonics, 64, 0, 0.5f, 0.5f, 16},
        {kFrequencyScaleHarmonics, 100, 0.1f, 0.2f, 0, 10},
        {kFrequencyScaleTime, 2, 0, 1, 0.75f, 1.5},
        {kFrequencyScaleTime, 4, 0.5f, 0.75f, 0.5f, 2.5},
        {kFrequencyScaleLog10, 10000, 0, 1, 0.5f, 100},
        {kFrequencyScaleLog10, 10000, 0, 1, 0.25f, 10},
        {kFrequencyScaleLog10, 10000, 0.5f, 1, 0.5f, 1000},
        {kFrequencyScaleLog2Hz, 1024, 0, 1, 0.5f, 32},
        {kFrequencyScaleLog2A, 1024, 0.5f, 1, 0, 32},
        {kFrequencyScaleLog2C, 4096, 0, 0.5f, 0.5f, 8},
        {kFrequencyScaleHarmonicOctave, 1000, 0.3f, 0.4f, 0.25f, 1.25},
        {kFrequencyScaleNoteOctave, 20000, 0, 1, 0.5f, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " p " + std::to_string(c.p));
        // The tolerance is relative here, because the values run from 1.25 to 22050. The way back
        // gives a proportion near 0 to 1, so a fixed tolerance does there.
        EXPECT_NEAR(FrequencyScaleValueAt(c.kind, c.p, c.max, c.from, c.to), c.value,
                    c.value * 1e-5);
        EXPECT_NEAR(FrequencyScaleProportionOf(c.kind, float(c.value), c.max, c.from, c.to), c.p,
                    1e-5);
    }
    // Logarithms floor their argument at 0.01: 0 Hz sits where 0.01 Hz does.
    EXPECT_NEAR(FrequencyScaleProportionOf(kFrequencyScaleLog10, 0, 10000, 0, 1), -0.5, 1e-6);
}

TEST(FrequencyScaleMapping, DegenerateRangesGiveNumbers)
{
    const FrequencyScaleKind kinds[] = {kFrequencyScaleLinear, kFrequencyScaleLog10,
                                        kFrequencyScaleLog2Hz, kFrequencyScaleTime};
    // Each maximum threatens a different division: 0 makes a linear axis zero long, and 1 makes a
    // logarithmic axis zero long because log 1 is 0. The equal from and to below do the same to
    // the window. The results need only be finite; their size is not fixed here.
    const float maxima[] = {0, 1, 20000};
    for (const FrequencyScaleKind kind : kinds) {
        for (const float max : maxima) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " max " + std::to_string(max));
            EXPECT_TRUE(std::isfinite(FrequencyScaleProportionOf(kind, 100, max, 0.5f, 0.5f)));
            EXPECT_TRUE(std::isfinite(FrequencyScaleProportionOf(kind, 100, max, 0, 1)));
            EXPECT_TRUE(std::isfinite(FrequencyScaleValueAt(kind, 0.5f, max, 0.5f, 0.5f)));
        }
    }
}

// --- layout --------------------------------------------------------------------

using Marks = std::vector<FrequencyScaleMark>;

// The harmonic and note widths matter to the two octave kinds alone, so the other tests leave them
// at 0.
FrequencyScaleMetrics Metrics(float labelWidth, float harmonic = 0, float note = 0)
{
    FrequencyScaleMetrics metrics;
    metrics.labelWidth = labelWidth;
    metrics.harmonicLabelWidth = harmonic;
    metrics.noteLabelWidth = note;
    return metrics;
}

// Leaves out bare ticks, so a test can compare the label texts and count all marks separately.
std::vector<std::string> Labels(const Marks& marks)
{
    std::vector<std::string> labels;
    for (const FrequencyScaleMark& mark : marks)
        if (!mark.label.empty())
            labels.push_back(mark.label);
    return labels;
}

// 20000 Hz over 400 pixels with labels 26 wide: one label slot covers
// 20000 / (0.7 x 400 / 26) = 1857 Hz, so labels every 2 kHz, ticks every 1k.
TEST(FrequencyScaleLayout, LinearAxisOf20kHzOn400Pixels)
{
    const Marks marks = FrequencyScale::LayoutScaleFromTo(
        PRect(10, 0, 410, 20), kFrequencyScaleLinear, 20000, 0, 1, Metrics(26));
    // 0 to 19 kHz make 20 marks. The tick at 20 kHz would fall on the right edge, x = 410, and is
    // not part of the list.
    ASSERT_EQ(marks.size(), 20u);
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE(i);
        // Positions include the rectangle's left edge of 10; they are not relative to the ruler.
        EXPECT_EQ(marks[i].x, 10 + i * 20); // 1000 Hz = 20 pixels
        // Labelled ticks are the tall ones, and the 1 kHz ticks between them are short and carry
        // no text.
        EXPECT_EQ(marks[i].tall, i % 2 == 0);
        const std::string label = i == 0 ? "0" : std::to_string(i) + "k";
        EXPECT_EQ(marks[i].label, i % 2 == 0 ? label : "");
    }
}

TEST(FrequencyScaleLayout, TimeAxisLabelsMilliseconds)
{
    // 0.5 s from 0.5 to 1: 250..500 ms over 300 pixels; slot 250 / (0.7 x
    // 300 / 26) = 30.9 ms, so labels every 50 ms and ticks every 10.
    const Marks marks = FrequencyScale::LayoutScaleFromTo(PRect(0, 0, 300, 20), kFrequencyScaleTime,
                                                          0.5f, 0.5f, 1, Metrics(26));
    EXPECT_EQ(Labels(marks), (std::vector<std::string>{"250", "300", "350", "400", "450"}));
    // 250 to 490 in steps of 10 are 25 marks; 500 ms is the end of the window and is left out.
    EXPECT_EQ(marks.size(), 25u);
    // (300 - 250) / 250 x 300 pixels = 60.
    EXPECT_EQ(marks[5].x, 60); // 300 ms
}

// Labels never come closer than a label width, for every linear kind, width
// and zoom.
TEST(FrequencyScaleLayout, LinearLabelsNeverOverlap)
{
    const FrequencyScaleKind kinds[] = {kFrequencyScaleLinear, kFrequencyScaleHarmonics,
                                        kFrequencyScaleTime};
    const float widths[] = {50, 77, 200, 400, 1000, 1999, 4000};
    const float maxima[] = {1, 40, 20000, 22050, 96000};
    // The windows go from the full axis down to a thousandth of it, where neighbouring labels
    // differ only in late digits.
    const float ranges[][2] = {{0, 1}, {0.25f, 0.3f}, {0.1f, 0.101f}, {0.999f, 1}};
    const float lw = 26;
    for (const FrequencyScaleKind kind : kinds)
        for (const float W : widths)
            for (const float max : maxima)
                for (const auto& range : ranges) {
                    SCOPED_TRACE("kind " + std::to_string(kind) + " W " + std::to_string(W) +
                                 " max " + std::to_string(max) + " from " +
                                 std::to_string(range[0]));
                    const Marks marks = FrequencyScale::LayoutScaleFromTo(
                        PRect(0, 0, W, 20), kind, max, range[0], range[1], Metrics(lw));
                    // Far enough left that the first label of a ruler passes the distance check.
                    int previous = -100000;
                    for (const FrequencyScaleMark& mark : marks) {
                        if (mark.label.empty())
                            continue;
                        EXPECT_GE(mark.x - previous, lw) << mark.label;
                        previous = mark.x;
                    }
                    // Bounds the ticks as well: a ruler W pixels wide gets at most about one mark
                    // per pixel.
                    EXPECT_LE(marks.size(), size_t(W) + 1);
                }
}

TEST(FrequencyScaleLayout, LogarithmicKindsLabelTheirOctavesAndDecades)
{
    const PRect rect(0, 0, 400, 20);
    // Decades: 400 / log10(20000) = 93 pixels per decade, above one label
    // width but below four: labels at the decade starts only, a tick at every
    // whole multiple, and nothing at or past 20000.
    const Marks decades =
        FrequencyScale::LayoutScaleFromTo(rect, kFrequencyScaleLog10, 20000, 0, 1, Metrics(26));
    EXPECT_EQ(Labels(decades), (std::vector<std::string>{"1", "10", "100", "1k", "10k"}));
    // Nine multiples in each of the four full decades from 1 to 9000 make 36, and 10000 is the
    // 37th. 20000 equals the maximum and is left out.
    EXPECT_EQ(decades.size(), 37u);
    EXPECT_EQ(decades.back().x, int(std::floor(400 * 4 / std::log10(20000.0) + 0.5)));

    // Octaves: 400 / log2(20000) = 28 pixels per octave, above 0.7 label
    // widths: every other octave start from 1 Hz is labelled.
    const Marks octaves =
        FrequencyScale::LayoutScaleFromTo(rect, kFrequencyScaleLog2Hz, 20000, 0, 1, Metrics(26));
    // The octave starts run 1, 2, 4 up to 16384, and labelling every other one leaves these eight.
    // From 1024 on they are written in thousands with two decimals.
    EXPECT_EQ(Labels(octaves),
              (std::vector<std::string>{"1", "4", "16", "64", "256", "1.02k", "4.10k", "16.38k"}));
    const Marks a =
        FrequencyScale::LayoutScaleFromTo(rect, kFrequencyScaleLog2A, 20000, 0, 1, Metrics(26));
    // The axis starts at 1 Hz, so A-4 at 1.72 Hz is the first A on it. A9 at 14080 Hz is still on
    // the axis but falls on a skipped octave.
    EXPECT_EQ(Labels(a), (std::vector<std::string>{"A-4", "A-2", "A0", "A2", "A4", "A6", "A8"}));
    const Marks c =
        FrequencyScale::LayoutScaleFromTo(rect, kFrequencyScaleLog2C, 20000, 0, 1, Metrics(26));
    EXPECT_EQ(Labels(c),
              (std::vector<std::string>{"C-4", "C-2", "C0", "C2", "C4", "C6", "C8", "C10"}));

    // Dense octaves (ppo > 16 label widths): twelve semitones, each named.
    const Marks dense = FrequencyScale::LayoutScaleFromTo(
        PRect(0, 0, 4000, 20), kFrequencyScaleLog2C, 1024, 0.9f, 1, Metrics(20));
    std::set<std::string> names;
    for (const std::string& label : Labels(dense))
        names.insert(label);
    EXPECT_TRUE(names.count("C#5") && names.count("G5") && names.count("B5"));

    // max 1: the first decade start is not below it, nothing is drawn.
    EXPECT_TRUE(FrequencyScale::LayoutScaleFromTo(rect, kFrequencyScaleLog10, 1, 0, 1, Metrics(26))
                    .empty());
}

TEST(FrequencyScaleLayout, OctaveKindsThinTheirLabelsByWidth)
{
    struct Case {
        FrequencyScaleKind kind;
        float width;
        float labelWidth;
        std::vector<std::string> labels;
        size_t ticks;
    };
    // The harmonic cases pin the exact limit: 640 / 16 = 40 pixels per label just fits a label 40
    // wide, and so does 320 / 8, but 319 / 8 is 39.9 and falls back to quarters. For notes, 240 /
    // 12 = 20 pixels name all twelve, 16.7 pixels only the natural notes, and 8.3 pixels every
    // fourth semitone. The note kind keeps its twelve ticks throughout, while the harmonic kind
    // drops ticks along with labels.
    const Case cases[] = {
        {kFrequencyScaleNoteOctave, 200, 16, {"C", "D", "E", "F", "G", "A", "B"}, 12},
        {kFrequencyScaleNoteOctave,
         240,
         16,
         {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
         12},
        {kFrequencyScaleNoteOctave, 100, 16, {"C", "E", "G#"}, 12},
        {kFrequencyScaleHarmonicOctave,
         640,
         40,
         {"1", "+1/16", "+1/8", "+3/16", "+1/4", "+5/16", "+3/8", "+7/16", "+1/2", "+9/16", "+5/8",
          "+11/16", "+3/4", "+13/16", "+7/8", "+15/16"},
         16},
        {kFrequencyScaleHarmonicOctave,
         320,
         40,
         {"1", "+1/8", "+1/4", "+3/8", "+1/2", "+5/8", "+3/4", "+7/8"},
         8},
        {kFrequencyScaleHarmonicOctave, 319, 40, {"1", "+1/4", "+1/2", "+3/4"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " W " + std::to_string(c.width));
        // Only the width that belongs to the kind under test is filled in; the other one is 0.
        const FrequencyScaleMetrics metrics = c.kind == kFrequencyScaleNoteOctave
                                                  ? Metrics(26, 0, c.labelWidth)
                                                  : Metrics(26, c.labelWidth, 0);
        // The maximum of 123 and the window 0.2 to 0.3 are arbitrary on purpose: the expected
        // labels always cover one whole octave, so these kinds must not depend on them.
        const Marks marks = FrequencyScale::LayoutScaleFromTo(PRect(0, 0, c.width, 20), c.kind, 123,
                                                              0.2f, 0.3f, metrics);
        EXPECT_EQ(Labels(marks), c.labels);
        EXPECT_EQ(marks.size(), c.ticks);
    }
    // Twelve columns of an octave on 200 pixels: i x 200 / 12, rounded.
    const Marks notes = FrequencyScale::LayoutScaleFromTo(
        PRect(0, 0, 200, 20), kFrequencyScaleNoteOctave, 1, 0, 1, Metrics(26, 0, 16));
    // 200 / 12 = 16.67 rounds to 17, and 7 x 16.67 = 116.67 rounds to 117. Rounding each product
    // by itself keeps the error from adding up along the ruler.
    EXPECT_EQ(notes[1].x, 17);
    EXPECT_EQ(notes[7].x, 117);
}

TEST(FrequencyScaleLayout, UnknownKindsDrawNothing)
{
    // The cast forces numbers into the enum for which the layout has nothing to draw; the answer
    // has to be an empty list, not the marks of some other kind.
    for (const int kind : {5, 9, 14, -1}) {
        EXPECT_TRUE(FrequencyScale::LayoutScaleFromTo(
                        PRect(0, 0, 400, 20), FrequencyScaleKind(kind), 20000, 0, 1, Metrics(26))
                        .empty())
            << kind;
    }
}

// Ranges no gesture of the ruler makes, but that the drawing routine may
// still be handed: each ends with at most kMaxMarks marks.
TEST(FrequencyScaleLayout, ExtremeRangesStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        FrequencyScaleKind kind;
        float max, from, to, labelWidth;
    };
    // Near 10000 neighbouring floats are about 0.001 apart, so adding a smaller step to a float
    // would leave it where it is and a loop built on that would not end. The other rows stress the
    // same loops with a zero label width, values close to the float limit, infinity, and a window
    // whose end lies before its start.
    const Case cases[] = {
        {kFrequencyScaleLinear, 20000, 0.5f, 0.5000001f, 26}, // below float resolution
        {kFrequencyScaleLinear, 20000, 0.9999999f, 1, 26},
        {kFrequencyScaleLinear, 3e38f, 0, 1, 0}, // no label width
        {kFrequencyScaleHarmonics, 1e30f, 0, 1, 26},
        {kFrequencyScaleTime, 1e9f, 0.25f, 0.25000003f, 26},
        {kFrequencyScaleLog10, 3e38f, 0, 1, 0},
        {kFrequencyScaleLog2Hz, 3e38f, 0, 1, 0},
        {kFrequencyScaleLog2A, 3e38f, 0, 1, 0},
        {kFrequencyScaleLog2C, 3e38f, 0.999f, 1, 1},
        {kFrequencyScaleLinear, inf, 0, 1, 26},
        {kFrequencyScaleLog2Hz, inf, 0, 1, 26},
        {kFrequencyScaleLinear, 20000, 0.6f, 0.4f, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " max " + std::to_string(c.max));
        const Marks marks = FrequencyScale::LayoutScaleFromTo(PRect(0, 0, 1000, 20), c.kind, c.max,
                                                              c.from, c.to, Metrics(c.labelWidth));
        // Only the bound is checked. Which marks such a range yields is left open.
        EXPECT_LE(int(marks.size()), FrequencyScale::kMaxMarks);
    }
}

// --- drawing -------------------------------------------------------------------

TEST(FrequencyScaleDrawing, DrawsTicksInsideItsRectangleOnly)
{
    // Declared before the canvas and the text, so it is destroyed after both.
    test_support::DefaultFontEngine fonts;
    constexpr std::uint32_t kBackdrop = 0xFF102030u;
    constexpr std::uint32_t kFill = 0xFF405060u;
    constexpr std::uint32_t kInk = 0xFFFFFFFFu;
    test_support::GuardedCanvas canvas(300, 40, kBackdrop);
    PBufferWindow view = canvas.View();
    // Drawing may narrow the clip for its own use, but the caller must get it back as it was.
    const PRect before = view.clip;
    PText2 text("", nullptr, 0xFF000000u);
    const PRect rect(20, 10, 220, 30);
    FrequencyScale::RenderScaleFromTo(&view, rect, kFrequencyScaleLinear, 20000, kFill, kInk, 0, 1,
                                      &text);
    ASSERT_TRUE(canvas.GuardsIntact());
    EXPECT_EQ(view.clip, before);
    EXPECT_GT(FrequencyScale::LabelWidth(), 0);
    // The tick at 0 Hz: five pixels of ink at the rectangle's left column.
    for (int y = 10; y < 14; y++)
        EXPECT_EQ(canvas.At(20, y), kInk) << y;
    // Looks at each pixel of the canvas, so a tick or label that strays past any of the four edges
    // is found. The guards alone would only notice writes outside the canvas.
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 300; x++) {
            const bool inside = x >= 20 && x < 220 && y >= 10 && y < 30;
            if (!inside) {
                // An ASSERT, so the first stray pixel ends the test instead of reporting
                // thousands.
                ASSERT_EQ(canvas.At(x, y), kBackdrop) << x << "," << y;
            }
        }
    }
    // The range: background left of 0.25 and right of 0.75, the range colour
    // between, its lower corners cut.
    constexpr std::uint32_t kRange = 0xFF0000FFu;
    // The rectangle is 200 pixels wide, so 0.25 and 0.75 lie at 50 and 150. The range covers
    // columns 49 up to but not including 149, counted from the left edge at 20.
    FrequencyScale::RenderScaleBackgroundFromTo(&view, rect, kFill, kRange, 0.25f, 0.75f);
    EXPECT_EQ(canvas.At(20 + 48, 20), kFill); // x0 = floor(50 - 0.5) = 49
    EXPECT_EQ(canvas.At(20 + 49, 20), kRange);
    // Row 29 is the rectangle's last row. The same column is range colour at row 20, so only the
    // corner is missing, and two columns further in the bottom row is filled again.
    EXPECT_EQ(canvas.At(20 + 49, 29), kFill); // a cut corner
    EXPECT_EQ(canvas.At(20 + 51, 29), kRange);
    EXPECT_EQ(canvas.At(20 + 148, 20), kRange); // x1 = floor(150 - 0.5) = 149
    EXPECT_EQ(canvas.At(20 + 149, 20), kFill);
    ASSERT_TRUE(canvas.GuardsIntact());
}

} // namespace

namespace
{

// The ink of `text` drawn alone, in pixels.
int RulerLabelInk(const char* text)
{
    // Counts each pixel that differs from the black backdrop, so faint edge pixels of the glyphs
    // count as much as full ones.
    test_support::GuardedCanvas canvas(200, 40, 0xFF000000u);
    PBufferWindow view = canvas.View();
    PText2 label(text, nullptr, 0xFFFFFFFFu);
    label.Render(&view, PPoint(10, 5), 0);
    return canvas.CountChanged(0xFF000000u);
}

// A label at a ruler's end is drawn whole inside the ruler (moved in from
// its tick), not cut at the ruler's edge.
TEST(FrequencyScaleLayout, EndLabelsStayWholeInsideTheRuler)
{
    test_support::DefaultFontEngine engine;
    struct Case {
        const char* name;
        FrequencyScaleKind kind;
        float max;
        float width;
    };
    // On the Hz axis the octave start at 16384 lies 560 x 14 / 14.29 = 549 pixels in, which leaves
    // 11 pixels up to the end for its text.
    const Case cases[] = {
        {"notes", kFrequencyScaleLog2C, 20000, 560},
        {"octaves in Hz", kFrequencyScaleLog2Hz, 20000, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PRect rect(20, 5, 20 + c.width, 25);
        // Leaves 20 pixels free on both sides of the ruler, so a label running past its end would
        // land on the canvas and not in the guards.
        test_support::GuardedCanvas canvas(int(c.width) + 40, 30, 0xFF000000u);
        PBufferWindow view = canvas.View();
        PText2 text("", nullptr, 0xFFFFFFFFu);
        FrequencyScale::RenderScaleFromTo(&view, rect, c.kind, c.max, 0, 0xFFFFFFFFu, 0, 1, &text);
        // The drawing call does not hand out its marks, so the layout is run again with the same
        // rectangle, range and label width to learn which label comes last.
        const Marks marks = FrequencyScale::LayoutScaleFromTo(rect, c.kind, c.max, 0, 1,
                                                              Metrics(FrequencyScale::LabelWidth()));
        std::string last;
        for (const FrequencyScaleMark& mark : marks)
            if (!mark.label.empty())
                last = mark.label;
        ASSERT_FALSE(last.empty());
        PText2 measure(last.c_str(), nullptr, 0xFFFFFFFFu);
        // The label row at the ruler's right end, below the ticks.
        int ink = 0;
        // Starts five rows down to skip the ticks, and covers the label's own width plus one
        // column up to the right edge. A label cut at the edge would leave less ink here than one
        // drawn alone.
        for (int y = int(rect.top) + 5; y < 30; y++)
            for (int x = int(rect.right) - measure.Width() - 1; x < int(rect.right); x++)
                ink += canvas.At(x, y) != 0xFF000000u;
        // At least as much and not exactly as much, since other ink may also fall into this area.
        EXPECT_GE(ink, RulerLabelInk(last.c_str())) << last;
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

// Placing: an end label moves inside, and one that would then run into
// its neighbour is left out.
TEST(FrequencyScaleLayout, PlacedLabelsKeepInsideAndApart)
{
    auto mark = [](int x, const char* label) {
        FrequencyScaleMark m;
        m.x = x;
        m.label = label;
        return m;
    };
    const PRect rect(10, 0, 110, 20);
    // The widths are given per mark in the same order, followed by the text height. The last label
    // would reach 105 + 18 = 123, past the right edge of 110, so it starts at 110 - 18 = 92.
    const std::vector<PRect> frames = FrequencyScale::PlaceLabels(
        rect, {mark(10, "0"), mark(50, "50"), mark(105, "100")}, {6, 12, 18}, 10);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], PRect(10, 4, 16, 14));
    EXPECT_EQ(frames[1], PRect(50, 4, 62, 14));
    EXPECT_EQ(frames[2], PRect(92, 4, 110, 14)); // moved in from 105
    // Moved in to 92, the second label would overlap the first, which ends at 98. It still keeps
    // its place in the result as an invalid frame, so frames and marks share their indices.
    const std::vector<PRect> crowded = FrequencyScale::PlaceLabels(
        rect, {mark(80, "80"), mark(104, "100")}, {18, 18}, 10);
    EXPECT_EQ(crowded[0], PRect(80, 4, 98, 14));
    EXPECT_FALSE(crowded[1].IsValid()) << "moved into its neighbour: left out";
}

} // namespace
