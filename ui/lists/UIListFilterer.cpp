/*
 * Puts an icon, a text field and a button side by side and hands the field's text to the list.
 * Both callbacks are set in the constructor and capture the row. The button does not call the list
 * itself: Clear empties the field and fires its typing callback, so typing and resetting meet in
 * FilterNow, which does the locking.
 */
#include "ui/lists/UIListFilterer.h"

#include "framework/RenderingKit/PFontEngine.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"

#include <cmath>

UIListFilterer::UIListFilterer(UIList* list)
    : UIElement(UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS, 1, 64000, 1, 64000, 0, 0), fList(list)
{
    SetGroupKind(UI_GROUP_HORIZONTAL);

    // Our icon set has no 'sear': the magnifier stands in for it.
    const bool hasSearchIcon = GetCachedSVGImage(IconCode("sear"), 0xFF000000u, 12, 0) != nullptr;
    fIcon = new UIString(hasSearchIcon ? "['sear']" : "['magn']", nullptr, 0xFF0000, false);
    AddElement(fIcon);

    fField = new UITextControl(kFieldWidth, nullptr, -1, kFieldFlags);
    fField->SetText("");
    fField->SetSizeLimits(80, 2000, 10, 200, 0, 0);
    fField->AddLayoutRule_NoResizeVertically();
    fField->SetHelpText("Search by text");
    fField->OnTyping([this](UITextControl*) { FilterNow(); });
    AddElement(fField);

    fClear = new UIButton("X", 0u);
    fClear->MakeToolButton(IconCode("clea"), IconCode("clea"), true, "Reset search", -1, 1, 0, 0);
    const float buttonHeight = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    fClear->MakeHoverBackground(0xA30000, static_cast<int>(std::trunc(buttonHeight * 0.5f)), false);
    fClear->SetChangeFunction([this](UIButton*) { Clear(); });
    AddElement(fClear);
}

UIListFilterer::~UIListFilterer() = default;

bool UIListFilterer::FilterNow()
{
    if (fList == nullptr || fList->ElementWindow() == nullptr)
        return false;
    // Held until FilteringChanged returns, so no other holder of this lock can change the rows
    // halfway through the pass.
    UIViewLock lock(fList->ElementWindow());
    if (!lock.IsLocked())
        return false;
    // A copy: Text's pointer belongs to this thread's buffer and the list
    // keeps its own copy anyway.
    const PString text = fField->String();
    fList->FilteringChanged(text.String());
    return true;
}

void UIListFilterer::Clear()
{
    // The order matters: DoOnTyping runs FilterNow, which reads the field again, and for an empty
    // text IsFilteredOut filters no row out.
    fField->SetText("");
    fField->DoOnTyping();
}
