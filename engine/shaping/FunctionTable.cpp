#include "engine/shaping/FunctionTable.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/RenderingKit/PBufferDrawing.h"
#include "framework/RenderingKit/PColorResolver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

int ClampSize(int n)
{
    return std::clamp(n, 0, FunctionTable::kMaxSize);
}

// The exponent of a shape value 0..1 (0.5 is straight). A NaN shape would
// turn every entry into NaN, and the glide's frequencies with it; it counts as
// the straight shape instead.
float ShapeToExponent(float shape)
{
    return ConvertShape0To1ToExponential(std::isnan(shape) ? 0.5f : shape);
}

} // namespace

float FunctionTable::GetValue(float t) const
{
    if (std::isnan(t))
        t = 0.0f;
    const int count = values.CountItems();
    if (linear || count == 0)
        return start + t * (end - start);
    // Rounded to the nearest entry; computed in double and clamped before the
    // conversion, so positions far outside 0..1 cannot overflow it.
    const double position = std::floor(double(t) * double(size_as_float) + 0.5);
    const int index = int(std::clamp(position, 0.0, double(count - 1)));
    return values.Data()[index];
}

void FunctionTable::SetLinear(int n)
{
    linear = true;
    start = 0.0f;
    end = 1.0f;
    size = ClampSize(n);
    size_as_float = float(size);
    unipolar = true;
}

float* FunctionTable::PrepareEntries(int n)
{
    values.resize(n + 1);
    values.SetCount(n + 1);
    size = n;
    size_as_float = float(n);
    return values.Data();
}

void FunctionTable::SetExponential(int n, float shape)
{
    n = ClampSize(n);
    const float exponent = ShapeToExponent(shape);
    float* entries = PrepareEntries(n);
    for (int i = 0; i < n; i++)
        entries[i] =
            MultiSegmentCurve::CalculateExponentialCurvePoint(float(i) / float(n), exponent);
    entries[n] = 1.0f;
    unipolar = true;
    linear = false;
}

void FunctionTable::SetExponentialConnected(int n, float shape)
{
    n = ClampSize(n);
    const float exponent = ShapeToExponent(shape);
    float* entries = PrepareEntries(n);
    for (int i = 0; i < n; i++)
        entries[i] = MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(float(i) / float(n),
                                                                                exponent);
    entries[n] = 1.0f;
    unipolar = true;
    linear = false;
}

void FunctionTable::SetSine(int n)
{
    n = ClampSize(n);
    float* entries = PrepareEntries(n);
    // n = 0 leaves the single entry sin(0) instead of dividing by zero.
    entries[0] = 0.0f;
    for (int i = 1; i < n; i++)
        entries[i] = float(std::sin(2.0 * std::numbers::pi * double(i) / double(n)));
    entries[n] = entries[0];
    unipolar = false;
    linear = false;
}

void FunctionTable::GenerateLinearTable()
{
    const int n = ClampSize(size);
    float* entries = PrepareEntries(n);
    for (int i = 0; i < n; i++)
        entries[i] = start + (end - start) * float(i) / float(n);
    // The ramp ends at `end`, as the linear form it stands for does; a copy of
    // entry 0 here would make the table jump back to `start` at t = 1.
    entries[n] = end;
    linear = false;
}

void FunctionTable::RenderIcon(PBufferWindow* window, PRect frame, unsigned int background,
                               unsigned int foreground) const
{
    if (window == nullptr)
        return;
    const std::uint32_t backgroundColor = p_resolve_color(background);
    const std::uint32_t foregroundColor = p_resolve_color(foreground);
    p_bufferfill_rectangle(window, frame, kDrawModeOpaque, backgroundColor);

    // Sizes in 64 bits: a hostile frame may have any width and height.
    const long long w = frame.IntegerWidth();
    const long long h = frame.IntegerHeight();
    const long long k = (h - 6) >> 1;
    const long long n = ((w - 2) >> 2) * 4 + 1;
    // One point draws no segment, and step = 1 / (n - 1) would divide by 0.
    if (n < 2 || !std::isfinite(frame.left) || !std::isfinite(frame.top))
        return;
    const float step = 1.0f / float(n - 1);

    // Point x sits at left + x; only segments that can reach the window (the
    // curve is 1 pixel wide, so 1 pixel of margin) are built, which keeps the
    // list as short as the window is wide whatever the frame's size.
    const double left = frame.left;
    const long long firstX =
        std::max(2LL, (long long)std::clamp(std::floor(double(window->clip.left) - left) - 1.0, 0.0,
                                            double(n)));
    const long long lastX = std::min(
        n, (long long)std::clamp(std::ceil(double(window->clip.right) - left) + 2.0, 0.0, double(n)));
    if (firstX > lastX)
        return;

    const auto pointY = [&](long long x) {
        const float v = GetValue(float(x - 1) * step);
        if (unipolar)
            return float(2 * k + 3) - float(2 * k) * v;
        return float(k + 3) - float(k) * v;
    };
    TArray<line_def> segments;
    segments.resize(int(lastX - firstX + 1));
    float previousY = pointY(firstX - 1);
    for (long long x = firstX; x <= lastX; x++) {
        const float y = pointY(x);
        segments.AddItem(line_def{float(left + double(x - 1)), frame.top + previousY,
                                  float(left + double(x)), frame.top + y});
        previousY = y;
    }
    RenderCurveWithAntialiasing_XOrdered(window, segments, 1.0f, foregroundColor, 1);
}
