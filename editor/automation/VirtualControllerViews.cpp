/*
 * Builds the editor's three views of one automation: a settings panel, a plot of its values over
 * time and an icon of its kind. GenerateUI looks the instance up by id and passes the reference to
 * a panel, whose constructor chooses the controls by kind. A control's callback writes the shared
 * instance first and redraws afterwards, because the redraw takes a fresh copy from the roster by
 * id and would otherwise plot the old setting. The envelope's curve takes another path: it is
 * edited in a private copy and published whole. Both bitmap renderers check the target, clip to
 * the frame and paint the background before they look up the automation, so a missing id leaves
 * plain background.
 */
#include "editor/automation/VirtualControllerViews.h"

#include "editor/controls/UIDurationEntry.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/RenderingKit/PBufferDrawing.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace automation_views
{

// Added to the measured width of a panel's reference label to place the divider that its rows
// share.
constexpr float kDividerGap = 16.0f;
constexpr float kCurveEditorMinimumWidth = 480.0f;
constexpr float kCurveEditorMinimumHeight = 240.0f;
// The editor of a Custom Envelope shows at least this span (seconds), so
// that a duration of 0 gives it no empty axis.
constexpr float kShortestShownDuration = 0.001f;
constexpr UniOption kChooserButtonsAndMenu = kUniMenuField | kUniButtonsOneRow; // 6
// Pixels kept free above and below an icon's curve.
constexpr int kIconMargin = 3;
// Six levels give five equal intervals, so a level k sits at k / 5 of the usable height.
constexpr int kIconLevels = 6;
constexpr int kIconSteps = 8;
// The icons' own fixed seeds: the same steps every time they are drawn.
constexpr rnd_context kSampleAndHoldIconSeed{0x5A3D1C0B7E2F4A61ULL, 0x1D2B3C4D5E6F7081ULL};
constexpr rnd_context kEnvelopeIconSeed{0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL};

const char* const kUnspecifiedText = "(Unspecified, please create a new automation)";

// A private copy of the instance with the id (settings, kind and curve as
// one consistent record taken under the roster's mutex); empty when there is
// none. Nobody else changes or frees the copy, so its curve may be read
// without a lock.
VirtualControllerReference Snapshot(VirtualControllerRoster const& roster, std::int32_t id)
{
    // The record travels through a flat buffer, so the result shares no memory with the roster's
    // instance. A failure to flatten or to parse gives the same empty reference as an unknown id.
    PBuffer buffer;
    if (roster.FlattenVirtualController(id, buffer) != 0)
        return {};
    // Parsing has to start at the beginning of the record that was just written.
    buffer.SetPosition(0);
    VirtualControllerReference copy;
    // The parser reports this count through its argument; the views have no use for it.
    int randomValues = 0;
    if (VirtualControllerRoster::ParseVirtualController(buffer, copy, randomValues) != 1)
        return {};
    return copy;
}

// Without a font engine the width is 0, and a divider computed from it shrinks to the bare gap.
float TextWidth(const char* text)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0.0f;
    return float(engine->GetTextSize(text, nullptr, nullptr, nullptr));
}

// Lets the element grow horizontally, keeping its other limits.
void StretchHorizontally(UIElement* element)
{
    // The setter takes all the limits at once, so both weights are read first and passed back
    // unchanged; other values here would alter how the element shares space with its neighbours.
    float weight = 0;
    float ortho = 0;
    element->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
    element->SetSizeLimits(1, UIElement::kNoLimit, -1, -1, weight, ortho);
}

UILabelGroup* Labelled(const char* label, float divider, UIElement* child)
{
    return new UILabelGroup(label, divider, child, 0, nullptr,
                            VirtualControllerViews::kLabelColour);
}

UIElement* HorizontalGroup(UIElement* child)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->AddElement(child);
    return row;
}

