// The axis kinds of the spectral editors: the mapping between position and
// value, the tick labels and the layout of the ticks of every kind.

#include "editor/spectral/FrequencyScale.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace
{

// Turns a stretch of a frequency or time axis into tick marks and label texts, and converts
// between axis values and positions. LayoutScaleFromTo checks the rectangle and range, then hands
// over to one layout routine per family of kinds. Each routine derives its tick spacing from the
// number of label widths that fit, forms values in ascending order and passes them to a MarkSink,
// which rounds, caps and stores them. The from and to arguments are proportions of the whole axis,
// so logarithmic kinds run from 1 at proportion 0 to max at proportion 1. FrequencyScaleValueAt
// and FrequencyScaleProportionOf apply the same mapping in opposite directions.
constexpr const char* kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
// Keeps the logarithm finite for zero and negative values.
constexpr float kLogFloor = 0.01f;
// The twelfth root of two: twelve multiplications by it make one octave.
constexpr float kSemitone = 1.0594631f;
constexpr float kC4 = 261.63f;
constexpr float kA4 = 440.0f;

// The attribute lets the compiler check the arguments against the format; its positions count from
// 1, with out as the first.
void Format(PString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Format(PString& out, const char* format, ...)
{
    // Labels are short; a value too large for the buffer is cut, not overrun.
    char text[64];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    out = PString(text);
}

// "%.1f", "%.2f" or "%.3f" by digits.
void DecimalForm(PString& out, float value, int digits)
{
    // Every count other than 1 and 2 ends in three decimals, negative ones included.
    Format(out, digits == 1 ? "%.1f" : digits == 2 ? "%.2f" : "%.3f", double(value));
}

bool IsLinearKind(FrequencyScaleKind kind)
{
    return kind == kFrequencyScaleLinear || kind == kFrequencyScaleHarmonics ||
           kind == kFrequencyScaleTime;
}

bool IsOctaveKind(FrequencyScaleKind kind)
{
    return kind == kFrequencyScaleHarmonicOctave || kind == kFrequencyScaleNoteOctave;
}

// log10 or log2 of a value, floored at 0.01 first.
double Log(FrequencyScaleKind kind, double value)
{
    value = std::max(value, double(kLogFloor));
    return kind == kFrequencyScaleLog10 ? std::log10(value) : std::log2(value);
}

// Collects marks up to the cap, so that no range or width makes a layout
// loop longer than kMaxMarks marks.
class MarkSink
{
public:
    MarkSink(std::vector<FrequencyScaleMark>& marks, float left) : fMarks(marks), fLeft(left) {}
    // The layout loops test this as well as their own limits, so a full sink ends them instead of
    // having them form marks that Add would drop.
    bool Full() const { return int(fMarks.size()) >= FrequencyScale::kMaxMarks; }
    // x: position within the rectangle, unrounded.
    void Add(double x, bool tall, const PString* label = nullptr)
    {
        // Must come before the conversion to int below, which is undefined for infinities and NaN.
        if (Full() || !std::isfinite(x))
            return;
        // Far outside the rectangle only clipping would see it.
        x = std::clamp(x, -100000.0, 100000.0);
        FrequencyScaleMark mark;
        // The offset is rounded on its own, halves upwards, before left is added, so the spacing
        // of the ticks does not depend on a fractional left edge: left 10.4 and x 7.5 give 18.
        mark.x = int(std::floor(double(fLeft) + std::floor(x + 0.5)));
        mark.tall = tall;
        if (label != nullptr)
            mark.label = label->String();
        fMarks.push_back(std::move(mark));
    }

private:
    std::vector<FrequencyScaleMark>& fMarks;
    float fLeft;
};

// One step size: it applies while a label slot spans less than bound. Digits goes to
// CreateFreqLabel, where positive counts are decimals and negative ones select a shortened form in
// thousands.
struct LinearRow {
    float bound;
    float major;
    int digits;
};

// Must stay in ascending order, since the first row whose bound exceeds the slot wins. Every major
// also needs the identical float in FindFreqTickDelta, or its minor step becomes 100000.
constexpr LinearRow kLinearRows[] = {
    {0.001f, 0.001f, 3}, {0.002f, 0.002f, 3}, {0.005f, 0.005f, 3}, {0.01f, 0.01f, 2},
    {0.02f, 0.02f, 2},   {0.05f, 0.05f, 2},   {0.1f, 0.1f, 1},     {0.2f, 0.2f, 1},
    {0.5f, 0.5f, 1},     {1, 1, 0},           {2, 2, 0},           {5, 5, 0},
    {10, 10, -1},        {20, 20, -1},        {50, 50, -1},        {100, 100, -2},
    {200, 200, -2},      {500, 500, -2},      {1000, 1000, -3},    {2000, 2000, -3},
    {5000, 5000, -3},
};

void LayoutLinear(MarkSink& sink, float W, FrequencyScaleKind kind, float max, float from, float to,
                  float lw)
{
    // Time axes take max in seconds but are ticked and labelled in milliseconds.
    const double unit = kind == kFrequencyScaleTime ? 1000.0 : 1.0;
    const double lo = double(from) * double(max) * unit;
    const double hi = double(to) * double(max) * unit;
    const double span = hi - lo;
    // The negated comparison also rejects a NaN span.
    if (!(span > 0) || !std::isfinite(span) || !std::isfinite(lo))
        return;
    // The value span that one label slot covers when labels fill at most 70 percent of the width.
    // With W 1000, a label width of 35 and a span of 3000 there are 20 slots of 150, so the row
    // for 200 is chosen: labels every 200, ticks every 100.
    const double e = span / (0.7 * double(W) / double(lw));
    double r = 0;
    double h = 0;
    int digits = -4;
    for (const LinearRow& row : kLinearRows) {
        if (e < double(row.bound)) {
            r = row.major;
            h = FindFreqTickDelta(row.major);
            digits = row.digits;
            break;
        }
    }
    if (r == 0) {
        // Past the table the step stays on the 1-2-5 series rather than at
        // 10000: a fixed step would crowd the labels of a wide axis on top
        // of each other and make its tick count grow with the axis.
        r = 10000;
        h = 5000;
        for (int i = 0; e >= r && i < 120; i++) {
            // The small addend guards against a log10 that lands just below a whole number. The
            // decade would then be ten times too small, the mantissa 10, and r would come out
            // unchanged.
            const double decade = std::pow(10.0, std::floor(std::log10(r) + 1e-9));
            const double mantissa = std::round(r / decade);
            // From 10000 the steps go to 20000, 50000 and 100000, with minor steps of 10000, 10000
            // and 50000. Three steps make a decade, so the limit of 120 covers 40 decades.
            r = mantissa == 1 ? 2 * decade : mantissa == 2 ? 5 * decade : 10 * decade;
            h = mantissa == 2 ? decade : r / 2; // 5 x d ticks by d, 1 and 2 by half
        }
        if (!(e < r))
            return;
    }
    const auto column = [&](double v) { return double(W) * (v - lo) / span; };

    // Positions are formed from indices rather than summed: a step below the
    // resolution of the start value would otherwise never advance.
    const double a0 = lo - std::fmod(lo, h);
    // The first major value at or after lo, while a0 is, for a positive lo, the last minor value
    // at or before it. With lo 250, r 200 and h 100, ticks start at 200, left of the rectangle and
    // unlabelled, and the first label is at 400.
    double m = lo - std::fmod(lo, r);
    if (std::fmod(lo, r) > 0)
        m += r;
    PString label;
    for (long long i = 0; !sink.Full(); i++) {
        const double a = a0 + double(i) * h;
        if (!(a < hi))
            break;
        while (m < a - 0.0001)
            m += r; // a major value the minor steps passed by rounding
        // Both values carry rounding errors, so they are matched within a tolerance, which is
        // below the smallest minor step of 0.0005.
        if (std::fabs(a - m) <= 0.0001) {
            if (kind == kFrequencyScaleTime)
                CreateTimeLabel(float(m), digits, label);
            else
                CreateFreqLabel(float(m), digits, label);
            sink.Add(column(m), true, &label);
            m += r;
        } else {
            sink.Add(column(a), false);
        }
    }
}

// Tests for v being a whole multiple of e, both factors inclusive. The exact comparison works
// because the caller forms v from a power of ten in whole or half steps, which floats hold exactly
// at these sizes.
bool IsMultipleOf(float v, float e, int firstFactor, int lastFactor)
{
    for (int k = firstFactor; k <= lastFactor; k++) {
        if (float(k) * e == v)
            return true;
    }
    return false;
}

void LayoutLog10(MarkSink& sink, float W, float max, float from, float to, float lw)
{
    const double Lg = Log(kFrequencyScaleLog10, max);
    const double lo = double(from) * Lg;
    const double hi = double(to) * Lg;
    if (!(hi > lo))
        return;
    const float fLow = float(std::pow(10.0, lo));
    const float fHigh = float(std::pow(10.0, hi));
    // Pixels per decade; compared with the label width it decides how densely each decade is
    // ticked and labelled.
    const double ppd = double(W) / (hi - lo);
    const auto column = [&](float v) {
        return double(W) * (Log(kFrequencyScaleLog10, v) - lo) / (hi - lo);
    };
    // Starts at a power of ten below the visible range, between 1 and 10000, so the first marks
    // may lie left of the rectangle. A low end of 150 starts at 100, one of exactly 100 at 10.
    float e = fLow > 10000 ? 10000 : fLow > 1000 ? 1000 : fLow > 100 ? 100 : fLow > 10 ? 10 : 1;
    PString label;
    while (e < fHigh && e < max && !sink.Full()) {
        float v = e;
        while (v < 10 * e && v < max && !sink.Full()) {
            if (v == e) {
                const bool labelled = ppd > lw;
                if (labelled)
                    CreateFreqLabel(v, 0, label);
                sink.Add(column(v), true, labelled ? &label : nullptr);
                // At this density the steps are whole multiples of e, so the half step after the
                // decade start is added separately, for example 150 after 100. Below 10 it is left
                // out: 1.5 without decimals would read as 2.
                if (ppd > 10 * lw && ppd < 20 * lw && e > 9) {
                    CreateFreqLabel(1.5f * e, 0, label);
                    sink.Add(column(1.5f * e), true, &label);
                }
            } else {
                bool labelled = false;
                // Half steps are labelled from 10 upwards only, since labels here have no
                // decimals. The next tier stops labelling them beyond 5 times e, where the ticks
                // crowd together.
                if (ppd > 40 * lw)
                    labelled = IsMultipleOf(v, e, 2, 9) || v >= 10;
                else if (ppd > 17 * lw)
                    labelled = IsMultipleOf(v, e, 2, 9) || (v >= 10 && v <= 5 * e);
                else if (ppd > 10 * lw)
                    labelled = v == 2 * e || v == 3 * e || v == 4 * e || v == 5 * e || v == 6 * e ||
                               v == 8 * e;
                else if (ppd > 4 * lw)
                    labelled = v == 2 * e || v == 5 * e;
                if (labelled)
                    CreateFreqLabel(v, 0, label);
                sink.Add(column(v), false, labelled ? &label : nullptr);
            }
            v += ppd > 20 * lw ? e / 2 : e;
        }
        // v has reached ten times e, the next decade start, or max, which ends the outer loop.
        e = v;
    }
}

// The rule of kind 2 for labelling an octave start, k counting octaves.
bool LabelsOctave(double ppo, float lw, int k)
{
    // Every octave is labelled above 1.5 label widths per octave, every second above 0.7, every
    // fourth above 0.35, and none below that.
    return ppo > 1.5 * lw || (ppo > 0.7 * lw && k % 2 == 0) || (ppo > 0.35 * lw && k % 4 == 0);
}

void LayoutLog2Hz(MarkSink& sink, float W, float max, float from, float to, float lw)
{
    const double Lg = Log(kFrequencyScaleLog2Hz, max);
    const double lo = double(from) * Lg;
    const double hi = double(to) * Lg;
    if (!(hi > lo))
        return;
    const float fLow = float(std::exp2(lo));
    const float fHigh = float(std::exp2(hi));
    const double ppo = double(W) / (hi - lo);
    const auto column = [&](float v) {
        return double(W) * (Log(kFrequencyScaleLog2Hz, v) - lo) / (hi - lo);
    };
    // The first octave start: 0.5 if the range begins below 1, else the largest power of two not
    // above its low end, so 100 starts at 64.
    float g = 0.5f;
    if (fLow >= 1) {
        g = 1;
        while (2 * g <= fLow && 2 * g < 1000000)
            g *= 2;
    }
    PString label;
    // k counts from the first octave laid out, not from a fixed frequency. As -8 is divisible by
    // 4, that first octave is labelled whenever any are.
    for (int k = -8; g < fHigh && g < max && !sink.Full(); k++) {
        const float step = ppo > 16 * lw ? g / 8 : ppo > 8 * lw ? g / 4 : ppo > 4 * lw ? g / 2 : g;
        float v = g;
        while (v < 2 * g && v < max && !sink.Full()) {
            if (v == g) {
                const bool labelled = LabelsOctave(ppo, lw, k);
                if (labelled)
                    CreateFreqLabelLog2Hz(v, label);
                // Fractional values get no tick at all: with g at 2 and steps of 0.25, only 3
                // appears between 2 and 4.
                sink.Add(column(v), true, labelled ? &label : nullptr);
            } else if (std::floor(v) == v) {
                CreateFreqLabelLog2Hz(v, label);
                sink.Add(column(v), false, &label);
            }
            v += step;
        }
        g = v;
    }
}

void LayoutLog2Notes(MarkSink& sink, float W, FrequencyScaleKind kind, float max, float from,
                     float to, float lw)
{
    const double Lg = Log(kind, max);
    const double lo = double(from) * Lg;
    const double hi = double(to) * Lg;
    if (!(hi > lo))
        return;
    const float fHigh = float(std::exp2(hi));
    const double ppo = double(W) / (hi - lo);
    const auto column = [&](float v) { return double(W) * (Log(kind, v) - lo) / (hi - lo); };
    const bool a = kind == kFrequencyScaleLog2A;
    const double base = a ? double(kA4) : double(kC4);
    PString label;
    // Octaves are counted from the base note, so k 0 is A4 or C4 and the choice of labelled
    // octaves stays put when the range moves. Octaves left of the range are laid out as well, at
    // negative columns.
    for (int k = -9;; k++) {
        // Computed afresh from the base for each octave, so rounding from the repeated semitone
        // multiplications does not carry over.
        const float d = float(base * std::exp2(double(k)));
        if (!(d < fHigh) || sink.Full())
            break;
        // Reached when to is above 1 and the range extends past max; the remaining octaves are
        // skipped until d passes fHigh.
        if (!(d < max))
            continue;
        // Index into the note names: an octave counted from A starts at 9, one counted from C at
        // 0.
        int note = a ? 9 : 0;
        float v = d;
        while (v < 2 * d && v < max && !sink.Full()) {
            if (v == d) {
                // Cleared first because the label functions leave their output untouched when no
                // octave matches; an empty label then means an unlabelled tick.
                label = PString();
                if (LabelsOctave(ppo, lw, k)) {
                    if (a)
                        CreateFreqLabelLog2A(v, label);
                    else
                        CreateFreqLabelLog2C(v, label);
                }
                sink.Add(column(v), true, label.Length() > 0 ? &label : nullptr);
            } else {
                const int name = note % 12;
                // With more than 16 label widths per octave every semitone is named, otherwise
                // only C, E and A.
                const bool labelled = ppo > 16 * lw || (ppo > 4 * lw && ppo <= 16 * lw &&
                                                        (name == 0 || name == 4 || name == 9));
                if (labelled)
                    CreateFreqLabelLog2(v, label, note);
                sink.Add(column(v), false, labelled ? &label : nullptr);
            }
            // In a narrow octave adding d reaches 2 x d at once, which ends the loop with just the
            // octave start marked.
            v = ppo > 4 * lw ? v * kSemitone : v + d;
            note++;
        }
    }
}

void LayoutHarmonicOctave(MarkSink& sink, float W, float labelWidth)
{
    static constexpr const char* kLabels[16] = {"1",    "+1/16",  "+1/8", "+3/16", "+1/4", "+5/16",
                                                "+3/8", "+7/16",  "+1/2", "+9/16", "+5/8", "+11/16",
                                                "+3/4", "+13/16", "+7/8", "+15/16"};
    const float n = W / std::max(labelWidth, 1.0f);
    // Thins out ticks together with their labels, in powers of two so that the quarters remain. A
    // width of 300 with labels of 30 gives n 10, hence every second sixteenth.
    const int every = n >= 16 ? 1 : n >= 8 ? 2 : 4;
    const double step = double(W) * 0.0625;
    for (int i = 0; i < 16; i += every) {
        const PString label(kLabels[i]);
        sink.Add(double(i) * step, true, &label);
    }
}

// Always places twelve ticks and thins only the labels. A width of 240 with labels of 24 gives n
// 8, enough for the seven names without a sharp; below 7 only C, E and G# remain, four semitones
// apart.
void LayoutNoteOctave(MarkSink& sink, float W, float labelWidth)
{
    const float n = 0.8f * W / std::max(labelWidth, 1.0f);
    const double step = double(W) / 12;
    for (int i = 0; i < 12; i++) {
        const char* name = kNoteNames[i];
        bool labelled = true;
        if (n < 7)
            labelled = i == 0 || i == 4 || i == 8;
        else if (n < 12)
            labelled = name[1] == '\0';
        const PString label(name);
        sink.Add(double(i) * step, true, labelled ? &label : nullptr);
    }
}

} // namespace

bool IsLogarithmicFrequencyScaleKind(FrequencyScaleKind kind)
{
    // Relies on the logarithmic kinds being consecutive in the enumeration; a kind inserted
    // between these two would count as logarithmic.
    return kind >= kFrequencyScaleLog10 && kind <= kFrequencyScaleLog2C;
}

bool FrequencyScaleTarget::AcceptsFrequencyScaleKind(FrequencyScaleKind) const
{
    return true;
}

// Below 1000 the value is written out, with decimals only if it is not whole. From 1000 a whole
// number of thousands is shortened whatever digits says; otherwise digits picks the form, so 1250
// reads 1.25k with -1 and 1250 with 0.
void CreateFreqLabel(float value, int digits, PString& out)
{
    const bool whole = std::floor(value) == value;
    if (!(value >= 1000)) {
        if (digits > 0 && !whole)
            DecimalForm(out, value, digits);
        else
            Format(out, "%.0f", double(value));
        return;
    }
    const float k = value * 0.001f;
    const bool thousands = std::floor(k) * 1000 == value;
    const bool hundreds = std::floor(value * 0.01f) * 100 == value;
    // Only below 10000 are whole hundreds shortened even with digits 0: 2500 becomes 2.5k, while
    // 12500 stays 12500.
    if (value < 10000) {
        if (digits == -3 || thousands)
            Format(out, "%.0fk", double(k));
        else if (digits == -2 || hundreds)
            Format(out, "%.1fk", double(k));
        else if (digits == 0)
            Format(out, "%.0f", double(value));
        else if (digits == -1)
            Format(out, "%.2fk", double(k));
        else if (whole)
            Format(out, "%.0f", double(value));
        else
            DecimalForm(out, value, digits);
        return;
    }
    if (digits == -3 || thousands)
        Format(out, "%.0fk", double(k));
    else if (digits == 0)
        Format(out, "%.0f", double(value));
    else if (digits == -1)
        Format(out, "%.2fk", double(k));
    else if (digits == -2)
        Format(out, "%.1fk", double(k));
    else if (whole)
        Format(out, "%.0f", double(value));
    else
        DecimalForm(out, value, digits);
}

void CreateFreqLabelLog2(float frequency, PString& out, int noteIndex)
{
    // An index below 0 comes from frequencies far below the audible range
    // (an octave count taken from a typed value); it still names a note.
    const int name = ((noteIndex % 12) + 12) % 12;
    for (int n = -5; n <= 14; n++) {
        // The note name comes from the index, the octave number from the frequency. Octaves end a
        // 64th above a power of two, which falls between B and C: the limit near 260 keeps B3 at
        // 246.9 in octave 3 and puts C4 at 261.63 in octave 4.
        if (frequency <= 1.015625f * std::exp2(float(n + 5))) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%.0f", kNoteNames[name], double(n));
            out = PString(text);
            return;
        }
    }
    // Reached above about 532 kHz, and for NaN, which fails every comparison.
    out = PString("?");
}

