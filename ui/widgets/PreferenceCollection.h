#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

class Object;
class PreferenceCollectionItem;
class UIElement;

// PreferenceCollection: the settings items of one Object (or the
// process-wide ones of items without an owner), in registration order. It
// does not own the items; it is owned by the "PreferenceCollection" data
// item of its Object (or lives as long as the process), and the items and
// the collection keep each other's links straight: an item leaves its
// collection when it is destroyed, and a collection destroyed first tells
// its items, so neither side is left pointing at the other after it has
// gone.
//
// Threads: no lock. Items register in their owner's constructor, and
// settings screens walk and generate on the thread that builds them; in this
// system both are the main thread. The process-wide collection is shared by
// every ownerless item, so those too must be made and walked on one thread.
class PreferenceCollection : public TList<PreferenceCollectionItem*>
{
public:
    // The name of the data item under which an Object holds its collection.
    static constexpr const char* kDataName = "PreferenceCollection";

    PreferenceCollection() = default;
    ~PreferenceCollection() override;
    // The items link back to this collection.
    PreferenceCollection(const PreferenceCollection&) = delete;
    PreferenceCollection& operator=(const PreferenceCollection&) = delete;

    using TList<PreferenceCollectionItem*>::ItemAt;
    // The index-th item (0 = first) among those whose group is `group`
    // (byte-wise), in list order; null past the last one, for a negative
    // index and for a null group.
    PreferenceCollectionItem* ItemAt(int index, const char* group) const;

    // The owner's collection: the one its "PreferenceCollection" data item
    // holds, or null when no item registered with it (or the data item under
    // that name is not one of ours, so its pointer cannot be trusted).
    static PreferenceCollection* Of(const Object* owner);
    // The collection of the items made without an owner, created on first
    // use and kept for the life of the process.
    static PreferenceCollection& Ownerless();
};

// PreferenceCollectionItem: one setting of a settings screen. It binds a
// variable of an Object and says how it is edited (the kind), where it is
// listed (the group), its label, help text and, by kind, a range, a printf
// format or a list of labelled choices, with an optional function that hears
// every change the user makes. GenerateUI makes the row that edits it.
//
// Declared as a member of its owner next to the variable it binds, so that
// it registers at construction and lives as long as the owner; the variable,
// and the item itself, must outlive every row generated from it. The row
// writes the variable itself, then calls the function, on the thread its
// control reports on (the window's input thread for presses, the main
// thread for the wheel and typed values).
//
// The fields are public, as in a plain record: the screens read them, and
// the owner may adjust one after construction (before rows are generated).
// The bound variable is held in a pointer of its own type per kind, so
// changing the kind never makes a row write a variable at the wrong width: a
// kind whose pointer is null just edits nothing.
//
// Choice lists (kinds 2, 4 and 7) follow the first label and value as
// pairs: "label", value, ..., optionally ended by nullptr or by a label that
// begins with ':', whose text after the colon becomes the help text. The
// list is a checked argument pack, not C varargs: every label must be a
// text and every value an integer, checked when it compiles, and the end of
// the pack ends the list, so a forgotten terminator is harmless.
class PreferenceCollectionItem
{
public:
    using ChangeFunction = std::function<void(std::int32_t)>;

    enum Kind : std::int32_t {
        kOnOff = 0,         // int32, check box "off"/"on"
        kIntegerRange = 1,  // int32 in a range, "%d"
        kChoice = 2,        // int32, one of the choices
        kFloatRange = 3,    // float in a range, own format
        kBitMask = 4,       // int32, each choice a bit set
        kIntegerFormat = 5, // int32 in a range, own format
        kText = 6,          // PString
        kChoiceInt8 = 7,    // signed char, one of the choices
    };

    // One choice of kinds 2, 4 and 7.
    struct PCIState {
        PString fLabel;
        std::int32_t fValue = 0;
    };

    // A text item with this label gets no label row: the field alone.
    static constexpr const char* kNoLabel = "nolabel";
    // The text field's preferred width.
    static constexpr float kTextFieldWidth = 200.0f;