// A value box over setting `index` of the panel's instance: it shows the
// setting (held to its range without writing it back) and writes every
// change of the user's into the instance.
UIValueSelector<float>* SettingBox(VirtualControllerPanel* panel, int index, float minimum,
                                   float maximum, float step, float increment, const char* format,
                                   const char* unit, const char* help)
{
    auto* box = new UIValueSelector<float>(kVSReportWhileTracking);
    // Range, format and unit come before the label call below, which asks for the text of the
    // widest value and so depends on them.
    box->fMinimum = minimum;
    box->fMaximum = maximum;
    box->fStep = step;
    box->fIncrement = increment;
    box->fFormat = format;
    box->fUnit = unit;
    box->SetLabel(box->GetLabelForMaximumWidthValue(), false);
    // The value is set before the callback is attached, so showing a setting outside the range
    // cannot reach SetSetting. A stored rate of 12 in a box limited to 10, for example, stays 12
    // in the instance until the user changes it.
    box->SetValue(panel->Instance()->Setting(index));
    box->SetHelpText(help);
    StretchHorizontally(box);
    // The callback keeps a bare panel pointer, so the box must not report after the panel is gone;
    // callers add the box to that same panel's tree.
    box->fChangedFunction = [panel, index](UIValueSelector<float>* changed) {
        panel->Instance()->SetSetting(index, changed->fValue);
        panel->RedrawPreview();
    };
    return box;
}

// Times and quarter notes have separate maxima because one entry accepts either unit. The callback
// stores the number as the entry reports it; turning it into milliseconds is left to the roster's
// DurationToMilliseconds, which PreviewStep calls for the LFO.
UIDurationEntry* DurationEntry(VirtualControllerPanel* panel, int index, UIDurationEntryFlag flags,
                               float timeMinimum, float timeMaximum, float quarterMaximum,
                               const char* help)
{
    auto* entry = new UIDurationEntry(panel->Instance()->Setting(index), flags, timeMinimum,
                                      timeMaximum, 0.001f, 0.0f, quarterMaximum, 0.001f, help);
    StretchHorizontally(entry);
    entry->fChangeFunction = [panel, index](float duration) {
        panel->Instance()->SetSetting(index, duration);
        panel->RedrawPreview();
    };
    return entry;
}

// A single-choice chooser of the (text, value) states, showing `value`.
template <int N>
UIUniversalController* Chooser(UniOption options, const std::pair<const char*, int> (&states)[N],
                               int value, const char* help)
{
    auto* chooser = new UIUniversalController(kUniSingleChoice, options);
    for (const auto& [text, stateValue] : states)
        chooser->AddState(text, stateValue);
    // The states must exist before one is selected. Callers attach their change callback after
    // this function returns, so this initial selection does not write to the instance.
    chooser->SetValue(value);
    chooser->SetHelpText(help);
    return chooser;
}

// --- drawing -------------------------------------------------------------------------

// Limits the window's clipping to the frame for a scope.
class ClipToFrame
{
public:
    ClipToFrame(PBufferWindow* window, PRect frame) : fWindow(window), fSaved(window->clip)
    {
        PRect clip = window->clip;
        clip.left = std::max(clip.left, frame.left);
        clip.top = std::max(clip.top, frame.top);
        clip.right = std::min(clip.right, frame.right);
        clip.bottom = std::min(clip.bottom, frame.bottom);
        window->clip = clip;
    }
    ~ClipToFrame() { fWindow->clip = fSaved; }
    ClipToFrame(const ClipToFrame&) = delete;
    ClipToFrame& operator=(const ClipToFrame&) = delete;

    // Disjoint rectangles leave the edges crossed: a clip of 0..100 and a frame of 120..140 give
    // left 120 and right 100. Writing the test as a negated "greater than" also counts NaN edges
    // as empty.
    bool IsEmpty() const
    {
        return !(fWindow->clip.right > fWindow->clip.left) ||
               !(fWindow->clip.bottom > fWindow->clip.top);
    }

private:
    PBufferWindow* fWindow;
    PRect fSaved;
};

bool IsDrawable(PBufferWindow* window, PRect frame)
{
    // The drawing here assumes 32-bit pixels, so other depths are refused, as are frames without a
    // whole pixel of area.
    return window != nullptr && window->pixels != nullptr && window->bytes_per_pixel == 4 &&
           frame.IntegerWidth() > 0 && frame.IntegerHeight() > 0;
}