namespace
{

// Finds the octave whose start lies within 0.001 of the frequency, base being octave 4. Without a
// match out keeps its content, as for the lowest octave of LayoutLog2Notes, which would be number
// -5.
void OctaveLabel(float frequency, PString& out, float base, char letter)
{
    for (int n = -4; n <= 15; n++) {
        const float start = base * std::exp2(float(n - 4));
        if (std::fabs(frequency - start) <= 0.001f) {
            char text[32];
            std::snprintf(text, sizeof text, "%c%.0f", letter, double(n));
            out = PString(text);
            return;
        }
    }
}

} // namespace

void CreateFreqLabelLog2A(float frequency, PString& out)
{
    OctaveLabel(frequency, out, kA4, 'A');
}

void CreateFreqLabelLog2C(float frequency, PString& out)
{
    OctaveLabel(frequency, out, kC4, 'C');
}

void CreateFreqLabelLog2Hz(float frequency, PString& out)
{
    if (frequency < 1000)
        Format(out, "%.0f", double(frequency));
    else
        Format(out, "%.2fk", double(frequency * 0.001f));
}

// The digit count is ignored: times are rounded to whole milliseconds.
void CreateTimeLabel(float milliseconds, int, PString& out)
{
    Format(out, "%.0f", double(milliseconds));
}

