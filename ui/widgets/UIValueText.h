#pragma once

#include <array>
#include <cstddef>

// The value-text language of the controls that show a number (the slider
// above all): a printf-style format holding one ordinary conversion or one
// of the codes below, which printf does not know.
//
//   "%s"    note name of the integer part (AND 127)
//   "%8s"   eighths of a beat with the beat word; "%8S" without it
//   "%16S"  sixteenths ("5/16" for 320); "%32S" thirty-seconds; "%+16S",
//           "%+32S" the same with a sign
//   "%4B"   quarters ("1.50" for 6)
//   "%0F"   percent without decimals; "%1F" with one
//   "%0R"   reversed percent, (1 - value) * 100
//   "%.0f"  rounded half up
//   "%0dB"  decibels with one decimal, "-∞" at or below -60
//
// Threats: formats come from module and preset data. Nothing here hands a
// format to printf: a format is parsed, and it may hold only the one code
// or conversion its arguments fit (integer conversions get the value as an
// integer, floating ones as a double, "%s" only the text a code gives);
// "%n", "%p", '*' widths, positional arguments, a second conversion or a
// stray '%' refuse the whole format. Every text is written within the
// caller's buffer size. Numbers are written and read in the C locale
// whatever locale the host has set.
//
// Threads: any; the only state is the two eighths buffers, one pair per
// thread.

// Status of the render functions.
inline constexpr int kValueTextOK = 0;
// A null output buffer or a size of 0: nothing written.
inline constexpr int kValueTextBadArguments = -1;
// A null format, one of more than kValueTextMaxFormat bytes, or one holding
// a conversion it may not: the text is empty.
inline constexpr int kValueTextFormatRefused = -2;
// The text did not fit: it is cut at the last whole UTF-8 character that
// fits.
inline constexpr int kValueTextClipped = -3;

// The longest format accepted, in bytes.
inline constexpr std::size_t kValueTextMaxFormat = 255;

// Writes the text for `value` by `format` into `out` (`outSize` bytes,
// terminator included).
[[nodiscard]] int RenderOneValue(char* out, std::size_t outSize, const char* format, float value);
// The text for a pair (the two ends of a range); the format holds up to two
// conversions, or up to two occurrences of "%s", "%8s", "%8S", "%4B" or
// "%0F".
[[nodiscard]] int RenderTwoValues(char* out, std::size_t outSize, const char* format, float value1,
                                  float value2);

// The value a typed text stands for under `format` (null: a plain number).
// A text that is no number, or no note name under "%s", reads as 0.
float ValueForString(const char* text, const char* format);

// The text of a count of eighths of a beat ("1 1/2 beats", " 1/8 beat",
// "-1/2 beat"), in a buffer of the calling thread that each function keeps
// for itself until its next call on that thread, so that one text of each
// can be held at once.
const char* ConvertEightsBeatsToString(int eighths, bool withBeatWord);
const char* ConvertEightsBeatsToString2(int eighths, bool withBeatWord);

// Names of MIDI notes 0 to 127 with sharps ("C#4") and with flats ("Db4");
// middle C, 60, is "C4".
extern const std::array<const char*, 128> MIDINoteToString;
extern const std::array<const char*, 128> MIDINoteToStringb;

// 20 log10(gain), or `floorDb` when that is not above it (a gain of 0 or
// below, NaN).
float UIGainTodB(float gain, float floorDb);
// 10^(decibels / 20) above `floorDb`; 0 at or below it.
float UIdBToGain(float decibels, float floorDb);
