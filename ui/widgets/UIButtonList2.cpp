// The button list: its items, the flow that places the buttons in rows, the
// layout passes, and the handler and hook through which its buttons report.

#include "ui/widgets/UIButtonList2.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Buttons keep their index (item buttons) or position (insert buttons) as
// their second user data.
void SetButtonTag(UIButton* button, int tag)
{
    button->SetUserData2(reinterpret_cast<void*>(static_cast<std::intptr_t>(tag)));
}

int ButtonTag(const UIButton* button)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(button->UserData2()));
}

void SetButtonOn(UIButton* button, bool on)
{
    if (button != nullptr && (button->State() != 0) != on)
        button->SetState(on ? 1 : 0);
}

} // namespace

// One item. Only the buttons, the label, the data pointer and the selected
// flag are read; the rest is kept as the callers hand it over.
struct UIButtonList2::Item {
    UIButton* button = nullptr;       // a child of the list
    UIButton* insertButton = nullptr; // a child, or null
    PString label;
    void* data = nullptr; // not owned
    std::int32_t reserved = 0;
    std::uint32_t value = 0;
    std::uint8_t flagInverted = 0;
    std::uint8_t selected = 0;
    std::uint8_t valid = 1;

    void Set(const char* text, void* pointer, unsigned int number, bool flag)
    {
        label = text != nullptr ? text : "";
        data = pointer;
        value = number;
        flagInverted = flag ? 0 : 1;
    }
};

// --- construction ------------------------------------------------------------------

UIButtonList2::UIButtonList2(bool editable, bool /*flag1*/, bool /*flag2*/, bool perItemState,
                             int width, int height, PMessage* selectionMessage,
                             PMessage* releaseMessage, int spacing)
    : UIElement(PRect(0, 0, 1, 1), "buttonlist", UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS, 1,
                kNoLimit, 1, kNoLimit, 0, 0),
      fButtonWidth(width), fButtonHeight(height), fButtonSpacing(spacing), fDefaultWidth(width),
      fDefaultHeight(height), fDefaultSpacing(spacing),
      fSelectionMessage(selectionMessage != nullptr ? std::make_unique<PMessage>(*selectionMessage)
                                                    : nullptr),
      fReleaseMessage(releaseMessage != nullptr ? std::make_unique<PMessage>(*releaseMessage)
                                                : nullptr),
      fEditable(editable), fPerItemState(perItemState)
{
    SetGroupKind(UI_GROUP_BUTTON_LIST);
    if (fEditable) {
        fTrailingInsert = MakeInsertButton(0);
        AddElement(fTrailingInsert);
    }
}

// The records go with the list; the buttons with the element base.
UIButtonList2::~UIButtonList2() = default;

UIButton* UIButtonList2::MakeItemButton(Item* item, int index)
{
    PMessage message(kItemMessage);
    message.SetPlainHandler(uibuttonlist2_message_handler);
    message.SetCookie(this);
    auto* button = new UIButton(item->label.String(), &message, chord_button_state_change_hook);
    // The button posts its own copy: it names the button that posted it.
    button->Message()->AddPointer("button", button);
    button->SetName("button");
    button->SetBehaviour(UIButton::kToggle | UIButton::kReportPressAndRelease);
    button->SetSizeLimits(float(fButtonWidth), 100, float(fButtonHeight), 100, -2, 0.5f);
    button->SetUserData(this);
    SetButtonTag(button, index);
    button->SetSelectedColor(kSelectedColor);
    button->CalculatePreferredSize();
    return button;
}

UIButton* UIButtonList2::MakeInsertButton(int position)
{
    PMessage message(kInsertMessage);
    message.SetPlainHandler(uibuttonlist2_message_handler);
    message.SetCookie(this);
    auto* button = new UIButton("+", &message, nullptr);
    button->Message()->AddPointer("button", button);
    button->SetName("insert");
    button->SetSizeLimits(kInsertButtonSize, kInsertButtonSize, kInsertButtonSize,
                          kInsertButtonSize, -2, 0.5f);
    button->SetBehaviour(UIButton::kToggle);
    button->SetUserData(reinterpret_cast<void*>(static_cast<std::intptr_t>(position)));
    SetButtonTag(button, position);
    button->SetSelectedColor(kSelectedColor);
    button->CalculatePreferredSize();
    return button;
}