// Halves majors of the 1 and 2 series and divides those of the 5 series into fifths, so 50 gives
// 10. The comparison is exact, so a major must be one of these very literals.
float FindFreqTickDelta(float major)
{
    static constexpr float kSteps[][2] = {
        {0.001f, 0.0005f}, {0.002f, 0.001f}, {0.005f, 0.001f}, {0.01f, 0.005f},
        {0.02f, 0.01f},    {0.05f, 0.01f},   {0.1f, 0.05f},    {0.2f, 0.1f},
        {0.5f, 0.1f},      {1, 0.5f},        {2, 1},           {5, 1},
        {10, 5},           {20, 10},         {50, 10},         {100, 50},
        {200, 100},        {500, 100},       {1000, 500},      {2000, 1000},
        {5000, 1000},      {10000, 5000},    {20000, 10000},   {50000, 10000},
        {100000, 50000}};
    for (const auto& step : kSteps) {
        if (major == step[0])
            return step[1];
    }
    return 100000;
}

// On a log10 axis with max 10000 shown in full, p 0.5 gives 10 to the power 2, which is 100.
// Octave kinds ignore the range and return a factor from 1 to 2 for p from 0 to 1.
float FrequencyScaleValueAt(FrequencyScaleKind kind, float p, float max, float from, float to)
{
    if (IsOctaveKind(kind))
        return 1.0f + p;
    const double q = double(from) + double(to - from) * double(p);
    if (IsLogarithmicFrequencyScaleKind(kind)) {
        const double Lg = Log(kind, max);
        const double v = kind == kFrequencyScaleLog10 ? std::pow(10.0, Lg * q) : std::exp2(Lg * q);
        return std::isfinite(v) ? float(v) : 0.0f;
    }
    const double v = double(max) * q;
    return std::isfinite(v) ? float(v) : 0.0f;
}

