#pragma once

#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <initializer_list>
#include <memory>
#include <type_traits>

// A choice as constructors receive it: a value and its label.
template <typename T> struct T_string_pair {
    T value;
    char const* label;
};

// A choice as TData keeps it.
template <typename T> struct T_PString_pair {
    T value;
    PString label;
};

// TData<T>: a held data item ('LONG' for int, 'FLOT' for float) with what a
// control needs to present it: range, two steps, format, unit, help text and
// optionally labelled choices. Everything but the value is fixed at
// construction. Built for int and float.
//
// Threads: as DataItem; the descriptor is read-only after construction.
template <typename T> class TData : public DataItem
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>,
                  "TData holds an int or a float");

public:
    using Choice = T_string_pair<T>;

    // The full descriptor without choices; for example (0, -100, 100, 1, 1,
    // "%.2f", "%").
    explicit TData(T value, T minimum = T(), T maximum = T(), T step = T(), T largeStep = T(),
                   char const* format = nullptr, char const* unit = nullptr,
                   char const* help = nullptr);
    // A value with labelled choices, kept in the given order.
    TData(T value, char const* help, std::initializer_list<Choice> choices);
    TData(T value, std::initializer_list<Choice> choices);
    ~TData() override;

    // A copy would have to choose between the item's and the descriptor's
    // copying rules; nothing needs one.
    TData(TData const&) = delete;
    TData& operator=(TData const&) = delete;

    T Value() const noexcept;
    T Minimum() const noexcept { return fMinimum; }
    T Maximum() const noexcept { return fMaximum; }
    T Step() const noexcept { return fStep; }
    T LargeStep() const noexcept { return fLargeStep; }
    PString const& Format() const noexcept { return fFormat; }
    PString const& Unit() const noexcept { return fUnit; }
    PString const& Help() const noexcept { return fHelp; }

    bool HasChoices() const noexcept { return fChoices != nullptr; }
    int CountChoices() const noexcept { return fChoices != nullptr ? fChoices->CountItems() : 0; }
    // Null outside [0, CountChoices()).
    T_PString_pair<T> const* ChoiceAt(int index) const noexcept;

private:
    void SetChoices(std::initializer_list<Choice> choices);

    T fMinimum = T();
    T fMaximum = T();
    T fStep = T();
    T fLargeStep = T();
    PString fFormat;
    PString fUnit;
    PString fHelp;
    std::unique_ptr<TArray<T_PString_pair<T>>> fChoices; // absent without choices
};

extern template class TData<int>;
extern template class TData<float>;
