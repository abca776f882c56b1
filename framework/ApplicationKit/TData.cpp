/*
 * Holds a number with the range, steps, texts and optional labelled choices a control presents.
 * The value lives in the DataItem base, while the constructors fill the descriptor once. Both
 * choice constructors go through SetChoices, which turns the caller's plain labels into owned
 * ones.
 */
#include "framework/ApplicationKit/TData.h"

namespace
{

PString TextOrEmpty(char const* text)
{
    return text != nullptr ? PString(text) : PString();
}

} // namespace

template <typename T>
TData<T>::TData(T value, T minimum, T maximum, T step, T largeStep, char const* format,
                char const* unit, char const* help)
    : DataItem(value), fMinimum(minimum), fMaximum(maximum), fStep(step), fLargeStep(largeStep),
      fFormat(TextOrEmpty(format)), fUnit(TextOrEmpty(unit)), fHelp(TextOrEmpty(help))
{
}

template <typename T>
TData<T>::TData(T value, char const* help, std::initializer_list<Choice> choices)
    : DataItem(value), fHelp(TextOrEmpty(help))
{
    SetChoices(choices);
}

template <typename T>
TData<T>::TData(T value, std::initializer_list<Choice> choices) : DataItem(value)
{
    SetChoices(choices);
}

template <typename T> TData<T>::~TData() = default;

template <typename T> T TData<T>::Value() const noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return GetFloat();
    else
        return GetInt32();
}

template <typename T> T_PString_pair<T> const* TData<T>::ChoiceAt(int index) const noexcept
{
    if (fChoices == nullptr || index < 0 || index >= fChoices->CountItems())
        return nullptr;
    return &(*fChoices)[index];
}

template <typename T> void TData<T>::SetChoices(std::initializer_list<Choice> choices)
{
    // Filled completely before fChoices takes it over. An empty choice list still creates the
    // array, so HasChoices() is then true with a count of 0.
    auto list = std::make_unique<TArray<T_PString_pair<T>>>(static_cast<int>(choices.size()), 16);
    for (Choice const& choice : choices)
        list->AddItem(T_PString_pair<T>{choice.value, TextOrEmpty(choice.label)});
    fChoices = std::move(list);
}

// The header declares these two instantiations extern, so other sources link to the code generated
// here.
template class TData<int>;
template class TData<float>;
