/*
 * Presents one value, of a type fixed at compile time, as a button group, a menu field or a check
 * box, and lets the width decide which of the built ones is shown. The bottom-to-top layout pass
 * builds the elements from the state list, and the top-to-bottom pass moves or hides the label and
 * then picks a presentation. A press or menu pick is traced back to its state, turned into a new
 * value, written to the attached sources and reported to the change function. Programmatic changes
 * and data item notifications skip that report and only refresh the marks, under the view lock.
 */
#include "ui/widgets/UIUniversalController.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

// Layout rules of the label element.
constexpr UILayoutRule kChooserRulePrefWidthAtLeast = 0x0135; // pref w = max(min w, value)
constexpr UILayoutRule kChooserRulePrefWidthPlus = 0x0112;    // pref w += value

// Room the label needs beside the choices before it gives way.
constexpr float kChooserLabelRoom = 10;

// Any one of these bits asks for a button group; which of them is set decides the arrangement.
constexpr UniOption kChooserAnyButtons = kUniButtonsOneRow | kUniButtonsTwoRows | kUniButtonsColumn;

// False for float and PString, so the bit-mask branches are discarded at compile time for types
// that have no &, | or ~.
template <typename T> constexpr bool kChooserHasBits = std::is_integral_v<T>;

// Tells the subscribed readers and writers when to use the 64-bit accessors instead of the 32-bit
// ones.
bool ChooserIsWideItem(const DataItem& item)
{
    const std::uint32_t type = item.BaseType();
    return type == DataItem::kDataInt64 || type == DataItem::kDataUInt64;
}

// A float as a 32-bit integer: NaN gives 0, values beyond the range the
// nearest end (a plain conversion of those is undefined).
std::int32_t ChooserFloatToInt32(float value)
{
    // Tested first: NaN compares false with both limits below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    // -2147483648 is exactly representable as a float, so this end loses nothing.
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    // A float cannot hold 2147483647, so the test is against 2147483648. The largest float below
    // that is 2147483520, which still converts.
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    // Truncates towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int32_t>(value);
}

// The bound data item (a TData's, never subscribed) at the value's width.
template <typename T> T ChooserReadBound(const DataItem& item)
{
    // The type of the local picks the Get overload, so each branch declares the width it wants to
    // read. The locals start at zero, which is the result should Get leave them unwritten.
    if constexpr (std::is_same_v<T, float>) {
        float value = 0;
        item.Get(value);
        return value;
    } else if constexpr (std::is_same_v<T, signed char>) {
        // Read as an unsigned byte and reinterpreted: 0xFF comes back as -1.
        unsigned char value = 0;
        item.Get(value);
        return static_cast<signed char>(value);
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        unsigned long long value = 0;
        item.Get(value);
        return value;
    } else if constexpr (std::is_same_v<T, PString>) {
        PString value;
        item.Get(value);
        return value;
    } else {
        // The 32 bits are kept as they are, so 0xFFFFFFFF becomes -1 for an int chooser.
        unsigned int value = 0;
        item.Get(value);
        return static_cast<T>(value);
    }
}

template <typename T> void ChooserWriteBound(DataItem& item, const T& value)
{
    // Counterpart of ChooserReadBound. Int and signed char share the 32-bit path: a signed char of
    // -1 is stored as 0xFFFFFFFF.
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, unsigned long long> ||
                  std::is_same_v<T, PString>)
        item.Set(value);
    else // sign-extended to 32 bits
        item.Set(static_cast<unsigned int>(static_cast<std::int32_t>(value)));
}

// The subscribed item may be of any type the owner chose. Its getters do not
// convert (GetFloat of a 'LONG' item reads the integer's bits), so the width
// and kind are taken from the item's own type where they differ.
template <typename T> T ChooserReadSubscribed(const DataItem& item)
{
    if constexpr (std::is_same_v<T, float>) {
        if (item.BaseType() == DataItem::kDataFloat)
            return item.GetFloat();
        // An integer item is converted by value: 3 reads as 3.0. Above 2^24 a float cannot hold
        // every integer, so 16777217 reads as 16777216.
        return static_cast<float>(item.GetInt32());
    } else if constexpr (std::is_same_v<T, signed char>) {
        // Only the low byte counts: both 0xFF and 0xFFFFFFFF give -1, which undoes the sign
        // extension done on writing.
        return static_cast<signed char>(item.GetUInt32() & 0xFF);
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        // A 64-bit item read at 32 bits would lose every bit above 31.
        if (ChooserIsWideItem(item))
            return item.GetUInt64();
        // A narrower item is zero-extended: 0xFFFFFFFF reads as 4294967295, with the upper 32 bits
        // clear.
        return item.GetUInt32();
    } else if constexpr (std::is_same_v<T, PString>) {
        return PString(); // never read: texts do not go through the subscription
    } else {
        return static_cast<T>(item.GetUInt32());
    }
}

// Mirrors ChooserReadSubscribed: the item keeps its own type and the value is adapted to it. A
// type added to one of the two needs the matching branch in the other.
template <typename T> void ChooserWriteSubscribed(DataItem& item, const T& value)
{
    if constexpr (std::is_same_v<T, float>) {
        // On an integer item the fraction is lost: writing 2.7 stores 2, and the next read gives
        // 2.0.
        if (item.BaseType() == DataItem::kDataFloat)
            item.SetFloat(value);
        else
            item.SetInt32(ChooserFloatToInt32(value));
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        // A 32-bit item takes the low half only: 0x100000001 is stored as 1.
        if (ChooserIsWideItem(item))
            item.SetUInt64(value);
        else
            item.SetUInt32(static_cast<std::uint32_t>(value));
    } else if constexpr (std::is_same_v<T, PString>) {
        (void)item;
        (void)value;
    } else {
        // Goes through int32 first so that a negative signed char is sign-extended: -1 becomes
        // 0xFFFFFFFF rather than 0xFF.
        item.SetUInt32(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
    }
}

// Whether the value is taken from (and written to) the subscribed item: not
// for texts, which a data item's subscription does not carry.
template <typename T> constexpr bool kChooserSubscriptionCarriesValue = !std::is_same_v<T, PString>;

// Exact for floats, with no tolerance: a state counts as chosen only when the value equals it, and
// a NaN value matches no state.
template <typename T> bool ChooserEqual(const T& a, const T& b)
{
    return a == b;
}

} // namespace

// --- deletion watch --------------------------------------------------------------------------

