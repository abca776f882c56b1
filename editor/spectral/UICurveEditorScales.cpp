// The value scales drawn along the left edge of the spectral editors and
// the conversions between axis values and positions.

#include "editor/spectral/UICurveEditor.h"

#include "engine/partials/Conversions.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Draws the value scales at the left edge of a rectangle and converts between axis values and
// pixel offsets. The plain scale first lays its marks out into an array, taking a round step from
// the step table, and then draws them. The decibel, note length and phase scales work out their
// marks while drawing. All four use the same small helpers for ticks and labels, and one text
// object is refilled for label after label. The conversions at the end hold no state, and they
// come in pairs that undo each other within the range the axis can show.
constexpr std::uint32_t kTickColour = 0xA0FFFFFFu;
constexpr std::uint32_t kLineColour = 0x40FFFFFFu;
// Tick covers this width from the left edge, and Line starts where it ends, so the two blended
// rectangles do not overlap.
constexpr float kTickLength = 8;

struct LabelStep {
    float step;
    int decimals;
};

// Must stay in ascending order, since FindDeltaForLabels takes the first step above the wanted
// one. Negative decimals are printed as none.
constexpr LabelStep kSteps[] = {
    {0.001f, 3}, {0.002f, 3}, {0.005f, 3}, {0.01f, 2},  {0.02f, 2}, {0.05f, 2},
    {0.1f, 1},   {0.2f, 1},   {0.5f, 1},   {1, 0},      {2, 0},     {5, 0},
    {10, -1},    {20, -1},    {50, -1},    {100, -2},   {200, -2},  {500, -2},
    {1000, -3},  {2000, -3},  {5000, -3},  {10000, -4},
};

float StandardStringHeight()
{
    // Without a font engine the height is 0. The scales then pass their "three strings must fit"
    // test, and LayoutVerticalScale puts a minimum in place of the 0.
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    return engine->GetStandardStringHeight(nullptr);
}

void Tick(PBufferWindow* window, float L, float y)
{
    p_bufferfill_rectangle(window, PRect(L, y, L + kTickLength, y + 1), kDrawModeBlend,
                           kTickColour);
}

void Line(PBufferWindow* window, float L, float R, float y)
{
    if (R > L + kTickLength)
        p_bufferfill_rectangle(window, PRect(L + kTickLength, y, R, y + 1), kDrawModeBlend,
                               kLineColour);
}

// Position of v on the decimal and decibel scales; on or above the top
// edge it moves one pixel down.
float DecimalY(PRect rect, float v, float min, float max)
{
    // Callers make sure that max > min, as the range is the divisor. With bottom 200, top 0 and a
    // range of 0 to 10, the value 10 lands on 0 and is moved to 1. A value further above the top
    // moves by that one pixel too, stays outside, and Label drops its text.
    const float H = rect.Height();
    float y = rect.bottom - std::floor((v - min) * H / (max - min) + 0.5f);
    if (y <= rect.top)
        y += 1;
    return y;
}

float FractionY(PRect rect, float f)
{
    // Rounds down where DecimalY rounds to the nearest pixel. The fraction 1 falls on the top edge
    // and is moved into the rectangle.
    float y = rect.bottom - std::floor(f * rect.Height());
    if (y <= rect.top)
        y += 1;
    return y;
}

void Label(PBufferWindow* window, PText2* text, PRect rect, float y, const char* label,
           std::uint32_t backing)
{
    // The test is written as a negation so that a NaN position is refused as well. A mark on the
    // bottom edge, such as that of the minimum, gets its tick but no text.
    if (text == nullptr || !(y >= rect.top && y < rect.bottom - 1))
        return;
    text->SetText(label);
    if (backing != 0) {
        const std::uint32_t resolved = p_resolve_color(backing);
        // A colour that is still a token after resolving has no pixel value to fill with, so the
        // label is drawn without a backing.
        if (!p_is_color_token(resolved)) {
            int width = 0, height = 0;
            text->GetExtents(&width, &height);
            p_bufferfill_rectangle(window,
                                   PRect(rect.left, y, rect.left + float(width) + 2,
                                         y + float(height)),
                                   kDrawModeBlend, resolved);
        }
    }
    text->Render(window, PPoint(rect.left, y), 0);
}

// Narrows the window's clipping rectangle to `rect` for a scope.
class ClipScope
{
public:
    ClipScope(PBufferWindow* window, PRect rect) : fWindow(window), fSaved(window->clip)
    {
        PRect narrowed = fSaved & rect;
        if (!narrowed.IsValidAndNotEmpty())
            narrowed = PRect(0, 0, -1, -1);
        window->clip = narrowed;
    }
    ~ClipScope() { fWindow->clip = fSaved; }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    PBufferWindow* fWindow;
    PRect fSaved;
};

