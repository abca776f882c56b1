#include "editor/panels/UIPartialProcessor.h"

std::uint32_t icon_color = 0;

UIPartialProcessor::UIPartialProcessor(PartialProcessor* processor, UIWorkspace* workspace)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 64000, 1, 64000, 0, 0),
      fProcessor(processor),
      fWorkspace(workspace)
{
}

UIPartialProcessor::~UIPartialProcessor() = default;

void UIPartialProcessor::ProcessorInternalsChanged() {}

void UIPartialProcessor::EnableLiveMode(bool) {}

void UIPartialProcessor::UpdateNameInTitle() {}

PString UIPartialProcessor::GetProcessorNameAndIndex() const
{
    return PString();
}

UIElement* UIPartialProcessor::BuildPresetMenu()
{
    return nullptr;
}

bool UIPartialProcessor::CloseDetachedWindow()
{
    return false;
}

UIProcessorPlaceHolder::UIProcessorPlaceHolder(PRect, UIPartialProcessor* panel)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 8, 1, 64000, 1, 64000, 0, 0), fPanel(panel)
{
}

UIProcessorPlaceHolder::~UIProcessorPlaceHolder() = default;

void UIProcessorPlaceHolder::MouseDown(PPoint, int, int, int) {}
