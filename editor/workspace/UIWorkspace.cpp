#include "editor/workspace/UIWorkspace.h"

// The interface is in place; the canvas's work follows in the files beside
// this one (layout, drawing, menus, view, detached windows).

struct UIWorkspace::DetachedWindows {
};

UIWorkspace::UIWorkspace(Sound* sound, QorinEditor* editor)
    : UIBackground(0xF00000, 0), fEditor(editor), fDetached(std::make_unique<DetachedWindows>())
{
    SetSound(sound);
}

UIWorkspace::~UIWorkspace() = default;

void UIWorkspace::SetSound(Sound* sound) { fSound = sound; }
void UIWorkspace::Clear() {}
void UIWorkspace::RegenerateUI() {}
void UIWorkspace::LayoutExistingProcessors() {}
void UIWorkspace::CenterAllComponents() {}
UIPartialProcessor* UIWorkspace::CreateUIProcessor(PartialProcessor*) { return nullptr; }
void UIWorkspace::ProcessorInternalsChanged(PartialProcessor*) {}
void UIWorkspace::UpdateAllComponentTitles() {}
UIPartialProcessor* UIWorkspace::InsertProcessor(PartialProcessor*, PartialProcessor*,
                                                 PartialProcessor*, PBuffer*)
{
    return nullptr;
}
void UIWorkspace::RemoveProcessor(UIPartialProcessor*) {}
void UIWorkspace::ConnectProcessors(PartialProcessor*, PartialProcessor*) {}
void UIWorkspace::DisconnectProcessors(PartialProcessor*, PartialProcessor*) {}
void UIWorkspace::MouseDown(PPoint, int, int, int) {}
void UIWorkspace::MouseUp(PPoint) {}
void UIWorkspace::MouseMoved(PPoint, UITransitMode, PMessage*) {}
void UIWorkspace::MouseWheel(PPoint, float, int) {}
void UIWorkspace::MessageDropped(PPoint, PMessage*) {}
void UIWorkspace::Render(PBufferWindow* buffer) { UIBackground::Render(buffer); }
bool UIWorkspace::CalculateLayoutTopToBottom(float width, float height)
{
    return UIBackground::CalculateLayoutTopToBottom(width, height);
}
void UIWorkspace::OpenHints() {}
PRect UIWorkspace::MagnifierPlusFrame() const { return PRect(); }
PRect UIWorkspace::MagnifierMinusFrame() const { return PRect(); }
PRect UIWorkspace::InfoFrame() const { return PRect(); }
void UIWorkspace::SetAudioFileDropHandler(AudioFileDropHandler handler)
{
    fAudioDrop = std::move(handler);
}
void UIWorkspace::EditProcessor(UIPartialProcessor*) {}
void UIWorkspace::CloseDetachedWindow(UIPartialProcessor*) {}
bool UIWorkspace::editor_window_message_handler(void*, PMessage*) { return true; }
bool UIWorkspace::editor_window_quitrequested_message_handler(void*, PMessage*) { return true; }
void UIWorkspace::EnableLiveMode(bool) {}
PRect UIWorkspace::CanvasRect(UIPartialProcessor*) const { return PRect(); }
UIElement* UIWorkspace::CanvasElement(UIPartialProcessor*) const { return nullptr; }
int UIWorkspace::AutoCenter() const { return 31; }
void UIWorkspace::SetPointerSource(PointerSource source) { fPointer = std::move(source); }
