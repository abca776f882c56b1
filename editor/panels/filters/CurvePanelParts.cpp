/*
 * Creates the elements a curve panel stacks in its body, and passes mode, axis, mutex and live
 * state on to them. Build makes the elements and has to run before AssembleBody and
 * ConnectButtons, which use the stored pointers without testing them; the other methods skip what
 * is still null. AssembleBody then hands the pieces to the panel's tree, while this struct keeps
 * plain pointers for later updates. The free functions supply axis lengths, the sound's mutex and
 * small widgets.
 */
#include "editor/panels/filters/CurvePanelParts.h"

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/spectral/Timeline.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace curve_panel
{

const char* const kTimeModeHelp =
    "The timeline can be controlled by MIDI CC's or automation (e.g. 'Passing Time')";
const char* const kFrequencyModeHelp =
    "[b][*1.2]Edit frequency envelope[/*][/b] (partials converted to frequencies).\nHorizontal "
    "scale: frequency from 0 to half sampling rate\n\nNote: it is not possible to convert "
    "between the two editing modes.";
const char* const kPartialsModeHelp =
    "[b][*1.2]Edit partials[/*][/b] (1=fundamental frequency, N=Nth harmonic)\nHorizontal "
    "scale: partial frequency (multiplier of fundamental frequency)\nNote: fractional partial "
    "frequencies are possible.\n\nNote: it is not possible to convert between the two editing "
    "modes.";

constexpr float kEditorMinimumHeight = 24;
constexpr float kDefaultTopFrequency = 24000;

MultiSegmentCurve* FirstCurve(FreqEnvelopeArray& array)
{
    // The result points into the array's first element and is not a copy, so it must not be used
    // once that element is gone.
    return array.envelopes.CountItems() > 0 ? &array.envelopes[0].curve : nullptr;
}

float TopFrequency(PartialProcessor* module)
{
    Sound* sound = module != nullptr ? module->GetSound() : nullptr;
    const float rate = sound != nullptr ? float(sound->sampling_rate) : 0.0f;
    // A rate that is no positive number would give the axis no length.
    if (!std::isfinite(rate) || rate <= 0)
        return kDefaultTopFrequency;
    // Half the rate is the highest frequency the sampled sound can hold: 44100 gives 22050, and
    // 48000 gives the same 24000 as the fallback.
    return rate * 0.5f;
}

float HarmonicAxis(int count)
{
    // A count of 0 or below becomes 1, so the axis keeps a length.
    return float(std::max(count, 1));
}

std::mutex* SoundMutexOf(PartialProcessor* module)
{
    Sound* sound = module != nullptr ? module->GetSound() : nullptr;
    // The mutex is a member of the sound, so the pointer is good only as long as the sound lives.
    return sound != nullptr ? &sound->mutex : nullptr;
}

UIElement* FixedGap(float width, float height)
{
    return new UIElement(PRect(0, 0, width, height), nullptr, UI_FLAGS_NONE, width, width, height,
                         height, 0, 0);
}

UIButton* CreateRadioToolButton(const char* label, unsigned icon, const char* help)
{
    auto* button = new UIButton(label, 0u);
    SetupToolButton(button, icon, icon, false, help, -5, 0, 0);
    // Both bits are OR-ed into the current values, which keeps whatever SetupToolButton has set
    // before.
    button->SetBehaviour(button->Behaviour() | UIButton::kStaysOn);
    button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
    return button;
}

void OpenBeside(UIButton* anchor, UIElement* content, const char* title)
{
    if (content == nullptr)
        return;
    UIWindowBase* window = anchor != nullptr ? anchor->Window() : nullptr;
    if (window == nullptr) {
        // Ownership of the content came in with the call; with no window to show it, it has to be
        // freed here or it would leak.
        delete content;
        return;
    }
    window->OpenStandardModalLayer(anchor->Frame(), UISide(0), content, title,
                                   UIWindowBase::MODAL_NO_BUTTONS, 0, std::function<void()>(), true,
                                   false, false, false, -1, -1, nullptr, nullptr);
}

} // namespace curve_panel

