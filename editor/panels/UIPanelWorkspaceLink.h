#pragma once

#include "framework/UtilityKit/PString.h"

class Context;
class PartialProcessor;
class ProcessorPresetDB;
class Sound;
class UIPartialProcessor;
class UIWorkspace;

// What a module panel asks of its workspace and of the editor behind it,
// in one place. Each answer may be null (a panel built outside an editor,
// as the gallery and tests build them); callers then do nothing.
namespace panel_workspace
{

// The width of one module column at the time of asking (pixels).
float ModuleWidth(UIWorkspace* workspace);
// The context that answers 'DelP': the editor's.
Context* EditorContext(const UIPartialProcessor& panel);
ProcessorPresetDB* PresetDatabase(const UIPartialProcessor& panel);
// The editor's "user_name" setting; empty without an editor.
PString UserName(const UIPartialProcessor& panel);
// The sound whose graph holds the module.
Sound* SoundOf(const UIPartialProcessor& panel);
// Every panel of the panel's module re-reads it (the panel itself when
// there is no workspace).
void ProcessorInternalsChanged(UIPartialProcessor& panel);
// Moves the panel into a window of its own (the workspace's work).
void EditProcessor(UIPartialProcessor& panel);

} // namespace panel_workspace