    // One argument of a choice list's tail: a label (text may be null) or a
    // value, by its position.
    struct ChoiceArgument {
        const char* fText = nullptr;
        std::int32_t fValue = 0;
        ChoiceArgument() = default;
        ChoiceArgument(const char* text) : fText(text) {}
        ChoiceArgument(std::nullptr_t) {}
        template <typename T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>) ChoiceArgument(T value)
            : fValue(static_cast<std::int32_t>(value))
        {
        }
    };

    template <typename T>
    static constexpr bool kIsChoiceLabel =
        std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*> ||
        std::is_same_v<std::decay_t<T>, std::nullptr_t>;
    template <typename T>
    static constexpr bool kIsChoiceValue = (std::is_integral_v<std::decay_t<T>> ||
                                            std::is_enum_v<std::decay_t<T>>)&&!kIsChoiceLabel<T>;

    // Labels at the even places of the tail, values at the odd ones; a last
    // lone label ends the list.
    template <typename... Rest> static constexpr bool IsChoiceTail()
    {
        constexpr bool labels[] = {kIsChoiceLabel<Rest>..., true};
        constexpr bool values[] = {kIsChoiceValue<Rest>..., true};
        for (std::size_t i = 0; i < sizeof...(Rest); i++) {
            if (i % 2 == 0 ? !labels[i] : !values[i])
                return false;
        }
        return true;
    }

    // Kind 0.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             const char* help);
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             ChangeFunction function, const char* help);
    // Kind 1.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             int minimum, int maximum, const char* help);
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             ChangeFunction function, int minimum, int maximum, const char* help);
    // Kind 2.
    template <typename Label, typename... Rest>
    requires(kIsChoiceLabel<Label>&& IsChoiceTail<Rest...>())
        PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                                 Label firstLabel, int firstValue, Rest... rest)
        : PreferenceCollectionItem(kChoice, group, label)
    {
        fInteger = variable;
        ReadChoices(ChoiceArgument(firstLabel).fText, firstValue, Tail(rest...));
        Register(owner);
    }
    template <typename Label, typename... Rest>
    requires(kIsChoiceLabel<Label>&& IsChoiceTail<Rest...>())
        PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                                 ChangeFunction function, Label firstLabel, int firstValue,
                                 Rest... rest)
        : PreferenceCollectionItem(kChoice, group, label)
    {
        fInteger = variable;
        fOnChange = std::move(function);
        ReadChoices(ChoiceArgument(firstLabel).fText, firstValue, Tail(rest...));
        Register(owner);
    }
    // Kind 3.
    PreferenceCollectionItem(Object* owner, float* variable, const char* group, const char* label,
                             const char* format, float minimum, float maximum, const char* help);
    PreferenceCollectionItem(Object* owner, float* variable, const char* group, const char* label,
                             ChangeFunction function, const char* format, float minimum,
                             float maximum, const char* help);
    // Kind 4; the flag has no effect (it must be a bool, so that nothing
    // else converts to it).
    template <typename Flag, typename Label, typename... Rest>
    requires(std::is_same_v<Flag, bool>&& kIsChoiceLabel<Label>&& IsChoiceTail<Rest...>())
        PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                                 Flag, Label firstLabel, int firstValue, Rest... rest)
        : PreferenceCollectionItem(kBitMask, group, label)
    {
        fInteger = variable;
        ReadChoices(ChoiceArgument(firstLabel).fText, firstValue, Tail(rest...));
        Register(owner);
    }
    // Kind 5.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             ChangeFunction function, const char* format, int minimum, int maximum,
                             const char* help);
    // Kind 6.
    PreferenceCollectionItem(Object* owner, PString* variable, const char* group, const char* label,
                             const char* help);
    // Kind 7. Values outside -128..127 are held at the nearer end when the
    // row is made.
    template <typename Label, typename... Rest>
    requires(kIsChoiceLabel<Label>&& IsChoiceTail<Rest...>())
        PreferenceCollectionItem(Object* owner, signed char* variable, const char* group,
                                 const char* label, Label firstLabel, int firstValue, Rest... rest)
        : PreferenceCollectionItem(kChoiceInt8, group, label)
    {
        fInt8 = variable;
        ReadChoices(ChoiceArgument(firstLabel).fText, firstValue, Tail(rest...));
        Register(owner);
    }

    // Leaves the collection it joined.
    ~PreferenceCollectionItem();
    // Registered by address.
    PreferenceCollectionItem(const PreferenceCollectionItem&) = delete;
    PreferenceCollectionItem& operator=(const PreferenceCollectionItem&) = delete;

    // A new row editing the item (the caller adds it to its panel), or null
    // for a kind outside 0..7. Each call makes a fresh row, which keeps its
    // own copy of the function: set fOnChange before generating. `divider`
    // is the width of the label column.
    UIElement* GenerateUI(float divider);

    // The collection the item joined; null once that has gone.
    PreferenceCollection* Collection() const { return fCollection; }

    // The float rows' step and increment (the value snaps to the step; an
    // arrow or wheel step moves by the increment) for a range and format.
    // The step is the finest the format shows, but never coarser than a
    // tenth of the range's decade, so that even "%.0f" over 0..1 can be set
    // between the ends; without a precision in the format, a hundredth of
    // the decade. The increment is a tenth of the decade, at least a step.
    static float FloatStepFor(float minimum, float maximum, const char* format);
    static float FloatIncrementFor(float minimum, float maximum, const char* format);

    // --- fields --------------------------------------------------------------
    PString fGroup;
    PString fLabel;
    PString fHelp;
    PString fFormat;
    int* fInteger = nullptr;      // kinds 0, 1, 2, 4, 5; not owned
    signed char* fInt8 = nullptr; // kind 7; not owned
    float* fFloat = nullptr;      // kind 3; not owned
    PString* fText = nullptr;     // kind 6; not owned
    std::int32_t fIntegerMinimum = 0;
    std::int32_t fIntegerMaximum = 0;
    float fFloatMinimum = 0;
    float fFloatMaximum = 0;
    std::int32_t fKind = 0;
    TObjectList<PCIState*> fStates; // owned
    ChangeFunction fOnChange;

private:
    friend class PreferenceCollection;

    // Sets the kind and texts; the public constructors set the rest and then
    // register.
    PreferenceCollectionItem(Kind kind, const char* group, const char* label);

    template <typename... Rest>
    static std::array<ChoiceArgument, sizeof...(Rest)> Tail(Rest... rest)
    {
        return {ChoiceArgument(rest)...};
    }
    template <std::size_t N>
    void ReadChoices(const char* firstLabel, int firstValue,
                     const std::array<ChoiceArgument, N>& tail)
    {
        ReadChoices(firstLabel, firstValue, tail.data(), static_cast<int>(N));
    }
    void ReadChoices(const char* firstLabel, int firstValue, const ChoiceArgument* tail, int count);
    void SetHelp(const char* help);
    void Register(Object* owner);

    UIElement* GenerateChooser(float divider);
    UIElement* GenerateInt8Chooser(float divider);
    UIElement* GenerateIntegerBox(float divider);
    UIElement* GenerateFloatBox(float divider);
    UIElement* GenerateTextField(float divider);
    // The label row around a control: a horizontal group holding a label
    // group of the label, the divider and the control.
    UIElement* LabelRow(UIElement* control, float divider) const;

    PreferenceCollection* fCollection = nullptr; // not owned
};
