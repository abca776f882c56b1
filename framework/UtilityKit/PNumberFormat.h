#pragma once

#include <cstddef>

// A printf subset for display texts that show numbers. The formats come
// from module and preset data, so none ever reaches printf: a format
// the C library would read past its arguments with (a second conversion
// where one value was passed, "%s" for a number, "%d" for a text), or that
// would write through a pointer ("%n"), read a pointer ("%p"), take a width
// from the argument list ('*') or pick arguments by position ('$'), is
// refused as a whole. Every conversion is written here into the caller's
// buffer, never past its size; widths and precisions are capped, so a short
// format cannot ask for megabytes of padding.
//
// Common to every caller: the flags "-+ 0", a width, a precision, 'l' and
// "ll" with d, i, u, x, X, o, 'l' with f, F, e, E, g, G, and "%s" (with '-',
// a width and a precision) for a text argument; "%%" is one '%'. Anything
// else (h, L, j, z, t, q modifiers, %c, a stray '%' at the end) is refused.
// PNumberFormatRules widens this per caller.
//
// Integer conversions get the number truncated toward zero and held within
// the argument type (NaN gives 0); unsigned ones get that value's bits, as
// printf shows a negative int. Floating conversions write the digits the C
// standard's printf writes in the C locale (glibc's "%#.2g" of 99.99 drops a
// digit: "1.e+02" where "1.0e+02" is meant; this writes the latter).
//
// Threads: any; no state.

// Results of p_format_numbers.
inline constexpr int kNumberFormatOK = 0;
// A null output buffer or a size of 0: nothing written.
inline constexpr int kNumberFormatBadArguments = -1;
// A null format, or one holding a conversion it may not: the text is empty.
inline constexpr int kNumberFormatRefused = -2;
// The text did not fit: it is cut at the last whole UTF-8 character that
// fits.
inline constexpr int kNumberFormatClipped = -3;

// The largest width or precision a format gets.
inline constexpr int kNumberFormatMaxCount = 4096;

// One value for a conversion: a text (for "%s" only) or a number (for every
// other conversion).
struct PFormatArgument {
    char const* text = nullptr; // null: the number
    double number = 0;

    static PFormatArgument Number(double value) { return PFormatArgument{nullptr, value}; }
    static PFormatArgument Text(char const* value) { return PFormatArgument{value, 0}; }
};

// What one caller accepts beyond the common subset. The defaults are the
// narrowest rules.
struct PNumberFormatRules {
    // The '#' flag (alternate forms: "0x" before hex, a leading 0 in octal,
    // a decimal point that always shows, %g keeping its trailing zeros).
    bool alternateFlag = false;
    // %a and %A (hexadecimal floating point).
    bool hexFloats = false;
    // 'l' and "ll" make integer conversions read a long and a long long;
    // otherwise every integer conversion reads an int, whatever its
    // modifiers say.
    bool wideIntegers = false;
    // The most digits a width or a precision may have; more refuse the
    // format. 0: any number of digits, the count held at
    // kNumberFormatMaxCount.
    int countDigits = 2;
    // The decimal point printf writes in the process locale rather than '.'.
    bool localeDecimalPoint = false;
};

// Writes `format` with its conversions filled from `arguments` in order
// into `out` (`outSize` bytes, terminator included). Fewer conversions than
// arguments is fine (a format showing no value); more refuse the format, as
// does a conversion of the other family than its argument. On
// kNumberFormatOK and kNumberFormatClipped, `fullLength` (may be null) gets
// the length of the whole text, terminator excluded, so that a caller can
// size a buffer for it; on refusal it gets 0.
[[nodiscard]] int p_format_numbers(char* out, std::size_t outSize, char const* format,
                                   PFormatArgument const* arguments, int count,
                                   PNumberFormatRules const& rules,
                                   std::size_t* fullLength = nullptr);