// --- items -------------------------------------------------------------------------------

void UIButtonList2::AddItem(const char* label, void* data, unsigned int value, bool flag)
{
    auto* item = new Item;
    item->Set(label, data, value, flag);
    const int index = fItems.CountItems();
    fItems.AddItem(item);
    fLayoutDirty = true;
    // Before the trailing "+", in flow order.
    const int at = fTrailingInsert != nullptr ? IndexOfChild(fTrailingInsert) : -1;
    if (fEditable) {
        item->insertButton = MakeInsertButton(index);
        AddElement(item->insertButton, at);
    }
    item->button = MakeItemButton(item, index);
    AddElement(item->button, at);
    LayoutChildButtons();
}

void UIButtonList2::InsertItem(const char* label, void* data, unsigned int value, bool flag)
{
    const int count = fItems.CountItems();
    if (fInsertMode && fEditable) {
        const int position = std::clamp(fSelectedIndex, 0, count);
        auto* item = new Item;
        item->Set(label, data, value, flag);
        fItems.AddItem(item, position);
        fLayoutDirty = true;
        // The new item's buttons go before those of the item it now
        // precedes; the flow gives every later button its new index.
        const Item* after = fItems.ItemAt(position + 1);
        UIButton* next = after != nullptr ? after->insertButton : fTrailingInsert;
        int at = next != nullptr ? IndexOfChild(next) : -1;
        item->insertButton = MakeInsertButton(position);
        AddElement(item->insertButton, at);
        if (at >= 0)
            at++;
        item->button = MakeItemButton(item, position);
        AddElement(item->button, at);
        fSelectedIndex = position + 1;
        LayoutChildButtons();
    } else if (!fInsertMode && fSelectedIndex >= 0 && fSelectedIndex < count) {
        Item* item = fItems.ItemAt(fSelectedIndex);
        item->Set(label, data, value, flag);
        item->selected = 0;
        fLayoutDirty = true;
        if (item->button != nullptr)
            item->button->SetLabel(item->label);
        LayoutChildButtons();
    }
    Invalidate();
}

void UIButtonList2::SetItem(int index, const char* label, void* data, unsigned int value, bool flag)
{
    Item* item = fItems.ItemAt(index);
    if (item == nullptr)
        return;
    item->Set(label, data, value, flag);
    fLayoutDirty = true;
    // The button shows what StringItemAt answers.
    if (item->button != nullptr)
        item->button->SetLabel(item->label);
    LayoutChildButtons();
}

void UIButtonList2::RemoveItemAt(int index)
{
    Item* item = fItems.ItemAt(index);
    if (item == nullptr)
        return;
    UIButton* button = item->button;
    UIButton* insert = item->insertButton;
    fItems.RemoveItem(index); // deletes the record
    fLayoutDirty = true;
    if (button != nullptr)
        RemoveElement(button, true);
    if (insert != nullptr)
        RemoveElement(insert, true);
}

void UIButtonList2::DeleteItem()
{
    if (fInsertMode || fSelectedIndex < 0 || fSelectedIndex >= fItems.CountItems())
        return;
    RemoveItemAt(fSelectedIndex);
    fSelectedIndex = -1;
    LayoutChildButtons();
}

void* UIButtonList2::ItemAt(int index) const
{
    const Item* item = fItems.ItemAt(index);
    return item != nullptr ? item->data : nullptr;
}

const char* UIButtonList2::StringItemAt(int index) const
{
    const Item* item = fItems.ItemAt(index);
    return item != nullptr ? item->label.String() : nullptr;
}