bool Finite(float a, float b)
{
    return std::isfinite(a) && std::isfinite(b);
}

} // namespace

// On entry delta is the smallest acceptable step, on return the chosen one: 0.03 becomes 0.05 with
// two decimals. The comparison is strict, so 10 becomes 20. Anything from 10000 up comes back as
// 10000, which may be smaller than what was asked for; LayoutVerticalScale corrects that.
void UICurveEditor::FindDeltaForLabels(float& delta, int& decimals)
{
    for (const LabelStep& s : kSteps) {
        if (s.step > delta) { // false for NaN: the largest step
            delta = s.step;
            decimals = s.decimals;
            return;
        }
    }
    delta = 10000;
    decimals = -4;
}

// Fills `marks` from the lowest value upwards and returns how many were set, never more than
// capacity. For a height of 200, a string height of 10 and a range of 0 to 10 there is room for
// 200 / 10 * 0.7 = 14 labels, so the raw step is 0.714, the chosen step is 1, and the marks stand
// 20 pixels apart.
int UICurveEditor::LayoutVerticalScale(PRect rect, float stringHeight, float min, float max,
                                       ScaleMark* marks, int capacity)
{
    // The last test stops two finite ends whose difference overflows a float. The comparisons are
    // negated so that NaN leads to the early return too.
    const float H = rect.Height();
    if (!(H > 0) || !Finite(min, max) || !(max > min) || !(max - min < 3e38f))
        return 0;
    // A string height of 0 asks for labels with no room between them; three
    // pixel would let the top mark (moved down off the edge) meet the next.
    const float sh = std::max(stringHeight, 3.0f);
    const float raw = (max - min) / (H / sh * 0.7f);
    float step = raw;
    int decimals = 0;
    FindDeltaForLabels(step, decimals);
    // The list ends at 10000: a curve without an upper limit, or a typed
    // +300 dB, would otherwise get labels on top of each other and billions
    // of marks. Past the list the steps go on in powers of ten.
    while (step < raw || (max - min) / step > float(kMaxScaleMarks)) {
        step *= 10;
        decimals--;
    }
    // The first multiple of the step at or above min: with min 3 and step 5 the marks begin at 5.
    // Each later mark is computed from its index rather than by adding to the previous one, so
    // rounding errors do not pile up.
    const double first = std::ceil(double(min) / step) * step;
    int count = 0;
    for (int k = 0; count < capacity && k <= kMaxScaleMarks; k++) {
        const double v = first + double(k) * step;
        if (v > double(max))
            break;
        ScaleMark& mark = marks[count++];
        mark.y = DecimalY(rect, float(v), min, max);
        char text[64];
        const int shown = std::max(decimals, 0);
        std::snprintf(text, sizeof text, "%.*f", shown, shown == 0 ? std::round(v) : v);
        // "-0" reads badly on a scale through zero.
        if (std::strcmp(text, "-0") == 0)
            std::snprintf(text, sizeof text, "0");
        mark.label.SetText(text);
    }
    return count;
}

void UICurveEditor::RenderVerticalScale(PBufferWindow* window, PRect rect, std::uint32_t colour,
                                        float min, float max, const char* unit, PText2* text, std::uint32_t backing)
{
    const float sh = StandardStringHeight();
    if (window == nullptr || 3 * sh > rect.Height())
        return;
    std::unique_ptr<PText2> own;
    if (text == nullptr) {
        own = std::make_unique<PText2>("", nullptr, 0xFF000000u);
        text = own.get();
    }
    text->SetColor(p_resolve_color(colour));
    // One more than kMaxScaleMarks, because a range of N whole steps has a mark at both ends.
    std::unique_ptr<ScaleMark[]> marks(new ScaleMark[kMaxScaleMarks + 1]);
    const int count = LayoutVerticalScale(rect, sh, min, max, marks.get(), kMaxScaleMarks + 1);
    float lastY = rect.bottom;
    for (int i = 0; i < count; i++) {
        Tick(window, rect.left, marks[i].y);
        Label(window, text, rect, marks[i].y, marks[i].label.String(), backing);
        lastY = marks[i].y;
    }
    if (unit != nullptr && unit[0] != '\0') {
        // The text object still holds the last label set, so its width puts the unit directly
        // behind that label. The width must be read before SetText replaces it.
        const float x = rect.left + float(text->Width());
        text->SetText(unit);
        text->Render(window, PPoint(x, lastY), 0);
    }
}

