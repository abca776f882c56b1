/*
 * Builds the panel that mixes a waveform from basic shapes and groups of harmonics, and draws one
 * cycle of the result beside the controls. Controls bound to a module parameter only ask for a
 * refresh, while the harmonic count, the two wide choosers and the buttons first run a method that
 * changes the module. Both ways pass through RunOffMainThread with the panel's life token and end
 * in ProcessorInternalsChanged. That method renders and shows the cycle, then copies the module's
 * values back into the controls. The refresh locks the sound's mutex itself, so it must be called
 * with that mutex free.
 */
#include "editor/panels/sources/UISimpleWaveforms.h"

#include "editor/controls/UILineSegmentView.h"
#include "editor/panels/sources/WaveformPanelColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PRandom.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <mutex>

// Named: the batched build compiles several panels together.
namespace simple_waveforms_panel
{

// The key for which the picture is rendered, as no key is being played when the panel draws it.
constexpr int kPreviewNote = 60;
constexpr const char* kGenerateHelp =
    "Set parameters randomly to get a new waveform.\nPlease note that you can use the 'Mutate' "
    "function in the top\nbar to modify or generate a new waveform with more options.";
constexpr const char* kRandomizeHelp = "Very useful when using lots of even or odd harmonics";

// Runs `work` under the mutex of the module's sound (none while the module
// is in no sound).
template <typename Work> void UnderSoundMutex(SimpleWaveforms* module, Work&& work)
{
    // Starts out holding nothing and stays so without a sound; otherwise it holds the mutex until
    // the work has returned. The work must not lock the same mutex again, since std::mutex is not
    // recursive.
    std::unique_lock<std::mutex> lock;
    if (Sound* sound = module->GetSound(); sound != nullptr)
        lock = std::unique_lock<std::mutex>(sound->mutex);
    work();
}

} // namespace simple_waveforms_panel

UISimpleWaveforms::UISimpleWaveforms(SimpleWaveforms* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    using namespace waveform_panel;
    const float labelWidth = ColumnLabelWidth();
    UIElement* column = CreateColumn();
    // A weak reference, so the handlers holding it do not prolong the token's life and can find
    // out that the panel has gone.
    const std::weak_ptr<char> alive = fLifeToken;
    // Refreshes where the sound's mutex may be waited for, under the view
    // lock: the controls report on the input thread without it.
    auto refreshFrom = [this, alive](UIElement* control) {
        RunOffMainThread(control, alive, [this] { ProcessorInternalsChanged(); });
    };

    // Created without a variable to work on, so the module learns of a new count, from 1 to 1000,
    // only through HarmonicCountChanged.
    fHarmonicCount =
        CreateValueSelector<int>(nullptr, 1, 1000, 1, 1, "%d", "", waveform_panel::kHarmonicsHelp);
    fHarmonicCount->fChangedFunction = [this, alive](UIValueSelector<int>* box) {
        // Read now and passed by value, so the later work does not have to reach back to the
        // control.
        const int count = box->fValue;
        RunOffMainThread(box, alive, [this, count] { HarmonicCountChanged(count); });
    };
    column->AddElement(Labelled("Harmonics:", labelWidth, fHarmonicCount));

    // The control is bound to the module's parameter, so its handler has nothing to store and only
    // asks for a refresh.
    auto row = [&](MIDIParameter& parameter) {
        auto* made = new UIMIDIParameter(parameter, labelWidth);
        made->fChangeFunction = [refreshFrom](UIMIDIParameter* changed) { refreshFrom(changed); };
        column->AddElement(made);
        return made;
    };
    auto flip = [&](TData<int>& data, const char* label) {
        auto* chooser = new UIUniversalControllerT<int>(data);
        chooser->AddLayoutRule_NoResize();
        chooser->fChangeFunction = [refreshFrom](UIUniversalControllerT<int>* changed, ui_action) {
            refreshFrom(changed);
        };
        column->AddElement(Labelled(label, labelWidth, chooser));
        return chooser;
    };
    // Attaches no handler, unlike the flip choosers, because the two choosers made with it call
    // methods of their own.
    auto labelledChooser = [&](TData<int>& data, const char* label) {
        auto* chooser = new UIUniversalControllerT<int>(data);
        chooser->SetLabel(label);
        chooser->AddLayoutRule_NoResize();
        return chooser;
    };

    // The order of these calls is the order on screen. It differs from the order in Row, which
    // goes by index.
    fSine = row(module->sine);
    fTriangle = row(module->triangle);
    fSaw = row(module->saw);
    fSquare = row(module->square);
    fOctaves = row(module->octaves);
    fOctavesDamping = row(module->octaves_damping);
    fFifths = row(module->fifths);
    fFifthsDamping = row(module->fifths_damping);
    fEven = row(module->even_harmonics);
    fEvenDamping = row(module->even_damping);
    fEvenFlip = flip(module->even_flip_sign, "Even Flip Sign:");
    fOdd = row(module->odd_harmonics);
    fOddDamping = row(module->odd_damping);
    fOddFlip = flip(module->odd_flip_sign, "Odd Flip Sign:");

    fRandomize = labelledChooser(module->randomize_phases, "Randomize Phases:");
    fRandomize->SetHelpText(simple_waveforms_panel::kRandomizeHelp);
    fRandomize->fChangeFunction = [this, alive](UIUniversalControllerT<int>* chooser, ui_action) {
        const int value = chooser->GetValue();
        RunOffMainThread(chooser, alive, [this, value] { RandomizeChanged(value); });
    };
    column->AddElement(fRandomize);
    fWipe = labelledChooser(module->ignore_negative, "Wipe Negative Amplitudes:");
    fWipe->fChangeFunction = [this, alive](UIUniversalControllerT<int>* chooser, ui_action) {
        const int value = chooser->GetValue();
        RunOffMainThread(chooser, alive, [this, value] { WipeChanged(value); });
    };
    column->AddElement(fWipe);

    fOctaveOffset = new UIValueSelector<int>(module->octave_adjustment, 0);
    fOctaveOffset->AddLayoutRule_NoResize();
    fOctaveOffset->fChangedFunction = [refreshFrom](UIValueSelector<int>* box) {
        refreshFrom(box);
    };
    column->AddElement(Labelled("Octave Offset:", labelWidth, fOctaveOffset));

    column->AddElement(CreateGap());
    fAutoAdjust = CreateColumnButton("Auto Adjust Levels", kAutoAdjustHelp);
    fAutoAdjust->SetChangeFunction([this, alive](UIButton* button) {
        RunOffMainThread(button, alive, [this] { AutoAdjustLevels(); });
    });
    column->AddElement(fAutoAdjust);
    fGenerate =
        CreateColumnButton("Generate Random Waveform", simple_waveforms_panel::kGenerateHelp);
    fGenerate->SetChangeFunction([this, alive](UIButton* button) {
        RunOffMainThread(button, alive, [this] { GenerateRandomWaveform(); });
    });
    column->AddElement(fGenerate);
    column->AddElement(CreateFiller());

    fView = CreatePreviewView();
    FillBody(Body(), column, fView);
    KeepColumnShown(this, column);
    // Has to come last: it returns early while fView is null and otherwise uses the controls
    // created above. This first call draws the picture and fills in the harmonic count.
    ProcessorInternalsChanged();
}

