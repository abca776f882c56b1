#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <type_traits>

class DataItem;
class UIButton;
class UIButtonGroup;
class UICheckBox;
class UIMenuField;
class UIMenuItem;
class UIString;
template <typename T> class TData;

// How a chooser's states relate to its value (fixed at construction).
using UniType = std::int32_t;
// One state is on: the one whose value equals the value.
inline constexpr UniType kUniSingleChoice = 1;
// Each state carries a flag of its own; the value is not touched and a
// choice is not reported.
inline constexpr UniType kUniStateFlags = 2;
// A state is on when the value AND its value is not 0; a choice sets, clears
// or toggles its bits (integer values only).
inline constexpr UniType kUniBitMask = 3;

// Which presentations a chooser builds and how (fixed at construction).
using UniOption = std::uint32_t;
// A check box when there are one or two states.
inline constexpr UniOption kUniCheckBox = 0x01;
inline constexpr UniOption kUniMenuField = 0x02;
// A button group in one row, two rows or one column.
inline constexpr UniOption kUniButtonsOneRow = 0x04;
inline constexpr UniOption kUniButtonsTwoRows = 0x08;
inline constexpr UniOption kUniButtonsColumn = 0x10;
// A check box that carries the chooser's label as its own text; no label
// element.
inline constexpr UniOption kUniCheckBoxWithLabel = 0x20;
// The group gives each button half a unit of extra width.
inline constexpr UniOption kUniButtonsHalfUnitExtra = 0x100;
// The menu field does not resize with its container.
inline constexpr UniOption kUniMenuFieldFixed = 0x200;
// The button group's flat look.
inline constexpr UniOption kUniButtonsFlat = 0x400;
// Each button's extra width becomes half a unit.
inline constexpr UniOption kUniButtonsNarrow = 0x800;
// UIUniversalControllerT only: the button group in the header font.
inline constexpr UniOption kUniButtonsHeaderFont = 0x1000;

// The action code a chooser passes to its change function: always 0.
using ui_action = std::uint8_t;

// One state of a chooser: the text shown for it, its value and, for
// kUniStateFlags, its own flag.
template <typename T> struct UIUniversalValueInfo {
    bool flag = false;
    PString text;
    T value{};
};
using ui_value_info = UIUniversalValueInfo<std::int32_t>;

// Statuses of UIUniversalController::AddStates.
inline constexpr int kUniStatesOK = 0;
// Null text, or no '|' in it: nothing was added.
inline constexpr int kUniStatesNoList = -1;
// A value text that is not a whole number in the 32-bit range; the state was
// added with the number it starts with (0 when none), clamped to the range.
inline constexpr int kUniStatesBadValue = -2;
// A text at the end with no value after it; it was not added.
inline constexpr int kUniStatesMissingValue = -3;

// UIUniversalControllerBase: what the two chooser designs share; use
// UIUniversalController or UIUniversalControllerT. A horizontal container
// holding an optional label, then every presentation its options allow (a
// button group with one button per state, a menu field with one item per
// state, a check box for one or two states) and a spacer. Each top-down
// layout pass shows the widest presentation that fits beside the label and
// hides the others. The value lives in the first present of: the bound data
// item, the subscribed data item, the bound variable, the stored value. A
// user's click or pick writes all of them that are present, in that order,
// and then calls the change function once with ui_action 0; setting the
// value from code never reports.
//
// Ownership: the chooser owns its states and its child elements; the bound
// variable and data items belong to the creator and must outlive it (the
// chooser unsubscribes from its subscribed item when it goes). Its parent
// owns the chooser.
//
// Threads: clicks and picks arrive on the window's input thread, without
// the view lock; the change function is called without it and may delete
// the chooser (a deletion watch and UIWindowBase::HasElement keep the
// chooser from touching itself afterwards). Layout runs under the view lock.
// The setters run on the thread that builds or updates the panel. The
// subscribed item's notification refreshes the chooser on whichever thread
// changed the item. The refresh takes the view lock itself (recursively; it
// goes on without it when the lock is reserved for another thread).
template <typename T, typename Derived, bool kTemplateDesign>
class UIUniversalControllerBase : public UIElement
{
public:
    using ValueType = T;
    using ui_value_info = UIUniversalValueInfo<T>;
    using ChangeFunction = std::function<void(Derived*, ui_action)>;

    // What the top-down pass shows.
    static constexpr int kNoPresentation = -1;
    static constexpr int kButtonGroupPresentation = 0;
    static constexpr int kMenuFieldPresentation = 1;
    static constexpr int kCheckBoxPresentation = 2;

    ~UIUniversalControllerBase() override;
    UIUniversalControllerBase(const UIUniversalControllerBase&) = delete;
    UIUniversalControllerBase& operator=(const UIUniversalControllerBase&) = delete;

