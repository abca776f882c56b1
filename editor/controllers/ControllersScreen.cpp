#include "editor/shell/QorinEditor.h"

// Placeholder bodies: the controllers screen is being built.

void QorinEditor::SetupControllersList() {}

void QorinEditor::UpdateControllerList() {}
