// The noise editor's context menus, their commands and the value editor of
// one section.

#include "editor/spectral/UINoiseEditor.h"

#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <memory>

namespace
{

constexpr std::uint32_t kNoiseEntryLabelColour = 0xFF0000;
constexpr int kNoiseFieldFlags = 195;
// Both limits are used twice: the selector in GenerateNoiseEditor takes them as its range, and
// CommitPartialCount clamps to them again, because it is public and can be called without the
// selector.
constexpr int kFewestPartials = 10;
constexpr int kMostPartials = 5000;

} // namespace

// --- commands -------------------------------------------------------------------------------

void UINoiseEditor::RunSectionCommand(SectionCommand command, int index)
{
    // Runs one menu command on the section pressed and on the selected ones inside a single Edit,
    // so the module is rebuilt once by CommitToModule however many sections change. Without a
    // module or keyframe nothing is edited and on_change is not told.
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    Edit([&] {
        switch (command) {
        case SectionCommand::Remove:
            // The pressed section goes first, while `index` still names it: removing the selected
            // sections shortens the list and shifts the later indices. With sections 0 to 3, 1
            // selected and 2 pressed, the reverse order would leave index 2 pointing at the former
            // section 3.
            set->RemoveNoiseSegment(index);
            set->RemoveSelectedNoiseSegments();
            break;
        case SectionCommand::Sinc:
            set->ConvertNoiseSegmentToSinc(index);
            set->ConvertSelectedNoiseSegmentsToSinc();
            break;
        case SectionCommand::Rectangle:
            set->ConvertNoiseSegmentToRectangle(index);
            set->ConvertSelectedNoiseSegmentsToRectangle();
            break;
        case SectionCommand::Pink:
            set->ConvertNoiseSegmentToPink(index);
            set->ConvertSelectedNoiseSegmentsToPink();
            break;
        case SectionCommand::Brown:
            set->ConvertNoiseSegmentToBrown(index);
            set->ConvertSelectedNoiseSegmentsToBrown();
            break;
        case SectionCommand::RemoveSelected:
            set->RemoveSelectedNoiseSegments();
            break;
        }
    });
    // The waveform is marked stale once the edit is over, so the next paint renders the changed
    // set and not the samples kept from before it.
    waveform_valid = 0;
    // Every item tells the module, the section menu's too: a module left
    // untold would go on interpolating its keyframes as they were.
    CommitToModule();
    Invalidate();
}

// Builds one of two menus: over empty space a single entry for the selection, over a section the
// value editor and the conversions. The items hold the index, not a pointer, and RunSectionCommand
// looks the set up again when an item is chosen.
UIElement* UINoiseEditor::GenerateContextMenu(PPoint point, int index)
{
    auto* menu = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    menu->SetMinimumViewDistance(0);
    // The menu lives in a layer of its own: its items check that the
    // editor still exists, under the view lock, before they touch it.
    const std::weak_ptr<char> alive = life_token;
    // The window is captured beside `this` because an item needs it for the lock, and to close its
    // menu, even when the editor is gone by then.
    UIWindowBase* window = Window();
    // Makes the handler of one menu item. It locks first and looks at the token second; the menu
    // is closed in either case, so an item whose editor has been deleted still dismisses its menu.
    auto command = [this, index, alive, window](SectionCommand c) {
        return [this, index, alive, window, c] {
            UIViewLock lock(window);
            if (!alive.expired())
                RunSectionCommand(c, index);
            // Closing is left for later because this handler is itself part of the menu being
            // closed.
            spectral_view::CloseMenuLater(window);
        };
    };
    // No section was pressed, so the index handed on is -1; RemoveSelected is the one command that
    // does not read it.
    if (index < 0) {
        menu->AddElement(spectral_view::MenuLink("Remove Selected Noise",
                                                 command(SectionCommand::RemoveSelected)));
        return menu;
    }
    menu->AddElement(spectral_view::MenuLink("Edit Noise Section  [i](Option+click)[/i]",
                                             [this, index, point, alive, window] {
                                                 UIViewLock lock(window);
                                                 if (window == nullptr || alive.expired())
                                                     return;
                                                 // The menu's layer id is taken before the value
                                                 // editor opens: that editor comes in a layer of its
                                                 // own, after which the top layer would no longer be
                                                 // the menu.
                                                 const layer_id menuLayer = window->TopLayer();
                                                 // The menu is only hidden here and removed by a
                                                 // posted task, since this handler belongs to an item
                                                 // inside it and must return before the item can go.
                                                 window->HideLayer(menuLayer);
                                                 OpenNoiseValueEditor(point, index);
                                                 (void)window->PostLambda([window, menuLayer] {
                                                     window->RemoveLayer(menuLayer, true, true);
                                                 });
                                             }));
    menu->AddElement(spectral_view::MenuSeparator());
    using C = SectionCommand;
    // Despite its label this entry also removes the section pressed on, selected or not, because
    // Remove works by index as well as by selection.
    menu->AddElement(spectral_view::MenuLink("Remove Selected Noise Sections", command(C::Remove)));
    menu->AddElement(spectral_view::MenuLink("Convert To Sinc", command(C::Sinc)));
    menu->AddElement(spectral_view::MenuLink("Convert To Rectangle", command(C::Rectangle)));
    menu->AddElement(spectral_view::MenuLink("Convert To Pink (-3 dB/octave)", command(C::Pink)));
    menu->AddElement(spectral_view::MenuLink("Convert To Brown (-6 dB/octave)", command(C::Brown)));
    return menu;
}

// --- value editor ---------------------------------------------------------------------------