    // --- states: once the elements are built, a change of the list, the
    // label or the divider builds them again at the next layout ------------
    Derived* AddState(const char* text, T value);
    int CountStates() const { return fStates.CountItems(); }
    // Null outside [0, CountStates()).
    const ui_value_info* StateAt(int index) const;

    // --- label ----------------------------------------------------------------
    // Null is taken as empty.
    Derived* SetLabel(const char* label);
    const PString& Label() const { return fLabel; }
    // The width of the label column; not above 0: as wide as the text.
    Derived* SetDivider(float divider);
    float Divider() const { return fDivider; }

    // --- bindings -------------------------------------------------------------
    // Not owned. A non-null variable's value becomes the stored value; then
    // the chooser refreshes.
    Derived* SetExternalData(T* variable);
    T* ExternalData() const { return fVariable; }
    // Not owned. Subscribes to the item (after unsubscribing from the one
    // bound before); its changes refresh the chooser. Null binds nothing.
    Derived* SetDataItem(DataItem* item);
    DataItem* SubscribedDataItem() const { return fSubscribedItem; }
    DataItem* BoundDataItem() const { return fBoundItem; }

    // --- value -----------------------------------------------------------------
    T GetValue() const;
    // On the owner's behalf: writes the bound item, then the subscribed item
    // (whose notification refreshes) or else the variable and the stored
    // value, and refreshes. Reports nothing.
    void SetValue(T value);
    // A user's change: writes every binding present, calls the change
    // function with ui_action 0 (also when the value is unchanged), then
    // refreshes unless the call took the chooser away. The chooser may be
    // gone when this returns.
    void SetValueInternal(T value);

    // Called with (chooser, 0) after every user change; assigned by the
    // owner. May delete the chooser.
    ChangeFunction fChangeFunction;

    // --- presentations ------------------------------------------------------------
    // Deletes the children and builds every presentation the options allow;
    // the width is not used (the top-down pass chooses).
    void SetupElementsForWidth(float width);
    // Makes the built elements agree with the value and the states.
    void UpdateCurrentUIElement();
    // Every built element follows, and so do the elements built later.
    virtual void SetEnabled(bool enabled);

    int Presentation() const { return fPresentation; }
    UniType Type() const { return fType; }
    UniOption Options() const { return fOptions; }
    UIButtonGroup* ButtonGroup() const { return fButtonGroup; }
    UIMenuField* MenuField() const { return fMenuField; }
    UICheckBox* CheckBox() const { return fCheckBox; }
    UIString* LabelElement() const { return fLabelElement; }

    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;

    // --- element hooks (public for the free hook functions) -------------------------
    // A press on one of the group's buttons; false when the button is not
    // one of this chooser's or its state is gone.
    bool HandleButton(UIButton* button);
    bool HandleCheckBox(UIButton* checkBox);
    void HandleMenuPick(UIMenuItem* item);

protected:
    UIUniversalControllerBase(UniType type, UniOption options);
    // Binds a TData (int or float) and takes its labelled choices as the
    // states and its help as the help text; exactly "No" and "Yes" make the
    // options kUniCheckBox, unless `keepLabelOption` and the options are
    // kUniCheckBoxWithLabel.
    template <typename Data> void AdoptChoices(Data& data, bool keepLabelOption);

    Derived* Self() { return static_cast<Derived*>(this); }
    // Ends the subscription to the subscribed item and starts one to `item`
    // (none for null); the cookie is the base part.
    void Subscribe(DataItem* item);
    // The state a built element stands for; null when gone.
    ui_value_info* StateForButton(UIButton* button);
    ui_value_info* StateFromMessage(const PMessage* message);
    int IndexOfState(const void* state) const;
    // The value a choice on `state` gives; false when the choice changes no
    // value (flags, unsupported bit masks).
    bool ValueForButtonChoice(ui_value_info* state, bool on, T* value);
    void RebuildMenuItems();
    // The label step of the top-down pass; true when the pass must run again.
    // `choiceWidth` gets the width the presentations may use.
    bool PlaceLabel(float width, float* choiceWidth);
    bool IsStateOn(const ui_value_info& state, T value) const;

    // Fields in the order of the chooser record.
    UniType fType;
    UniOption fOptions;
    TObjectList<ui_value_info*> fStates;
    bool fStatesChanged = false;
    T fStoredValue{};
    T* fVariable = nullptr;              // not owned
    DataItem* fSubscribedItem = nullptr; // not owned; subscribed
    DataItem* fBoundItem = nullptr;      // not owned
    PString fLabel;
    float fDivider = -1;
    std::int32_t fPendingEnabled = -1;
    PString fPendingMenuLabel;
    std::int32_t fPresentation = kNoPresentation;
    UIButtonGroup* fButtonGroup = nullptr; // child
    UIMenuField* fMenuField = nullptr;     // child
    UICheckBox* fCheckBox = nullptr;       // child
    UIString* fLabelElement = nullptr;     // child

    // A user change in progress watches for the chooser's deletion by its
    // own change function; the destructor flags every watch.
    struct DeletionWatch;
    DeletionWatch* fWatch = nullptr;
};

