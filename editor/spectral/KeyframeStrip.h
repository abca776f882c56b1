#pragma once

// What every keyframe strip under a spectral editor shares, whatever its
// keyframes are (envelopes or partial sets): the texts, the mapping between
// timeline positions and columns, the hit rule, the drawing of the strip and
// its marks, and the position label over it.

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"

#include <cmath>
#include <cstdint>

class PText2;
class TextLayer;
class UIWindowBase;

namespace keyframe_strip
{

inline constexpr const char* kHelpText =
    "[b][*1.2]Timeline[/*][/b]\nThe timeline ranges from 0 to 100 percent which is controlled "
    "by\neither one or more MIDI controllers or the passing time.\nClick on ['timl'] to set up "
    "the timeline.\n\nUsa[d1]ge:\n[t1][b]Create keyframe[/b]:     [d2][t2]Ctrl-click/doubleclick "
    "on the timeline\n[t1][b]Delete keyframe[/b]: [t2]Ctrl-click/doubleclick on a "
    "keyframe\n[t1][b]Edit keyframe[/b]: [t2]Click on a keyframe\n[t1][b]Move keyframe[/b]: "
    "[t2]Drag a keyframe\n[t1][b]Preview[/b]: [t2]Click and hold\n";
inline constexpr const char* kDisabledText =
    "Timeline is disabled (for parameters that cannot change in time)";
inline constexpr const char* kLiveModeText =
    "Timeline is disabled (in 'LIVE' mode editing is not possible)";
inline constexpr const char* kZeroKeyframeText = "Envelope at zero cannot be removed";

// Colour tokens of the strip: background, keyframe, active keyframe.
inline constexpr std::uint32_t kBackgroundToken = 0x2A0000;
inline constexpr std::uint32_t kKeyframeToken = 0x2B0000;
inline constexpr std::uint32_t kActiveToken = 0x2C0000;
// Label backgrounds: on a keyframe (and the hovered mark's tint), off them.
inline constexpr std::uint32_t kOrange = 0xFFFF6A00u;
inline constexpr std::uint32_t kBlue = 0xFF0074FFu;
// The preview fades in to this opacity over this many microseconds.
inline constexpr unsigned long long kPreviewFade = 500000;
inline constexpr float kPreviewOpacity = 0.8f;
// Half the width of a mark's hit area, in pixels (exclusive).
inline constexpr float kHitHalfWidth = 6;

// The column of a position: left + p x (W - 1); and back, clamped to 0..1
// (a strip one column wide maps everything to 0).
float PercentToX(const PRect& frame, float percent);
float XToPercent(const PRect& frame, float x);
// The pixel column a keyframe at the position is drawn and hit at.
inline int Column(const PRect& frame, float position)
{
    return int(std::floor(PercentToX(frame, position) + 0.5f));
}

// The keyframe under column x, or -1. `position(i)` gives keyframe i's
// position, the keyframes in ascending order. Of two keyframes at one
// position the left half and the centre hit the earlier, the right half the
// later.
template <typename Position> int Locate(const PRect& frame, int count, Position&& position, float x)
{
    for (int i = 0; i < count; i++) {
        const float at = position(i);
        const float X = float(Column(frame, at));
        bool hit = false;
        if (i + 1 < count && position(i + 1) == at)
            hit = X - kHitHalfWidth < x && x <= X;
        else if (i > 0 && position(i - 1) == at)
            hit = X <= x && x < X + kHitHalfWidth;
        else
            hit = X - kHitHalfWidth < x && x < X + kHitHalfWidth;
        if (hit)
            return i;
    }
    return -1;
}

// Draws the strip's ground: "Not Available" on the light colour when
// disabled (false: draw no marks), else the gradient (true). The caller has
// clipped the buffer to the frame.
bool RenderGround(PBufferWindow* buffer, const PRect& frame, bool enabled, PText2* text);
// The marks' colours, resolved once per drawing.
struct MarkColours {
    std::uint32_t keyframe;
    std::uint32_t active;
};
MarkColours ResolveMarkColours();
// The mark of a keyframe at column X in the colour of its state (active,
// hovered).
void RenderMark(PBufferWindow* buffer, const PRect& frame, const MarkColours& colours, int X,
                bool active, bool hovered);
// Draws the strip clipped to its frame: the ground, then, when enabled,
// `marks(clip, colours)` for the marks that reach into the clipping.
template <typename Marks>
void Render(PBufferWindow* buffer, const PRect& frame, bool enabled, PText2* text, Marks&& marks)
{
    if (buffer == nullptr || !frame.IsValidAndNotEmpty())
        return;
    const PRect saved = buffer->clip;
    const PRect narrowed = saved & frame;
    if (!narrowed.IsValidAndNotEmpty())
        return;
    buffer->clip = narrowed;
    if (RenderGround(buffer, frame, enabled, text))
        marks(narrowed, ResolveMarkColours());
    buffer->clip = saved;
}

// Moves the label to `at` with the percentage of `position` on `background`,
// or creates it there: rounded with a margin of 3 for hovering, square with
// a faint edge and a margin of 1 while dragging. A label the window dropped
// is deleted and not brought back. Under the window's view-hierarchy lock.
void ShowLabel(UIWindowBase* window, TextLayer*& label, PPoint at, float position,
               std::uint32_t background, bool dragStyle);
void RemoveLabel(TextLayer*& label);
// The hover label for the pointer at `point`: over keyframe `hit` at
// `column` it shows `position` there on orange, off the keyframes (hit < 0)
// the pointer's own position (x held to the frame) on blue. `hovered`
// becomes `hit`; true when it changed (the marks are then drawn anew).
bool Hover(UIWindowBase* window, TextLayer*& label, const PRect& frame, PPoint point, int hit,
           int column, float position, int& hovered);

} // namespace keyframe_strip