// The text in the largest bold font that fits the frame, centred.
void DrawFittedText(PBufferWindow* window, PRect frame, const char* plain, const char* styled,
                    std::uint32_t colour)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return;
    // The font is chosen by measuring the plain text, since the markup in the styled text would
    // count as extra characters and give too small a font.
    PFont* font = engine->GetFontForWidthAndHeight(plain, frame.IntegerWidth(),
                                                   frame.IntegerHeight(), "system", kFontBold);
    if (font == nullptr)
        return;
    PText2 text(styled, font, colour);
    font->Release();
    const float width = float(text.Width());
    const float height = float(text.Height());
    // The origin is floored to whole pixels so that the glyphs do not land between two pixel
    // columns or rows.
    text.Render(window,
                PPoint(std::floor(frame.left + (frame.Width() - width) / 2),
                       std::floor(frame.top + (frame.Height() - height) / 2)),
                1);
}

// Horizontal steps of random levels across the frame; `slanted` joins
// consecutive levels with slopes (a zigzag) instead of risers.
void DrawRandomSteps(PBufferWindow* window, PRect frame, rnd_context seed, bool slanted,
                     std::uint32_t colour)
{
    const int width = frame.IntegerWidth();
    const int height = frame.IntegerHeight();
    // The distance between the centres of the lowest and highest rows. A frame 20 pixels high
    // gives 20 - 6 - 1 = 13; frames too low for the margins give 0, which flattens all levels onto
    // one row.
    const float span = float(std::max(height - 2 * kIconMargin - 1, 0));
    const float stepWidth = float(width) / float(kIconSteps);
    // The generator advances on a local copy, so the constant seed stays as it was and the next
    // drawing repeats the sequence.
    rnd_context random = seed;
    TArray<line_def> segments;
    float lastY = 0.0f;
    for (int k = 0; k < kIconSteps; k++) {
        // The cap keeps the level at 5 should the product reach 6, which would put the step above
        // the top margin.
        const int level = std::min(int(float(kIconLevels) * random.GetFloat()), kIconLevels - 1);
        // The y axis points down, hence the inversion. With a height of 20, level 5 lies at top +
        // 3.5 and level 0 at top + 16.5; the half pixel centres the line on its row.
        const float y = frame.top + float(kIconMargin) + 0.5f +
                        span * (1.0f - float(level) / float(kIconLevels - 1));
        const float x0 = frame.left + stepWidth * float(k);
        const float x1 = x0 + stepWidth;
        if (slanted) {
            // Levels at the ends and between: the zigzag spans the width.
            const float spacing = float(width - 1) / float(kIconSteps - 1);
            // Eight points have seven gaps. A width of 22 gives a spacing of 3, so the points run
            // from left + 0.5 to left + 21.5, the centres of the first and last columns.
            const float x = frame.left + 0.5f + spacing * float(k);
            if (k > 0)
                segments.AddItem(line_def{x - spacing, lastY, x, y});
        } else {
            // The riser is added before the run that starts at its foot or head, because the
            // renderer expects segments in order of x.
            if (k > 0)
                segments.AddItem(line_def{x0, lastY, x0, y});
            segments.AddItem(line_def{x0, y, x1, y});
        }
        lastY = y;
    }
    RenderCurveWithAntialiasing_XOrdered(window, segments, 1.0f, colour, 1);
}

void DrawSine(PBufferWindow* window, PRect frame, std::uint32_t colour)
{
    const int width = frame.IntegerWidth();
    const int height = frame.IntegerHeight();
    // Counts of the form 4k + 1 put samples exactly on the quarter points of the wave, so both
    // peaks reach full height. For a width of 20 there are 17 samples, with the crest at i = 4 and
    // the trough at i = 12. Widths below 6 give a single sample and draw nothing.
    const int n = VirtualControllerViews::SampleCount(width);
    if (n < 2)
        return;
    // For a height of 20 the centre is 14 / 2 + 3 = 10 and the amplitude 7, so with the half pixel
    // the wave runs from top + 3.5 to top + 17.5.
    const float centre = float((height - 6) / 2 + kIconMargin);
    const float amplitude = centre - float(kIconMargin);
    TArray<line_def> segments;
    float lastX = 0.0f;
    float lastY = 0.0f;
    for (int i = 0; i < n; i++) {
        const float phase = float(i) / float(n - 1);
        const float x = frame.left + 0.5f + phase * float(width - 1);
        const float y =
            frame.top + 0.5f + centre - amplitude * std::sin(phase * 2.0f * float(M_PI));
        if (i > 0)
            segments.AddItem(line_def{lastX, lastY, x, y});
        lastX = x;
        lastY = y;
    }
    RenderCurveWithAntialiasing_XOrdered(window, segments, 1.0f, colour, 1);
}