// UIUniversalController: the chooser over a signed 32-bit value, with the
// fullest interface (text queries, AddStates, MakeEmpty, SetMenuLabel and the
// font-size follow-up). Its buttons find it through their user data.
class UIUniversalController
    : public UIUniversalControllerBase<std::int32_t, UIUniversalController, false>
{
public:
    UIUniversalController(UniType type, UniOption options);
    // Single choice bound to the data item (not subscribed): its labelled
    // choices become the states and its help the help text. Exactly the
    // states "No" and "Yes" show as a check box unless the options are
    // kUniCheckBoxWithLabel. The data outlives the chooser.
    UIUniversalController(TData<int>& data, UniOption options);
    ~UIUniversalController() override;

    // Pairs of text and value, each item ended by '|' ("Off|0|On|1"); a
    // value text is read as an integer. `status` (optional) gets one of the
    // kUniStates codes.
    UIUniversalController* AddStates(const char* list, int* status = nullptr);
    UIUniversalController* MakeEmpty();

    // The text of the first state with the current value; null for none.
    const char* GetValueString() const;
    const char* StringForValue(int value) const;
    // The value of the first state with that text; -1 for none.
    int ValueForString(const char* text) const;
    int ValueForString(const PString& text) const;

    // Shown in the menu field at once when it is the presentation; kept for
    // the next refresh while there is none; ignored otherwise.
    void SetMenuLabel(const PString& text);

    void FontSizeChanged() override;
};

// UIUniversalControllerT<T>: the chooser over T (int, float, signed char,
// unsigned long long, PString). Its buttons and menu items find it through
// their messages. With a narrow width it puts its label above the choices
// instead of hiding it; states whose text begins with '#' get no menu item,
// "--" is a separator and "-text" a disabled item. Bit masks are for the
// integer instances only.
//
// A subscribed data item is read and written at its own type: a float
// chooser takes a 'FLOT' item as a float and any other as its 32-bit
// integer; an unsigned long long chooser a 64-bit item whole and a narrower
// one zero-extended (writing it the low 32 bits); a signed char chooser the
// low byte, writing the value sign-extended. A PString chooser's value never
// goes through the subscription: the item only tells it to refresh.
template <typename T>
class UIUniversalControllerT : public UIUniversalControllerBase<T, UIUniversalControllerT<T>, true>
{
    using Base = UIUniversalControllerBase<T, UIUniversalControllerT<T>, true>;

public:
    UIUniversalControllerT(UniType type, UniOption options);
    // Single choice, options menu field and buttons, bound to the data item
    // (not subscribed) as UIUniversalController's; "No" and "Yes" always
    // give a check box.
    // A constructor template, so that only the int and float instances have
    // it.
    template <typename U>
    requires(std::is_same_v<U, T> &&
             (std::is_same_v<U, int> ||
              std::is_same_v<U, float>)) explicit UIUniversalControllerT(TData<U>& data);
    // The same with the presentation given by `options` ("No" and "Yes"
    // still give a check box).
    template <typename U>
    requires(std::is_same_v<U, T> && (std::is_same_v<U, int> || std::is_same_v<U, float>))
        UIUniversalControllerT(TData<U>& data, UniOption options);
    ~UIUniversalControllerT() override;
};

// A chooser of "No" = 0 and "Yes" = 1 shown as a check box that carries
// `label` (null: empty), with the help text.
UIUniversalControllerT<int>* MakeTraditionalCheckBox(const char* label, const char* help);

// The press hooks of the buttons and check boxes the choosers build, and the
// handlers of their subscribed data items (the cookie is the chooser).
bool universal_controller_button_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                      int modifiers);
bool universal_controller_checkbox_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                        int modifiers);
void universal_controller_data_event_handler(DataItem* item, void* cookie);
template <typename T>
bool universal_controllert_button_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                       int modifiers);
template <typename T>
bool universal_controllert_checkbox_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                         int modifiers);
template <typename T> void universal_controllert_data_event_handler(DataItem* item, void* cookie);

extern template class UIUniversalControllerBase<std::int32_t, UIUniversalController, false>;
extern template class UIUniversalControllerBase<int, UIUniversalControllerT<int>, true>;
extern template class UIUniversalControllerBase<float, UIUniversalControllerT<float>, true>;
extern template class UIUniversalControllerBase<signed char, UIUniversalControllerT<signed char>,
                                                true>;
extern template class UIUniversalControllerBase<unsigned long long,
                                                UIUniversalControllerT<unsigned long long>, true>;
extern template class UIUniversalControllerBase<PString, UIUniversalControllerT<PString>, true>;
extern template class UIUniversalControllerT<int>;
extern template class UIUniversalControllerT<float>;
extern template class UIUniversalControllerT<signed char>;
extern template class UIUniversalControllerT<unsigned long long>;
extern template class UIUniversalControllerT<PString>;
