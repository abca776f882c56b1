#pragma once

// The instrument's vocabulary of MIDI controllers: one 8-bit code space shared
// by the parameters, their controller assignments, the per-channel MIDI state
// and the controller screens. Codes 0 to 127 are MIDI control changes; the
// codes above name the other sources a parameter can follow.
//
// The tables are constant data, fixed before any code runs, and may be read
// from any thread.

#include "framework/UtilityKit/PString.h"

#include <cstdint>

inline constexpr std::uint8_t kControllerPitchBend = 128;
inline constexpr std::uint8_t kControllerNoteOnVelocity = 129;
inline constexpr std::uint8_t kControllerNoteOffVelocity = 130;
inline constexpr std::uint8_t kControllerChannelAftertouch = 131;
inline constexpr std::uint8_t kControllerKeyPressure = 132;
inline constexpr std::uint8_t kControllerNoteNumber = 133;
inline constexpr std::uint8_t kControllerAutomation = 254;

// Where one integer must name either a controller or an automation, the
// automation is written as its identifier plus this.
inline constexpr int kAutomationControllerBase = 256;

inline constexpr int kControlChangeCount = 128;

// One name per control change number. A name that begins with '#' is hidden
// from the host's MIDI mapping; exactly 62 are not.
extern char const* const controller_names[kControlChangeCount];

// Per control change number, the distance to the controller that carries its
// low 7 bits: 32 for the coarse half of a 14-bit pair (0 to 31, 70 to 79), 0
// for a plain 7-bit controller, -1 for the high half of a parameter number
// whose low half is the controller before (99, 101), and -128 for controllers
// that carry no value of their own (low halves, mode messages).
extern std::int8_t const fourteen_bit_controllers_LSB_offsets[kControlChangeCount];

// The controllers the host's MIDI mapping may use, ascending: 1 to 5, 7 to 31
// and 64 to 95. A controller's position here is its usable index; index 62
// stands for the host's controller 128 (channel aftertouch in the VST3
// numbering) and 63 for the host's 129 (pitch bend).
inline constexpr int kUsableCCCount = 62;
extern std::uint8_t const usable_cc[kUsableCCCount];
// Per control change number, its usable index or -1.
extern std::int8_t const cc_to_index[kControlChangeCount];

// The name of any controller code, "Invalid CC" for codes that name nothing.
// Hidden control changes keep their leading '#'. The text is static.
char const* GetControllerName(std::uint8_t controller);
// The name used for the host-visible parameters; the same text.
char const* GetControllerName_Plugin(std::uint8_t controller);

// The raw range of a controller's value: the minimum is always 0; the
// maximum is 16383 for pitch bend and the coarse half of a 14-bit pair, 1 for
// an automation and 127 otherwise. Returns the maximum.
int GetControllerMinMaxValues(std::uint8_t controller, int& minimum, int& maximum);

int GetUsableCCCount_Plugin();
// The controller of a usable index: 0 to 61 from usable_cc, 62 gives 128, 63
// gives 129, and anything else (negative included) gives controller 1.
std::uint8_t GetCCFromUsableIndex_Plugin(int index);
// The usable index of a host controller number, or -1.
int GetUsableIndexFromCC_Plugin(int controller);

// A 14-bit pitch-bend word as -1 to +1: 0 gives exactly -1, 8192 gives 0 and
// 16383 exactly +1. Words above 16383 count as 16383.
float ConvertPitchFloat(std::uint16_t value);

// A 0 to 1 shape control as the factor e^(5x - 2.5), the exponent limited to
// -2.5 to +2.5; 0.5 gives 1.
float ConvertShape0To1ToExponential(float shape);

// A one-line text form of a packed MIDI message (status | data 1 << 8 |
// data 2 << 16), for diagnostics. Allocates: never call it on the audio
// thread.
PString DumpMIDI(std::uint32_t message);
