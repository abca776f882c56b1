#include "editor/panels/UIPanelWorkspaceLink.h"

#include "editor/panels/UIPartialProcessor.h"
#include "editor/shell/QorinEditor.h"
#include "engine/graph/PartialProcessor.h"
#include "ui/window/UIWindowBase.h"

namespace panel_workspace
{

namespace
{

// The module column's width before any window scales it.
constexpr float kDefaultModuleWidth = 320;

// The editor that owns the window showing the panel: a detached window
// carries the same reference as the editor's own.
QorinEditor* EditorOf(const UIPartialProcessor& panel)
{
    UIWindowBase* window = panel.Window();
    return window != nullptr ? static_cast<QorinEditor*>(window->Editor()) : nullptr;
}

} // namespace

float ModuleWidth(UIWorkspace* /*workspace*/)
{
    return kDefaultModuleWidth;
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
    return panel.Processor() != nullptr ? panel.Processor()->GetSound() : nullptr;
}

void ProcessorInternalsChanged(UIPartialProcessor& panel)
{
    panel.ProcessorInternalsChanged();
}

void EditProcessor(UIPartialProcessor& /*panel*/) {}

} // namespace panel_workspace
