#include "editor/shell/QorinEditor.h"

void QorinEditor::OpenMasterVolumePanel(UIButton*) {}

void QorinEditor::OpenTempoPanel(UIButton*) {}
