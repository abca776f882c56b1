#include "editor/panels/sources/UISourcePartials.h"

#include "engine/modules/sources/SourcePartials.h"

UISourcePartials::UISourcePartials(SourcePartials* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), source(module)
{
}

UISourcePartials::~UISourcePartials() = default;

void UISourcePartials::ProcessorInternalsChanged() {}

void UISourcePartials::SetupPartialPreview(Partials*) {}

void UISourcePartials::UpdateLivePreview() {}

UIElement* UISourcePartials::CreateQuickPreviewOptions(bool)
{
    return nullptr;
}

UIElement* UISourcePartials::CreateTimeModeMenu()
{
    return nullptr;
}

UIElement* UISourcePartials::BuildAddWaveformMenu()
{
    return nullptr;
}

void UISourcePartials::SetWaveform(unsigned) {}

UIElement* UISourcePartials::BuildSoundSetupMenu()
{
    return nullptr;
}

void UISourcePartials::FinishSettingUpTimelineForTime(float) {}

void UISourcePartials::RefreshAfterImport(bool, bool) {}