UISimpleWaveforms::~UISimpleWaveforms() = default;

// Indices follow this table and not the screen: 4 is fEven, for example, though it stands ninth
// among the rows. Outside 0 to 11 the result is null, and so are the entries themselves if the
// constructor returned early.
UIMIDIParameter* UISimpleWaveforms::Row(int index) const
{
    UIMIDIParameter* const rows[] = {
        fSine,    fTriangle, fSaw,           fSquare,         fEven,        fOdd,
        fOctaves, fFifths,   fFifthsDamping, fOctavesDamping, fEvenDamping, fOddDamping};
    return index >= 0 && index < 12 ? rows[index] : nullptr;
}

void UISimpleWaveforms::HarmonicCountChanged(int count)
{
    if (fModule == nullptr)
        return;
    // The mutex is released at the end of this statement. Refreshing inside the lambda would lock
    // it a second time and hang.
    simple_waveforms_panel::UnderSoundMutex(fModule, [&] { fModule->SetHarmonicCount(count); });
    ProcessorInternalsChanged();
}

void UISimpleWaveforms::WipeChanged(int value)
{
    if (fModule == nullptr)
        return;
    // Stores just 0 or 1, whatever non-zero value comes in: 5 is kept as 1.
    fModule->ignore_negative.SetInt32(value != 0 ? 1 : 0);
    ProcessorInternalsChanged();
}

void UISimpleWaveforms::RandomizeChanged(int value)
{
    if (fModule == nullptr)
        return;
    fModule->randomize_phases.SetInt32(value != 0 ? 1 : 0);
    ProcessorInternalsChanged();
}

void UISimpleWaveforms::AutoAdjustLevels()
{
    if (fModule == nullptr)
        return;
    simple_waveforms_panel::UnderSoundMutex(fModule,
                                            [&] { fModule->AdjustParametersToAvoidClipping(); });
    ProcessorInternalsChanged();
}

void UISimpleWaveforms::GenerateRandomWaveform()
{
    if (fModule == nullptr)
        return;
    // Drawn afresh in every session, not along the process-wide sequence.
    ClockSeededRandomScope random;
    // The random scope declared above has to be alive during this call, as the parameters are
    // drawn here.
    simple_waveforms_panel::UnderSoundMutex(fModule, [&] { fModule->Generate(); });
    ProcessorInternalsChanged();
}

void UISimpleWaveforms::RefreshPreview()
{
    // The panel's own set: the module's build cache remembers the set it
    // built into last, and the audio thread's voices never use this one.
    Partials set;
    // Only the module's rendering needs the mutex. The set is local, so sampling and showing the
    // cycle run after the release and do not hold up other users of the sound. The caller has
    // already checked fModule.
    simple_waveforms_panel::UnderSoundMutex(fModule, [&] {
        fModule->RenderCurrentWaveformIfChanged(
            &set, std::int8_t(simple_waveforms_panel::kPreviewNote), true);
    });
    TArray<float> samples;
    waveform_panel::RenderCycle(set, samples);
    waveform_panel::ShowCycle(fView, samples, set, 0);
    fPreviewCount++;
}

void UISimpleWaveforms::ProcessorInternalsChanged()
{
    // fView is created after the controls, so testing it also vouches for the pointers used below.
    if (fModule == nullptr || fView == nullptr)
        return;
    RefreshPreview();
    // The values are read back from the module because it can change without these controls, as
    // when a random waveform is generated.
    fWipe->SetValue(fModule->ignore_negative.Value());
    fRandomize->SetValue(fModule->randomize_phases.Value());
    fEvenFlip->SetValue(fModule->even_flip_sign.Value());
    fOddFlip->SetValue(fModule->odd_flip_sign.Value());
    fHarmonicCount->SetValue(fModule->harmonic_count);
    fOctaveOffset->SetValue(fModule->octave_adjustment.Value());
    // The 12 must match the table in Row. The result is used without a null test, so a new
    // parameter needs its entry there and both limits raised together.
    for (int i = 0; i < 12; i++)
        Row(i)->DefaultValueChangedExternally();
}
