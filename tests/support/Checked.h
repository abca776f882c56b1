#pragma once

#include <cstdlib>

namespace test_support
{

// The object a pointer that must not be null points to; a null ends the
// test program at once rather than dereferencing it.
template <typename T> T& Checked(T* pointer)
{
    if (pointer == nullptr)
        std::abort();
    return *pointer;
}

} // namespace test_support
