// The partial editor's pencil: a stroke over the partial area gives every
// partial whose frequency it passes the amplitude (or phase) at the
// stroke's height there.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "ui/sdl/UICursor.h"

#include <algorithm>

namespace
{

constexpr std::uint32_t kFreehandToken = 0x190000;

// The value between (x1, a1) and (x2, a2) at x. A step that does not move
// along the axis (the pointer went straight up or down) gives a1, the value
// before the step: the partials at that frequency take each height one
// step late.
float Between(float x, float x1, float a1, float x2, float a2)
{
    // This also keeps the division below from dividing by zero.
    if (x2 == x1)
        return a1;
    // Works in either direction, since both differences change sign together: from (300, 0.6) to
    // (100, 0.2), x = 150 gives 0.6 + 0.75 * -0.4 = 0.3.
    return a1 + (x - x1) / (x2 - x1) * (a2 - a1);
}

} // namespace

// Changes no partial. It fills the record that the first PencilStep interpolates from, so it has
// to run before any step.
void UIPartialEditor::BeginPencilStroke(PencilRecord& record, PPoint point, int modifiers)
{
    if (UIWindowBase* window = Window())
        UICursor::SetTo(kCursorPencil, window);
    const PRect frame = fFrame;
    const float width = frame.Width();
    const float height = frame.bottom - point.y;
    record.editor = this;
    record.previous = point;
    record.direction = 0;
    // With a view of 0.2 to 0.6 over 400 pixels, a point 100 pixels in gives 0.2 + 100 * 0.4 / 400
    // = 0.3. A frame without width would divide by zero, so it takes the view's start.
    record.previous_proportion =
        width > 0 ? std::clamp(view_from + (point.x - frame.left) * (view_to - view_from) / width,
                               0.0f, 1.0f)
                  : view_from;
    // Height and value are both kept because PencilStep interpolates heights for decibels and
    // values otherwise.
    record.previous_height = height;
    record.previous_value = edit_target == 1 ? PixelsToPhase(height) : PixelsToAmplitude(height);
    record.line_mode = (modifiers & UIPartialEditor::kShiftKey) != 0;
    record.selected_only = (modifiers & UIPartialEditor::kOptionKey) != 0;
    pencil_line.SetCount(0);
    pencil_line_visible = 1;
    pencil_line_colour = p_resolve_color(kFreehandToken);
}

void UIPartialEditor::PencilStep(PencilRecord& record, PPoint point)
{
    const PRect frame = fFrame;
    // A pointer dragged outside the frame keeps drawing at its edge: below the bottom, h is 0.
    const float x = std::clamp(point.x, frame.left, frame.right);
    const float y = std::clamp(point.y, frame.top, frame.bottom);
    const PPoint clamped(x, y);
    const float h = frame.bottom - y;
    const float v = edit_target == 1 ? PixelsToPhase(h) : PixelsToAmplitude(h);

    // Freehand, the drawn line starts over when the stroke turns back. In line mode it starts over
    // on each step, leaving just the start point and the pointer. A vertical move neither restarts
    // it nor changes the direction.
    const bool restart = record.line_mode || (record.direction == 1 && record.previous.x > x) ||
                         (record.direction == -1 && x > record.previous.x);
    if (restart) {
        pencil_line.SetCount(0);
        pencil_line.AddItem(record.previous);
    }
    pencil_line.AddItem(clamped);
    if (x < record.previous.x)
        record.direction = -1;
    else if (x > record.previous.x)
        record.direction = 1;

    const float width = frame.Width();
    const float p =
        width > 0
            ? std::clamp(view_from + (x - frame.left) * (view_to - view_from) / width, 0.0f, 1.0f)
            : record.previous_proportion;
    // fa stays the step's start and fb its end, even when moving left, so that each pairs with its
    // own value in Between. Only the range test uses the sorted pair.
    const float fa = ProportionToFrequency(record.previous_proportion);
    const float fb = ProportionToFrequency(p);
    const float low = std::min(fa, fb);
    const float high = std::max(fa, fb);

    if (Partials* set = ActivePartials(); set != nullptr) {
        StructuralEdit([&] {
            for (int i = 0; i < set->GetPartialCount(); i++) {
                const Partial& partial = set->partial_records[i];
                if (partial.noise_partial)
                    continue;
                if (record.selected_only && !partial.selected)
                    continue;
                const float f = set->GetFrequency(i);
                // Both ends count, so a partial exactly where two freehand steps meet is written
                // twice, the second time with the value the first ended on. The negated form also
                // skips a NaN frequency.
                if (!(f >= low && f <= high))
                    continue;
                if (edit_target == 1)
                    set->SetPhaseDegrees(i, Between(f, fa, record.previous_value, fb, v));
                else if (use_dB_for_amplitude != 0)
                    // Straight in decibels: the height is what is drawn.
                    set->SetAmplitude(
                        i, PixelsToAmplitude(Between(f, fa, record.previous_height, fb, h)));
                else
                    set->SetAmplitude(i, Between(f, fa, record.previous_value, fb, v));
            }
        });
    }
    EditRefresh(kRefreshPreview | kRefreshNotify | kRefreshInvalidate);

    // In line mode the record stays at the stroke's start, so each step spans from there to the
    // pointer. Freehand, these four fields describe one point and must advance together.
    if (!record.line_mode) {
        record.previous = clamped;
        record.previous_height = h;
        record.previous_value = v;
        record.previous_proportion = p;
    }
}

// Belongs after the last step, as PencilStep does not call these two recalculations itself.
void UIPartialEditor::EndPencilStroke()
{
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    preview_valid = 0;
    NotifyPartialsChanged();
    // Cleared before Invalidate so that the redraw sees it; the points themselves stay until the
    // next BeginPencilStroke empties them.
    pencil_line_visible = 0;
    Invalidate();
    if (UIWindowBase* window = Window())
        UICursor::SetTo(kCursorArrow, window);
}