void DrawPassingTime(PBufferWindow* window, PRect frame, std::uint32_t colour)
{
    const int height = frame.IntegerHeight();
    // Heights of 7 and less mean offsets to the button height to the
    // icon cache, not pixels.
    if (height <= 7)
        return;
    // The bitmap is borrowed from the icon cache and must not be freed or drawn into here.
    PBufferWindow* image = GetCachedSVGImage(IconCode("timl"), colour, height, 0);
    if (image == nullptr || image->BufferWidth() <= 0)
        return;
    const float left = std::floor(frame.left + (frame.Width() - float(image->BufferWidth())) / 2);
    // The destination has the image's own size, so nothing is scaled; a part that sticks out of
    // the frame is left to the clip the caller has set. Blending keeps the background that was
    // painted before.
    p_copy_image_fast(*window, *image,
                      PRect(left, frame.top, left + float(image->BufferWidth()),
                            frame.top + float(image->BufferHeight())),
                      kCopyModeBlend);
}

} // namespace automation_views

// --- VirtualControllerViews ------------------------------------------------------------

int VirtualControllerViews::SampleCount(int width)
{
    // Returning early also avoids a negative division, which would round towards zero. Examples:
    // widths 2 to 5 give 1, 6 gives 5 and the preview's 400 gives 397.
    if (width < 2)
        return 1;
    return 4 * ((width - 2) / 4) + 1;
}

double VirtualControllerViews::PreviewStep(VirtualControllerRoster const& roster,
                                           VirtualControllerInstance const& instance, int samples)
{
    // One sample has no interval to divide by.
    if (samples < 2)
        return 0.0;
    const double intervals = double(samples - 1);
    switch (instance.Kind()) {
    case kVirtualControllerRandomSampleAndHold:
        // The random steps show two seconds in all. At 397 samples that is 2000000 / 396, about
        // 5051 microseconds a sample.
        return 2000000.0 / intervals;
    case kVirtualControllerCustomEnvelope:
        return 5000000.0 / intervals;
    case kVirtualControllerLFO: {
        // The same setting that BuildLFO edits as the final time, so changing it rescales the
        // plot's time axis as well. A final time of 0 means no change over time and falls back to
        // five seconds.
        const float finalTime = instance.Setting(5);
        if (finalTime != 0.0f) {
            const double microseconds = roster.DurationToMilliseconds(finalTime) * 1000.0;
            // The final time falls at three quarters of the width.
            if (std::isfinite(microseconds) && microseconds > 0.0)
                return microseconds / (0.75 * intervals);
        }
        return 5000000.0 / intervals;
    }
    // A step of 0 tells RenderImage to stop after the background; Passing Time and an unspecified
    // automation end here.
    default:
        return 0.0;
    }
}

UIElement* VirtualControllerViews::GenerateUI(VirtualControllerRoster& roster, std::int32_t id)
{
    VirtualControllerReference instance(roster.FindController(id));
    // A missing automation still yields an element, so the caller can insert the result without
    // testing it for null.
    if (instance == nullptr)
        return new UIString("", nullptr, kLabelColour, false);
    switch (instance->Kind()) {
    case kVirtualControllerUnspecified:
        return new UIString(automation_views::kUnspecifiedText, nullptr, kLabelColour, false);
    case kVirtualControllerLFO:
    case kVirtualControllerRandomSampleAndHold:
    case kVirtualControllerPassingTime:
    case kVirtualControllerCustomEnvelope:
        // The kinds listed here must match those in the panel's constructor: one added here alone
        // would give an empty panel.
        return new VirtualControllerPanel(roster, std::move(instance));
    default:
        return new UIString("", nullptr, kLabelColour, false);
    }
}

