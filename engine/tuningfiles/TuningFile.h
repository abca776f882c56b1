#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct TuningDef;

// Readers of the tuning files users bring from other programs: Scala scales
// (.scl), Scala keyboard mappings (.kbm) and AnaMark tunings (.tun, format
// versions 0, 1 and 2). Each reader turns the file's text into 128
// frequencies, one per MIDI note, which MakeTuningDef hands on to the
// engine's Tuning as an absolute tuning.
//
// Every reader takes a pointer and a length, returns one of the statuses
// below (0 or negative) and leaves its output untouched on failure. Input is
// bounded before anything is allocated for it: at most kTuningFileMaxBytes of
// text, kScalaMaxNotes pitches and kKeyboardMapMaxSize map entries; no loop
// runs longer than the text or those caps.
//
// Numbers are plain decimals ("701.955", "-5", "3/2"), read without the C
// library so that neither the process locale nor strtod's extras ("nan",
// "inf", "0x1p3", exponents) get in.
//
// Threads: plain functions without shared state; any thread may call them.

// --- Statuses ------------------------------------------------------------------

inline constexpr int kTuningFileOK = 0;
// The file could not be opened or read (missing, a folder, not a regular
// file, no permission).
inline constexpr int kTuningFileUnreadable = -1;
// Larger than kTuningFileMaxBytes.
inline constexpr int kTuningFileTooLarge = -2;
// The path ends neither in ".scl" nor in ".tun" (nor ".kbm" where a mapping
// is asked for).
inline constexpr int kTuningFileUnknownType = -3;
// A value that is not a decimal number where one belongs.
inline constexpr int kTuningFileBadNumber = -4;
// A pitch that cannot be a pitch: a ratio of 0, a negative ratio, a zero
// denominator.
inline constexpr int kTuningFileBadPitch = -5;
// A count out of range, or one that disagrees with the lines present.
inline constexpr int kTuningFileBadCount = -6;
// The file ends before a line it must have.
inline constexpr int kTuningFileMissingLine = -7;
// A keyboard mapping or key assignment out of range (notes outside 0..127, a
// first note above the last, an unmapped reference note, a negative degree).
inline constexpr int kTuningFileBadMapping = -8;
// A line of a tuning section that is not "key = value", a note number out of
// range, a functional tuning formula that cannot be read or that refers to
// itself in a circle.
inline constexpr int kTuningFileBadLine = -9;
// A resulting frequency that no oscillator can play (0, negative, infinite,
// beyond float range).
inline constexpr int kTuningFileBadFrequency = -10;
// An AnaMark FormatVersion newer than 2.
inline constexpr int kTuningFileUnsupportedVersion = -11;
// An AnaMark file without any tuning section.
inline constexpr int kTuningFileNoTuning = -12;

// A short English sentence for a status, for the editor's error message;
// never null.
char const* TuningFileStatusText(int status);

// --- Limits and constants ---------------------------------------------------------

inline constexpr std::size_t kTuningFileMaxBytes = 1048576;
inline constexpr int kScalaMaxNotes = 1024;
inline constexpr int kKeyboardMapMaxSize = 1024;
inline constexpr int kTuningKeyCount = 128;
// Middle C in equal temperament with A4 = 440 Hz: 440 x 2^(-9/12).
inline constexpr double kMiddleCHz = 261.62556530059862;
// The AnaMark base frequency: MIDI note 0 in equal temperament, 440 Hz A4.
inline constexpr double kAnaMarkBaseHz = 8.1757989156;

// --- Records -------------------------------------------------------------------

// A Scala scale: the description line and the pitches of degrees 1..n in
// cents (degree 0, the unison, is implicit); the last pitch is the period.
struct ScalaScale {
    std::string description;
    std::vector<double> cents;
};

// A Scala keyboard mapping. `map` holds up to mapSize scale degrees, -1 for
// an unmapped key ("x"); entries missing at its end are unmapped keys too.
// A map size of 0 maps linearly: key middleNote + k plays degree k.
struct KeyboardMapping {
    int mapSize = 0;
    int firstNote = 0;
    int lastNote = kTuningKeyCount - 1;
    int middleNote = 60;
    int referenceNote = 60;
    double referenceHz = kMiddleCHz;
    int octaveDegree = 0;
    std::vector<int> map;
};

// What a reader produced: the frequency of every MIDI note and whether the
// note is mapped at all. An unmapped key (an "x" of a keyboard mapping, or a
// key outside its first..last range) must stay silent; its `hz` holds the
// equal-tempered note (440 Hz A4) only so that every entry is playable.
struct MicroTuning {
    std::string name;
    std::array<double, kTuningKeyCount> hz{};
    std::array<bool, kTuningKeyCount> mapped{};
};

// --- Readers ---------------------------------------------------------------------

[[nodiscard]] int ReadScalaScale(char const* text, std::size_t length, ScalaScale& scale);
[[nodiscard]] int ReadKeyboardMapping(char const* text, std::size_t length,
                                      KeyboardMapping& mapping);
// The name is left empty (the file name gives it; see LoadTuningFile).
[[nodiscard]] int ReadAnaMarkTuning(char const* text, std::size_t length, MicroTuning& tuning);

// The mapping Scala files get without a .kbm: linear, middle C on degree 0 at
// kMiddleCHz, every key from 0 to 127 mapped, the period repeating.
KeyboardMapping DefaultKeyboardMapping(ScalaScale const& scale);
// The pitch of a scale degree in cents above degree 0, any degree (negative
// ones below), the period repeating. The scale must hold a pitch.
double ScalaDegreeCents(ScalaScale const& scale, long long degree);
// The scale laid on the keys by the mapping; the mapping's reference
// frequency lands exactly on its reference note. The name becomes the
// scale's description.
[[nodiscard]] int MapScale(ScalaScale const& scale, KeyboardMapping const& mapping,
                           MicroTuning& tuning);

// --- Files -----------------------------------------------------------------------

// Reads a ".scl" (default mapping) or ".tun" file, the suffix compared
// without regard to case; anything else is kTuningFileUnknownType.
[[nodiscard]] int LoadTuningFile(char const* path, MicroTuning& tuning);
// A Scala scale with a keyboard mapping (a ".kbm" path), or with the default
// mapping when `kbmPath` is null or empty.
[[nodiscard]] int LoadScalaTuning(char const* sclPath, char const* kbmPath, MicroTuning& tuning);
// The file name without its folder ("/" or "\") and without the text from its
// last "."; the whole file name when it has no ".".
std::string TuningNameFromPath(char const* path);

// --- Handing over --------------------------------------------------------------

// An absolute TuningDef of the tuning's name and 128 frequencies as floats.
// A mapped note whose frequency a float oscillator cannot play refuses the
// whole tuning (kTuningFileBadFrequency, the definition untouched) rather
// than let a wrong note through; an unmapped note gets the entry 0, which
// the engine's tuning plays as a silent key (Tuning::IsSilentNote).
[[nodiscard]] int MakeTuningDef(MicroTuning const& tuning, TuningDef& definition);

// The deviation of a frequency from the equal-tempered note (440 Hz A4), in
// cents. Not finite for a frequency that is not positive and finite.
double CentsFromEqualTemperament(double hz, int note);
// Cents with sign and two decimals, as the Tuning page shows them: "+1.96",
// "-13.69", "+0.00" (a value that rounds to zero is shown positive); "--" for
// a value that is not finite. Independent of the process locale.
std::string FormatCents(double cents);