// The change function may delete the chooser (a panel that rebuilds itself,
// say). Each user change registers one of these on the stack; the
// destructor flags all of them, so the change never touches the chooser
// again.
template <typename T, typename Derived, bool kTemplateDesign>
struct UIUniversalControllerBase<T, Derived, kTemplateDesign>::DeletionWatch {
    // Pushes itself as the new head of the chooser's chain. A change made from inside a change
    // function nests, and `outer` then leads to the watch of the enclosing change.
    explicit DeletionWatch(UIUniversalControllerBase* watched)
        : chooser(watched), outer(watched->fWatch)
    {
        watched->fWatch = this;
    }
    // Pops itself, but only while the chooser exists: after a deletion the write to fWatch would
    // go to freed memory. Restoring `outer` is right because watches live on the stack and so end
    // in reverse order of their creation.
    ~DeletionWatch()
    {
        if (!deleted)
            chooser->fWatch = outer;
    }
    // A copy would pop the same link a second time, so watches cannot be copied.
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;

    // Dangling once `deleted` is set, and not to be followed from then on.
    UIUniversalControllerBase* chooser;
    DeletionWatch* outer;
    bool deleted = false;
};

// --- construction ----------------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
UIUniversalControllerBase<T, Derived, kTemplateDesign>::UIUniversalControllerBase(UniType type,
                                                                                  UniOption options)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fType(type), fOptions(options)
{
    SetMinimumViewDistance(0);
}

// Flags the watches before anything is torn down. The walk goes from the innermost change to the
// outermost, so each SetValueInternal still on the stack returns without touching members.
template <typename T, typename Derived, bool kTemplateDesign>
UIUniversalControllerBase<T, Derived, kTemplateDesign>::~UIUniversalControllerBase()
{
    for (DeletionWatch* watch = fWatch; watch != nullptr; watch = watch->outer)
        watch->deleted = true;
    // Once this returns no notification of the item runs on another thread.
    Subscribe(nullptr);
    // The children go with the element part; they hold no pointers into the
    // states that they would use while being deleted.
}

// Binds the chooser to a TData: its choices become states and its help text is taken over. The
// data item is kept by address and read by every GetValue from then on, ahead of any other source,
// so it has to outlive the chooser's use of it.
template <typename T, typename Derived, bool kTemplateDesign>
template <typename Data>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::AdoptChoices(Data& data,
                                                                          bool keepLabelOption)
{
    fBoundItem = &data;
    // Null choices are skipped, so state indices can differ from the indices in the data.
    for (int i = 0; i < data.CountChoices(); i++) {
        if (const auto* choice = data.ChoiceAt(i))
            AddState(choice->label.String(), static_cast<T>(choice->value));
    }
    // AddState sets this too; here it also covers data without a single choice.
    fStatesChanged = true;
    const ui_value_info* first = StateAt(0);
    const ui_value_info* second = StateAt(1);
    // Exactly the two choices "No" and "Yes", in this order, turn the chooser into a check box and
    // replace the options altogether, even a requested menu field. The order matters because the
    // check box shows the first state as off. The label variant survives only if the caller allows
    // it and it is the sole option set.
    if (fStates.CountItems() == 2 && first != nullptr && second != nullptr && first->text == "No" &&
        second->text == "Yes" && !(keepLabelOption && fOptions == kUniCheckBoxWithLabel))
        fOptions = kUniCheckBox;
    SetHelpText(data.Help());
}

// --- states and label ------------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
Derived* UIUniversalControllerBase<T, Derived, kTemplateDesign>::AddState(const char* text, T value)
{
    // Null text becomes an empty one. Neither texts nor values are checked for duplicates: two
    // states with the same value are both marked when a single choice has that value, and lookups
    // by value return the first.
    auto* state = new ui_value_info;
    state->text = text != nullptr ? text : "";
    state->value = value;
    fStates.AddItem(state);
    // Makes the next refresh rebuild the menu items; buttons are rebuilt by the layout pass
    // instead.
    fStatesChanged = true;
    // Built elements stand for the old list: the next layout builds them
    // again, so no button stands for a state it does not show.
    if (CountChildren() > 0)
        InvalidateLayout();
    return Self();
}

// Gives null for any index outside the list, so callers can probe for states without counting
// first.
template <typename T, typename Derived, bool kTemplateDesign>
auto UIUniversalControllerBase<T, Derived, kTemplateDesign>::StateAt(int index) const
    -> const ui_value_info*
{
    if (index < 0 || index >= fStates.CountItems())
        return nullptr;
    return fStates.ItemAt(index);
}

template <typename T, typename Derived, bool kTemplateDesign>
Derived* UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetLabel(const char* label)
{
    // Null counts as empty, and an empty label gets no element at all. Before the first build
    // there are no children and no layout is asked for, as the build reads fLabel itself.
    fLabel = label != nullptr ? label : "";
    if (CountChildren() > 0)
        InvalidateLayout();
    return Self();
}

template <typename T, typename Derived, bool kTemplateDesign>
Derived* UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetDivider(float divider)
{
    // Above zero it is the least width of the label; otherwise the label takes its preferred width
    // plus 10.
    fDivider = divider;
    if (CountChildren() > 0)
        InvalidateLayout();
    return Self();
}

// --- bindings and value ----------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
Derived* UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetExternalData(T* variable)
{
    // The variable is not owned and has to stay alive while it is attached. Null detaches it, and
    // the last stored value then stands in. Nothing reports a direct write to the variable, so the
    // marks follow it only at the next refresh.
    fVariable = variable;
    if (variable != nullptr)
        fStoredValue = *variable;
    UpdateCurrentUIElement();
    return Self();
}

// Makes no refresh of its own: the elements follow at the item's next notification or at the next
// update.
template <typename T, typename Derived, bool kTemplateDesign>
Derived* UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetDataItem(DataItem* item)
{
    Subscribe(item);
    return Self();
}

// Leaves the old item before entering the new one, so the chooser hangs on one item at most. Null
// only unsubscribes, which is what the destructor needs.
template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::Subscribe(DataItem* item)
{
    // The cookie is the base part, which every handler reaches the refresh
    // through; an item left subscribed would call a deleted chooser.
    void* cookie = static_cast<UIUniversalControllerBase*>(this);
    DataItemHandler handler = nullptr;
    // The handler casts the cookie back to the base part of its own design, so handler and cookie
    // type have to match. The same pair is used to subscribe and to unsubscribe.
    if constexpr (kTemplateDesign)
        handler = &universal_controllert_data_event_handler<T>;
    else
        handler = &universal_controller_data_event_handler;
    if (fSubscribedItem != nullptr)
        fSubscribedItem->Unsubscribe(handler, cookie);
    fSubscribedItem = item;
    if (item != nullptr)
        item->Subscribe(handler, cookie);
}

