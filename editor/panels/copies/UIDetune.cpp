/*
 * Lays out the detune module's panel: a column of controls beside an editor of the oscillators'
 * factors and levels, with a frequency ruler under the editor. Edits of the count and the phase
 * mode are handed to waveform_panel::RunOffMainThread and end in SetOscillatorCount and
 * SetPhaseMode, which change the module under the sound's mutex. ProcessorInternalsChanged works
 * the other way and brings the module's values back into the controls.
 */
#include "editor/panels/copies/UIDetune.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/copies/UIDetuneEditor.h"
#include "editor/panels/sources/WaveformPanelColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/FrequencyScale.h"
#include "engine/modules/copies/Detune.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <algorithm>

// Named: the batched build compiles several panels together.
namespace detune_panel
{

constexpr std::uint32_t kSynthBackground = 0x020000;
constexpr std::uint32_t kLabelColour = 0xFF0000; // "Label color"
constexpr float kColumnMargin = 10;
constexpr float kSpacerWidth = 2;
constexpr UniOption kPhaseOptions = kUniMenuField | kUniButtonsOneRow; // 6

constexpr const char* kEditorHelp = "Edit detuned oscillator frequencies and amplitudes.\nRight "
                                    "click to edit frequency and amplitude.";
constexpr const char* kCountHelp = "Number of detuned oscillators";
constexpr const char* kPhaseHelp =
    "Adjust the phase of the detuned oscillators:\n• [b]Same[/b]: the detuned oscillators will "
    "use the same phase as the input\n• [b]Random[/b]: for each key pressed, random phases are "
    "assigned to the oscillators\n• [b]Offset[/b]: the phases are offset with the same values "
    "for each key press.";

// Measures one label and gives that width to the rows of the column, so that their controls start
// at the same x; 0 without a font engine.
float LabelWidth()
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? float(engine->GetTextSize("Oscillators:", nullptr, nullptr, nullptr))
                             : 0;
}

// Limits a count to 0..Detune::kTableSize, so -3 becomes 0 and kTableSize + 5 becomes kTableSize.
// The editor receives the module's factors and levels together with this count.
int HeldCount(int count)
{
    return std::clamp(count, 0, Detune::kTableSize);
}

} // namespace detune_panel

UIDetune::UIDetune(Detune* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    // Returning here leaves fEditor null, and the methods that refresh the editor test for that.
    if (Body() == nullptr || module == nullptr)
        return;
    using namespace detune_panel;
    // Weak, so the change functions that capture it do not themselves keep the token alive.
    const std::weak_ptr<char> alive = fLifeToken;

    fEditor =
        new UIDetuneEditor(module->factors, module->levels, HeldCount(module->oscillator_count));
    fEditor->SetHelpText(kEditorHelp);
    fEditor->SetFlags(fEditor->Flags() | UI_SHOW_HELP_TEXT);
    // Looks the mutex up at each call instead of storing it, so the editor gets that of the sound
    // the module belongs to at that moment.
    fEditor->fSoundMutex = [this] { return SoundMutex(); };

    // The editor has to exist first, as the ruler's maximum and its visible range are both read
    // from it. The editor is then given the ruler in return.
    fRuler =
        new FrequencyScale(fEditor->CalculateMaximumFrequency(), kFrequencyScaleLinear, fEditor);
    fRuler->fSwitchKindOnRightClick = false;
    fRuler->fHarmonicCountEntry = false;
    fRuler->fZoomable = false;
    fRuler->SetFromTo(fEditor->From(), fEditor->To(), false);
    fEditor->fRuler = fRuler;

    auto* editorGroup = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
    editorGroup->SetMinimumViewDistance(0);
    editorGroup->AddElement(fEditor);
    editorGroup->AddElement(fRuler);

    const float labelWidth = LabelWidth();
    fCount = CreateValueSelector<int>(nullptr, 0, Detune::kTableSize, 1, 1, "%d", "", kCountHelp);
    fCount->SetValue(module->oscillator_count);
    fCount->fChangedFunction = [this, alive](UIValueSelector<int>* box) {
        // Read before the work is handed over: the task carries the number and does not go back to
        // the box for it.
        const int count = box->fValue;
        waveform_panel::RunOffMainThread(box, alive, [this, count] { SetOscillatorCount(count); });
    };
    // These two work on the module's own parameter objects, so no change function is set for them
    // here.
    fDetune = new UIMIDIParameter(module->detune, labelWidth);
    fMix = new UIMIDIParameter(module->mix, labelWidth);
    fPhase = new UIUniversalController(kUniSingleChoice, kPhaseOptions);
    fPhase->AddState("Same", Detune::kPhaseSame);
    fPhase->AddState("Random", Detune::kPhaseRandom);
    fPhase->AddState("Offset", Detune::kPhaseOffset);
    fPhase->SetValue(module->phase_mode);
    fPhase->SetHelpText(kPhaseHelp);
    fPhase->fChangeFunction = [this, alive](UIUniversalController* chooser, ui_action) {
        const int mode = chooser->GetValue();
        waveform_panel::RunOffMainThread(chooser, alive, [this, mode] { SetPhaseMode(mode); });
    };

    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->SetInsideMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    column->SetFlags(column->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    column->SetSizeLimits(-1, -1, -1, -1, 0, 0);
    // Never wider than its minimum: in a panel of the workspace's width the
    // phase chooser becomes a menu field and the editor keeps its room.
    column->AddLayoutRule(UI_SET_MAXW | UI_TO_MINW, 0);
    column->AddElement(
        new UILabelGroup("Oscillators:", labelWidth, fCount, 0, nullptr, kLabelColour));
    column->AddElement(fDetune);
    column->AddElement(fMix);
    column->AddElement(new UILabelGroup("Phases:", labelWidth, fPhase, 0, nullptr, kLabelColour));
    column->AddElement(waveform_panel::CreateFiller());

    // The column and the editor side by side, two pixels apart, on one
    // background that fills the body.
    UIElement* body = Body();
    body->SetMinimumViewDistance(0);
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 1, 0);
    row->SetMinimumViewDistance(0);
    // Starts from the body's flags as they are now; a later change to the body's flags does not
    // reach the row.
    row->SetFlags(body->Flags() | UI_USE_PARENTS_DATAPOSITION);
    auto* spacer = new UIElement(UI_GROUP_NONE, nullptr, 0, 0);
    spacer->SetSizeLimits(kSpacerWidth, kSpacerWidth, 1, 1, 0, 0);
    row->AddElement(column);
    row->AddElement(spacer);
    row->AddElement(editorGroup);
    auto* background = new UIBackground(kSynthBackground, 0);
    background->SetGroupKind(UI_GROUP_VERTICAL);
    background->AddElement(row);
    body->AddElement(background);
    waveform_panel::KeepColumnShown(this, column);
}