void CurvePanelParts::Build(MultiSegmentCurve* curve, FreqEnvelopeArray* array, float hMin,
                            float hMax, float vMin, float vMax, float max, FrequencyScaleKind kind,
                            const char* frequencyHelp, const char* partialsHelp)
{
    // The editor comes first because the ruler and the timeline are both constructed with a
    // pointer to it.
    editor = new UICurveEditor(curve, hMin, hMax, vMin, vMax);
    editor->SetFrequencyScaleKind(kind);
    editor->AddLayoutRule(UI_SET_MINH, curve_panel::kEditorMinimumHeight);

    ruler = new FrequencyScale(max, kind, editor);
    ruler->fHarmonicCountEntry = true;

    timeline = new Timeline(array, editor);

    // The strip is one line of the system font high, plus room for its marks.
    PFontEngine* fonts = PFontEngine::Default();
    // A system font line of 14 gives a strip 17 high; without a font engine the height is 16. The
    // time-mode button is set up with the same figure, cut to a whole number.
    const float stripHeight =
        fonts != nullptr ? fonts->GetStandardStringHeight(nullptr) + 3 : 16.0f;
    // One line, whatever height the panel has to give.
    timeline->SetSizeLimits(1, UIElement::kNoLimit, stripHeight, stripHeight, 0, 0);
    time_mode_button = new UIButton("X", 0u);
    SetupToolButton(time_mode_button, IconCode("timl"), IconCode("timl"), true,
                    curve_panel::kTimeModeHelp, int(stripHeight), 0, 0);
    auto* leftCell = new UIBackground(curve_panel::kSynthBackground, 0);
    leftCell->SetGroupKind(UI_GROUP_HORIZONTAL);
    leftCell->SetMinimumViewDistance(0);
    leftCell->AddElement(time_mode_button);
    leftCell->AddElement(curve_panel::FixedGap(2, 1));

    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(0);
    // Lets the layout close the gap when ShowTimelineRow hides the row; AssembleBody sets the
    // matching flag on the body, which makes it check its children for this.
    row->SetFlags(row->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    row->AddElement(leftCell);
    row->AddElement(timeline);
    timeline_row = row;

    tool_bar = new UIBackground(curve_panel::kSynthBackground, 0);
    tool_bar->SetGroupKind(UI_GROUP_HORIZONTAL);
    tool_bar->SetMinimumViewDistance(2);
    frequency_button = curve_panel::CreateRadioToolButton("X", IconCode("fren"), frequencyHelp);
    partials_button = curve_panel::CreateRadioToolButton("X", IconCode("prtl"), partialsHelp);
    tool_bar->AddElement(frequency_button);
    tool_bar->AddElement(partials_button);
    // The gap goes in last, so buttons a panel adds afterwards stand apart from the two mode
    // buttons.
    tool_bar->AddElement(curve_panel::FixedGap(10, 1));
}

void CurvePanelParts::AssembleBody(UIBackground* body)
{
    if (body == nullptr)
        return;
    body->SetMinimumViewDistance(0);
    // The order of these calls is the stacking order: tool bar, editor, ruler, timeline row.
    body->AddElement(tool_bar);
    body->AddElement(editor);
    body->AddElement(ruler);
    body->AddElement(timeline_row);
    body->SetFlags(body->Flags() | UI_CHECK_CHILDREN_FOR_EXCLUDING_FROM_LAYOUT);
    timeline_row->SetFlags(timeline_row->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    timeline->SetFlags(timeline->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    ruler->SetFlags(ruler->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
}

bool CurvePanelParts::TimelineRowShown() const
{
    return timeline_row != nullptr && !timeline_row->IsHiddenComparedTo();
}

void CurvePanelParts::ShowTimelineRow(UIElement* body, bool show)
{
    // Without an actual change the body is not laid out again, so repeated calls with the same
    // value are cheap.
    if (timeline_row == nullptr || TimelineRowShown() == show)
        return;
    if (show)
        timeline_row->Show();
    else
        timeline_row->Hide();
    if (body == nullptr)
        return;
    // The frame's size is taken before the layout is invalidated and then given back to
    // CalculateLayout, so the body keeps its size and only its children share the space anew.
    const PRect frame = body->Frame();
    body->InvalidateLayout(UILayoutWindowSize(0), PPoint(0, 0));
    body->CalculateLayout(frame.Width(), frame.Height());
    body->Invalidate(false);
}

void CurvePanelParts::ShowMapping(bool harmonic)
{
    // The two states are always opposite: harmonic true gives 0 here and 1 for the partials
    // button.
    if (frequency_button != nullptr)
        frequency_button->SetState(harmonic ? 0 : 1);
    if (partials_button != nullptr)
        partials_button->SetState(harmonic ? 1 : 0);
}

void CurvePanelParts::EnableLiveMode(UIPartialProcessor* panel, bool on)
{
    if (editor != nullptr)
        editor->SetLiveMode(on);
    if (timeline != nullptr)
        timeline->SetLiveMode(on);
    if (panel == nullptr)
        return;
    panel->Invalidate(false);
    if (panel->LiveButton() != nullptr)
        panel->LiveButton()->SetState(on ? 1 : 0);
}

void CurvePanelParts::ConnectButtons(std::function<UIElement*()> timeModeMenu,
                                     std::function<void(int)> setMode, int frequencyMode,
                                     int partialsMode)
{
    // The callbacks are captured by value, so they stay usable after ConnectButtons has returned.
    time_mode_button->SetChangeFunction([timeModeMenu](UIButton* button) {
        UIElement* menu = nullptr;
        {
            // The inner block releases the view lock before OpenBeside runs, so the lock covers
            // only the making of the menu. A null menu is passed on too, and OpenBeside then opens
            // nothing.
            UIViewLock lock(button->ElementWindow());
            menu = timeModeMenu();
        }
        curve_panel::OpenBeside(button, menu, nullptr);
    });
    frequency_button->SetChangeFunction([setMode, frequencyMode](UIButton* button) {
        UIViewLock lock(button->ElementWindow());
        setMode(frequencyMode);
    });
    partials_button->SetChangeFunction([setMode, partialsMode](UIButton* button) {
        UIViewLock lock(button->ElementWindow());
        setMode(partialsMode);
    });
}

void CurvePanelParts::SetSoundMutex(std::mutex* mutex)
{
    // Only the pointer is stored, so the mutex has to outlive its use by the editor and the
    // timeline, or be replaced through another call. Null is passed on as it is.
    if (editor != nullptr)
        editor->sound_mutex = mutex;
    if (timeline != nullptr)
        timeline->sound_mutex = mutex;
}

void CurvePanelParts::ApplyAxis(const Axis& axis)
{
    if (ruler == nullptr || editor == nullptr)
        return;
    // Ruler and editor get the same kind, as in Build, so that the scale and the curve above it
    // agree.
    ruler->SetKind(axis.kind);
    editor->SetFrequencyScaleKind(axis.kind);
    ruler->Invalidate(false);
    ruler->fZoomable = axis.zoomable;
    ruler->fSwitchKindOnRightClick = axis.switch_kind;
    // With bind_count off the earlier binding stays in place; with it on, a null count clears the
    // binding.
    if (axis.bind_count)
        ruler->fBoundHarmonicCount = axis.count;
    ruler->SetMax(axis.max);
    if (axis.direct_from_to) {
        ruler->SetFrom(0);
        ruler->SetTo(1);
    }
    // The ruler's visible range goes back to 0..1 whatever the axis, while the editor gets the
    // axis's own limits, for example 1 to 2 in an octave mode.
    ruler->SetFromTo(0, 1, false);
    editor->SetHorizontalRange(axis.h_min, axis.h_max);
}