bool UIButtonList2::IsItemSelected(int index) const
{
    const Item* item = fItems.ItemAt(index);
    return item != nullptr && item->selected != 0;
}

void UIButtonList2::DeselectAll()
{
    SetSelectedFlags(-1);
    // The buttons show the selected index unless each shows its own flag:
    // an item left selected there would stay lit.
    if (!fInsertMode)
        fSelectedIndex = -1;
    LayoutChildButtons();
    Invalidate();
}

void UIButtonList2::Reset()
{
    fItems.MakeEmpty();
    fSelectedIndex = -1;
    fInsertMode = false;
    fLayoutDirty = true;
    GenerateChildButtons();
}

// --- buttons --------------------------------------------------------------------------------

UIButton* UIButtonList2::ItemButtonAt(int index) const
{
    const Item* item = fItems.ItemAt(index);
    return item != nullptr ? item->button : nullptr;
}

UIButton* UIButtonList2::InsertButtonAt(int position) const
{
    if (position == fItems.CountItems())
        return fTrailingInsert;
    const Item* item = fItems.ItemAt(position);
    return item != nullptr ? item->insertButton : nullptr;
}

void UIButtonList2::SetButtonSize(int width, int height)
{
    // Every flow starts from the default size, so the new size becomes the
    // default: otherwise the next layout would take it back.
    fButtonWidth = fDefaultWidth = width;
    fButtonHeight = fDefaultHeight = height;
    GenerateChildButtons();
}

float UIButtonList2::Flow(FlowMode mode)
{
    // The "+" buttons are centred on the item row of the height the
    // buttons had until now.
    const int heightBefore = fButtonHeight;
    fButtonWidth = fDefaultWidth;
    fButtonHeight = fDefaultHeight;
    fButtonSpacing = fDefaultSpacing;
    const float insertOffset = float((heightBefore - kInsertButtonSize) >> 1);
    const float width = float(fButtonWidth);
    const float height = float(fButtonHeight);
    const float spacing = float(fButtonSpacing);
    // An item that ends past this point leaves no room for a "+" and a
    // button after it: the next one starts a new row.
    const float wrapAt = fFrame.right - kInsertButtonSize - spacing - width;
    const float left = fFrame.left;
    float x = left;
    float y = fFrame.top;
    float lastRow = y;
    const int count = fItems.CountItems();

    auto placeInsert = [&](UIButton*& slot, int position) {
        if (mode == FlowMode::kGenerate) {
            slot = MakeInsertButton(position);
            AddElement(slot);
        }
        if (mode != FlowMode::kMeasure && slot != nullptr) {
            slot->SetFrame(PRect(x, y + insertOffset, x + kInsertButtonSize,
                                 y + insertOffset + kInsertButtonSize));
            slot->SetUserData(reinterpret_cast<void*>(static_cast<std::intptr_t>(position)));
            SetButtonTag(slot, position);
            SetButtonOn(slot, fInsertMode && position == fSelectedIndex);
        }
        x += spacing + kInsertButtonSize;
        lastRow = y;
    };

    for (int i = 0; i < count; i++) {
        Item* item = fItems.ItemAt(i);
        if (fEditable)
            placeInsert(item->insertButton, i);
        if (mode == FlowMode::kGenerate) {
            item->button = MakeItemButton(item, i);
            AddElement(item->button);
        }
        if (mode != FlowMode::kMeasure && item->button != nullptr) {
            UIButton* button = item->button;
            button->SetFrame(PRect(x, y, x + width, y + height));
            button->SetUserData(this);
            SetButtonTag(button, i);
            const bool on =
                fPerItemState ? item->selected != 0 : !fInsertMode && i == fSelectedIndex;
            SetButtonOn(button, on);
        }
        x += spacing + width;
        lastRow = y;
        if (x > wrapAt) {
            x = left;
            y += float(fDefaultSpacing) + height;
        }
    }
    if (fEditable)
        placeInsert(fTrailingInsert, count);
    if (mode != FlowMode::kMeasure)
        fLayoutDirty = false;
    return lastRow;
}