UIDetune::~UIDetune() = default;

// Null when there is no module or the module has no sound, so a caller must test the result before
// locking.
std::mutex* UIDetune::SoundMutex() const
{
    Sound* sound = fModule != nullptr ? fModule->GetSound() : nullptr;
    return sound != nullptr ? &sound->mutex : nullptr;
}

// Sets the module first and reloads the editor after it, so that the editor takes the factors and
// levels as the module holds them for the new count. Both get the same limited count.
void UIDetune::SetOscillatorCount(int count)
{
    if (fModule == nullptr || fEditor == nullptr)
        return;
    Detune* module = fModule;
    const int held = detune_panel::HeldCount(count);
    // The rooms behind the module are sized again for the count: where
    // the audio thread cannot render.
    EditUnderSoundMutex(module, [module, held] { module->SetOscillatorCount(held); });
    fEditor->SetSourcePartials(module->factors, module->levels, held);
}

// A mode other than the three known ones is ignored and the module keeps the mode it had.
void UIDetune::SetPhaseMode(int mode)
{
    if (fModule == nullptr || (mode != Detune::kPhaseSame && mode != Detune::kPhaseRandom &&
                               mode != Detune::kPhaseOffset))
        return;
    Detune* module = fModule;
    EditUnderSoundMutex(module, [module, mode] { module->phase_mode = mode; });
}

void UIDetune::ProcessorInternalsChanged()
{
    // The constructor builds either all the controls or none, so this one test also covers the
    // ruler, the selectors, the two parameters and fModule.
    if (fEditor == nullptr)
        return;
    fDetune->DefaultValueChangedExternally();
    fMix->DefaultValueChangedExternally();
    // The limited count goes to the editor and the selector alike, so the two agree even if the
    // module holds a number outside the table.
    const int count = detune_panel::HeldCount(fModule->oscillator_count);
    fEditor->SetSourcePartials(fModule->factors, fModule->levels, count);
    // Has to follow SetSourcePartials: the maximum is calculated from the editor's partials, and
    // asking earlier would give the ruler the range of the previous settings.
    fRuler->SetMax(fEditor->CalculateMaximumFrequency());
    fPhase->SetValue(fModule->phase_mode);
    fPhase->UpdateCurrentUIElement();
    fCount->SetValue(count);
}
