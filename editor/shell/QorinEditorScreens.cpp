#include "editor/shell/QorinEditor.h"

void QorinEditor::SetMainScreen(ActiveScreen screen)
{
    fActiveScreen = screen;
}