// min and max are gains, not decibels: each mark is converted with dBToGain and placed on the
// linear gain scale. The marks therefore crowd together towards the bottom, and steps are left out
// there. The unit argument is ignored, as the labels carry their own "dB".
void UICurveEditor::RenderVerticalScaleFordB(PBufferWindow* window, PRect rect,
                                             std::uint32_t colour, float min, float max,
                                             const char*, PText2* text, std::uint32_t backing)
{
    const float sh = StandardStringHeight();
    if (window == nullptr || 3 * sh > rect.Height() || !Finite(min, max) || !(max > min))
        return;
    std::unique_ptr<PText2> own;
    if (text == nullptr) {
        own = std::make_unique<PText2>("", nullptr, 0xFF000000u);
        text = own.get();
    }
    text->SetColor(p_resolve_color(colour));
    const float T = rect.top;
    const float B = rect.bottom;
    auto y = [&](float d) { return DecimalY(rect, dBToGain(d, -100), min, max); };
    char label[32];

    // Downwards from 0 dB in steps of 3, at least a string height apart.
    float d = 0;
    const float zeroY = y(0);
    while (d > -100 && y(d) <= B - sh) {
        const float markY = y(d);
        Tick(window, rect.left, markY);
        std::snprintf(label, sizeof label, "%.0f dB", double(d));
        Label(window, text, rect, markY, label, backing);
        // Skips marks too close to the one just drawn. With a string height of 12, a mark at 164
        // and candidates at 175 and 182, the first is 11 pixels away and is passed over, the
        // second is drawn.
        do {
            d -= 3;
        } while (d > -100 && y(d) <= B - sh && y(d) - markY < sh);
    }

    // Upwards in whole dB, at least a string height apart.
    d = 1;
    // Passes over the steps whose labels would run into the one at 0 dB. The limit of 100 ends the
    // loops when the positions alone would not.
    while (d < 100 && y(d) > zeroY - sh && y(d) >= T)
        d += 1;
    while (d < 100 && y(d) >= T) {
        const float markY = y(d);
        Tick(window, rect.left, markY);
        std::snprintf(label, sizeof label, "+%.0f dB", double(d));
        Label(window, text, rect, markY, label, backing);
        do {
            d += 1;
        } while (d < 100 && y(d) >= T && markY - y(d) < sh);
    }
}

// Marks note lengths on a frequency axis from 0 to max, with n counting in 1/1024 of a bar. It
// starts at the largest power of two not above the beat value of max and doubles from there. A
// beat value of 100 gives n = 64, labelled "1/16"; from 1024 up nothing is drawn.
void UICurveEditor::RenderVerticalScaleForQuarterNotes(PBufferWindow* window, PRect rect,
                                                       std::uint32_t colour, float, float max,
                                                       float tempo, PText2* text, std::uint32_t backing)
{
    static const struct {
        int length;
        const char* name;
    } kNames[] = {{1, "1/1024"}, {2, "1/512"}, {4, "1/256"},  {8, "1/128"},
                  {16, "1/64"},  {32, "1/32"}, {64, "1/16"},  {128, "1/8"},
                  {256, "1/4"},  {512, "1/2"}, {1024, "1Bar"}};
    if (window == nullptr || !(max > 0) || !std::isfinite(max) || !(tempo > 0))
        return;
    const int g = HzToBeat(max, tempo);
    int n = 1;
    for (int length = 1024; length >= 4; length /= 2) {
        if (g > length - 1) {
            n = length;
            break;
        }
    }
    if (n == 1 && g >= 2)
        n = 2;
    if (n > 1023)
        return;
    // No text object is created here when none is passed: ticks and lines are still drawn, and
    // Label returns at once.
    if (text != nullptr)
        text->SetColor(p_resolve_color(colour));
    const float H = rect.Height();
    for (;;) {
        const float height = std::floor(BeatToHz(n, tempo) / max * H);
        // Marks lower than 16 pixels are not drawn and end the scale; a NaN height ends it too.
        if (!(height >= 16))
            break;
        float y = rect.bottom - height;
        if (y <= rect.top)
            y += 1;
        Tick(window, rect.left, y);
        Line(window, rect.left, rect.right, y);
        const char* name = kNames[0].name;
        for (const auto& entry : kNames)
            if (entry.length == n)
                name = entry.name;
        Label(window, text, rect, y, name, backing);
        if (n >= 512)
            break;
        n *= 2;
    }
}