void UIButtonList2::GenerateChildButtons()
{
    AutoDisableUpdates updates(Window());
    for (int i = 0; i < fItems.CountItems(); i++) {
        if (Item* item = fItems.ItemAt(i)) {
            item->button = nullptr;
            item->insertButton = nullptr;
        }
    }
    fTrailingInsert = nullptr;
    fPressedButton.store(nullptr);
    RemoveAllChildElements(true, true);
    Flow(FlowMode::kGenerate);
}

void UIButtonList2::LayoutChildButtons()
{
    Flow(FlowMode::kLayout);
    Invalidate();
}

float UIButtonList2::NeededHeight()
{
    return float(fDefaultSpacing + fDefaultHeight) + Flow(FlowMode::kMeasure) - fFrame.top;
}

// --- element operations ------------------------------------------------------------------------

void UIButtonList2::Render(PBufferWindow* /*buffer*/) {}

void UIButtonList2::CalculateLayoutBottomToTop()
{
    const float needed = NeededHeight();
    fMinHeight = fMaxHeight = needed;
    if (fGroupKind == UI_GROUP_BUTTON_LIST) {
        fPreferredWidth = fPreferredWidth < 0 ? 600 : fFrame.Width();
        fPreferredHeight = needed;
    }
    ApplyLayoutPostProcessing();
}

bool UIButtonList2::CalculateLayoutTopToBottom(float width, float height)
{
    if (fGroupKind != UI_GROUP_BUTTON_LIST)
        return false;
    // The height was measured at the width the list had before: at another
    // width the buttons wrap differently, and the layout has to run again
    // for the list to get the height they need.
    const float measured = fMinHeight;
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    LayoutChildButtons();
    return NeededHeight() != measured;
}

// --- reporting --------------------------------------------------------------------------------

void UIButtonList2::PostToContext(PMessage* message)
{
    UIWindowBase* window = Window();
    if (message == nullptr || window == nullptr)
        return;
    window->PostMessage(message, GetContext());
}

void UIButtonList2::SetSelectedFlags(int only)
{
    for (int i = 0; i < fItems.CountItems(); i++) {
        if (Item* item = fItems.ItemAt(i))
            item->selected = i == only ? 1 : 0;
    }
}

void UIButtonList2::TurnAllButtonsOff()
{
    for (int i = 0; i < fItems.CountItems(); i++) {
        Item* item = fItems.ItemAt(i);
        SetButtonOn(item->button, false);
        SetButtonOn(item->insertButton, false);
    }
    SetButtonOn(fTrailingInsert, false);
}

void UIButtonList2::ItemPressed(UIButton* button)
{
    const int index = ButtonTag(button);
    Item* item = fItems.ItemAt(index);
    if (item == nullptr)
        return;
    if (item->selected != 0) {
        // A click on the selected item deselects it.
        fSelectedIndex = -1;
        fInsertMode = false;
        SetSelectedFlags(-1);
        TurnAllButtonsOff();
        Invalidate();
        return;
    }
    for (int i = 0; i < fItems.CountItems(); i++) {
        Item* other = fItems.ItemAt(i);
        if (other == item)
            continue;
        other->selected = 0;
        SetButtonOn(other->button, false);
        SetButtonOn(other->insertButton, false);
    }
    item->selected = 1;
    SetButtonOn(item->button, true);
    SetButtonOn(item->insertButton, false);
    SetButtonOn(fTrailingInsert, false);
    fSelectedIndex = index;
    fInsertMode = false;
    Invalidate();
    if (fSelectionMessage) {
        fSelectionMessage->ReplacePointer("dataptr", item->data);
        fSelectionMessage->ReplaceString("label", item->label.String());
        PostToContext(fSelectionMessage.get());
    }
}

void UIButtonList2::ItemReleased()
{
    if (fReleaseMessage)
        PostToContext(fReleaseMessage.get());
}

