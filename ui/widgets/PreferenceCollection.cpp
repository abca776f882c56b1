#include "ui/widgets/PreferenceCollection.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/Object.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace
{

// The colour token of the label rows' text: the colour table's "Label color".
constexpr std::uint32_t kPreferenceLabelColor = 0xFF0000;
// The text field's flag word: framed, fixed height and the bits the field
// drops at construction.
constexpr int kPreferenceTextFieldFlags = 195;
// Finer than this a float box cannot usefully snap: the step is the quantum
// of fmodf and of the shown text.
constexpr int kPreferenceMostDecimals = 6;

// The Object's "PreferenceCollection" data item. Readers take the collection
// from its pointer as from any pointer item; this one also owns the
// collection, so the collection goes with its Object instead of leaking.
class PreferenceCollectionData final : public DataItem
{
public:
    explicit PreferenceCollectionData(std::unique_ptr<PreferenceCollection> collection)
        : DataItem(static_cast<void*>(collection.get())), fCollection(std::move(collection))
    {
    }
    PreferenceCollection* Collection() const { return fCollection.get(); }

private:
    std::unique_ptr<PreferenceCollection> fCollection;
};

// The value of a float box as the item's function hears it: truncated toward
// zero, held within int32 (a NaN is 0), never an out-of-range conversion.
std::int32_t PreferenceTruncate(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// A range the boxes can work with: the ends in order, NaN ends replaced by
// the other end (0 when both are NaN), infinities by the largest float.
std::pair<float, float> PreferenceFloatRange(float minimum, float maximum)
{
    constexpr float kLargest = std::numeric_limits<float>::max();
    if (std::isnan(minimum))
        minimum = std::isnan(maximum) ? 0.0f : maximum;
    if (std::isnan(maximum))
        maximum = minimum;
    minimum = std::clamp(minimum, -kLargest, kLargest);
    maximum = std::clamp(maximum, -kLargest, kLargest);
    if (maximum < minimum)
        std::swap(minimum, maximum);
    return {minimum, maximum};
}

// The power of ten at or below the range's width (1 for an empty range).
float PreferenceDecade(float minimum, float maximum)
{
    auto [low, high] = PreferenceFloatRange(minimum, maximum);
    const double width = static_cast<double>(high) - static_cast<double>(low);
    if (!(width > 0) || !std::isfinite(width))
        return 1.0f;
    return static_cast<float>(std::pow(10.0, std::floor(std::log10(width))));
}

// The decimals the format shows for the value, read from its first
// conversion: "%.Nf" (and the "L", "M", "N" forms) N, the adaptive "%.Af"
// forms 2 (what they show below 100), the percent codes "%.Np" N + 2 (they
// show the value times 100), the integer conversions 0. -1 when the format
// does not say (no conversion, "%f" or "%g" without a precision).
int PreferenceShownDecimals(const char* format)
{
    if (format == nullptr)
        return -1;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        int precision = -1;
        if (*p == '.') {
            p++;
            if (*p == 'A') {
                precision = 2;
                p++;
            } else {
                precision = 0;
                while (*p >= '0' && *p <= '9') {
                    precision = std::min(precision * 10 + (*p - '0'), 100);
                    p++;
                }
            }
        }
        while (*p == 'l' || *p == 'L' || *p == 'M' || *p == 'N' || *p == 'h')
            p++;
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
            return 0;
        case 'p':
            return precision < 0 ? -1 : precision + 2;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
            return precision;
        default:
            return -1;
        }
    }
    return -1;
}

} // namespace

// --- PreferenceCollection ------------------------------------------------------------------

PreferenceCollection::~PreferenceCollection()
{
    for (PreferenceCollectionItem* item : *this) {
        if (item != nullptr)
            item->fCollection = nullptr;
    }
}

PreferenceCollectionItem* PreferenceCollection::ItemAt(int index, const char* group) const
{
    if (index < 0 || group == nullptr)
        return nullptr;
    for (PreferenceCollectionItem* item : *this) {
        if (item != nullptr && item->fGroup == group && index-- == 0)
            return item;
    }
    return nullptr;
}

PreferenceCollection* PreferenceCollection::Of(const Object* owner)
{
    if (owner == nullptr)
        return nullptr;
    auto* data = dynamic_cast<PreferenceCollectionData*>(owner->GetData(kDataName));
    return data != nullptr ? data->Collection() : nullptr;
}

PreferenceCollection& PreferenceCollection::Ownerless()
{
    static PreferenceCollection collection;
    return collection;
}

// --- PreferenceCollectionItem: construction --------------------------------------------------