// The first source present wins: bound item, subscribed item, external variable, stored value. A
// text chooser passes over the subscription, so with a subscribed item and a variable it reads the
// variable.
template <typename T, typename Derived, bool kTemplateDesign>
T UIUniversalControllerBase<T, Derived, kTemplateDesign>::GetValue() const
{
    if (fBoundItem != nullptr)
        return ChooserReadBound<T>(*fBoundItem);
    if (kChooserSubscriptionCarriesValue<T> && fSubscribedItem != nullptr)
        return ChooserReadSubscribed<T>(*fSubscribedItem);
    if (fVariable != nullptr)
        return *fVariable;
    return fStoredValue;
}

// The change made by code: it writes the value and refreshes, but does not call the change
// function. A user's change goes through SetValueInternal.
template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetValue(T value)
{
    if (fBoundItem != nullptr)
        ChooserWriteBound<T>(*fBoundItem, value);
    if (kChooserSubscriptionCarriesValue<T> && fSubscribedItem != nullptr) {
        // Its notification refreshes (only when the value changed, and then
        // nothing else needs to follow).
        ChooserWriteSubscribed<T>(*fSubscribedItem, value);
        // The variable and the stored value keep their old contents on this path; GetValue does
        // not look at them while the item is subscribed.
        return;
    }
    if (fVariable != nullptr)
        *fVariable = value;
    fStoredValue = value;
    UpdateCurrentUIElement();
}

// The change made by the user. Unlike SetValue it writes every attached source without stopping at
// the subscribed item, and it does so before the change function runs, so that the function can
// already read the new value from any of them. Callers must not touch the chooser after this
// returns, as the change function may have deleted it.
template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetValueInternal(T value)
{
    if (fBoundItem != nullptr)
        ChooserWriteBound<T>(*fBoundItem, value);
    if (kChooserSubscriptionCarriesValue<T> && fSubscribedItem != nullptr)
        ChooserWriteSubscribed<T>(*fSubscribedItem, value);
    if (fVariable != nullptr)
        *fVariable = value;
    fStoredValue = value;

    // Taken before the call, because a chooser that has been removed can no longer name the window
    // it was in.
    UIWindowBase* window = Window();
    if (fChangeFunction) {
        // A copy: the call may replace the function or delete the chooser,
        // either of which destroys the member while it runs.
        ChangeFunction function = fChangeFunction;
        // Registered before the call, so that a deletion at any point inside the function is seen
        // afterwards.
        DeletionWatch watch(this);
        function(Self(), 0);
        if (watch.deleted)
            return;
        // Taken out of its window (and perhaps handed to another thread
        // to delete): nothing of it may be touched any more.
        if (window != nullptr && !window->HasElement(this))
            return;
    }
    // Reads the value again instead of using the argument: if the change function set another
    // value, the marks show that one.
    UpdateCurrentUIElement();
}

// --- choices -----------------------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
bool UIUniversalControllerBase<T, Derived, kTemplateDesign>::IsStateOn(const ui_value_info& state,
                                                                       T value) const
{
    // Decides the mark of one state for the buttons and the menu alike. Flags ignore the value, as
    // each state then carries its own on or off.
    switch (fType) {
    case kUniSingleChoice:
        return ChooserEqual(value, state.value);
    case kUniStateFlags:
        return state.flag;
    case kUniBitMask:
        // One common bit is enough: a state of 0x6 is on for the value 0x2. A state of value 0 is
        // never on.
        if constexpr (kChooserHasBits<T>)
            return (value & state.value) != 0;
        else
            return false;
    default:
        return false;
    }
}

// Works out the value a pressed button stands for, without storing it. False means the type has no
// value to report, and `value` is then left as it was.
template <typename T, typename Derived, bool kTemplateDesign>
bool UIUniversalControllerBase<T, Derived, kTemplateDesign>::ValueForButtonChoice(
    ui_value_info* state, bool on, T* value)
{
    switch (fType) {
    // With several states the pressed one is chosen whatever `on` says. A single state of value 5
    // gives 5 when switched on and 0 when switched off.
    case kUniSingleChoice:
        // One state alone is a toggle between its value and nothing.
        *value = (fStates.CountItems() == 1 && !on) ? T{} : state->value;
        return true;
    case kUniBitMask:
        if constexpr (kChooserHasBits<T>) {
            // Sets or clears just the state's bits: from 0x5, switching on 0x2 gives 0x7 and
            // switching off 0x4 gives 0x1. The casts are needed because signed char operands are
            // widened to int.
            const T current = GetValue();
            *value = on ? static_cast<T>(current | state->value)
                        : static_cast<T>(current & static_cast<T>(~state->value));
            return true;
        } else {
            return false;
        }
    default:
        return false;
    }
}

template <typename T, typename Derived, bool kTemplateDesign>
int UIUniversalControllerBase<T, Derived, kTemplateDesign>::IndexOfState(const void* state) const
{
    // Compared as addresses only: a pointer kept in a message may name a
    // state that is gone.
    for (int i = 0; i < fStates.CountItems(); i++) {
        if (static_cast<const void*>(fStates.ItemAt(i)) == state)
            return i;
    }
    return -1;
}

// The way from a message back to a live state. The message has to name this chooser, and its state
// pointer counts only after it has been found in the current list, so a message older than the
// list yields null instead of a dangling pointer.
template <typename T, typename Derived, bool kTemplateDesign>
auto UIUniversalControllerBase<T, Derived, kTemplateDesign>::StateFromMessage(
    const PMessage* message) -> ui_value_info*
{
    if (message == nullptr)
        return nullptr;
    if (message->FindPointer("control") != static_cast<void*>(this))
        return nullptr;
    const int index = IndexOfState(message->FindPointer("ui_value_info"));
    return index >= 0 ? fStates.ItemAt(index) : nullptr;
}

// Buttons are tagged in two ways, matching SetupElementsForWidth: in the template design by a
// message with chooser and state, otherwise by the chooser in the user data and the state's index
// in the second user data.
template <typename T, typename Derived, bool kTemplateDesign>
auto UIUniversalControllerBase<T, Derived, kTemplateDesign>::StateForButton(UIButton* button)
    -> ui_value_info*
{
    if (button == nullptr)
        return nullptr;
    if constexpr (kTemplateDesign) {
        return StateFromMessage(button->Message());
    } else {
        if (button->UserData() != static_cast<void*>(this))
            return nullptr;
        const auto index = reinterpret_cast<std::intptr_t>(button->UserData2());
        // A button built for a longer list may hold an index past the present end.
        if (index < 0 || index >= fStates.CountItems())
            return nullptr;
        return fStates.ItemAt(static_cast<int>(index));
    }
}

