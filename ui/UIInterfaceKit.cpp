#include "ui/UIInterfaceKit.h"

#include "engine/bitmaps/TextIcons.h"
#include "ui/UICursor.h"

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