PreferenceCollectionItem::PreferenceCollectionItem(Kind kind, const char* group, const char* label)
    : fGroup(group), fLabel(label), fKind(kind)
{
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, const char* help)
    : PreferenceCollectionItem(owner, variable, group, label, ChangeFunction(), help)
{
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, ChangeFunction function,
                                                   const char* help)
    : PreferenceCollectionItem(kOnOff, group, label)
{
    fInteger = variable;
    fOnChange = std::move(function);
    SetHelp(help);
    Register(owner);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, int minimum, int maximum,
                                                   const char* help)
    : PreferenceCollectionItem(owner, variable, group, label, ChangeFunction(), minimum, maximum,
                               help)
{
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, ChangeFunction function,
                                                   int minimum, int maximum, const char* help)
    : PreferenceCollectionItem(kIntegerRange, group, label)
{
    fInteger = variable;
    fOnChange = std::move(function);
    fIntegerMinimum = minimum;
    fIntegerMaximum = maximum;
    SetHelp(help);
    Register(owner);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, float* variable,
                                                   const char* group, const char* label,
                                                   const char* format, float minimum, float maximum,
                                                   const char* help)
    : PreferenceCollectionItem(owner, variable, group, label, ChangeFunction(), format, minimum,
                               maximum, help)
{
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, float* variable,
                                                   const char* group, const char* label,
                                                   ChangeFunction function, const char* format,
                                                   float minimum, float maximum, const char* help)
    : PreferenceCollectionItem(kFloatRange, group, label)
{
    fFloat = variable;
    fOnChange = std::move(function);
    fFormat = format;
    fFloatMinimum = minimum;
    fFloatMaximum = maximum;
    SetHelp(help);
    Register(owner);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, ChangeFunction function,
                                                   const char* format, int minimum, int maximum,
                                                   const char* help)
    : PreferenceCollectionItem(kIntegerFormat, group, label)
{
    fInteger = variable;
    fOnChange = std::move(function);
    fFormat = format;
    fIntegerMinimum = minimum;
    fIntegerMaximum = maximum;
    SetHelp(help);
    Register(owner);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, PString* variable,
                                                   const char* group, const char* label,
                                                   const char* help)
    : PreferenceCollectionItem(kText, group, label)
{
    fText = variable;
    SetHelp(help);
    Register(owner);
}

PreferenceCollectionItem::~PreferenceCollectionItem()
{
    if (fCollection != nullptr)
        fCollection->RemoveItem(this);
}

void PreferenceCollectionItem::SetHelp(const char* help)
{
    if (help != nullptr)
        fHelp = help;
}

void PreferenceCollectionItem::ReadChoices(const char* firstLabel, int firstValue,
                                           const ChoiceArgument* tail, int count)
{
    // Without a first label there is no list at all: nothing after it is
    // read either, as a null label ends a list.
    if (firstLabel == nullptr)
        return;
    fStates.AddItem(new PCIState{PString(firstLabel), firstValue});
    for (int i = 0; i < count; i += 2) {
        const char* text = tail[i].fText;
        if (text == nullptr)
            return;
        if (text[0] == ':') {
            fHelp = text + 1;
            return;
        }
        // A last label without a value ends the list.
        if (i + 1 >= count)
            return;
        fStates.AddItem(new PCIState{PString(text), tail[i + 1].fValue});
    }
}

void PreferenceCollectionItem::Register(Object* owner)
{
    PreferenceCollection* collection = nullptr;
    if (owner == nullptr) {
        collection = &PreferenceCollection::Ownerless();
    } else {
        collection = PreferenceCollection::Of(owner);
        if (collection == nullptr) {
            // None yet, or an item of that name that is not ours (its
            // pointer cannot be trusted): ours takes its place.
            auto owned = std::make_unique<PreferenceCollection>();
            collection = owned.get();
            owner->AddData(new PreferenceCollectionData(std::move(owned)),
                           PreferenceCollection::kDataName, false);
        }
    }
    collection->AddItem(this);
    fCollection = collection;
}

// --- float steps ---------------------------------------------------------------------------

float PreferenceCollectionItem::FloatStepFor(float minimum, float maximum, const char* format)
{
    const float decade = PreferenceDecade(minimum, maximum);
    const int decimals = PreferenceShownDecimals(format);
    if (decimals < 0)
        return decade / 100.0f;
    const float shown =
        static_cast<float>(std::pow(10.0, -std::min(decimals, kPreferenceMostDecimals)));
    return std::min(shown, decade / 10.0f);
}

float PreferenceCollectionItem::FloatIncrementFor(float minimum, float maximum, const char* format)
{
    return std::max(FloatStepFor(minimum, maximum, format),
                    PreferenceDecade(minimum, maximum) / 10.0f);
}

// --- rows ----------------------------------------------------------------------------------

UIElement* PreferenceCollectionItem::GenerateUI(float divider)
{
    switch (fKind) {
    case kOnOff:
    case kChoice:
    case kBitMask:
        return GenerateChooser(divider);
    case kChoiceInt8:
        return GenerateInt8Chooser(divider);
    case kIntegerRange:
    case kIntegerFormat:
        return GenerateIntegerBox(divider);
    case kFloatRange:
        return GenerateFloatBox(divider);
    case kText:
        return GenerateTextField(divider);
    default:
        return nullptr;
    }
}

