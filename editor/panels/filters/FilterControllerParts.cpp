#include "editor/panels/filters/FilterControllerParts.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/filters/FrequencyUnits.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/filters/FilterSupport.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/KernelKit/PLock.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

namespace filter_controller_parts
{

constexpr UniOption kChooserOptions = kUniMenuField | kUniButtonsOneRow; // 6
constexpr float kPreviewMinimumHeight = 24;

} // namespace filter_controller_parts

void ApplyFrequencyUnits(PartialProcessor* module, FreqMapping& stored, FreqMapping mapping,
                         MIDIParameter& frequency, MIDIParameter& bandwidth, bool convert,
                         UIMIDIParameter* frequencyRow, UIMIDIParameter* bandwidthRow)
{
    const bool ranged = mapping == FreqMappingHertz || mapping == FreqMappingHarmonic;
    // The mode chooser reports on the input thread without the view lock.
    // The rows draw the parameters' ranges and formats under that lock, and
    // the audio thread reads the ranges under the sound's mutex: the
    // re-ranging holds both (in that order).
    UIViewLock lock(frequencyRow != nullptr ? frequencyRow->ElementWindow() : nullptr);
    EditUnderSoundMutex(module, [&] {
        const FreqMapping before = stored;
        stored = mapping;
        if (!ranged)
            return;
        ApplyFrequencyRanges(mapping, frequency, bandwidth);
        // The parameters' construction defaults stay those of harmonics:
        // the module's Reset restores them together with the harmonic
        // mapping.
        if (convert && before != mapping) {
            // The sound's tuning is read under its mutex too.
            const float fundamental = ReferenceFundamentalHz(module);
            ConvertParameterValue(frequency, before, mapping, fundamental);
            ConvertParameterValue(bandwidth, before, mapping, fundamental);
        }
    });
    if (!ranged)
        return;
    if (frequencyRow != nullptr)
        frequencyRow->DefaultValueChangedExternally();
    if (bandwidthRow != nullptr)
        bandwidthRow->DefaultValueChangedExternally();
}

UIUniversalController* MakeFrequencyModeChooser(FreqMapping value, const char* help)
{
    auto* chooser =
        new UIUniversalController(kUniSingleChoice, filter_controller_parts::kChooserOptions);
    chooser->AddState("Frequency", FreqMappingHertz);
    chooser->AddState("Harmonics", FreqMappingHarmonic);
    chooser->SetValue(value);
    chooser->SetHelpText(help);
    return chooser;
}

UIUniversalController* MakeFilterShapeChooser(int value)
{
    auto* chooser =
        new UIUniversalController(kUniSingleChoice, filter_controller_parts::kChooserOptions);
    chooser->AddState("Exponential", CurveExponential);
    chooser->AddState("Exponential Connecting", CurveExponentialConnected);
    chooser->AddState("Sinc", CurveSinc);
    chooser->AddState("Brickwall", CurveBrickwall);
    chooser->SetValue(value);
    chooser->SetHelpText("Select the shape of the resonant peak.\nThe first two options have an "
                         "additional curve setting.");
    return chooser;
}

UICurveEditor* MakeFilterPreview(MultiSegmentCurve* curve, float size, const char* help)
{
    auto* preview = new UICurveEditor(curve, 0, 2, 0, 2);
    preview->handle_radius = 0;
    preview->SetFrequencyScaleKind(kFrequencyScaleLinear);
    preview->AddLayoutRule(UI_SET_MINH, filter_controller_parts::kPreviewMinimumHeight);
    // `size` wide where the panel has room; in a panel at the workspace's
    // module width the rows leave less, and a preview cut off at a fixed
    // width would show only the left part of the shape: it narrows instead.
    float ortho = 0;
    preview->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, nullptr, &ortho);
    preview->SetSizeLimits(filter_controller_parts::kPreviewMinimumHeight, size, -1, -1, -4, ortho);
    preview->SetPreferredSize(size, size);
    preview->AddLayoutRuleForceHeight(size);
    preview->bipolar = true;
    preview->flags = CURVE_NOT_EDITABLE;
    preview->SetHelpText(help);
    return preview;
}

shared_mutex* WindowViewLock(UIElement* element)
{
    UIWindowBase* window = element != nullptr ? element->Window() : nullptr;
    return window != nullptr ? window->ViewHierarchyLocker() : nullptr;
}

void RebuildFilterPreview(UICurveEditor* preview, const std::function<void()>& build)
{
    if (preview == nullptr)
        return;
    // The invalidation reads the preview's frame, which layout writes under
    // the lock: it stays inside.
    AutoLock lock(WindowViewLock(preview));
    build();
    preview->Invalidate(false);
}

void AddFilterControllerLines(UIElement* column, float labelWidth, UIUniversalController* mode,
                              UIElement* typeLine, UIMIDIParameter* const* rows, int rowCount,
                              UICurveEditor* preview, UIUniversalController* shape)
{
    auto* modeLine = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    modeLine->AddElement(MakeParameterLabelGroup("Mode:", labelWidth, mode));
    column->AddElement(modeLine);
    auto* previewLine = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    auto* rowGroup = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
    if (typeLine != nullptr)
        rowGroup->AddElement(typeLine);
    for (int i = 0; i < rowCount; i++)
        rowGroup->AddElement(rows[i]);
    previewLine->AddElement(rowGroup);
    previewLine->AddElement(preview);
    column->AddElement(previewLine);
    column->AddElement(MakeParameterLabelGroup("Shape:", labelWidth, shape));
}

bool FilterShapeUsesCurve(int shape)
{
    return shape < CurveSinc;
}

CurveType MirroredFilterShape(int shape)
{
    switch (shape) {
    case CurveExponential:
        return CurveExponentialDown;
    case CurveSinc:
        return CurveSincDown;
    case CurveBrickwall:
        return CurveBrickwallDown;
    default:
        return CurveType(shape);
    }
}

UIUniversalController* MakeHarmonicLevelModeChooser(std::int32_t& mode)
{
    auto* chooser =
        new UIUniversalController(kUniSingleChoice, filter_controller_parts::kChooserOptions);
    chooser->AddState("Change", 0);
    chooser->AddState("Replace", 1);
    chooser->SetValue(mode != 0 ? 1 : 0);
    chooser->fChangeFunction = [&mode](UIUniversalController* control, ui_action) {
        mode = control->GetValue() != 0 ? 1 : 0;
    };
    return chooser;
}
