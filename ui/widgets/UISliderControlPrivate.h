#pragma once

// Shared by the slider's source files.

#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UITypedEntry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

class UIWindowBase;

namespace slider_detail
{

// The view lock for the length of a scope, when the window grants it (a
// window that is not running, or whose lock is reserved for another
// thread, does not; the slider then goes on without, as the toolkit's
// controls do).
class ViewLockScope
{
public:
    explicit ViewLockScope(UIWindowBase* window);
    ~ViewLockScope();
    ViewLockScope(const ViewLockScope&) = delete;
    ViewLockScope& operator=(const ViewLockScope&) = delete;
    bool Held() const { return fHeld; }
    void Release();

private:
    UIWindowBase* fWindow;
    bool fHeld;
};

// Where the conversion of a value-text format lies: the first '%' that
// starts one ("%%" is a literal percent sign) and its length, which covers
// a whole value code of UIValueText.h ("%0dB", "%+16S", ...) or a printf
// conversion with its flags, width, precision and length modifier. False
// when the format holds none, or a '%' that starts nothing known.
bool FindConversion(const char* format, std::size_t* start, std::size_t* length);

// Whether a label format shows its value rounded to whole numbers ("%.0f"),
// so that the value reads as rounded too.
inline bool RoundsToWhole(const char* format)
{
    std::size_t start = 0, length = 0;
    return FindConversion(format, &start, &length) && length == 4 &&
           std::strncmp(format + start, "%.0f", 4) == 0;
}

// A value held within a range whose ends may come in either order.
inline float ClampedToRange(float value, float minimum, float maximum)
{
    const float low = std::min(minimum, maximum);
    const float high = std::max(minimum, maximum);
    return value < low ? low : value > high ? high : value;
}

// A value's place along a range, 0 at the minimum and 1 at the maximum; 1
// for a range of one value.
inline float PlaceInRange(float value, float minimum, float maximum)
{
    if (maximum == minimum)
        return 1;
    return (value - minimum) / (maximum - minimum);
}

// The buffer's clip narrowed for the life of the scope.
class NarrowedClip
{
public:
    NarrowedClip(PBufferWindow* buffer, PRect narrowed) : fBuffer(buffer), fSaved(buffer->clip)
    {
        buffer->clip = fSaved & narrowed;
    }
    ~NarrowedClip() { fBuffer->clip = fSaved; }
    NarrowedClip(const NarrowedClip&) = delete;
    NarrowedClip& operator=(const NarrowedClip&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

// The traffic-light colour of a place along a bar: red, through yellow, to
// green.
inline std::uint32_t TrafficLightColor(float position)
{
    if (position < 0)
        return 0xFFFF0000;
    if (position < 0.5f) {
        const auto alpha = std::uint32_t(position * 511);
        return OverlayColor(0xFFFF0000, (alpha << 24) | 0x00FFE800);
    }
    if (position <= 1) {
        const auto alpha = std::uint32_t((position - 0.5f) * 511);
        return OverlayColor(0xFFFFE800, (alpha << 24) | 0x005BEF71);
    }
    return 0xFF5BEF71;
}

// The least brightness difference (0 to 255, brightness as the colour
// manager counts it) at which a slider keeps its text colour over a fill.
inline constexpr std::uint32_t kTextContrast = 64;
// Where the colour manager's modifier 12 turns from white to black.
inline constexpr std::uint32_t kContrastThreshold = 0x8D00;

// The colour of text drawn over `under`: `preferred` while it is light on a
// dark fill or dark on a light one (the sides of modifier 12's threshold)
// and stands out from it, else black or white by the brightness of
// `under`, as the colour manager's modifier 12 chooses, with the alpha of
// `preferred`. A translucent fill is taken as laid over `ground`, the
// colour behind the slider.
inline std::uint32_t ContrastTextColor(std::uint32_t preferred, std::uint32_t under,
                                       std::uint32_t ground)
{
    if ((under >> 24) != 0xFF)
        under = OverlayColor(ground | 0xFF000000u, under);
    const std::uint32_t text = p_color_luminance(preferred);
    const std::uint32_t fill = p_color_luminance(under);
    const std::uint32_t apart = (text > fill ? text - fill : fill - text) >> 8;
    if ((text < kContrastThreshold) != (fill < kContrastThreshold) && apart >= kTextContrast)
        return preferred;
    // The text's own alpha stays (a disabled slider dims its text).
    const std::uint32_t alpha = preferred & 0xFF000000u;
    return alpha | (fill < kContrastThreshold ? 0xFFFFFFu : 0u);
}

// The size of the small value text: never below a size that reads, and
// growing with the user's font size.
inline float SmallValueTextSize(int systemFontHeight)
{
    return std::max(9.0f, std::floor(0.75f * float(systemFontHeight)));
}

// Draws `text` at `at` over a bar whose fill at column x is colorAt(x):
// each run of columns whose fill asks for one colour is drawn in it
// (ContrastTextColor), clipped to the run, so that the text reads over
// every part of the bar it crosses. The text's own colour is restored.
template <typename ColorAt>
void RenderOverFill(PBufferWindow* buffer, PText2* text, PPoint at, int mode,
                    std::uint32_t preferred, std::uint32_t ground, ColorAt colorAt)
{
    const int width = text->Width();
    if (width <= 0)
        return;
    const float left = std::floor(at.x);
    auto colorOf = [&](int column) {
        return ContrastTextColor(preferred, colorAt(left + float(column) + 0.5f), ground);
    };
    int start = 0;
    std::uint32_t color = colorOf(0);
    for (int column = 1; column <= width; column++) {
        const std::uint32_t next = column < width ? colorOf(column) : 0;
        if (column < width && next == color)
            continue;
        {
            // Runs touch: the text's pixels fall into exactly one of them.
            const float end = column == width ? left + float(width) + 64 : left + float(column);
            NarrowedClip clip(
                buffer, PRect(start == 0 ? left - 64 : left + float(start), -1e9f, end, 1e9f));
            text->SetColor(color);
            text->Render(buffer, at, mode);
        }
        start = column;
        color = next;
    }
    text->SetColor(preferred);
}

} // namespace slider_detail

struct UISliderControl::Link {
    std::atomic<UISliderControl*> slider{nullptr};
    // This slider's typed entries.
    UITypedEntry entry;
};