void VirtualControllerViews::RenderImage(VirtualControllerRoster& roster, std::int32_t id,
                                         PBufferWindow* window, PRect frame,
                                         std::uint32_t background, std::uint32_t curveColour)
{
    if (!automation_views::IsDrawable(window, frame))
        return;
    automation_views::ClipToFrame clip(window, frame);
    if (clip.IsEmpty())
        return;
    if (background != 0)
        p_bufferfill_rectangle(window, frame, kDrawModeOpaque, background);
    // A copy of the instance: its curve cannot change or go while the
    // samples are taken.
    VirtualControllerReference instance = automation_views::Snapshot(roster, id);
    if (instance == nullptr)
        return;
    const int width = frame.IntegerWidth();
    const int height = frame.IntegerHeight();
    const int n = SampleCount(width);
    const double step = PreviewStep(roster, *instance, n);
    // Written as a negation so that a NaN step stops here too, before it is converted to an
    // integer time.
    if (!(step > 0.0))
        return;
    // Half the usable height in whole pixels. For a height of 64 it is 31, so value 0 lies at top
    // + 63.5 and value 1 at top + 1.5.
    const int h = std::max((height - 2) / 2, 0);
    auto yFor = [&](float value) {
        // Values beyond 0..1 stay on the frame's edges.
        const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
        // On the middle of the pixel row, so that a level lights one row.
        return frame.top + float(2 * h + 1) - float(2 * h) * v + 0.5f;
    };
    // The LFO is continuous, so its samples are linked by lines. The other kinds can jump, and a
    // line across a jump would suggest values in between; they get a separate flat dash one pixel
    // wide for each sample.
    const bool joined = instance->Kind() == kVirtualControllerLFO;
    TArray<line_def> segments;
    float lastX = 0.0f;
    float lastY = 0.0f;
    for (int i = 0; i < n; i++) {
        // The time is computed afresh from the index rather than summed, so fractions of a
        // microsecond do not build up across the width.
        const auto elapsed = static_cast<std::int64_t>(double(i) * step);
        const float y = yFor(roster.GetVirtualControllerValue(instance.get(), elapsed));
        const float x = frame.left + float(i);
        if (joined) {
            if (i > 0)
                segments.AddItem(line_def{lastX + 0.5f, lastY, x + 0.5f, y});
        } else {
            segments.AddItem(line_def{x, y, x + 1.0f, y});
        }
        lastX = x;
        lastY = y;
    }
    RenderCurveWithAntialiasing_XOrdered(window, segments, 1.0f, curveColour, 1);
}

void VirtualControllerViews::RenderIcon(VirtualControllerRoster& roster, std::int32_t id,
                                        PBufferWindow* window, PRect frame,
                                        std::uint32_t background, std::uint32_t foreground)
{
    if (!automation_views::IsDrawable(window, frame))
        return;
    automation_views::ClipToFrame clip(window, frame);
    if (clip.IsEmpty())
        return;
    // Colour tokens are turned into real colours once, before the fill and the drawing helpers,
    // which receive the resolved values.
    const std::uint32_t back = p_resolve_color(background);
    const std::uint32_t fore = p_resolve_color(foreground);
    p_bufferfill_rectangle(window, frame, kDrawModeOpaque, back);
    std::int32_t kind = 0;
    {
        VirtualControllerReference instance(roster.FindController(id));
        if (instance == nullptr)
            return;
        kind = instance->Kind();
    }
    switch (kind) {
    case kVirtualControllerUnspecified:
        automation_views::DrawFittedText(window, frame, "?", "[b]?[/b]", fore);
        break;
    case kVirtualControllerLFO:
        automation_views::DrawSine(window, frame, fore);
        break;
    case kVirtualControllerRandomSampleAndHold:
        // Both random icons use the same routine; their different seeds and the slant flag tell
        // them apart.
        automation_views::DrawRandomSteps(window, frame, automation_views::kSampleAndHoldIconSeed,
                                          false, fore);
        break;
    case kVirtualControllerPassingTime:
        automation_views::DrawPassingTime(window, frame, fore);
        break;
    case kVirtualControllerCustomEnvelope:
        automation_views::DrawRandomSteps(window, frame, automation_views::kEnvelopeIconSeed, true,
                                          fore);
        break;
    default:
        automation_views::DrawFittedText(window, frame, "AUTO", "[b]AUTO[/b]", fore);
        break;
    }
}