// Expects the button to have its new state already and derives the change from it. True means the
// button is one of this chooser's, even if no value came of the press.
template <typename T, typename Derived, bool kTemplateDesign>
bool UIUniversalControllerBase<T, Derived, kTemplateDesign>::HandleButton(UIButton* button)
{
    ui_value_info* state = StateForButton(button);
    if (state == nullptr)
        return false;
    const bool on = button->State() != 0;
    if (fType == kUniStateFlags) {
        // Not reported; the other presentations follow (the menu's marks
        // are what its next pick toggles).
        state->flag = on;
        UpdateCurrentUIElement();
        return true;
    }
    T value{};
    if (ValueForButtonChoice(state, on, &value))
        SetValueInternal(value); // the chooser may be gone now
    return true;
}

// The box stands for one state through its flag, or for two through their values: off is the
// first, on is the second.
template <typename T, typename Derived, bool kTemplateDesign>
bool UIUniversalControllerBase<T, Derived, kTemplateDesign>::HandleCheckBox(UIButton* checkBox)
{
    if (checkBox == nullptr || checkBox->Message() == nullptr ||
        checkBox->Message()->FindPointer("control") != static_cast<void*>(this))
        return false;
    // Any state other than 1 counts as off.
    const bool on = checkBox->State() == 1;
    const int count = fStates.CountItems();
    ui_value_info* first = fStates.ItemAt(0);
    ui_value_info* second = fStates.ItemAt(1);
    if (count == 1 && first != nullptr) {
        // A single state's flag is not a value, so no source is written and the change function is
        // not called.
        first->flag = on;
        UpdateCurrentUIElement();
        return true;
    }
    if (count < 2 || first == nullptr || second == nullptr)
        return false;
    SetValueInternal(on ? second->value : first->value);
    return true;
}

template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::HandleMenuPick(UIMenuItem* item)
{
    // Items without a message, or with that of another chooser, end here without effect.
    ui_value_info* state = StateFromMessage(item != nullptr ? item->Message() : nullptr);
    if (state == nullptr)
        return;
    switch (fType) {
    case kUniSingleChoice:
        SetValueInternal(state->value);
        break;
    case kUniStateFlags:
        // The field has toggled the item's mark: the flag follows it.
        state->flag = item->IsMarked();
        UpdateCurrentUIElement();
        break;
    case kUniBitMask:
        // A pick toggles, whatever mark the item shows: from 0x5, picking 0x4 gives 0x1 and
        // picking 0x2 gives 0x7.
        if constexpr (kChooserHasBits<T>)
            SetValueInternal(static_cast<T>(GetValue() ^ state->value));
        break;
    default:
        break;
    }
}

// --- building ----------------------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::RebuildMenuItems()
{
    // Called by refreshes as well as builds, and without a menu field there is nothing to fill.
    // The changed flag then stays set.
    if (fMenuField == nullptr)
        return;
    UIPopUp* menu = fMenuField->Menu();
    menu->RemoveAllItems();
    for (int i = 0; i < fStates.CountItems(); i++) {
        ui_value_info* state = fStates.ItemAt(i);
        if (state == nullptr)
            continue;
        // Both pointers are needed later: StateFromMessage checks the chooser first and then looks
        // the state up.
        PMessage message;
        message.AddPointer("control", static_cast<void*>(this));
        message.AddPointer("ui_value_info", state);
        const char* text = state->text.String();
        // Text rules of the template design: "#x" is left out of the menu, "--" is a separator and
        // "-Title" a disabled item reading "Title". The "--" test has to precede the single dash,
        // or separators would become disabled items reading "-". The states stay in the list
        // either way.
        if constexpr (kTemplateDesign) {
            if (text[0] == '#')
                continue;
            if (std::strcmp(text, "--") == 0) {
                menu->AddSeparatorItem();
                continue;
            }
            if (text[0] == '-') {
                auto* item = new UIMenuItem(text + 1, &message, 0, 4);
                item->SetEnabled(false);
                menu->AddItem(item);
                continue;
            }
        }
        menu->AddItem(new UIMenuItem(text, &message, 0, 4));
    }
    // Built with the text rules already, so a later build needs no second
    // pass and a refresh does not rebuild the items again.
    fStatesChanged = false;
}