void UICurveEditor::RenderVerticalScaleForPhase(PBufferWindow* window, PRect rect,
                                                std::uint32_t colour, bool degrees, PText2* text, std::uint32_t backing)
{
    static const char* const kRadians[] = {"0", "π/2", "π", "3π/2", "2π"};
    static const char* const kDegrees[] = {"0°", "90°", "180°", "270°", "360°"};
    if (window == nullptr || text == nullptr)
        return;
    text->SetColor(p_resolve_color(colour));
    const float H = rect.Height();
    for (int i = 0; i < 5; i++) {
        const float y = FractionY(rect, 0.25f * float(i));
        Tick(window, rect.left, y);
        Line(window, rect.left, rect.right, y);
        // From 140 pixels up every quarter may have a label, above 60 just the even ones (0, a
        // half and the whole turn), and below that none. Ticks and lines are drawn in all cases.
        const bool labelled = H >= 140 || (H > 60 && i % 2 == 0);
        if (labelled)
            Label(window, text, rect, y, degrees ? kDegrees[i] : kRadians[i], backing);
    }
}

// --- axis conversions ----------------------------------------------------------------------
// A zero-width rectangle or an empty range gives 0 rather than a division
// by zero: the callers place nothing sensible there anyway.

namespace
{

// Guards the divisor only: a numerator that is not finite still comes through.
float SafeRatio(float num, float den)
{
    return den != 0 && std::isfinite(den) ? num / den : 0;
}

} // namespace

// Like the other conversions to X, this gives an offset from the left edge of the rectangle;
// rect.left is not added.
float UICurveEditor::ValueToLinearX(float v, PRect rect, float from, float to)
{
    return SafeRatio(rect.Width() * (v - from), to - from);
}

float UICurveEditor::LinearXToValue(float x, PRect rect, float from, float to)
{
    // With a zero width the result is `from`.
    return from + (to - from) * SafeRatio(x, rect.Width());
}

// The value 1 lies at offset 0 and max at the full width: 100 on a 300 pixel axis up to 1000 gives
// 300 * 2 / 3 = 200. Values under 0.01 are raised to it, as zero and negative numbers have no
// usable logarithm. Values below 1 give negative offsets.
float UICurveEditor::ValueToLog10X(float v, PRect rect, float max)
{
    return SafeRatio(rect.Width() * std::log10(std::max(v, 0.01f)), std::log10(max));
}

float UICurveEditor::Log10XToValue(float x, PRect rect, float max)
{
    return std::pow(10.0f, SafeRatio(x, rect.Width()) * std::log10(max));
}

float UICurveEditor::ValueToLog10X(float v, PRect rect, float max, float from, float to)
{
    const float lg = std::log10(max);
    return SafeRatio(rect.Width() * (std::log10(std::max(v, 0.01f)) - from * lg), (to - from) * lg);
}

float UICurveEditor::Log10XToValue(float x, PRect rect, float max, float from, float to)
{
    const float lg = std::log10(max);
    return std::pow(10.0f, from * lg + (to - from) * lg * SafeRatio(x, rect.Width()));
}

// Goes through the value: on a 300 pixel axis up to 1000, offset 200 stands for 100, which lies at
// 30 on a linear axis from 0.
float UICurveEditor::Log10XToLinearX(float x, PRect rect, float max)
{
    return SafeRatio(Log10XToValue(x, rect, max), max) * rect.Width();
}

// The base cancels out in the ratio of two logarithms, so the offsets agree with ValueToLog10X
// apart from rounding. Each inverse must still use the base of its own exponent.
float UICurveEditor::ValueToLog2X(float v, PRect rect, float max)
{
    return SafeRatio(rect.Width() * std::log2(std::max(v, 0.01f)), std::log2(max));
}

float UICurveEditor::Log2XToValue(float x, PRect rect, float max)
{
    return std::exp2(SafeRatio(x, rect.Width()) * std::log2(max));
}

float UICurveEditor::ValueToLog2X(float v, PRect rect, float max, float from, float to)
{
    const float lg = std::log2(max);
    return SafeRatio(rect.Width() * (std::log2(std::max(v, 0.01f)) - from * lg), (to - from) * lg);
}

float UICurveEditor::Log2XToValue(float x, PRect rect, float max, float from, float to)
{
    const float lg = std::log2(max);
    return std::exp2(from * lg + (to - from) * lg * SafeRatio(x, rect.Width()));
}

float UICurveEditor::Log2XToLinearX(float x, PRect rect, float max)
{
    return SafeRatio(Log2XToValue(x, rect, max), max) * rect.Width();
}

// Gives the unrounded height above the position of min, growing upwards, not a window coordinate
// as DecimalY does.
float UICurveEditor::ValueToY(float v, PRect rect, float min, float max)
{
    return SafeRatio(rect.Height() * (v - min), max - min);
}
