#include "ui/window/UIFileBrowserLayer.h"

int UIRunFileBrowser(UIWindowBase*, const UIFileBrowserRequest&, std::vector<std::string>*)
{
    return -1;
}
