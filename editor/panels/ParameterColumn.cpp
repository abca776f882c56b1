/*
 * Builds columns of labelled parameter controls and fits them into a panel's body, alone or beside
 * an editor. MakeParameterColumn gives an empty vertical column to fill with label groups, whose
 * divider can come from ParameterLabelWidth. FinishParameterColumn comes after the rows, because
 * it appends a stretching filler and then measures the panel with the column in it.
 * EditUnderSoundMutex stands apart from the layout and serializes changes to a module with other
 * holders of its sound's mutex.
 */
#include "editor/panels/ParameterColumn.h"

#include "editor/panels/UIPartialProcessor.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace parameter_column
{

constexpr std::uint32_t kSynthBackgroundToken = 0x020000;
constexpr std::uint32_t kLabelColorToken = 0xFF0000; // "Label color", as the rows'
constexpr float kSpacing = 2;

} // namespace parameter_column

UIBackground* MakeParameterColumn(float left, float top, float right, float bottom)
{
    auto* column = new UIBackground(parameter_column::kSynthBackgroundToken, 0);
    column->SetGroupKind(UI_GROUP_VERTICAL);
    column->SetInsideMargins(left, top, right, bottom);
    column->SetMinimumViewDistance(parameter_column::kSpacing);
    return column;
}

// Names 40 and 62 wide with a padding of 8 give 70; an empty list, or no font engine, gives the
// padding alone.
float ParameterLabelWidth(std::initializer_list<const char*> names, float padding)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return padding;
    std::int32_t widest = 0;
    for (const char* name : names)
        widest = std::max(widest, engine->GetTextSize(name, nullptr, nullptr, nullptr));
    return float(widest) + padding;
}

UILabelGroup* MakeParameterLabelGroup(const char* label, float divider, UIElement* child)
{
    return new UILabelGroup(label, divider, child, 0, nullptr, parameter_column::kLabelColorToken);
}

void FinishParameterColumn(UIPartialProcessor* panel, UIBackground* column)
{
    // Takes the rest of the panel's height, so that the background fills it.
    column->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1,
                                     UIElement::kNoLimit, 0, 0));
    panel->Body()->AddElement(column);
    KeepPanelTallEnough(panel);
}

void KeepPanelTallEnough(UIPartialProcessor* panel)
{
    // Runs before the limits are read, so that they take in elements just added to the body.
    panel->CalculateLayoutBottomToTop();
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    panel->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    // Only ever grows: with a minimum of 210.3, a reference height of 200 becomes 211 and one of
    // 240 stays. A reference width of 0, or an infinite or NaN minimum, leaves it alone.
    if (panel->fReferenceWidth > 0 && std::isfinite(minHeight))
        panel->fReferenceHeight = std::max(panel->fReferenceHeight, std::ceil(minHeight));
}

// The weight goes to the new row within the body. The reference height is not adjusted here;
// KeepPanelTallEnough is a separate call.
void AddColumnBesideEditor(UIPartialProcessor* panel, UIElement* column, UIElement* editor,
                           float separatorWidth, float weight)
{
    panel->Body()->SetMinimumViewDistance(0);
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, weight, 0);
    row->SetFlags(row->Flags() | UI_USE_PARENTS_DATAPOSITION);
    // With no spacing of its own, the row leaves the separator as the gap between column and
    // editor.
    row->SetMinimumViewDistance(0);
    auto* separator = new UIBackground(parameter_column::kSynthBackgroundToken, 0);
    separator->SetSizeLimits(1, 100, 1, UIElement::kNoLimit, 0, 0.5f);
    separator->AddLayoutRuleForceWidth(separatorWidth);
    row->AddElement(column);
    row->AddElement(separator);
    row->AddElement(editor);
    panel->Body()->AddElement(row);
}

// The mutex is not recursive: neither the caller may hold it already nor the edit lock it again.
// With no module or no sound, the edit still runs, unlocked.
void EditUnderSoundMutex(PartialProcessor* module, const std::function<void()>& edit)
{
    Sound* sound = module != nullptr ? module->GetSound() : nullptr;
    if (sound == nullptr) {
        edit();
        return;
    }
    std::lock_guard<std::mutex> lock(sound->mutex);
    edit();
}
