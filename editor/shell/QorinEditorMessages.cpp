#include "editor/shell/QorinEditor.h"

int QorinEditor::MessageReceived(PMessage* message)
{
    return Context::MessageReceived(message);
}

bool QorinEditor::MessageHandler(PMessage*)
{
    return true;
}

void QorinEditor::KeyPress(std::uint32_t) {}

void QorinEditor::KeyRelease(std::uint32_t) {}

void QorinEditor::DeliverLiveMode() {}
