#include "ui/sdl/UIInterfaceKit.h"

#include "ui/icons/TextIcons.h"
#include "ui/sdl/UICursor.h"

int InitializeInterfaceKit()
{
    UICursor::EmptyCache();
    // "['info']" in a styled text draws the icon from here on.
    p_install_text_icon_source();
    return 0;
}

void CleanupInterfaceKit()
{
    UICursor::EmptyCache();
}