// --- VirtualControllerPanel --------------------------------------------------------------

VirtualControllerPanel::VirtualControllerPanel(VirtualControllerRoster& roster,
                                               VirtualControllerReference instance)
    : UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0), fRoster(roster), fInstance(std::move(instance))
{
    // Without an instance the panel stays an empty group. From here on the member must be used,
    // since the parameter has been moved from.
    if (fInstance == nullptr)
        return;
    switch (fInstance->Kind()) {
    case kVirtualControllerLFO:
        BuildLFO();
        break;
    case kVirtualControllerRandomSampleAndHold:
        BuildRandomSampleAndHold();
        break;
    case kVirtualControllerPassingTime:
        BuildPassingTime();
        break;
    case kVirtualControllerCustomEnvelope:
        BuildCustomEnvelope();
        break;
    default:
        break;
    }
}

VirtualControllerPanel::~VirtualControllerPanel()
{
    // The editor and the ruler are children and go with the panel's tree;
    // the editor must not report into a panel that is going.
    if (fCurveEditor != nullptr) {
        fCurveEditor->on_change = nullptr;
        fCurveEditor->on_structure_change = nullptr;
    }
}

void VirtualControllerPanel::AddPreview()
{
    // Four bytes per pixel is the depth IsDrawable insists on; with another the preview would stay
    // undrawn.
    auto* image = new PBufferWindow(PRect(0, 0, float(VirtualControllerViews::kPreviewWidth),
                                          float(VirtualControllerViews::kPreviewHeight)),
                                    4);
    fPreviewImage = image;
    // The element owns the image and shows its pixels in place, so that a
    // redraw into the image shows at the next paint.
    fPreview = new UIRasterGraphics(image, true);
    // fPreview must be set before the first redraw, which calls it without a test of its own.
    AddElement(fPreview);
    RedrawPreview();
}

void VirtualControllerPanel::RedrawPreview()
{
    // Kinds without a preview have no image, so the shared control callbacks may call this for
    // every kind and it simply returns.
    if (fPreviewImage == nullptr || fPreviewImage->pixels == nullptr || fInstance == nullptr)
        return;
    // The lock spans both the drawing and the invalidation, so that a paint under the same lock
    // does not show a half-drawn curve. During construction the panel is not yet in a window.
    UIViewLock lock(ElementWindow());
    // The background is not 0, so the fill wipes the previous curve. If the automation has left
    // the roster, just that background remains, though the panel still holds its instance.
    VirtualControllerViews::RenderImage(
        fRoster, fInstance->id, fPreviewImage, fPreviewImage->FrameRectangle(),
        VirtualControllerViews::kPreviewBackground, VirtualControllerViews::kPreviewCurve);
    fPreview->Invalidate(false);
}

