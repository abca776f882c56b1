/*
 * Offers a value through a menu of known choices plus a final item that leads to a text field for
 * a free value. Each constructor fills the menu, marks the item whose payload equals fValue and
 * shows the text field at the start only if no item matched. After that, Picked and EnterPressed
 * are the two ways a user action changes fValue, and both end in Report. With a filler, the menu
 * is also rebuilt through the field's opening function, and the mark is then worked out again from
 * the current fValue.
 */
#include "ui/widgets/UIMenuWithTextEntry.h"

#include "framework/ApplicationKit/DataItem.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIWindowBase.h"

namespace
{

constexpr int kMenuWithTextEntryFieldFlags =
    UIMenuField::kSingleChoice | UIMenuField::kTextFollowsMark;
constexpr int kMenuWithTextEntryTextOptions = 0xC3;
constexpr const char* kMenuWithTextEntryOther = "Other...";

} // namespace

UIMenuWithTextEntry::UIMenuWithTextEntry(const TArray<PString>& items, const PString& value,
                                         const PString& customText, const PString& otherLabel)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fValue(value), fOtherLabel(otherLabel),
      fCustomText(customText)
{
    SetupWithMenu(new UIPopUp(items));
}

UIMenuWithTextEntry::UIMenuWithTextEntry(const TArray<const char*>& items, const PString& value,
                                         const PString& customText, const PString& otherLabel)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fValue(value), fOtherLabel(otherLabel),
      fCustomText(customText)
{
    SetupWithMenu(new UIPopUp(items));
}

UIMenuWithTextEntry::UIMenuWithTextEntry(Filler filler, const PString& value,
                                         const PString& customText, const PString& otherLabel)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fValue(value), fOtherLabel(otherLabel),
      fCustomText(customText), fFiller(std::move(filler))
{
    InitMenuField();
    fMenuField->fOpeningFunction = [this](UIPopUp* menu) { Rebuild(menu); };
    UIPopUp* menu = fMenuField->Menu();
    menu->RemoveAllItems();
    if (fFiller)
        fFiller(menu);
    // FinishMenu answers whether an item matched, so the result is inverted: with items "A" and
    // "B", the value "B" starts with the text field hidden, while "C" starts with it shown.
    SetupUI(!FinishMenu(menu));
}

UIMenuWithTextEntry::~UIMenuWithTextEntry() = default;

void UIMenuWithTextEntry::InitMenuField()
{
    fMenuField = new UIMenuField(kMenuWithTextEntryFieldFlags,
                                 [this](UIMenuField*, UIMenuItem* item) { Picked(item); });
}

void UIMenuWithTextEntry::SetupWithMenu(UIPopUp* menu)
{
    InitMenuField();
    fMenuField->SetMenu(menu);
    SetupUI(!FinishMenu(menu));
}

bool UIMenuWithTextEntry::MarkTheValueItem(UIPopUp* menu)
{
    bool matched = false;
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        if (item->IsSeparator())
            continue;
        // An item without a string payload gets its label as one, because Picked reads the new
        // value from the payload alone. The loop runs on after a match so that later items get
        // theirs too.
        if (item->Data().GetString() == nullptr)
            item->SetData(DataItem(item->Label()));
        const char* payload = item->Data().GetString();
        if (payload != nullptr && fValue == PString(payload)) {
            item->SetMarked(true);
            matched = true;
        }
    }
    return matched;
}

bool UIMenuWithTextEntry::FinishMenu(UIPopUp* menu)
{
    // The matching runs before the separator and the closing item are added, so that item takes no
    // part in the comparison and is marked only when nothing else matched.
    const bool matched = MarkTheValueItem(menu);
    menu->AddSeparatorItem();
    const PString caption = fOtherLabel.IsEmpty() ? PString(kMenuWithTextEntryOther) : fOtherLabel;
    UIMenuItem* other =
        menu->AddItem(new UIMenuItem(caption.String(), DataItem(PString(kOtherPayload))));
    if (other != nullptr && !matched)
        other->SetMarked(true);
    return matched;
}

void UIMenuWithTextEntry::Rebuild(UIPopUp* menu)
{
    menu->RemoveAllItems();
    if (fFiller)
        fFiller(menu);
    (void)FinishMenu(menu);
}

void UIMenuWithTextEntry::SetupUI(bool showTextField)
{
    // A second call would build another text field and add both elements again.
    if (fTextField != nullptr)
        return;
    fTextField = new UITextControl(UIElement::Unit(10), kMenuWithTextEntryTextOptions);
    // The field keeps its width, and takes no room while it is hidden.
    fTextField->AddLayoutRule_NoResizeHorizontally();
    fTextField->SetFlags(fTextField->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    fMenuField->UpdateMenuLabel();
    fTextField->SetText(fValue);
    fTextField->OnEnter([this](UITextControl*) { EnterPressed(); });
    AddElement(fMenuField);
    AddElement(fTextField);
    if (!showTextField)
        fTextField->Hide();
}

void UIMenuWithTextEntry::Picked(UIMenuItem* item)
{
    {
        // The lock covers the change of value and visibility, and its scope ends before Report
        // calls the owner's function.
        UIViewLock lock(Window());
        const char* payload = item != nullptr ? item->Data().GetString() : nullptr;
        if (payload != nullptr && PString(payload) == PString(kOtherPayload)) {
            fValue = fCustomText;
            fTextField->SetText(fValue);
            if (fTextField->IsHiddenComparedTo(nullptr))
                fTextField->Show();
        } else {
            // An item without a string payload leaves fValue as it was, yet the pick is still
            // reported.
            if (payload != nullptr)
                fValue = PString(payload);
            if (!fTextField->IsHiddenComparedTo(nullptr))
                fTextField->Hide();
        }
    }
    fMenuField->UpdateMenuLabel();
    Report();
}

void UIMenuWithTextEntry::EnterPressed()
{
    fValue = fTextField->String();
    Report();
}

void UIMenuWithTextEntry::Report()
{
    if (fChange) {
        // Calling a local copy keeps the function object alive while it runs, even if the callback
        // replaces fChange.
        const ChangeFunction change = fChange;
        change(this);
    }
}
