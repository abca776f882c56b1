#include "editor/panels/UIPanelWorkspaceLink.h"

#include "editor/panels/UIPartialProcessor.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "ui/window/UIWindowBase.h"

namespace panel_workspace
{

namespace
{

// The workspace's editor; without a workspace, the editor that owns the
// window showing the panel (a detached window carries the same reference
// as the editor's own).
QorinEditor* EditorOf(const UIPartialProcessor& panel)
{
    if (UIWorkspace* workspace = panel.Workspace(); workspace != nullptr)
        return workspace->Editor();
    UIWindowBase* window = panel.Window();
    return window != nullptr ? static_cast<QorinEditor*>(window->Editor()) : nullptr;
}

} // namespace

float ModuleWidth(UIWorkspace* workspace)
{
    return workspace != nullptr ? workspace->ModuleWidth() : UIWorkspace::kDefaultModuleWidth;
}

Context* EditorContext(const UIPartialProcessor& panel)
{
    return EditorOf(panel);
}

ProcessorPresetDB* PresetDatabase(const UIPartialProcessor& panel)
{
    QorinEditor* editor = EditorOf(panel);
    return editor != nullptr ? editor->GetProcessorPresetDB() : nullptr;
}

PString UserName(const UIPartialProcessor& panel)
{
    QorinEditor* editor = EditorOf(panel);
    return editor != nullptr ? editor->user_name : PString();
}

Sound* SoundOf(const UIPartialProcessor& panel)
{
    if (UIWorkspace* workspace = panel.Workspace();
        workspace != nullptr && workspace->GetSound() != nullptr)
        return workspace->GetSound();
    return panel.Processor() != nullptr ? panel.Processor()->GetSound() : nullptr;
}

void ProcessorInternalsChanged(UIPartialProcessor& panel)
{
    // The workspace reaches every panel of the module it lists; a panel it
    // does not list (not yet shown) refreshes itself.
    UIWorkspace* workspace = panel.Workspace();
    if (workspace != nullptr)
        workspace->ProcessorInternalsChanged(panel.Processor());
    if (workspace == nullptr || workspace->Panels().IndexOf(&panel) < 0)
        panel.ProcessorInternalsChanged();
}

void EditProcessor(UIPartialProcessor& panel)
{
    if (UIWorkspace* workspace = panel.Workspace(); workspace != nullptr)
        workspace->EditProcessor(&panel);
}

} // namespace panel_workspace