void VirtualControllerPanel::BuildLFO()
{
    using automation_views::Labelled;
    using automation_views::SettingBox;
    AddPreview();
    // One label's width sets the divider for all rows, which lines the controls up; a longer label
    // added later should be measured here instead.
    const float divider =
        automation_views::TextWidth("LFO Final Depth:") + automation_views::kDividerGap;
    AddElement(Labelled("LFO Rate:", divider,
                        SettingBox(this, 0, 0, 10, 0.01f, 1, "%.2f", "Hz", "LFO rate in Hz")));
    // Depths are stored as fractions from 0 to 1, although the help text speaks of percent.
    AddElement(Labelled("LFO Depth:", divider,
                        SettingBox(this, 1, 0, 1, 0.001f, 0.01f, "%.1p", "%",
                                   "LFO depth between 0 and 100 percent")));
    AddElement(Labelled("LFO Phase:", divider,
                        SettingBox(this, 2, 0, 360, 0.01f, 1, "%.2f", "deg",
                                   "LFO initial phase in degrees (0 to 360)")));
    AddElement(
        Labelled("LFO Final Rate:", divider,
                 SettingBox(this, 3, 0, 10, 0.01f, 1, "%.2f", "Hz", "LFO final rate in Hz")));
    AddElement(Labelled("LFO Final Depth:", divider,
                        SettingBox(this, 4, 0, 1, 0.001f, 0.01f, "%.1p", "%",
                                   "LFO final depth between 0 and 100 percent")));
    AddElement(Labelled(
        "LFO Final Time:", divider,
        automation_views::DurationEntry(
            this, 5, kDurationInMilliseconds, 0, 20, 64,
            "LFO time to final rate/depth in milliseconds or quarter notes.\nWhen set to 0, the "
            "rate and depth will not change, so Final Rate and Final Depth are ignored.")));
    auto* shape = automation_views::Chooser(
        automation_views::kChooserButtonsAndMenu,
        {{"Sine", kAutomationLFOSine}, {"Random Sine", kAutomationLFORandomSine}},
        fInstance->SettingA(), "LFO shape");
    // The shape lives in SettingA, apart from the numbered settings the boxes use.
    shape->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fInstance->SetSettingA(chooser->GetValue());
        RedrawPreview();
    };
    AddElement(Labelled("LFO Shape:", divider, shape));
}

void VirtualControllerPanel::BuildRandomSampleAndHold()
{
    using automation_views::Labelled;
    AddPreview();
    const float divider =
        automation_views::TextWidth("Discreet Values:") + automation_views::kDividerGap;
    auto* values = new UIUniversalController(kUniSingleChoice, kUniMenuField);
    values->AddState("Continuous", 0);
    // The count starts at 2 because 0 stands for continuous values, and a limited set needs at
    // least its two ends.
    for (int count = 2; count <= 12; count++)
        values->AddState(PStringF("%d", count).String(), count);
    const float levels = fInstance->Setting(0);
    // The range is tested before the conversion, since converting NaN or a huge float to int is
    // undefined. A stored 4 selects "4", while -1, 40 or NaN shows "Continuous" without changing
    // the setting.
    values->SetValue(std::isfinite(levels) && levels >= 0 && levels <= 12 ? int(levels) : 0);
    values->SetHelpText("You can limit the random value to discreet values. \nPossible values for "
                        "2: 0 or 1, for 3: 0, 0.5 or 1, and so on.");
    values->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fInstance->SetSetting(0, float(chooser->GetValue()));
        RedrawPreview();
    };
    AddElement(Labelled("Discreet Values:", divider, values));
    AddElement(
        Labelled("Hold Time:", divider,
                 automation_views::DurationEntry(this, 1, kDurationInMilliseconds, 0.1f, 10, 128,
                                                 "Hold time in milliseconds or quarter "
                                                 "notes")));
}

void VirtualControllerPanel::BuildPassingTime()
{
    using automation_views::HorizontalGroup;
    using automation_views::Labelled;
    AddElement(HorizontalGroup(Labelled(
        "Envelope Duration:", UILabelGroup::kAutomaticDivider,
        automation_views::DurationEntry(this, 0, kDurationInMilliseconds, 0, 30, 128,
                                        "Envelope duration in milliseconds or quarter notes"))));
    auto* repeat = automation_views::Chooser(
        automation_views::kChooserButtonsAndMenu,
        {{"No", kRepeatNo},
         {"Bounce", kRepeatBounce},
         {"Bounce Once", kRepeatBounceOnce},
         {"Loop", kRepeatLoop}},
        fInstance->SettingA(),
        "Set repetition:\n[b]No[/b]: no repetition, the last value is held\n[b]Bounce[/b]: bounce "
        "from left to right, then from right to left, repeatedly\n[b]Bounce Once[/b]: bounce "
        "from left to right, then from right to left, first value is held\n[b]Loop[/b]: restart "
        "envelope at the end, always repeat from left to right");
    // There is no redraw here because this kind's panel has no preview.
    repeat->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fInstance->SetSettingA(chooser->GetValue());
    };
    AddElement(HorizontalGroup(Labelled("Repeat:", UILabelGroup::kAutomaticDivider, repeat)));
}