void UIButtonList2::InsertPressed(UIButton* button)
{
    const int position = ButtonTag(button);
    SetSelectedFlags(-1);
    if (fInsertMode && position == fSelectedIndex) {
        fInsertMode = false;
        fSelectedIndex = -1;
        TurnAllButtonsOff();
        Invalidate();
        return;
    }
    for (int i = 0; i < fItems.CountItems(); i++) {
        Item* item = fItems.ItemAt(i);
        SetButtonOn(item->button, false);
        SetButtonOn(item->insertButton, item->insertButton == button);
    }
    SetButtonOn(fTrailingInsert, fTrailingInsert == button);
    fSelectedIndex = position;
    fInsertMode = true;
    Invalidate();
}

void UIButtonList2::ItemMenuClosed(UIButton* button, bool remove)
{
    // The items may have moved, or this one gone, while the menu was up:
    // the item is found again by its button.
    int index = -1;
    for (int i = 0; i < fItems.CountItems(); i++) {
        if (fItems.ItemAt(i)->button == button) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    fInsertMode = false;
    if (remove) {
        fSelectedIndex = index;
        if (index >= 0 && index < fItems.CountItems()) {
            RemoveItemAt(index);
            fSelectedIndex = -1;
        }
        // Nothing stays selected: not the removed item, and not one that
        // was selected before.
        SetSelectedFlags(-1);
    } else {
        // Dismissed: the item the menu was for becomes the selected one, in
        // its own flag too, so that its next click deselects it.
        fSelectedIndex = index;
        SetSelectedFlags(index);
    }
    LayoutChildButtons();
}

bool uibuttonlist2_message_handler(void* cookie, PMessage* message)
{
    auto* list = static_cast<UIButtonList2*>(cookie);
    if (list == nullptr || message == nullptr)
        return true;
    UIViewLock lock(list->ElementWindow());
    if (message->what == UIButtonList2::kItemMessage && !message->FindBool("mousedown")) {
        list->ItemReleased();
        return true;
    }
    // A button regenerated or removed since it posted is gone: only one
    // that is still the list's child is read.
    auto* element = static_cast<UIElement*>(message->FindPointer("button"));
    if (element == nullptr || list->IndexOfChild(element) < 0)
        return true;
    auto* button = static_cast<UIButton*>(element);
    if (message->what == UIButtonList2::kItemMessage)
        list->ItemPressed(button);
    else if (message->what == UIButtonList2::kInsertMessage)
        list->InsertPressed(button);
    return true;
}

bool chord_button_state_change_hook(UIButton* button, PPoint point, int buttons, int /*clicks*/,
                                    int /*modifiers*/)
{
    auto* list = static_cast<UIButtonList2*>(button->UserData());
    if (list == nullptr)
        return false;
    if (buttons == 0) {
        // The release of a press that went out as a message goes out the
        // same way: the button hands its releases to this hook alone.
        UIButton* pressed = button;
        if (list->fPressedButton.compare_exchange_strong(pressed, nullptr)) {
            UIWindowBase* window = button->Window();
            if (window != nullptr && button->Message() != nullptr) {
                PMessage release(*button->Message());
                release.ReplaceBool("mousedown", false);
                window->PostMessage(&release);
            }
        }
        return false;
    }
    if (buttons != 2) {
        list->fPressedButton.store(button);
        return false;
    }

    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return true;
    UIPopUp menu;
    menu.AddItem(new UIMenuItem("Remove Chord", UIButtonList2::kDeleteMessage, 0, 4));
    UIMenuItem* chosen = menu.Go2(point, window, button);
    const bool remove = chosen != nullptr && chosen->Message() != nullptr &&
                        chosen->Message()->what == UIButtonList2::kDeleteMessage;
    if (chosen != nullptr && !remove)
        return true;
    // The menu blocked: the button, and the list with it, may have gone
    // meanwhile.
    UIViewLock lock(window);
    if (!window->HasElement(button) || button->Parent() != list)
        return true;
    list->ItemMenuClosed(button, remove);
    return true;
}
