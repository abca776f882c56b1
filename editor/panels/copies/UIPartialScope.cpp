/*
 * Stacks a thin colour band, the partial viewer and its frequency ruler in the panel's body. The
 * ruler receives the viewer as its target, so range and scale changes made there move the viewer's
 * axis.
 */
#include "editor/panels/copies/UIPartialScope.h"

#include "editor/panels/copies/UIPartialViewer.h"
#include "editor/spectral/FrequencyScale.h"
#include "engine/modules/copies/PartialScope.h"
#include "ui/containers/UIBackground.h"

namespace partial_scope_panel
{

constexpr std::uint32_t kSynthBackground = 0x020000;
constexpr float kBandHeight = 10;

} // namespace partial_scope_panel

UIPartialScope::UIPartialScope(PartialScope* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    Body()->SetMinimumViewDistance(0);
    auto* band = new UIBackground(partial_scope_panel::kSynthBackground, 0);
    band->SetGroupKind(UI_GROUP_HORIZONTAL);
    band->AddLayoutRuleForceHeight(partial_scope_panel::kBandHeight);
    Body()->AddElement(band);

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
    group->SetMinimumViewDistance(0);
    fViewer = new UIPartialViewer(module);
    // The viewer has to exist first, since the ruler starts from its maximum and scale kind. At a
    // sampling rate of 44100 the maximum is 22050 Hz; with no sound it is fixed here at 20 Hz.
    fRuler = new FrequencyScale(fViewer->CalculateMaximumFrequency(), fViewer->Kind(), fViewer);
    fRuler->fSwitchKindOnRightClick = true;
    fRuler->fHarmonicCountEntry = false;
    fRuler->fZoomable = true;
    group->AddElement(fViewer);
    group->AddElement(fRuler);
    Body()->AddElement(group);
}

UIPartialScope::~UIPartialScope() = default;
