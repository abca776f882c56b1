#include "engine/analysis/fft.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <utility>

const complex complex::i = {0.0, 1.0};
const complex complex::j = {0.0, 1.0};

namespace
{

// True when [a, a + n) and [b, b + n) share an element but do not coincide.
// std::less gives a total order even for pointers into different arrays.
bool PartlyOverlap(const complex* a, const complex* b, unsigned int n)
{
    if (a == b)
        return false;
    const std::less<const complex*> less;
    return less(a, b + n) && less(b, a + n);
}

// Advances r, a counter whose bits run from the top bit of N downward.
inline std::size_t NextReversed(std::size_t r, std::size_t n)
{
    std::size_t mask = n >> 1;
    while ((r & mask) != 0) {
        r &= ~mask;
        mask >>= 1;
    }
    return r | mask;
}

} // namespace

bool CFFT::Forward(const complex* input, complex* output, unsigned int n)
{
    if (input == nullptr || output == nullptr || !IsPowerOfTwo(n) ||
        PartlyOverlap(input, output, n))
        return false;
    if (input == output)
        return Forward(output, n);
    Rearrange(input, output, n);
    Perform(output, n, false);
    return true;
}

bool CFFT::Forward(complex* data, unsigned int n)
{
    if (data == nullptr || !IsPowerOfTwo(n))
        return false;
    Rearrange(data, n);
    Perform(data, n, false);
    return true;
}

bool CFFT::Inverse(const complex* input, complex* output, unsigned int n, bool scale)
{
    if (input == nullptr || output == nullptr || !IsPowerOfTwo(n) ||
        PartlyOverlap(input, output, n))
        return false;
    if (input == output)
        return Inverse(output, n, scale);
    Rearrange(input, output, n);
    Perform(output, n, true);
    if (scale)
        Scale(output, n);
    return true;
}

bool CFFT::Inverse(complex* data, unsigned int n, bool scale)
{
    if (data == nullptr || !IsPowerOfTwo(n))
        return false;
    Rearrange(data, n);
    Perform(data, n, true);
    if (scale)
        Scale(data, n);
    return true;
}

void CFFT::Rearrange(const complex* input, complex* output, unsigned int n)
{
    // For an N that is not a power of two the reversed counter leaves the
    // array, so such sizes are refused here too and not only by the callers.
    if (input == nullptr || output == nullptr || !IsPowerOfTwo(n) ||
        PartlyOverlap(input, output, n))
        return;
    if (input == output) {
        Rearrange(output, n);
        return;
    }
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; i++) {
        output[r] = input[i];
        r = NextReversed(r, n);
    }
}

void CFFT::Rearrange(complex* data, unsigned int n)
{
    if (data == nullptr || !IsPowerOfTwo(n))
        return;
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; i++) {
        if (i < r)
            std::swap(data[i], data[r]);
        r = NextReversed(r, n);
    }
}

void CFFT::Perform(complex* data, unsigned int n, bool inverse)
{
    if (data == nullptr || !IsPowerOfTwo(n))
        return;
    const std::size_t count = n;
    for (std::size_t step = 1; step < count; step <<= 1) {
        const std::size_t jump = step << 1;
        const double delta = (inverse ? std::numbers::pi : -std::numbers::pi) / double(step);
        // e^(i delta) - 1 written as (-2 sin^2(delta / 2), sin delta): adding
        // factor x multiplier rotates factor by delta without the cancellation
        // that cos(delta) - 1 would suffer for small angles.
        const double sine = std::sin(delta * 0.5);
        const complex multiplier = {-2.0 * sine * sine, std::sin(delta)};
        complex factor = {1.0, 0.0};
        for (std::size_t group = 0; group < step; group++) {
            for (std::size_t pair = group; pair < count; pair += jump) {
                const std::size_t match = pair + step;
                const complex product = factor * data[match];
                data[match] = data[pair] - product;
                data[pair] += product;
            }
            factor += factor * multiplier;
        }
    }
}

void CFFT::Scale(complex* data, unsigned int n)
{
    if (data == nullptr || n == 0)
        return;
    const double factor = 1.0 / double(n);
    for (std::size_t k = 0; k < n; k++) {
        data[k].re *= factor;
        data[k].im *= factor;
    }
}
