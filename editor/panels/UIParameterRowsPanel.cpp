#include "editor/panels/UIParameterRowsPanel.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIString.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr std::uint32_t kRowsBackgroundToken = 0x020000;
constexpr std::uint32_t kHelpTextToken = 0x020D80;
// Room between a column's longest name and its sliders.
constexpr float kLabelPadding = 16;
constexpr float kMargin = 4;

float LongestNameWidth(const TList<MIDIParameter*>& parameters)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    std::int32_t longest = 0;
    for (int i = 0; i < parameters.CountItems(); i++) {
        if (MIDIParameter* parameter = parameters.ItemAt(i); parameter != nullptr)
            longest = std::max(longest, engine->GetTextSize(parameter->Name().String(), nullptr,
                                                            nullptr, nullptr));
    }
    return float(longest);
}

} // namespace

UIParameterRowsPanel::UIParameterRowsPanel(PartialProcessor* processor, UIWorkspace* workspace)
    : UIPartialProcessor(processor, workspace)
{
    // Adders and splitters have no body, and nothing to show in one.
    if (Body() == nullptr || processor == nullptr)
        return;
    auto* content = new UIBackground(kRowsBackgroundToken, 0);
    content->SetGroupKind(UI_GROUP_VERTICAL);
    content->SetInsideMargins(kMargin, kMargin, kMargin, kMargin);
    content->SetMinimumViewDistance(2);

    const TList<MIDIParameter*>& parameters = processor->parameters;
    if (parameters.CountItems() > 0)
        fLabelWidth = LongestNameWidth(parameters) + kLabelPadding;
    for (int i = 0; i < parameters.CountItems(); i++) {
        MIDIParameter* parameter = parameters.ItemAt(i);
        if (parameter == nullptr)
            continue;
        auto* row = new UIMIDIParameter(*parameter, fLabelWidth);
        fRows.AddItem(row);
        content->AddElement(row);
    }
    if (fRows.CountItems() == 0) {
        auto* help = new UIString(processor->help_text.String(), nullptr, kHelpTextToken, false);
        help->MakeAutoLayoutToFrame();
        content->AddElement(help);
    }
    // Takes the rest of the panel's height, so that the background fills it.
    content->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1, kNoLimit, 0, 0));
    Body()->AddElement(content);

    // The workspace keeps a panel at the proportions of its reference
    // size; a long list of rows needs more than the usual half of the
    // width, and a row cut off at the bottom could not be reached.
    CalculateLayoutBottomToTop();
    if (fReferenceWidth > 0 && std::isfinite(fMinHeight))
        fReferenceHeight = std::max(fReferenceHeight, std::ceil(fMinHeight));
}

UIParameterRowsPanel::~UIParameterRowsPanel() = default;

void UIParameterRowsPanel::ProcessorInternalsChanged()
{
    for (int i = 0; i < fRows.CountItems(); i++)
        fRows.ItemAt(i)->DefaultValueChangedExternally();
}
