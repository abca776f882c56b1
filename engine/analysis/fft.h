#pragma once

// Radix-2 decimation-in-time FFT over double-precision complex values.
//
// Threads: any; CFFT has no state and nothing here allocates.

// One complex number: real part, then imaginary part, two doubles, so an
// array of them is the interleaved re/im layout other code may rely on.
struct complex {
    double re;
    double im;

    // Both name the imaginary unit (0 + 1i).
    static const complex i;
    static const complex j;

    constexpr complex operator+(const complex& other) const
    {
        return {re + other.re, im + other.im};
    }
    constexpr complex operator-(const complex& other) const
    {
        return {re - other.re, im - other.im};
    }
    constexpr complex operator*(const complex& other) const
    {
        return {re * other.re - im * other.im, re * other.im + im * other.re};
    }
    constexpr complex operator*(double factor) const { return {re * factor, im * factor}; }
    constexpr complex& operator+=(const complex& other)
    {
        re += other.re;
        im += other.im;
        return *this;
    }
    constexpr bool operator==(const complex& other) const = default;

    constexpr complex Conjugate() const { return {re, -im}; }
    constexpr double Norm() const { return re * re + im * im; } // squared magnitude
};

// The forward transform is output[k] = sum over n of input[n] e^(-2 pi i k n / N),
// the inverse uses e^(+2 pi i k n / N) and divides by N only when asked.
//
// Every entry point checks its arguments: a missing array, N = 0 or an N that
// is not a power of two does nothing (the bool entries return false). The
// out-of-place forms accept output == input and then work in place; other
// overlaps between input and output are refused.
class CFFT
{
public:
    CFFT() = delete;

    [[nodiscard]] static bool Forward(const complex* input, complex* output, unsigned int n);
    [[nodiscard]] static bool Forward(complex* data, unsigned int n);
    [[nodiscard]] static bool Inverse(const complex* input, complex* output, unsigned int n,
                                      bool scale);
    [[nodiscard]] static bool Inverse(complex* data, unsigned int n, bool scale);

    // The building blocks: Forward is Rearrange then Perform(false); Inverse
    // is Rearrange, Perform(true) and, when scaling, Scale.
    //
    // Copies input[i] to output[reverse(i)], reverse(i) being i with its
    // log2(N) bits mirrored; with output == input it rearranges in place.
    static void Rearrange(const complex* input, complex* output, unsigned int n);
    // Swaps data[i] and data[reverse(i)] for every i < reverse(i).
    static void Rearrange(complex* data, unsigned int n);
    // The butterfly stages on data already in bit-reversed order.
    static void Perform(complex* data, unsigned int n, bool inverse);
    // Multiplies every value by 1 / N.
    static void Scale(complex* data, unsigned int n);

    static constexpr bool IsPowerOfTwo(unsigned int n) { return n != 0 && (n & (n - 1)) == 0; }
};