float UINoiseEditor::CommitMinFrequency(int index, float value)
{
    // The three float commits share one pattern: the model's setter runs under Edit and returns
    // the value it kept, which the text field then shows in place of what was typed. Without a set
    // they return 0 and commit nothing.
    Partials* set = ActivePartials();
    if (set == nullptr)
        return 0;
    float stored = 0;
    Edit([&] { stored = set->SetNoiseSegmentMinFrequency(index, value); });
    CommitFieldEdit();
    return stored;
}

float UINoiseEditor::CommitMaxFrequency(int index, float value)
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return 0;
    float stored = 0;
    Edit([&] { stored = set->SetNoiseSegmentMaxFrequency(index, value); });
    CommitFieldEdit();
    return stored;
}

float UINoiseEditor::CommitMaxAmplitude(int index, float value)
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return 0;
    float stored = 0;
    Edit([&] { stored = set->SetNoiseSegmentMaxAmplitude(index, value); });
    CommitFieldEdit();
    return stored;
}

void UINoiseEditor::CommitPartialCount(int index, int count)
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    NoiseSegment* segment = set->noise_segments.ItemAt(index);
    if (segment == nullptr)
        return;
    // Counts outside the limits are pulled to the nearer one: 3 is stored as 10 and 6000 as 5000.
    Edit([&] { segment->partial_count = std::clamp(count, kFewestPartials, kMostPartials); });
    CommitToModule();
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    waveform_valid = 0;
    Invalidate();
}

void UINoiseEditor::CommitFieldEdit()
{
    // The zoom and the axis range are brought up to date before CommitToModule, which ends by
    // calling on_change: a listener there finds the recalculated values.
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    CommitToModule();
    waveform_valid = 0;
    if (UIWindowBase* window = Window())
        window->Invalidate();
    else
        Invalidate();
}

// Returns null when the index names no section, and the caller then opens nothing. The fields are
// filled once, from the section as it is now; afterwards each field refreshes only itself, from
// the result of its own commit.
UIElement* UINoiseEditor::GenerateNoiseEditor(int index)
{
    Partials* set = ActivePartials();
    if (set == nullptr || index < 0 || index >= set->noise_segments.CountItems())
        return nullptr;
    const NoiseSegment* segment = set->noise_segments.ItemAt(index);
    if (segment == nullptr)
        return nullptr;
    const std::weak_ptr<char> alive = life_token;
    const float labelWidth = spectral_view::TextWidth("Start Frequency:") + 10;
    const float fieldWidth = spectral_view::TextWidth("Start Frequency:21000.1234567") + 10;

    // Each field commits on Enter and then shows the value that took effect
    // (the model refuses a start at or above the end, and the like).
    using Commit = float (UINoiseEditor::*)(int, float);
    // Builds one text field. The member function passed as `commit` is the only thing that differs
    // in behaviour between the three, so range checks belong in the commits or the model, not
    // here.
    auto field = [&](const char* label, float value, const char* help, Commit commit) {
        auto* control = new UITextControl(fieldWidth, label, labelWidth, kNoiseFieldFlags);
        control->AddLayoutRule(UI_SET_PREFW, fieldWidth);
        spectral_view::ShowNumber(control, value);
        control->SetHelpText(help);
        control->OnEnter([this, alive, index, commit](UITextControl* c) {
            UIViewLock lock(c->ElementWindow());
            if (alive.expired())
                return;
            // The text is converted, committed and replaced in one go, so a value the model
            // altered is visible at once.
            spectral_view::ShowNumber(c, (this->*commit)(index, PString(c->Text()).ToFloat()));
        });
        return control;
    };

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->AddElement(field("Start Frequency:", segment->LowEdge(), "Noise Lowest Frequency",
                            &UINoiseEditor::CommitMinFrequency));
    group->AddElement(field("End Frequency:", segment->HighEdge(), "Noise Highest Frequency",
                            &UINoiseEditor::CommitMaxFrequency));
    group->AddElement(field("Max. Amplitude:", set->GetNoiseSegmentMaxAmplitude(index),
                            "Amplitude, typically between 0.0 and 1.0,\nbut it can be bigger. "
                            "Amplitudes are relative to each other.",
                            &UINoiseEditor::CommitMaxAmplitude));

    auto* count = new UIValueSelector<int>(0u);
    count->fMinimum = kFewestPartials;
    count->fMaximum = kMostPartials;
    count->fStep = 1;
    count->fIncrement = 10;
    count->fFormat = PString("%d");
    count->fUnit = PString("Partials");
    count->SetValue(segment->partial_count);
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    // The selector's own limits are read only to keep its weight and ortho values; the widths and
    // heights read with them are dropped and replaced in the next call.
    count->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    count->SetSizeLimits(10, 2000, 10, 50, weight, ortho);
    // Installed after SetValue, so that filling in the section's present count does not run a
    // commit through this handler.
    count->fChangedFunction = [this, alive, index](UIValueSelector<int>* s) {
        UIViewLock lock(s->ElementWindow());
        if (alive.expired())
            return;
        CommitPartialCount(index, s->fValue);
    };
    group->AddElement(
        new UILabelGroup("Partial Count:", labelWidth, count, 0, nullptr, kNoiseEntryLabelColour));
    return group;
}

void UINoiseEditor::OpenNoiseValueEditor(PPoint point, int index)
{
    // The window is checked before the content is built, because the new element is handed to the
    // modal layer and would have no owner without one. The layer's rectangle has no size: it only
    // marks the point pressed.
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    UIElement* content = GenerateNoiseEditor(index);
    if (content == nullptr)
        return;
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(0), content,
                                   true, -1, -1, nullptr, nullptr);
}
