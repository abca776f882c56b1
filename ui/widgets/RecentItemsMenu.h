#pragma once

#include "ui/widgets/UIMenuField.h"

class Context;
class RecentItemsHandler;

// RecentItemsMenu: a square menu field whose menu is refilled with the
// recent entries of its handler each time it opens; a pick is reported as
// any menu field reports one. The handler is a child of the given parent
// context, which releases it; the field never deletes it.
//
// Threads: as UIMenuField.
class RecentItemsMenu : public UIMenuField
{
public:
    RecentItemsMenu(const char* name, Context* parent);
    ~RecentItemsMenu() override;

    RecentItemsHandler* Handler() const { return fHandler; }

private:
    RecentItemsHandler* fHandler; // owned by the parent context
};
