#pragma once

// Shared by the slider's source files.

#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UITypedEntry.h"

#include <algorithm>
#include <atomic>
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

} // namespace slider_detail

struct UISliderControl::Link {
    std::atomic<UISliderControl*> slider{nullptr};
    // This slider's typed entries.
    UITypedEntry entry;
};
