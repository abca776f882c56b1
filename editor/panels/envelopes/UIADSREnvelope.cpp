/*
 * Builds the ADSR panel and keeps its rows, status line and curve editor in step with one module.
 * A changed row posts a redraw to the worker, which has the editor regenerate its curve; a dragged
 * handle comes back through HandleEdited, which refreshes the rows that show the changed
 * parameters. ProcessorInternalsChanged does both when the module's values were replaced as a
 * whole. The worker is created after the editor it points to and is stopped first in destruction,
 * and the methods that use it accept its absence.
 */
#include "editor/panels/envelopes/UIADSREnvelope.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/envelopes/ADSRRedrawWorker.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIString.h"

#include <algorithm>
#include <cmath>

namespace adsr_panel
{

constexpr std::uint32_t kSynthBackgroundToken = 0x020000;
constexpr std::uint32_t kLabelColorToken = 0xFF0000;
constexpr std::uint32_t kStatusColour = 0xFFFF8080;
constexpr float kMargin = 10;
constexpr float kSeparatorWidth = 10;
constexpr float kLabelPadding = 8;

// Without a font engine the width is 0, so the label column shrinks to its padding and the status
// line's forced width to 0.
float TextWidth(const char* text)
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? float(engine->GetTextSize(text, nullptr, nullptr, nullptr)) : 0;
}

} // namespace adsr_panel

UIADSREnvelope::UIADSREnvelope(ADSREnvelopeProcessor* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    // The rows, the editor, the status line and the worker stay null after this return, which is
    // why the other methods test their pointers before using them.
    if (Body() == nullptr || module == nullptr)
        return;
    auto* column = new UIBackground(adsr_panel::kSynthBackgroundToken, 0);
    column->SetGroupKind(UI_GROUP_VERTICAL);
    column->SetFlags(column->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    column->SetInsideMargins(adsr_panel::kMargin, adsr_panel::kMargin, adsr_panel::kMargin,
                             adsr_panel::kMargin);
    Body()->SetFlags(Body()->Flags() | UI_USE_PARENTS_DATAPOSITION);

    // One width, measured from the release shape's name, serves all eight rows and the reset
    // group, so their controls line up.
    const float labelWidth =
        adsr_panel::TextWidth(module->release_shape.Name().String()) + adsr_panel::kLabelPadding;
    // The order must match the Row enumerators: HandleEdited and the loop below pick rows by those
    // indices, so a swapped entry would refresh the wrong row.
    MIDIParameter* parameters[kRowCount] = {&module->attack_time,  &module->attack_shape,
                                            &module->attack_level, &module->decay_time,
                                            &module->decay_shape,  &module->sustain_level,
                                            &module->release_time, &module->release_shape};
    for (int i = 0; i < kRowCount; i++)
        fRows[i] = new UIMIDIParameter(*parameters[i], labelWidth);

    fStatus = new UIString("", nullptr, adsr_panel::kStatusColour, false);
    fStatus->AddLayoutRuleForceWidth(adsr_panel::TextWidth(kStatusWidthText));

    fReset = new UIUniversalControllerT<int>(module->always_start_attack_from_zero);
    fReset->AddLayoutRule_NoResize();
    auto* resetGroup = new UILabelGroup("Reset To Zero:", labelWidth, fReset, 0, nullptr,
                                        adsr_panel::kLabelColorToken);

    for (UIMIDIParameter* row : fRows)
        column->AddElement(row);
    column->AddElement(resetGroup);
    column->AddElement(fStatus);
    column->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1,
                                     UIElement::kNoLimit, 0, 0));

    fEditor = new UIADSREnvelopeEditor(module);
    // The callback captures this panel and indexes fRows, so it is set only after the rows exist.
    fEditor->SetEditingCallback(
        [this](UIADSREnvelopeEditor::EditingMode mode) { HandleEdited(mode); });
    for (int i = 0; i < kRowCount; i++) {
        // Attack Level scales the whole curve, which the editor draws
        // unscaled: nothing to redraw.
        if (i == kAttackLevelRow)
            continue;
        fRows[i]->fChangeFunction = [this](UIMIDIParameter*) {
            PostRedraw();
            CheckStatus();
        };
    }

    AddColumnBesideEditor(this, column, fEditor, adsr_panel::kSeparatorWidth, 1);
    // The workspace keeps a panel at the proportions of its reference size,
    // and the column leaves when it is sized below its minimum: the panel
    // stays tall enough for every row.
    KeepPanelTallEnough(this);

    // Comes last because the worker's thread may start on the editor at once. Until this
    // assignment PostRedraw finds no worker and does nothing.
    fWorker = std::make_unique<ADSRRedrawWorker>(fEditor);
}

