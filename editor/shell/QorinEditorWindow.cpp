#include "editor/shell/QorinEditor.h"

#include "framework/ApplicationKit/PMessage.h"

void QorinEditor::BuildEditorWindow(float, float) {}

void QorinEditor::SetupSettings() {}

UIRoundedBackground* QorinEditor::PrepareWelcomeMessage()
{
    return nullptr;
}

void QorinEditor::UpdateEditorForPreset() {}

void QorinEditor::UpdateEditorTitleBarForPreset() {}

void QorinEditor::ClearEditor() {}

bool QorinEditor::mainwindow_message_handler(void* cookie, PMessage* message)
{
    if (cookie != nullptr)
        static_cast<QorinEditor*>(cookie)->MessageHandler(message);
    return true;
}

bool QorinEditor::quitrequested_message_handler(void*, PMessage*)
{
    return false;
}