// Builds every presentation the options ask for, whatever the width; choosing among them is left
// to CalculateLayoutTopToBottom. The label is added first and so comes before the choices.
template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetupElementsForWidth(float /*width*/)
{
    // The pointers are cleared along with the old children, so that no refresh reaches an element
    // of the previous build.
    RemoveAllChildElements(false, true);
    fButtonGroup = nullptr;
    fMenuField = nullptr;
    fCheckBox = nullptr;
    fLabelElement = nullptr;
    fPresentation = kNoPresentation;
    void* self = static_cast<void*>(this);
    const int count = fStates.CountItems();

    // With kUniCheckBoxWithLabel the box shows the label text itself, so no separate element is
    // made.
    if (!fLabel.IsEmpty() && (fOptions & kUniCheckBoxWithLabel) == 0) {
        auto* label = new UIString(fLabel.String(), nullptr, UIString::kLabelColor, true);
        label->CalculatePreferredSize();
        label->SetFlags(label->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        label->ClearLayoutRules();
        // With a divider of 120 and a minimum of 10 the preferred width is 120. Without one, a
        // text 50 wide gets 60.
        if (fDivider > 0) {
            label->SetSizeLimits(10, 1000, 1, 1000, -2, 0.5f);
            label->AddLayoutRule(kChooserRulePrefWidthAtLeast, fDivider);
        } else {
            label->AddLayoutRule(kChooserRulePrefWidthPlus, 10);
        }
        label->AddLayoutRule_NoResize();
        AddElement(label);
        fLabelElement = label;
    }

    if ((fOptions & kChooserAnyButtons) != 0) {
        // If several arrangement bits are set, one row goes before column, and column before two
        // rows.
        int arrangement = (fOptions & kUniButtonsOneRow) != 0   ? 0
                          : (fOptions & kUniButtonsColumn) != 0 ? 2
                                                                : 1;
        if ((fOptions & kUniButtonsFlat) != 0)
            arrangement |= UIButtonGroup::kFlatLook;
        if (kTemplateDesign && (fOptions & kUniButtonsHeaderFont) != 0)
            arrangement |= UIButtonGroup::kHeaderFont;
        // A lone state has to be able to go off again, which a radio group would not allow, so it
        // is built as a toggle.
        const bool radio = fType == kUniSingleChoice && count != 1;
        auto* group = new UIButtonGroup(arrangement, radio, false, 0, 2, 400, false,
                                        (fOptions & kUniButtonsHalfUnitExtra) == 0);
        for (int i = 0; i < count; i++) {
            ui_value_info* state = fStates.ItemAt(i);
            if (state == nullptr)
                continue;
            UIButton* button = nullptr;
            if constexpr (kTemplateDesign) {
                PMessage message;
                message.AddPointer("control", self);
                message.AddPointer("ui_value_info", state);
                button = new UIButton(state->text.String(), &message,
                                      &universal_controllert_button_hook<T>);
            } else {
                button = new UIButton(state->text.String(), static_cast<PMessage*>(nullptr),
                                      &universal_controller_button_hook);
                button->SetUserData(self);
                // The index itself is stored in the pointer-sized field; it is not an address and
                // must not be followed.
                button->SetUserData2(reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
            }
            if ((fOptions & kUniButtonsNarrow) != 0)
                button->SetPreferredSizeOffsets(-1, PFontEngine::Unit(0.5f));
            group->AddElement(button);
        }
        group->CalculateLayoutBottomToTop();
        group->SetFlags(group->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(group);
        fButtonGroup = group;
        // -1 means SetEnabled has not been called yet. Otherwise the new element takes over the
        // remembered setting, which it cannot know from the build.
        if (fPendingEnabled != -1)
            group->SetEnabled(fPendingEnabled != 0);
    }

    if ((fOptions & kUniMenuField) != 0) {
        // Only a single choice has one mark whose text can stand for the value; the other types
        // allow several marks and start with a fixed caption instead.
        const int flags = fType == kUniSingleChoice
                              ? (UIMenuField::kSingleChoice | UIMenuField::kTextFollowsMark)
                              : UIMenuField::kSeveralChoices;
        auto* field = new UIMenuField(flags, [this](UIMenuField*, UIMenuItem* item) {
            HandleMenuPick(item); // the chooser may be gone afterwards
        });
        field->SetMenu(new UIPopUp());
        // Has to be set before the call below, since RebuildMenuItems works on the member and
        // returns at once while it is null.
        fMenuField = field;
        RebuildMenuItems();
        field->SetFlags(field->Flags() & ~UI_ADJUST_MINIMUM_WIDTH);
        if (fType != kUniSingleChoice)
            field->SetMenuLabel("Select");
        if ((fOptions & kUniMenuFieldFixed) != 0)
            field->SetFlags(field->Flags() & ~(UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE));
        // The minimum width set here matters beyond the field: the layout pass weighs it against
        // the room when it picks a presentation.
        field->SetSizeLimits(
            40, 64000, 1, PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr), 0, 0);
        field->CalculateLayoutBottomToTop();
        field->SetFlags(field->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(field);
        if (fPendingEnabled != -1)
            field->SetEnabled(fPendingEnabled != 0);
    }

    // A box can show two outcomes at most, so with no states or with three or more none is built,
    // even if it was asked for.
    if ((fOptions & (kUniCheckBox | kUniCheckBoxWithLabel)) != 0 && (count == 1 || count == 2)) {
        PMessage message;
        message.AddPointer("control", self);
        UIButtonPressHook hook = nullptr;
        if constexpr (kTemplateDesign)
            hook = &universal_controllert_checkbox_hook<T>;
        else
            hook = &universal_controller_checkbox_hook;
        auto* box =
            new UICheckBox((fOptions & kUniCheckBoxWithLabel) != 0 ? fLabel.String() : nullptr,
                           &message, hook, false);
        box->CalculateLayoutBottomToTop();
        box->SetFlags(box->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(box);
        fCheckBox = box;
        if (fPendingEnabled != -1)
            box->SetEnabled(fPendingEnabled != 0);
    }

    // Added in every build, so a built chooser always has a child. That is what the
    // CountChildren() tests in AddState, SetLabel, SetDivider and MakeEmpty rely on, even if no
    // label or presentation came about.
    AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 1, 1, 1, 0));

    // A provisional choice until the width is known. The other presentations are hidden to match,
    // so that fPresentation names the one that is visible.
    if (fButtonGroup != nullptr)
        fPresentation = kButtonGroupPresentation;
    else if (fMenuField != nullptr)
        fPresentation = kMenuFieldPresentation;
    else if (fCheckBox != nullptr)
        fPresentation = kCheckBoxPresentation;
    if (fButtonGroup != nullptr && fPresentation != kButtonGroupPresentation)
        fButtonGroup->UIElement::Hide();
    if (fMenuField != nullptr && fPresentation != kMenuFieldPresentation)
        fMenuField->Hide();
    if (fCheckBox != nullptr && fPresentation != kCheckBoxPresentation)
        fCheckBox->Hide();
    // Fresh elements carry no marks yet; this sets them and hands over a waiting menu label.
    UpdateCurrentUIElement();
}

// --- refresh -----------------------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::UpdateCurrentUIElement()
{
    // Every built element follows, shown or not, so that the one a later
    // layout pass shows is never stale.
    UIViewLock lock(ElementWindow());
    // Read once, so that all presentations show the same value even if a source changes meanwhile.
    const T value = GetValue();
    constexpr bool kMarksFollowBits = kChooserHasBits<T>;
    // A bit mask of floats or texts has no meaning for the marks, so they are left as they are.
    const bool skipBits = !kMarksFollowBits && fType == kUniBitMask;

    if (fButtonGroup != nullptr && !skipBits) {
        for (int i = 0; i < fButtonGroup->CountChildren(); i++) {
            // Children that are not buttons give null, which StateForButton accepts and answers
            // with null.
            auto* button = dynamic_cast<UIButton*>(fButtonGroup->ChildAt(i));
            ui_value_info* state = StateForButton(button);
            if (state == nullptr)
                continue;
            button->SetState(IsStateOn(*state, value) ? 1 : 0);
            if constexpr (kTemplateDesign) {
                if (button->Label() != state->text)
                    button->SetLabel(state->text, true);
            }
        }
    }

    if (fMenuField != nullptr) {
        // Comes before the marking: marks set on the old items would be thrown away with them.
        if (fStatesChanged)
            RebuildMenuItems();
        if (!skipBits) {
            UIPopUp* menu = fMenuField->Menu();
            for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
                // Items such as separators carry no message and stand for no state.
                if (item->Message() == nullptr)
                    continue;
                if (ui_value_info* state = StateFromMessage(item->Message()))
                    item->SetMarked(IsStateOn(*state, value));
            }
        }
        fMenuField->UpdateMenuLabel();
        // Done after UpdateMenuLabel, so that the waiting text is the last one set. It is used
        // once and then cleared.
        if (!fPendingMenuLabel.IsEmpty()) {
            fMenuField->SetMenuLabel(fPendingMenuLabel.String());
            fPendingMenuLabel = "";
        }
    }

    if (fCheckBox != nullptr) {
        const int count = fStates.CountItems();
        if (const ui_value_info* first = fStates.ItemAt(0)) {
            // Off only for the first state's value, on for anything else: with No = 0 and Yes = 1,
            // a value of 7 shows as on.
            if (count >= 2)
                fCheckBox->SetState(ChooserEqual(value, first->value) ? 0 : 1);
            else
                fCheckBox->SetState(first->flag ? 1 : 0);
        }
    }
}

template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::SetEnabled(bool enabled)
{
    // Kept for the elements of later builds, and given to every built one:
    // a disabled chooser must not come back enabled when a resize shows
    // another presentation.
    fPendingEnabled = enabled ? 1 : 0;
    // Any of the three may be missing, either because the options did not ask for it or because
    // nothing has been built yet.
    if (fButtonGroup != nullptr)
        fButtonGroup->SetEnabled(enabled);
    if (fMenuField != nullptr)
        fMenuField->SetEnabled(enabled);
    if (fCheckBox != nullptr)
        fCheckBox->SetEnabled(enabled);
    UIElement::SetEnabled(enabled);
}

// --- layout --------------------------------------------------------------------------------------

template <typename T, typename Derived, bool kTemplateDesign>
void UIUniversalControllerBase<T, Derived, kTemplateDesign>::CalculateLayoutBottomToTop()
{
    // A negative preferred width marks a chooser that has to be built, for the first time or
    // again; otherwise the present elements are kept and only measured.
    if (fPreferredWidth < 0)
        SetupElementsForWidth(fFrame.Width());
    UIElement::CalculateLayoutBottomToTop();
    // Lets a parent give any larger width. The minimum is then taken from one presentation alone,
    // check box before menu field before button group, so that a parent can shrink the chooser
    // below the width of the others.
    fMaxWidth = kNoLimit;
    // The label is left out: a parent may give less than label and choice
    // need together, and the label then gives way.
    if (fCheckBox != nullptr)
        fCheckBox->GetPreferredSize(&fMinWidth, nullptr);
    else if (fMenuField != nullptr)
        fMenuField->GetSizeLimits(&fMinWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    else if (fButtonGroup != nullptr)
        fButtonGroup->GetSizeLimits(&fMinWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    ApplyLayoutPostProcessing();
}

// Places the label beside the choices or lets it give way. True means the arrangement changed, and
// the caller then stops before it picks a presentation. A second call with the same width has to
// return false, or the layout would never settle; the tests of the present state below see to
// that.
template <typename T, typename Derived, bool kTemplateDesign>
bool UIUniversalControllerBase<T, Derived, kTemplateDesign>::PlaceLabel(float width,
                                                                        float* choiceWidth)
{
    float labelWidth = 0;
    if (fLabelElement != nullptr)
        fLabelElement->GetPreferredSize(&labelWidth, nullptr);
    // Width 200 with a label of 120 leaves 80. The label is measured even while hidden, so it can
    // come back when the width grows; without a label all of the width is left.
    const float beside = width - labelWidth;
    // The presentations share the width with the label only while it stands
    // beside them: a hidden label or one above them takes none of it.
    *choiceWidth = width;

    if constexpr (!kTemplateDesign) {
        // This design hides a label that does not fit; the template design moves it above the
        // choices instead.
        if (fLabelElement == nullptr) {
            if (width >= kChooserLabelRoom)
                SetGroupKind(UI_GROUP_HORIZONTAL);
            return false;
        }
        const bool wasHidden = fLabelElement->IsHiddenComparedTo(nullptr);
        // With a label of 95, a width of 100 leaves 5 and hides it, while 110 leaves 15 and shows
        // it again.
        if (beside < kChooserLabelRoom) {
            if (!wasHidden) {
                fLabelElement->Hide();
                return true;
            }
            return false;
        }
        SetGroupKind(UI_GROUP_HORIZONTAL);
        if (wasHidden) {
            fLabelElement->Show();
            return true;
        }
        *choiceWidth = beside;
        return false;
    } else {
        if (beside < kChooserLabelRoom) {
            // Already stacked: nothing changes, and the choices keep the full width.
            if (GroupKind() == UI_GROUP_VERTICAL)
                return false;
            SetGroupKind(UI_GROUP_VERTICAL);
            if (fLabelElement == nullptr)
                return true;
            if (fDivider > 0) {
                fLabelElement->SetSizeLimits(10, 1000, 1, 1000, -2, 0);
                fLabelElement->ClearLayoutRules();
                fLabelElement->AddLayoutRule(kChooserRulePrefWidthAtLeast, fDivider);
                fLabelElement->AddLayoutRule_NoResize();
            } else {
                fLabelElement->SetSizeLimits(1, 1000, 1, 1000, -2, 0);
            }
            return true;
        }
        // Already side by side, so the choices get what the label leaves.
        if (GroupKind() == UI_GROUP_HORIZONTAL) {
            *choiceWidth = beside;
            return false;
        }
        SetGroupKind(UI_GROUP_HORIZONTAL);
        if (fLabelElement == nullptr)
            return true;
        fLabelElement->SetSizeLimits(10, 1000, 1, 1000, -2, 0.5f);
        if (fDivider > 0) {
            // Cleared before being added again, so that switching back and forth does not pile up
            // rules. Without a divider the rule from the build stays in force.
            fLabelElement->ClearLayoutRules();
            fLabelElement->AddLayoutRule(kChooserRulePrefWidthAtLeast, fDivider);
            fLabelElement->AddLayoutRule_NoResize();
        }
        return true;
    }
}

template <typename T, typename Derived, bool kTemplateDesign>
bool UIUniversalControllerBase<T, Derived, kTemplateDesign>::CalculateLayoutTopToBottom(
    float width, float height)
{
    // A changed label arrangement ends this pass; `room` is only used when nothing moved.
    float room = 0;
    if (PlaceLabel(width, &room))
        return true;

    // The widest presentation narrower than the room wins; on equal widths
    // the earlier of button group, menu field, check box.
    int best = kNoPresentation;
    float bestWidth = 0;
    if (fButtonGroup != nullptr) {
        float preferred = 0;
        fButtonGroup->GetPreferredSize(&preferred, nullptr);
        // Strictly more room is needed: a group of 300 is not chosen at exactly 300. With a menu
        // minimum of 40 and a box of 20, a room of 350 picks the group, 200 the menu field, 30 the
        // check box and 15 none.
        if (room > preferred) {
            best = kButtonGroupPresentation;
            bestWidth = preferred;
        }
    }
    if (fMenuField != nullptr) {
        float minimum = 0;
        fMenuField->GetSizeLimits(&minimum, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The wider minimum wins over a group that also fits: a group of 30 loses to a menu field
        // of 40 when the room is 200.
        if (room > minimum && minimum > bestWidth) {
            best = kMenuFieldPresentation;
            bestWidth = minimum;
        }
    }
    if (fCheckBox != nullptr) {
        float minimum = 0;
        fCheckBox->GetSizeLimits(&minimum, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (room > minimum && minimum > bestWidth)
            best = kCheckBoxPresentation;
    }

    // A settled choice goes on to the normal layout; a new one returns true below once the
    // elements are switched.
    if (best == fPresentation)
        return UIElement::CalculateLayoutTopToBottom(width, height);
    fPresentation = best;
    // Nothing fits: the visible element stays as it is. fPresentation and actual visibility then
    // differ, which is why the switch below asks each element whether it is hidden instead of
    // relying on the old choice.
    if (best == kNoPresentation)
        return true;

    // Hide and show only on a change, so no hidden counter goes above 1.
    auto shown = [](UIElement* element) {
        return element != nullptr && !element->IsHiddenComparedTo(nullptr);
    };
    auto hidden = [](UIElement* element) {
        return element != nullptr && element->IsHiddenComparedTo(nullptr);
    };
    if (best == kButtonGroupPresentation) {
        if (hidden(fButtonGroup))
            fButtonGroup->Show();
    } else if (shown(fButtonGroup)) {
        fButtonGroup->UIElement::Hide();
    }
    if (best == kMenuFieldPresentation) {
        if (hidden(fMenuField))
            fMenuField->Show();
    } else if (shown(fMenuField)) {
        fMenuField->Hide();
    }
    if (best == kCheckBoxPresentation) {
        if (hidden(fCheckBox))
            fCheckBox->Show();
    } else if (shown(fCheckBox)) {
        fCheckBox->Hide();
    }
    return true;
}

// --- the class ---------------------------------------------------------------------------------

UIUniversalController::UIUniversalController(UniType type, UniOption options)
    : UIUniversalControllerBase(type, options)
{
}

UIUniversalController::UIUniversalController(TData<int>& data, UniOption options)
    : UIUniversalControllerBase(kUniSingleChoice, options)
{
    // True lets a No/Yes list keep a requested check box with label; the template's constructors
    // pass false and get the plain check box.
    AdoptChoices(data, true);
}

UIUniversalController::~UIUniversalController() = default;

namespace
{

// One value text of a state list: the decimal number it starts with (0 for
// none), clamped to 32 bits; true when the text was exactly such a number.
// Read here rather than with PString::ToLong, which also takes "0x" and
// leading-zero texts as hexadecimal and octal.
bool ChooserParseValue(const char* begin, const char* end, std::int32_t* value)
{
    // Copied so that the text ends where the value ends; the check for a complete number below can
    // then look for the terminator.
    PString text;
    text.SetText(begin, static_cast<int>(end - begin));
    const char* start = text.String();
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a new one.
    errno = 0;
    const long long parsed = std::strtoll(start, &stop, 10);
    const bool overflow = errno == ERANGE;
    *value = static_cast<std::int32_t>(
        std::clamp<long long>(parsed, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()));
    // "12" gives 12 and true, "12a" gives 12 and false, an empty text 0 and false, "3000000000"
    // gives 2147483647 and false. Base 10 reads "010" as 10.
    return !overflow && stop != start && *stop == '\0' &&
           parsed >= std::numeric_limits<std::int32_t>::min() &&
           parsed <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// Reads alternating texts and values: "Off|0|On|1" adds Off = 0 and On = 1. The states are
// appended to those already there. A bad value does not stop the list; its state is added with
// whatever number was read, and the status names the first problem found.
UIUniversalController* UIUniversalController::AddStates(const char* list, int* status)
{
    int result = kUniStatesOK;
    if (list == nullptr || std::strchr(list, '|') == nullptr) {
        if (status != nullptr)
            *status = kUniStatesNoList;
        return this;
    }
    const char* position = list;
    while (const char* bar = std::strchr(position, '|')) {
        const char* valueStart = bar + 1;
        const char* next = std::strchr(valueStart, '|');
        const char* valueEnd = next != nullptr ? next : valueStart + std::strlen(valueStart);
        std::int32_t value = 0;
        // The parse has to stand first in the condition: after an earlier error the other order
        // would skip it, and every later state would get the value 0.
        if (!ChooserParseValue(valueStart, valueEnd, &value) && result == kUniStatesOK)
            result = kUniStatesBadValue;
        PString text;
        text.SetText(position, static_cast<int>(bar - position));
        AddState(text.String(), value);
        // No bar follows, so the value ran to the end of the list. Moving to the terminator keeps
        // the check after the loop from taking it for a leftover text.
        if (next == nullptr) {
            position = valueEnd;
            break;
        }
        position = next + 1;
    }
    // A text with no value after it is dropped; an empty end (a final '|')
    // is not a text.
    if (*position != '\0' && result == kUniStatesOK)
        result = kUniStatesMissingValue;
    fStatesChanged = true;
    if (status != nullptr)
        *status = result;
    return this;
}

UIUniversalController* UIUniversalController::MakeEmpty()
{
    // The value and its sources are left alone; until states are added again, no state matches it.
    fStates.MakeEmpty();
    fStatesChanged = true;
    if (CountChildren() > 0)
        InvalidateLayout();
    return this;
}

// The text belongs to the state and is valid only while that state and its text stay unchanged.
// Null when no state has exactly this value, as with a mask that combines several.
const char* UIUniversalController::GetValueString() const
{
    const std::int32_t value = GetValue();
    for (int i = 0; i < fStates.CountItems(); i++) {
        const ui_value_info* state = fStates.ItemAt(i);
        if (state != nullptr && state->value == value)
            return state->text.String();
    }
    return nullptr;
}

const char* UIUniversalController::StringForValue(int value) const
{
    for (int i = 0; i < fStates.CountItems(); i++) {
        const ui_value_info* state = fStates.ItemAt(i);
        if (state != nullptr && state->value == value)
            return state->text.String();
    }
    return nullptr;
}

// The first state with exactly this text. -1 stands for null and unknown texts, and is also what a
// state of value -1 returns.
int UIUniversalController::ValueForString(const char* text) const
{
    if (text == nullptr)
        return -1;
    for (int i = 0; i < fStates.CountItems(); i++) {
        const ui_value_info* state = fStates.ItemAt(i);
        if (state != nullptr && state->text == text)
            return state->value;
    }
    return -1;
}

int UIUniversalController::ValueForString(const PString& text) const
{
    return ValueForString(text.String());
}

void UIUniversalController::SetMenuLabel(const PString& text)
{
    // Sets the label at once when the menu field is the current presentation. With no
    // presentation, as before the first build, the text waits for the next refresh that has a menu
    // field; while buttons or a box are current it is dropped.
    if (fPresentation == kMenuFieldPresentation && fMenuField != nullptr)
        fMenuField->SetMenuLabel(text.String());
    else if (fPresentation == kNoPresentation)
        fPendingMenuLabel = text;
}

void UIUniversalController::FontSizeChanged()
{
    UIElement::FontSizeChanged();
    if (fPresentation == kNoPresentation)
        return;
    // Hidden presentations are measured again too, because the layout pass compares the sizes of
    // all built ones.
    if (fButtonGroup != nullptr) {
        for (int i = 0; i < fButtonGroup->CountChildren(); i++)
            fButtonGroup->ChildAt(i)->CalculatePreferredSize();
    }
    if (fMenuField != nullptr)
        fMenuField->CalculatePreferredSize();
    if (fCheckBox != nullptr)
        fCheckBox->CalculatePreferredSize();
}

// --- the template --------------------------------------------------------------------------------

template <typename T>
UIUniversalControllerT<T>::UIUniversalControllerT(UniType type, UniOption options)
    : Base(type, options)
{
}

// U repeats T so that the constraint takes part in overload resolution: choosers of the other
// types simply have no constructor from a TData.
template <typename T> template <typename U>
requires(std::is_same_v<U, T> && (std::is_same_v<U, int> || std::is_same_v<U, float>))
    UIUniversalControllerT<T>::UIUniversalControllerT(TData<U>& data)
    : Base(kUniSingleChoice, kUniMenuField | kUniButtonsOneRow)
{
    this->AdoptChoices(data, false);
}

template <typename T> template <typename U>
requires(std::is_same_v<U, T> && (std::is_same_v<U, int> || std::is_same_v<U, float>))
    UIUniversalControllerT<T>::UIUniversalControllerT(TData<U>& data, UniOption options)
    : Base(kUniSingleChoice, options)
{
    this->AdoptChoices(data, false);
}

template <typename T> UIUniversalControllerT<T>::~UIUniversalControllerT() = default;

UIUniversalControllerT<int>* MakeTraditionalCheckBox(const char* label, const char* help)
{
    // The states have to be added in this order, as the box shows the first as off: unchecked is
    // 0, checked is 1. The label is drawn by the box itself.
    auto* chooser = new UIUniversalControllerT<int>(kUniSingleChoice, kUniCheckBoxWithLabel);
    chooser->SetLabel(label);
    chooser->AddState("No", 0);
    chooser->AddState("Yes", 1);
    chooser->SetHelpText(help);
    return chooser;
}

// --- hooks ---------------------------------------------------------------------------------------

namespace
{

// The chooser that built `element` as a child (depth 1) or grandchild
// (depth 2); null when it is not one of a chooser's.
template <typename Chooser> Chooser* ChooserAbove(UIButton* element, int depth)
{
    // Stops at the top of the tree, where the null passes through dynamic_cast unchanged. The cast
    // also turns away elements whose ancestor at that depth is something else, or a chooser of
    // another value type.
    UIElement* up = element;
    for (int i = 0; i < depth && up != nullptr; i++)
        up = up->Parent();
    return dynamic_cast<Chooser*>(up);
}

} // namespace

// A release also comes through the press hook, with no buttons: the group's
// buttons and the check box change and report at the press only.
bool universal_controller_button_hook(UIButton* button, PPoint, int buttons, int, int)
{
    if (buttons == 0)
        return true;
    // Two levels up: the button sits in the group and the group in the chooser. The button is not
    // used after the call, as the change may have deleted the chooser together with its children.
    if (auto* chooser = ChooserAbove<UIUniversalController>(button, 2))
        chooser->HandleButton(button);
    return true;
}

bool universal_controller_checkbox_hook(UIButton* button, PPoint, int buttons, int, int)
{
    if (buttons == 0)
        return true;
    // One level up, since the check box is a direct child of the chooser.
    if (auto* chooser = ChooserAbove<UIUniversalController>(button, 1))
        chooser->HandleCheckBox(button);
    return true;
}

// Cast back to the base part, the very pointer type Subscribe turned into the cookie. It may run
// on another thread than the window's; the refresh takes the view lock itself.
void universal_controller_data_event_handler(DataItem*, void* cookie)
{
    using Base = UIUniversalControllerBase<std::int32_t, UIUniversalController, false>;
    if (cookie != nullptr)
        static_cast<Base*>(cookie)->UpdateCurrentUIElement();
}

// T has to be the chooser's own value type, or ChooserAbove finds nothing and the press has no
// effect.
template <typename T>
bool universal_controllert_button_hook(UIButton* button, PPoint, int buttons, int, int)
{
    if (buttons == 0)
        return true;
    if (auto* chooser = ChooserAbove<UIUniversalControllerT<T>>(button, 2))
        chooser->HandleButton(button);
    return true;
}

template <typename T>
bool universal_controllert_checkbox_hook(UIButton* button, PPoint, int buttons, int, int)
{
    if (buttons == 0)
        return true;
    if (auto* chooser = ChooserAbove<UIUniversalControllerT<T>>(button, 1))
        chooser->HandleCheckBox(button);
    return true;
}

template <typename T> void universal_controllert_data_event_handler(DataItem*, void* cookie)
{
    using Base = UIUniversalControllerBase<T, UIUniversalControllerT<T>, true>;
    if (cookie != nullptr)
        static_cast<Base*>(cookie)->UpdateCurrentUIElement();
}

// --- instances -----------------------------------------------------------------------------------

template class UIUniversalControllerBase<std::int32_t, UIUniversalController, false>;

// The templates are defined in this source file, so other units can link only against the types
// instantiated here. A new value type needs a line below, and a branch in the read and write
// helpers if it does not fit the 32-bit default.
#define VAXO_CHOOSER_INSTANCE(T)                                                                   \
    template class UIUniversalControllerBase<T, UIUniversalControllerT<T>, true>;                  \
    template class UIUniversalControllerT<T>;                                                      \
    template bool universal_controllert_button_hook<T>(UIButton*, PPoint, int, int, int);          \
    template bool universal_controllert_checkbox_hook<T>(UIButton*, PPoint, int, int, int);        \
    template void universal_controllert_data_event_handler<T>(DataItem*, void*);

VAXO_CHOOSER_INSTANCE(int)
VAXO_CHOOSER_INSTANCE(float)
VAXO_CHOOSER_INSTANCE(signed char)
VAXO_CHOOSER_INSTANCE(unsigned long long)
VAXO_CHOOSER_INSTANCE(PString)

template UIUniversalControllerT<int>::UIUniversalControllerT(TData<int>&);
// Instantiating the class does not cover its constructor templates, so each one is named here, for
// the two types the constraint admits.
template UIUniversalControllerT<float>::UIUniversalControllerT(TData<float>&);
template UIUniversalControllerT<int>::UIUniversalControllerT(TData<int>&, UniOption);
template UIUniversalControllerT<float>::UIUniversalControllerT(TData<float>&, UniOption);

#undef VAXO_CHOOSER_INSTANCE
