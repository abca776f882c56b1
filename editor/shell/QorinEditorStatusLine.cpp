#include "editor/shell/QorinEditor.h"

#include <string>

UIElement* QorinEditor::CreateStatusLine()
{
    return nullptr;
}

int QorinEditor::info_updater_thread(void* editor)
{
    static_cast<QorinEditor*>(editor)->SignalUpdaterStopped();
    return 0;
}

void PrepareNumberTill9999(int n, PString& out)
{
    out = std::to_string(n).c_str();
}
