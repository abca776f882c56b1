#include "editor/parameters/UIMIDISlider.h"

#include "editor/parameters/ParameterElementLink.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/widgets/UITypedEntry.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace
{

constexpr std::uint32_t kSliderBackgroundToken = 0xF00000; // "Window background"
constexpr std::uint32_t kSliderEdgeToken = 0x880000;       // "Slider edge color"
constexpr std::uint32_t kSliderCornerToken = 0x870000;     // "Slider corner rounding", a size
constexpr std::uint32_t kSliderDefaultCorner = 5;
constexpr std::uint32_t kSliderSetValueColor = 0xFF0060D0;
constexpr std::uint32_t kSliderCurrentValueColor = 0xFFFF8000;
constexpr std::uint32_t kSliderTextColor = 0xFFFFFFFF;
// The text past the bar's end, over the slider's background: white would
// vanish on a light theme's background.
constexpr std::uint32_t kSliderTrackTextToken = 0xE60000; // "Slider text normal"
// The band of a modulated value leaves this share of the height free at the
// top and at the bottom for the strips of the set value.
constexpr float kSliderStripShare = 0.16f;
constexpr int kSliderEditOptions = 0x603;
constexpr std::uint8_t kSliderMiddleC = 60;
// The relative law's share of the pointer's speed: normally, with a Shift
// key, with the right Shift key.
constexpr float kSliderRelativeSpeed = 0.1f;
constexpr float kSliderShiftSpeed = 0.05f;
constexpr float kSliderRightShiftSpeed = 0.001f;
// How long a roster publication or the wheel reset waits for a busy view
// lock before it leaves the repaint to the next drawing.
constexpr std::chrono::milliseconds kSliderLockPatience{100};
// A typed value is the user's: its end waits longer before it gives up.
constexpr std::chrono::milliseconds kSliderEntryLockPatience{2000};

const char* const kSliderRefusalText = "Cannot set (dependent on MIDI CC's or automation)";
const char* const kSliderSettingText = "Setting initial value";
const char* const kSliderShiftSentence =
    "\n\nUse left Shift for fine control,\nor right Shift for even finer control.";

float SliderClamped(float value, float minimum, float maximum)
{
    const float low = std::min(minimum, maximum);
    const float high = std::max(minimum, maximum);
    // NaN gives the lower end, as the parameter's own clamp does.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

// Whether the power mapping of an exponent can serve a maximum: its root
// must exist and not be 0 (the inverse divides by it).
bool SliderPowerMaps(float exponent, float maximum)
{
    return exponent > 1 && std::isfinite(maximum) && maximum > 0;
}

std::uint32_t SliderHalfAlpha(std::uint32_t color)
{
    return ((color >> 25) << 24) | (color & 0x00FFFFFFu);
}

// The view lock for a scope when the window grants it.
class SliderViewLock
{
public:
    explicit SliderViewLock(UIWindowBase* window)
        : fWindow(window), fHeld(window != nullptr && window->LockViewHierarchy())
    {
    }
    ~SliderViewLock()
    {
        if (fHeld)
            fWindow->UnlockViewHierarchy();
    }
    SliderViewLock(const SliderViewLock&) = delete;
    SliderViewLock& operator=(const SliderViewLock&) = delete;
    bool Held() const { return fHeld; }

private:
    UIWindowBase* fWindow;
    bool fHeld;
};

// The clip narrowed for the life of the scope.
class SliderClip
{
public:
    SliderClip(PBufferWindow* buffer, PRect narrowed) : fBuffer(buffer), fSaved(buffer->clip)
    {
        buffer->clip = fSaved & narrowed;
    }
    ~SliderClip() { fBuffer->clip = fSaved; }
    SliderClip(const SliderClip&) = delete;
    SliderClip& operator=(const SliderClip&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

} // namespace

struct UIMIDISlider::Link {
    ParameterElementLink element;
    UITypedEntry entry;
};

// --- construction ----------------------------------------------------------------------------

UIMIDISlider::UIMIDISlider(MIDIParameter& parameter, bool subscribe)
    : UIElement(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_SHOW_HELP_TEXT | UI_WILL_DRAW, 1, kNoLimit, 1,
                kNoLimit, 0, 0),
      fExponent(ExponentForFormat(parameter.DisplayFormat())), fParameter(&parameter),
      fLink(std::make_shared<Link>())
{
    fLink->element.Attach(this, nullptr);
    if (PartialProcessor* module = parameter.Owner(); module != nullptr) {
        if (Sound* sound = module->GetSound(); sound != nullptr) {
            if (SoundManager* manager = sound->GetSoundManager(); manager != nullptr) {
                fRoster = manager->GetMIDIParameterRoster();
                fControllerHandler = manager->GetMIDIControllerHandler();
            }
        }
    }
    if (subscribe && fRoster != nullptr) {
        fSubscribed = true;
        // Runs on the roster's worker: it must not wait for the view lock
        // that the thread destroying this slider may hold (the destructor
        // empties the link first, which ends the wait).
        const std::shared_ptr<Link> link = fLink;
        fRoster->Subscribe(this, 0xFFFFFFFFu, [link](Publisher*, std::uint32_t, void*, int) {
            link->element.RunLocked(
                [](UIElement* element, UIWindowBase*) {
                    static_cast<UIMIDISlider*>(element)->MakeDirty();
                },
                kSliderLockPatience);
        });
    }
}

UIMIDISlider::~UIMIDISlider()
{
    // Work of other threads finds nothing from here on; a wheel reset that
    // waits wakes up and leaves.
    fLink->element.Drop();
    fLink->entry.Drop();
    if (fSubscribed && fRoster != nullptr)
        fRoster->Unsubscribe(this);
}

void UIMIDISlider::AttachedToWindow()
{
    fLink->element.Attach(this, Window());
    // Controller changes published while it was in no window reached
    // nobody: the value is computed afresh when it is next drawn.
    MarkStale();
}

void UIMIDISlider::DetachedFromWindow()
{
    fLink->element.Detach();
    // An entry still open would end on a slider that left its window.
    fLink->entry.Drop();
}

void UIMIDISlider::CalculatePreferredSize()
{
    float offset = 0;
    PFontEngine* engine = PFontEngine::Default();
    float height = engine != nullptr ? engine->GetStandardButtonHeight(&offset, nullptr) : 0;
    if (!(height > 0))
        height = 20;
    fTextOffset = offset;
    fPreferredWidth = fMinWidth = fMaxWidth = 4 * height;
    fPreferredHeight = fMinHeight = fMaxHeight = height;
    ApplyLayoutPostProcessing();
}

// --- value mapping ---------------------------------------------------------------------------

float UIMIDISlider::ExponentForFormat(const PString& format)
{
    struct Entry {
        const char* format;
        float exponent;
    };
    static constexpr Entry kEntries[] = {
        {"%.3Lf", 2}, {"%.3Mf", 3}, {"%.3Nf", 4}, {"%.ALf", 2}, {"%.AMf", 3}, {"%.ANf", 4},
    };
    for (const Entry& entry : kEntries) {
        if (format == entry.format)
            return entry.exponent;
    }
    return 1;
}

float UIMIDISlider::ConvertPercentToValue(float place) const
{
    const float maximum = fParameter->Maximum();
    if (!SliderPowerMaps(fExponent, maximum))
        return 0;
    const float f = SliderClamped(place, 0, 1);
    return std::pow(std::pow(maximum, 1 / fExponent) * f, fExponent);
}

float UIMIDISlider::ConvertValueToPercent(float value) const
{
    const float maximum = fParameter->Maximum();
    if (!SliderPowerMaps(fExponent, maximum) || !(value > 0))
        return 0;
    return SliderClamped(std::pow(value, 1 / fExponent) / std::pow(maximum, 1 / fExponent), 0, 1);
}

float UIMIDISlider::PlaceOfValue(float value) const
{
    const float minimum = fParameter->Minimum();
    const float maximum = fParameter->Maximum();
    if (SliderPowerMaps(fExponent, maximum))
        return ConvertValueToPercent(value);
    const float span = maximum - minimum;
    if (span == 0 || !std::isfinite(span))
        return 0;
    const float place = (value - minimum) / span;
    return std::isfinite(place) ? place : 0;
}

float UIMIDISlider::ValueAtX(float x, float left, float width) const
{
    const float minimum = fParameter->Minimum();
    const float maximum = fParameter->Maximum();
    const float track = width - 2;
    float f = track > 0 ? (x - (left + 1)) / track : 0;
    if (!std::isfinite(f))
        f = 0;
    if (SliderPowerMaps(fExponent, maximum))
        return SliderClamped(ConvertPercentToValue(f), minimum, maximum);
    return SliderClamped(f * (maximum - minimum) + minimum, minimum, maximum);
}

float UIMIDISlider::ResetValue() const
{
    return SliderClamped(0, fParameter->Minimum(), fParameter->Maximum());
}

float UIMIDISlider::WheelStepValue(float value, float delta, int modifiers) const
{
    const bool shift = (modifiers & kShift) != 0;
    // A parameter without a coarse step steps by its fine step; with
    // neither the wheel leaves the value alone (a step of 0 would divide
    // by zero in the snapping).
    float step = fParameter->CoarseStep();
    if (!(step > 0) || !std::isfinite(step))
        step = fParameter->FineStep();
    if (!(step > 0) || !std::isfinite(step))
        return SliderClamped(value, fParameter->Minimum(), fParameter->Maximum());

    // Snap to the nearest multiple of the snapping step, halves away from
    // zero, keeping the sign.
    const float snap = shift ? step / 10 : step;
    if (std::isfinite(value)) {
        float magnitude = std::fabs(value);
        const float rest = std::fmod(magnitude, snap);
        magnitude = rest < snap / 2 ? magnitude - rest : magnitude + (snap - rest);
        value = std::copysign(magnitude, value);
    }
    const float increment = shift && step > fParameter->FineStep() ? step / 10 : step;
    value = delta < 0 ? value - increment : value + increment;
    return SliderClamped(value, fParameter->Minimum(), fParameter->Maximum());
}

// --- current value and texts -----------------------------------------------------------------

PString UIMIDISlider::ValueText(float value) const
{
    PString text("[m]");
    text += fParameter->DisplayFormat().FormatData(value, 0);
    if (!fParameter->Unit().IsEmpty()) {
        text += " [n]";
        text += fParameter->Unit();
        text += "[/n]";
    }
    text += "[/m]";
    return text;
}

void UIMIDISlider::UpdateCurrentValue()
{
    if (IsCached())
        return;
    const std::uint8_t note =
        fControllerHandler != nullptr ? fControllerHandler->RTLastNote() : kSliderMiddleC;
    // Marked before the value is read: a change published meanwhile marks
    // it stale again and is not lost.
    fCached.store(true, std::memory_order_release);
    fCurrentValue = fParameter->GetValue(note);
    fText = ValueText(fCurrentValue);
}

void UIMIDISlider::MakeDirty()
{
    MarkStale();
    Invalidate(false);
}

void UIMIDISlider::ReportChange()
{
    if (!fChangeFunction)
        return;
    // A copy: the call may replace the function.
    const ChangeFunction function = fChangeFunction;
    function(this);
}

// --- drawing ---------------------------------------------------------------------------------

void UIMIDISlider::RenderBar(PBufferWindow* buffer, PRect frame, float length, int radius,
                             std::uint32_t color)
{
    PRect bar = frame;
    bar.right = std::min(frame.left + length + float(radius), frame.right);
    if (!(bar.right > bar.left))
        return;
    // The left corners rounded, the right end cut straight at the length
    // unless it reaches the frame's end.
    PRect clip = buffer->clip;
    clip.right = frame.left + length;
    SliderClip narrowed(buffer, clip);
    ui_render_rounded_rectangle(buffer, bar, 0, 0, unsigned(radius), color, kRoundedFillSolid,
                                false, false, kRoundedCornersAll);
}

void UIMIDISlider::RenderText(PBufferWindow* buffer, PRect frame, const PString& text,
                              float barLength)
{
    if (!fTextObject)
        fTextObject = std::make_unique<PText2>(text, nullptr, kSliderTextColor);
    else
        fTextObject->SetText(text);
    int width = 0, height = 0;
    fTextObject->GetExtents(width, height);
    const PPoint origin(frame.left +
                            std::max(0.0f, std::floor((frame.Width() - float(width)) * 0.5f)),
                        frame.top + fTextOffset);
    // White over the bar; past its end in the theme's slider text colour
    // (unresolved, without a colour table, white as well).
    std::uint32_t track = p_resolve_color(kSliderTrackTextToken);
    if (track == kSliderTrackTextToken)
        track = kSliderTextColor;
    const float split = frame.left + barLength;
    const struct {
        float left, right;
        std::uint32_t color;
    } parts[] = {{frame.left, split, kSliderTextColor}, {split, frame.right, track}};
    for (const auto& part : parts) {
        if (!(part.right > part.left))
            continue;
        PRect clip = buffer->clip;
        clip.left = part.left;
        clip.right = part.right;
        SliderClip narrowed(buffer, clip);
        fTextObject->SetColor(IsEnabled() ? part.color : SliderHalfAlpha(part.color));
        fTextObject->Render(buffer, origin, 1);
    }
}

void UIMIDISlider::Render(PBufferWindow* buffer)
{
    const PRect frame = fFrame;
    if (buffer == nullptr || !(frame.Width() > 0) || !(frame.Height() > 0))
        return;
    UpdateCurrentValue();

    const bool enabled = IsEnabled();
    auto shown = [enabled](std::uint32_t color) {
        return enabled ? color : SliderHalfAlpha(color);
    };
    const std::uint32_t background = p_resolve_color(kSliderBackgroundToken);
    const std::uint32_t edge = shown(p_resolve_color(kSliderEdgeToken));
    std::uint32_t corner = p_resolve_color(kSliderCornerToken);
    // Unresolved (no colour table), the token itself comes back.
    if (corner == kSliderCornerToken)
        corner = kSliderDefaultCorner;
    const float thin = std::min(frame.Width(), frame.Height());
    const int radius = int(std::min<std::uint32_t>(corner, std::uint32_t(thin / 2)));
    const float width = frame.Width();
    auto lengthOf = [&](float value) {
        const float length = std::floor(PlaceOfValue(value) * width);
        return std::isfinite(length) && length > 0 ? length : 0.0f;
    };

    // Nothing of the slider lands outside its frame.
    SliderClip inside(buffer, frame);
    ui_render_rounded_rectangle(buffer, frame, 0, 0, unsigned(radius), background,
                                kRoundedFillStrongShade, false, false, kRoundedCornersAll);

    const bool assigned = fParameter->IncludesAnyCC();
    const bool replaced = fParameter->IncludesCCInReplaceMode();
    const float setValue = fParameter->Value();
    if (!assigned || IsShowingSetValue()) {
        if (!replaced) {
            const float length = lengthOf(setValue);
            RenderBar(buffer, frame, length, radius, shown(kSliderSetValueColor));
            RenderText(buffer, frame, ValueText(setValue), length);
        }
    } else if (replaced) {
        const float length = lengthOf(fCurrentValue);
        RenderBar(buffer, frame, length, radius, shown(kSliderCurrentValueColor));
        RenderText(buffer, frame, fText, length);
    } else {
        // A band of the current value with the set value as two strips
        // above and below it.
        float preferredHeight = 0;
        GetPreferredSize(nullptr, &preferredHeight);
        if (!(preferredHeight > 0))
            preferredHeight = frame.Height();
        const float strip = std::floor(kSliderStripShare * preferredHeight);
        const float current = lengthOf(fCurrentValue);
        PRect band = frame;
        band.top += strip;
        band.bottom -= strip;
        p_bufferfill_rectangle(buffer, PRect(band.left, band.top, band.left + current, band.bottom),
                               0, shown(kSliderCurrentValueColor));
        p_bufferfill_rectangle(
            buffer, PRect(band.left + current, band.top, band.right, band.bottom), 0, background);
        RenderText(buffer, frame, fText, current);
        const float set = lengthOf(setValue);
        {
            PRect top = buffer->clip;
            top.bottom = std::min(top.bottom, frame.top + strip);
            SliderClip clip(buffer, top);
            RenderBar(buffer, frame, set, radius, shown(kSliderSetValueColor));
        }
        {
            PRect bottom = buffer->clip;
            bottom.top = std::max(bottom.top, frame.bottom - strip);
            SliderClip clip(buffer, bottom);
            RenderBar(buffer, frame, set, radius, shown(kSliderSetValueColor));
        }
    }
    ui_render_rounded_rectangle(buffer, frame, 1, edge, unsigned(radius), 0, kRoundedFillSolid,
                                false, false, kRoundedCornersAll);
}

// --- presses ---------------------------------------------------------------------------------

void UIMIDISlider::MouseMoved(PPoint, UITransitMode, PMessage*) {}

void UIMIDISlider::OpenRefusal(UIWindowBase* window)
{
    PPoint top;
    {
        SliderViewLock lock(window);
        top = PPoint((fFrame.left + fFrame.right) * 0.5f, fFrame.top);
    }
    const layer_id id = window->OpenStandardHelpLayer(
        top, UI_SIDE_BOTTOM, PString(kSliderRefusalText), nullptr, 0, nullptr);
    if (id != 0)
        window->AnimateLayer(id, kRefusalShowTime, true, 1, 0, false, false, PRect(), PRect(), true,
                             true, false);
}

void UIMIDISlider::MouseDown(PPoint point, int buttons, int /*modifiers*/, int clicks)
{
    UIWindowBase* window = Window();
    if (window == nullptr || !IsEnabled())
        return;
    if (fParameter->IncludesCCInReplaceMode()) {
        OpenRefusal(window);
        return;
    }
    if (buttons == 2) {
        fParameter->SetValue(ResetValue());
        {
            SliderViewLock lock(window);
            Invalidate(false);
        }
        ReportChange();
        return;
    }
    if (buttons == 1 && clicks < 2) {
        Drag(window, point);
        return;
    }
    StartTypedEntry(window);
}

void UIMIDISlider::Drag(UIWindowBase* window, PPoint point)
{
    PRect frame;
    {
        SliderViewLock lock(window);
        frame = fFrame;
    }
    const float width = frame.Width();
    const float track = width - 2;
    layer_id bubble = 0;
    if (fParameter->IncludesAnyCC())
        bubble = window->OpenStandardHelpLayer(PPoint((frame.left + frame.right) * 0.5f, frame.top),
                                               UI_SIDE_BOTTOM, PString(kSliderSettingText), nullptr,
                                               0, nullptr);

    bool fine = (window->CurrentModifiers() & kShift) != 0;
    if (!fine) {
        fParameter->SetValue(ValueAtX(point.x, frame.left, width));
        ReportChange();
    }
    fShowSet.store(true, std::memory_order_release);
    {
        SliderViewLock lock(window);
        Invalidate(false);
    }
    window->DisableHelpUntilNextClick(true);

    const bool precision = midi_slider_precision_mode != 0;
    const float minimum = fParameter->Minimum();
    const float maximum = fParameter->Maximum();
    float startX = point.x;
    float startValue = fParameter->Value();
    bool relativeStarted = false;
    auto relative = [&](float x, int modifiers) {
        float speed = kSliderRelativeSpeed;
        if ((modifiers & kRightShift) != 0)
            speed = kSliderRightShiftSpeed;
        else if ((modifiers & kShift) != 0)
            speed = kSliderShiftSpeed;
        const float moved = track > 0 ? (maximum - minimum) * (x - startX) * speed / track : 0;
        return SliderClamped(startValue + (std::isfinite(moved) ? moved : 0), minimum, maximum);
    };
    window->TrackMouse(
        [&](PPoint p) {
            const int modifiers = window->CurrentModifiers();
            const bool shift = (modifiers & kShift) != 0;
            float value = 0;
            if (fine && !shift) {
                fine = false;
                value = precision ? relative(p.x, modifiers) : ValueAtX(p.x, frame.left, width);
            } else if (fine) {
                value = relative(p.x, modifiers);
            } else if (shift) {
                fine = true;
                startX = p.x;
                startValue = fParameter->Value();
                value = relative(p.x, modifiers);
            } else if (precision) {
                if (!relativeStarted) {
                    startX = p.x;
                    startValue = fParameter->Value();
                    relativeStarted = true;
                }
                value = relative(p.x, modifiers);
            } else {
                value = ValueAtX(p.x, frame.left, width);
            }
            fParameter->SetValue(value);
            {
                SliderViewLock lock(window);
                Invalidate(false);
            }
            ReportChange();
        },
        true);

    fShowSet.store(false, std::memory_order_release);
    MarkStale();
    {
        SliderViewLock lock(window);
        Invalidate(false);
    }
    if (bubble != 0)
        window->RemoveLayer(bubble, true, false);
}

// --- typed entry -----------------------------------------------------------------------------

void UIMIDISlider::StartTypedEntry(UIWindowBase* window)
{
    PRect box;
    PString start;
    {
        SliderViewLock lock(window);
        PRect grown = fFrame;
        grown.InsetBy(-1, -1);
        Invalidate(grown, false, 0);
        box = fFrame;
        box.InsetBy(2, 2);
        start = fParameter->DisplayFormat().FormatData(fParameter->Value(), 0);
    }
    const std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, box, start.String(), kSliderEditOptions,
                      [link, window](const PString& text, bool accepted) {
                          UIMIDISlider* changed = nullptr;
                          link->element.RunLocked(
                              [&](UIElement* element, UIWindowBase* in) {
                                  auto* slider = static_cast<UIMIDISlider*>(element);
                                  if (!in->HasElement(slider))
                                      return;
                                  const float typed = text.ToFloat();
                                  // The range holds typed values as it holds
                                  // dragged ones; a text that reads as no
                                  // number leaves the value alone.
                                  if (accepted && !text.IsEmpty() && !std::isnan(typed)) {
                                      MIDIParameter* parameter = slider->fParameter;
                                      parameter->SetValue(SliderClamped(typed, parameter->Minimum(),
                                                                        parameter->Maximum()));
                                      changed = slider;
                                  }
                                  slider->MakeDirty();
                              },
                              kSliderEntryLockPatience);
                          // Reported outside the link, whose destructor the
                          // owner's function may reach by rebuilding the
                          // panel, but under the view lock, as the wheel's
                          // report is: the slider is deleted under that lock,
                          // so it is found again there and stays to the end
                          // of the report. The entry's window runs this end,
                          // so it is there.
                          if (changed != nullptr) {
                              UIViewLock lock(window);
                              if (lock.IsLocked() && link->element.IsAlive() &&
                                  window->HasElement(changed))
                                  changed->ReportChange();
                          }
                      });
    {
        SliderViewLock lock(window);
        Invalidate(false);
    }
    window->UpdateIfNeeded();
}

// --- wheel -----------------------------------------------------------------------------------

void UIMIDISlider::StartWheelReset()
{
    const std::shared_ptr<Link> link = fLink;
    Async reset(
        [link] {
            if (!link->element.WaitWhileAlive(std::chrono::microseconds(kWheelShowTime)))
                return;
            link->element.RunLocked(
                [](UIElement* element, UIWindowBase* window) {
                    auto* slider = static_cast<UIMIDISlider*>(element);
                    if (!window->HasElement(slider) || !slider->IsWheelBurst())
                        return;
                    slider->fShowSet.store(false, std::memory_order_release);
                    slider->fWheel.store(false, std::memory_order_release);
                    slider->Invalidate(false);
                },
                kSliderLockPatience);
        },
        10);
    if (reset.Status() != 0) {
        // No thread: the burst ends at once rather than never.
        fShowSet.store(false, std::memory_order_release);
        fWheel.store(false, std::memory_order_release);
    }
}

void UIMIDISlider::MouseWheel(PPoint /*point*/, float delta, int modifiers)
{
    if (!IsEnabled() || fParameter->IncludesCCInReplaceMode() || std::isnan(delta))
        return;
    bool idle = false;
    if (fWheel.compare_exchange_strong(idle, true)) {
        fShowSet.store(true, std::memory_order_release);
        StartWheelReset();
        Invalidate(false);
    }
    fParameter->SetValue(WheelStepValue(fParameter->Value(), delta, modifiers));
    Invalidate(false);
    ReportChange();
}

// --- help ------------------------------------------------------------------------------------

void UIMIDISlider::HelpWillShow(PPoint /*point*/)
{
    const char* name = fParameter->Name().String();
    const PString& help = fParameter->HelpText();
    PString text;
    if (fParameter->IncludesCCInReplaceMode()) {
        text =
            PString("Current value of '[b]") + name + "[/b]'\ndetermined by MIDI CC's\n\n" + help;
    } else if (fParameter->IncludesAnyCC()) {
        text = PString("Initial and current value of '[b]") + name +
               "[/b]'\n(Current value is determined by MIDI CC's)\n\n" + help +
               kSliderShiftSentence;
    } else {
        text = PString("Value of '[b]") + name + "[/b]'\n(Independent of MIDI CC's)\n\n" + help +
               kSliderShiftSentence;
    }
    SetHelpText(text);
}