// The result is not clamped, so values outside the shown range give proportions below 0 or above
// 1. Logarithmic kinds treat values under 0.01 as 0.01.
float FrequencyScaleProportionOf(FrequencyScaleKind kind, float value, float max, float from,
                                 float to)
{
    if (IsOctaveKind(kind))
        return value - 1.0f;
    double p = 0;
    if (IsLogarithmicFrequencyScaleKind(kind)) {
        const double Lg = Log(kind, max);
        p = (Log(kind, value) - double(from) * Lg) / (double(to - from) * Lg);
    } else {
        p = (double(value) - double(from) * double(max)) / (double(to - from) * double(max));
    }
    // An empty range, or a logarithmic axis with max 1, divides by zero; both yield 0.
    return std::isfinite(p) ? float(p) : 0.0f;
}

std::vector<FrequencyScaleMark>
FrequencyScale::LayoutScaleFromTo(PRect rect, FrequencyScaleKind kind, float max, float from,
                                  float to, const FrequencyScaleMetrics& metrics)
{
    std::vector<FrequencyScaleMark> marks;
    const float W = rect.Width();
    // Also rejects a NaN width, and bounds the width before any column is computed.
    if (!(W > 0) || W > 1e6f)
        return marks;
    MarkSink sink(marks, rect.left);
    // The octave kinds are handled before the range checks because they use neither max nor from
    // and to.
    if (kind == kFrequencyScaleHarmonicOctave) {
        LayoutHarmonicOctave(sink, W, metrics.harmonicLabelWidth);
        return marks;
    }
    if (kind == kFrequencyScaleNoteOctave) {
        LayoutNoteOctave(sink, W, metrics.noteLabelWidth);
        return marks;
    }
    if (!std::isfinite(max) || !std::isfinite(from) || !std::isfinite(to) || !(to > from))
        return marks;
    // A width of 0 (no font) would make every value its own label slot.
    const float lw = std::max(metrics.labelWidth, 1.0f);
    // A kind that matches no branch returns an empty list.
    if (IsLinearKind(kind))
        LayoutLinear(sink, W, kind, max, from, to, lw);
    else if (kind == kFrequencyScaleLog10)
        LayoutLog10(sink, W, max, from, to, lw);
    else if (kind == kFrequencyScaleLog2Hz)
        LayoutLog2Hz(sink, W, max, from, to, lw);
    else if (kind == kFrequencyScaleLog2A || kind == kFrequencyScaleLog2C)
        LayoutLog2Notes(sink, W, kind, max, from, to, lw);
    return marks;
}
