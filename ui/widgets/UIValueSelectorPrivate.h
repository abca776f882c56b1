#pragma once

// Shared by the value selector's two source files.

#include "ui/widgets/UITypedEntry.h"
#include "ui/widgets/UIValueSelector.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

class UIWindowBase;

namespace value_selector_detail
{

// The trackpad filter's clock in microseconds (UIValueSelectorSetClock).
std::int64_t Now();

// A computed value as T: an int truncated toward zero and held within int's
// range (a float beyond it, or NaN, would be undefined to convert); a float
// as it is.
template <typename T> T Saturate(double x)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(x);
    } else {
        if (std::isnan(x))
            return T(0);
        if (x >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (x <= double(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return T(std::trunc(x));
    }
}

} // namespace value_selector_detail

// Deferred work (the wheel's finish, the typed entry's end) reaches the
// selector through this: `selector` is cleared by the destructor, which
// runs under the view lock when the selector is in a window, so a reader
// that holds the view lock and finds it set may use it until it lets go.
template <typename T> struct UIValueSelector<T>::Link {
    std::atomic<UIValueSelector<T>*> selector{nullptr};
    // This selector's typed entries.
    UITypedEntry entry;
};
