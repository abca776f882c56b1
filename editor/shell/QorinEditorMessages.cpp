#include "editor/shell/QorinEditor.h"

int QorinEditor::MessageReceived(PMessage* message)
{
    return Context::MessageReceived(message);
}
