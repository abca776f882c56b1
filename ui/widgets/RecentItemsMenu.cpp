/*
 * Joins a menu field to a new handler by installing an opening function that refills the menu
 * through SetupMenu.
 */
#include "ui/widgets/RecentItemsMenu.h"

#include "ui/widgets/RecentItemsHandler.h"

RecentItemsMenu::RecentItemsMenu(const char* name, Context* parent)
    : UIMenuField(static_cast<UIPopUp*>(nullptr), 0), fHandler(new RecentItemsHandler(name, parent))
{
    RecentItemsHandler* handler = fHandler;
    // Captures the handler's pointer, so the handler must exist whenever the menu opens.
    fOpeningFunction = [handler](UIPopUp* menu) { handler->SetupMenu(menu); };
    // The width follows the height: a square field.
    AddLayoutRule(UILayoutRule(UI_SET_MAXW | UI_TO_PREFH), 0);
    AddLayoutRule(UILayoutRule(UI_SET_PREFW | UI_TO_PREFH), 0);
}

RecentItemsMenu::~RecentItemsMenu() = default;