UIADSREnvelope::~UIADSREnvelope()
{
    // The second argument is false: the editor only leaves live mode and is not asked to
    // regenerate or invalidate while the panel goes.
    if (fEditor != nullptr)
        fEditor->SetLiveControllerView(false, false);
    // Stops and joins the worker before the editor goes with the tree.
    fWorker.reset();
}

UIMIDIParameter* UIADSREnvelope::RowAt(int index) const
{
    return index >= 0 && index < kRowCount ? fRows[index] : nullptr;
}

int UIADSREnvelope::WorkerRedraws() const
{
    return fWorker != nullptr ? fWorker->Redraws() : -1;
}

void UIADSREnvelope::PostRedraw()
{
    if (fWorker != nullptr)
        fWorker->Post();
}

void UIADSREnvelope::CheckStatus()
{
    if (fModule == nullptr || fStatus == nullptr)
        return;
    const float sustain = fModule->sustain_level.Value();
    // The last level starts at -1, so a first call with a level from 0 to 1 gets past this test.
    // Later calls with an unchanged level leave the text alone, which spares a slider drag on
    // another row the update.
    if (sustain == fLastSustainLevel)
        return;
    // At a sustain level of exactly 0 the text stays as it was.
    if (sustain == 1.0f)
        fStatus->SetText(kDecayInactiveText, true);
    else if (sustain > 0 && sustain < 1)
        fStatus->SetText("", true);
    fLastSustainLevel = sustain;
}

void UIADSREnvelope::HandleEdited(UIADSREnvelopeEditor::EditingMode mode)
{
    // Called on the input thread without the view lock; the rows and the
    // status are drawn by the main thread.
    UIViewLock lock(ElementWindow());
    // Tells a row that its parameter was changed from outside; it writes nothing to the module.
    auto refresh = [this](int row) { fRows[row]->DefaultValueChangedExternally(); };
    switch (mode) {
    case UIADSREnvelopeEditor::kAttackEnd:
        refresh(kAttackTimeRow);
        break;
    case UIADSREnvelopeEditor::kAttackShape:
        refresh(kAttackShapeRow);
        break;
    // This handle moves in both directions: across it sets the decay time, up and down the sustain
    // level. Two rows and the status therefore follow, as they do for the release start.
    case UIADSREnvelopeEditor::kDecayEnd:
        refresh(kDecayTimeRow);
        refresh(kSustainLevelRow);
        CheckStatus();
        break;
    case UIADSREnvelopeEditor::kDecayShape:
        refresh(kDecayShapeRow);
        break;
    case UIADSREnvelopeEditor::kReleaseStart:
        refresh(kReleaseTimeRow);
        refresh(kSustainLevelRow);
        CheckStatus();
        break;
    case UIADSREnvelopeEditor::kReleaseShape:
        refresh(kReleaseShapeRow);
        break;
    default:
        break;
    }
}

void UIADSREnvelope::ProcessorInternalsChanged()
{
    // Posted before the null test because the curve depends on the module alone; the controls
    // below exist only when the constructor ran to its end.
    PostRedraw();
    if (fReset == nullptr)
        return;
    fReset->UpdateCurrentUIElement();
    // The rows show set values that a preset or a reset replaced too.
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
    CheckStatus();
}

void UIADSREnvelope::EnableLiveMode(bool enable)
{
    // Passing true makes the editor regenerate at once, since the live curve and the curve from
    // default values come from different module calls.
    if (fEditor != nullptr)
        fEditor->SetLiveControllerView(enable, true);
    UIPartialProcessor::EnableLiveMode(enable);
}