UIElement* PreferenceCollectionItem::LabelRow(UIElement* control, float divider) const
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0.0f, 0.0f);
    row->AddElement(
        new UILabelGroup(fLabel.String(), divider, control, 0, nullptr, kPreferenceLabelColor));
    return row;
}

UIElement* PreferenceCollectionItem::GenerateChooser(float divider)
{
    const UniType type = fKind == kBitMask ? kUniBitMask : kUniSingleChoice;
    const UniOption options = fKind == kOnOff ? kUniCheckBox : kUniButtonsOneRow | kUniMenuField;
    auto* chooser = new UIUniversalController(type, options);
    chooser->SetLabel(fLabel.String());
    chooser->SetDivider(divider);
    if (!fHelp.IsEmpty())
        chooser->SetHelpText(fHelp);
    if (fKind == kOnOff) {
        chooser->AddState("off", 0);
        chooser->AddState("on", 1);
    } else {
        for (const PCIState* state : fStates) {
            if (state != nullptr)
                chooser->AddState(state->fLabel.String(), state->fValue);
        }
    }
    chooser->SetExternalData(fInteger);
    if (fOnChange) {
        chooser->fChangeFunction = [function = fOnChange](UIUniversalController* changed,
                                                          ui_action) {
            function(changed->GetValue());
        };
    }
    return chooser;
}

UIElement* PreferenceCollectionItem::GenerateInt8Chooser(float divider)
{
    using Chooser = UIUniversalControllerT<signed char>;
    auto* chooser = new Chooser(kUniSingleChoice, kUniButtonsOneRow | kUniMenuField);
    chooser->SetLabel(fLabel.String());
    chooser->SetDivider(divider);
    if (!fHelp.IsEmpty())
        chooser->SetHelpText(fHelp);
    for (const PCIState* state : fStates) {
        if (state == nullptr)
            continue;
        // A value the variable cannot hold would turn into another one
        // (200 into -56); it is held at the nearer end instead.
        const auto value = static_cast<signed char>(
            std::clamp(state->fValue, std::int32_t(std::numeric_limits<signed char>::min()),
                       std::int32_t(std::numeric_limits<signed char>::max())));
        chooser->AddState(state->fLabel.String(), value);
    }
    // Binding takes the variable's value as the stored one and refreshes.
    chooser->SetExternalData(fInt8);
    if (fOnChange) {
        chooser->fChangeFunction = [function = fOnChange](Chooser* changed, ui_action) {
            function(changed->GetValue());
        };
    }
    return chooser;
}

UIElement* PreferenceCollectionItem::GenerateIntegerBox(float divider)
{
    const char* format = fKind == kIntegerRange ? "%d" : fFormat.String();
    // A reversed range behaves as the same range in order.
    const int minimum = std::min(fIntegerMinimum, fIntegerMaximum);
    const int maximum = std::max(fIntegerMinimum, fIntegerMaximum);
    UIValueSelector<int>* box =
        CreateValueSelector<int>(fInteger, minimum, maximum, 1, 1, format, "", fHelp.String());
    if (fOnChange) {
        box->fChangedFunction = [function = fOnChange](UIValueSelector<int>* changed) {
            function(changed->fDataItem != nullptr ? changed->fDataItem->GetInt32()
                                                   : changed->fValue);
        };
    }
    return LabelRow(box, divider);
}

UIElement* PreferenceCollectionItem::GenerateFloatBox(float divider)
{
    auto [minimum, maximum] = PreferenceFloatRange(fFloatMinimum, fFloatMaximum);
    UIValueSelector<float>* box = CreateValueSelector<float>(
        fFloat, minimum, maximum, FloatStepFor(minimum, maximum, fFormat.String()),
        FloatIncrementFor(minimum, maximum, fFormat.String()), fFormat.String(), "",
        fHelp.String());
    if (fOnChange) {
        box->fChangedFunction = [function = fOnChange](UIValueSelector<float>* changed) {
            function(PreferenceTruncate(
                changed->fDataItem != nullptr ? changed->fDataItem->GetFloat() : changed->fValue));
        };
    }
    return LabelRow(box, divider);
}

UIElement* PreferenceCollectionItem::GenerateTextField(float divider)
{
    auto* field = new UITextControl(nullptr, -1.0f, kPreferenceTextFieldFlags);
    if (fText != nullptr)
        field->SetText(*fText);
    field->AddLayoutRule(UI_SET_PREFW, kTextFieldWidth);
    if (!fHelp.IsEmpty())
        field->SetHelpText(fHelp);
    field->OnEnter([bound = fText](UITextControl* control) {
        // Escape ends the edit through here too; only an accepted edit is
        // the user's new text.
        if (bound != nullptr && !control->WasCancelled())
            bound->SetText(control->Text(), -1);
    });
    if (fLabel == kNoLabel)
        return field;
    return LabelRow(field, divider);
}