void VirtualControllerPanel::BuildCustomEnvelope()
{
    VirtualControllerReference copy = automation_views::Snapshot(fRoster, fInstance->id);
    if (copy != nullptr && copy->custom_curve != nullptr) {
        // The snapshot belongs to this function alone, so its curve can be taken over without
        // another copy.
        fCurve = std::move(copy->custom_curve);
    } else {
        // This default curve exists just in the panel at first; the roster receives it with the
        // first edit.
        fCurve = std::make_unique<MultiSegmentCurve>();
        fCurve->ResetTo(0.0f, 0.0f, 1.0f, CurveExponentialConnected);
    }
    const float duration = fInstance->Setting(0);
    // The floor affects the displayed axis, not the setting: a duration of 0 shows 0.001 seconds,
    // while 2.5 stays 2.5. The entry below is given the unfloored duration.
    const float shown = std::isfinite(duration)
                            ? std::max(duration, automation_views::kShortestShownDuration)
                            : automation_views::kShortestShownDuration;

    fCurveEditor = new UICurveEditor(fCurve.get(), 0, shown, -1, 1);
    fCurveEditor->SetFrequencyScaleKind(kFrequencyScaleTime);
    fCurveEditor->value_kind = VALUE_PERCENT;
    fCurveEditor->value_name = "%";
    fCurveEditor->label_format = "%.0f msec ▸ %.1f %%";
    fCurveEditor->AddLayoutRule(UI_SET_MINW, automation_views::kCurveEditorMinimumWidth);
    fCurveEditor->AddLayoutRule(UI_SET_MINH, automation_views::kCurveEditorMinimumHeight);
    // Every edit of the copy goes to the roster as a whole new curve.
    fCurveEditor->on_change = [this](UICurveEditor*) { (void)PublishCurve(); };
    fCurveEditor->on_structure_change = [this](UICurveEditor*) { (void)PublishCurve(); };
    // The ruler is tied to the editor it is given, so the editor has to be created first, and both
    // start with the same span.
    fRuler = new FrequencyScale(shown, kFrequencyScaleTime, fCurveEditor);

    auto* editorGroup = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    editorGroup->SetMinimumViewDistance(0);
    editorGroup->AddElement(fCurveEditor);
    editorGroup->AddElement(fRuler);
    AddElement(editorGroup);

    auto* entry = new UIDurationEntry(duration, kDurationInMilliseconds | kDurationFixedUnit, 0, 30,
                                      0.001f, 0, 128, 0.001f, "Envelope duration in milliseconds");
    automation_views::StretchHorizontally(entry);
    entry->fChangeFunction = [this](float seconds) { SetEnvelopeDuration(seconds); };
    AddElement(automation_views::HorizontalGroup(
        automation_views::Labelled("Envelope Duration:", UILabelGroup::kAutomaticDivider, entry)));
}

void VirtualControllerPanel::SetEnvelopeDuration(float seconds)
{
    // A non-finite duration is ignored entirely, leaving both the setting and the display as they
    // were.
    if (fInstance == nullptr || !std::isfinite(seconds))
        return;
    // The exact value is stored, 0 included, and before the view lock is taken, so the instance
    // does not wait for the display.
    fInstance->SetSetting(0, seconds);
    // The editor stands for the ruler as well: BuildCustomEnvelope creates them together, so the
    // ruler needs no test below.
    if (fCurveEditor == nullptr)
        return;
    const float shown = std::max(seconds, automation_views::kShortestShownDuration);
    UIViewLock lock(ElementWindow());
    fCurveEditor->SetHorizontalRange(0, shown);
    // From and to are fractions of the range, so 0 to 1 undoes any zoom and shows the whole new
    // duration.
    fCurveEditor->SetFromTo(0, 1, false);
    fRuler->SetMax(shown);
    fRuler->SetFromTo(0, 1, false);
    fRuler->Invalidate(false);
    fCurveEditor->Invalidate(false);
}

bool VirtualControllerPanel::PublishCurve()
{
    if (fInstance == nullptr || fCurve == nullptr)
        return false;
    // The curve is addressed by id, so the roster decides whether the automation still exists; it
    // answers 0 on success. The panel keeps its copy and goes on editing it.
    return fRoster.SetCustomCurve(fInstance->id, *fCurve) == 0;
}
