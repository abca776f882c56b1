/*
 * Answers questions about controller codes from constant tables and turns raw MIDI words into the
 * numbers and text the program works with. The range query reads the table of low-half distances,
 * and the two usable-index lookups read a pair of tables that are each other's inverse. The
 * diagnostic dump takes its control change names from the table behind the name lookup. No
 * function changes any state, so calls need no lock and no order.
 */
#include "engine/parameters/MIDIControllers.h"

#include <cmath>

// The position is the control change number, so an entry can be reworded but not moved. The
// entries without a leading '#' are exactly the numbers in usable_cc; hiding or showing one means
// changing usable_cc, cc_to_index and kUsableCCCount with it.
char const* const controller_names[kControlChangeCount] = {
    "#CC 0: Bank Select (MSB)",
    "CC 1: Modulation",
    "CC 2: Breath controller",
    "CC 3: (Undefined)",
    "CC 4: Foot Pedal",
    "CC 5: Portamento Time",
    "#CC 6: Data Entry",
    "CC 7: Volume",
    "CC 8: Balance",
    "CC 9: (Undefined)",
    "CC 10: Pan position",
    "CC 11: Expression",
    "CC 12: Effect Control 1",
    "CC 13: Effect Control 2",
    "CC 14: (Undefined)",
    "CC 15: (Undefined)",
    "CC 16: General Purpose Controller #1",
    "CC 17: General Purpose Controller #2",
    "CC 18: General Purpose Controller #3",
    "CC 19: General Purpose Controller #4",
    "CC 20: (Undefined)",
    "CC 21: (Undefined)",
    "CC 22: (Undefined)",
    "CC 23: (Undefined)",
    "CC 24: (Undefined)",
    "CC 25: (Undefined)",
    "CC 26: (Undefined)",
    "CC 27: (Undefined)",
    "CC 28: (Undefined)",
    "CC 29: (Undefined)",
    "CC 30: (Undefined)",
    "CC 31: (Undefined)",
    "#LSB CC 0",
    "#LSB CC 1",
    "#LSB CC 2",
    "#LSB CC 3",
    "#LSB CC 4",
    "#LSB CC 5",
    "#LSB CC 6",
    "#LSB CC 7",
    "#LSB CC 8",
    "#LSB CC 9",
    "#LSB CC 10",
    "#LSB CC 11",
    "#LSB CC 12",
    "#LSB CC 13",
    "#LSB CC 14",
    "#LSB CC 15",
    "#LSB CC 16",
    "#LSB CC 17",
    "#LSB CC 18",
    "#LSB CC 19",
    "#LSB CC 20",
    "#LSB CC 21",
    "#LSB CC 22",
    "#LSB CC 23",
    "#LSB CC 24",
    "#LSB CC 25",
    "#LSB CC 26",
    "#LSB CC 27",
    "#LSB CC 28",
    "#LSB CC 29",
    "#LSB CC 30",
    "#LSB CC 31",
    "CC 64: Hold Pedal On/Off (Sustain)",
    "CC 65: Portamento On/Off",
    "CC 66: Sustenuto Pedal On/Off",
    "CC 67: Soft Pedal On/Off",
    "CC 68: Legato Pedal On/Off",
    "CC 69: Hold 2 Pedal On/Off",
    "CC 70: MPE Dimensions 1",
    "CC 71: MPE Dimensions 2",
    "CC 72: MPE Dimensions 3",
    "CC 73: MPE Dimensions 4",
    "CC 74: MPE Dimensions 5",
    "CC 75: MPE Dimensions 6",
    "CC 76: MPE Dimensions 7",
    "CC 77: MPE Dimensions 8",
    "CC 78: MPE Dimensions 9",
    "CC 79: MPE Dimensions 10",
    "CC 80: General Purpose Controller #5",
    "CC 81: General Purpose Controller #6",
    "CC 82: General Purpose Controller #7",
    "CC 83: General Purpose Controller #8",
    "CC 84: Portamento Control",
    "CC 85: Undefined",
    "CC 86: Undefined",
    "CC 87: Undefined",
    "CC 88: Undefined",
    "CC 89: Undefined",
    "CC 90: Undefined",
    "CC 91: Reverb Level",
    "CC 92: Tremolo Level",
    "CC 93: Chorus Level",
    "CC 94: Celeste Level or Detune",
    "CC 95: Phaser Level",
    "#Data Button Increment",
    "#Data Button Decrement",
    "#Non-registered Parameter (LSB)",
    "#Non-registered Parameter (MSB)",
    "#Registered Parameter (LSB)",
    "#Registered Parameter (MSB)",
    "#CC 102: Undefined",
    "#CC 103: Undefined",
    "#CC 104: Undefined",
    "#CC 105: Undefined",
    "#CC 106: Undefined",
    "#CC 107: Undefined",
    "#CC 108: Undefined",
    "#CC 109: Undefined",
    "#CC 110: Undefined",
    "#CC 111: Undefined",
    "#CC 112: Undefined",
    "#CC 113: Undefined",
    "#CC 114: Undefined",
    "#CC 115: Undefined",
    "#CC 116: Undefined",
    "#CC 117: Undefined",
    "#CC 118: Undefined",
    "#CC 119: Undefined",
    "#CC 120: All Sound Off",
    "#CC 121: All Controllers Off",
    "#CC 122: Local Keyboard On/Off",
    "#CC 123: All Notes Off",
    "#CC 124: Omni Mode Off",
    "#CC 125: Omni Mode On",
    "#CC 126: Mono Operation",
    "#CC 127: Poly Operation",
};

// The entry is added to the controller's own number to find the low half: CC 74 gives 74 + 32 =
// 106 and CC 101 gives 101 - 1 = 100.
std::int8_t const fourteen_bit_controllers_LSB_offsets[kControlChangeCount] = {
    32,   32,   32,   32,   32,   32,   32,   32,
    32,   32,   32,   32,   32,   32,   32,   32, // 0 to 15
    32,   32,   32,   32,   32,   32,   32,   32,
    32,   32,   32,   32,   32,   32,   32,   32, // 16 to 31
    -128, -128, -128, -128, -128, -128, -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 32 to 47
    -128, -128, -128, -128, -128, -128, -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 48 to 63
    0,    0,    0,    0,    0,    0,    32,   32,
    32,   32,   32,   32,   32,   32,   32,   32, // 64 to 79
    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0, // 80 to 95
    0,    0,    -128, -1,   -128, -1,   -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 96 to 111
    -128, -128, -128, -128, -128, -128, -128, -128,
    -128, -128, -128, -128, -128, -128, -128, -128, // 112 to 127
};

// Gaps shift the indices: CC 0 and CC 6 are left out, so CC 7 sits at index 5, and CC 64 follows
// CC 31 at index 30.
std::uint8_t const usable_cc[kUsableCCCount] = {
    1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,
    76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
};

// Inverse of usable_cc: 1 to 5 map to the number minus 1, 7 to 31 to the number minus 2, and 64 to
// 95 to the number minus 34, so 95 gives 61, the last index.
std::int8_t const cc_to_index[kControlChangeCount] = {
    -1, 0,  1,  2,  3,  4,  -1, 5,  6,  7,  8,  9,  10, 11, 12, 13, // 0 to 15
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, // 16 to 31
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 32 to 47
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 48 to 63
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, // 64 to 79
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, // 80 to 95
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 96 to 111
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, // 112 to 127
};

char const* GetControllerName(std::uint8_t controller)
{
    if (controller < kControlChangeCount)
        return controller_names[controller];
    switch (controller) {
    case kControllerPitchBend:
        return "Pitch Bend";
    case kControllerNoteOnVelocity:
        return "Note On Velocity";
    case kControllerNoteOffVelocity:
        return "Note Off Velocity";
    case kControllerChannelAftertouch:
        return "Channel Aftertouch";
    case kControllerKeyPressure:
        return "Key Pressure";
    case kControllerNoteNumber:
        return "Note Number";
    case kControllerAutomation:
        return "Automation";
    // Reached by 134 to 253 and by 255.
    default:
        return "Invalid CC";
    }
}

char const* GetControllerName_Plugin(std::uint8_t controller)
{
    return GetControllerName(controller);
}

int GetControllerMinMaxValues(std::uint8_t controller, int& minimum, int& maximum)
{
    minimum = 0;
    // A distance of 1 or more marks a coarse half: CC 74 has 32 and gets 16383. The entries 0, -1
    // and -128 all fall to 127, the range of a single data byte.
    if (controller < kControlChangeCount)
        maximum = fourteen_bit_controllers_LSB_offsets[controller] >= 1 ? 16383 : 127;
    else if (controller == kControllerPitchBend)
        maximum = 16383;
    else if (controller == kControllerAutomation)
        maximum = 1;
    else
        maximum = 127;
    return maximum;
}

int GetUsableCCCount_Plugin()
{
    // Counts the control changes alone; the index lookups also accept 62 and 63 for the two host
    // sources above them.
    return kUsableCCCount;
}

std::uint8_t GetCCFromUsableIndex_Plugin(int index)
{
    // A negative index turns into a huge unsigned number, so -1 fails the same upper check as 64.
    const auto i = static_cast<unsigned>(index);
    if (i > 63)
        return 1;
    // 128 and 129 are the host's numbers here. In the program's own code space 128 is
    // kControllerPitchBend and 129 is kControllerNoteOnVelocity, so the result must not be read as
    // one of those codes.
    if (i == 62)
        return 128;
    if (i == 63)
        return 129;
    return usable_cc[i];
}

int GetUsableIndexFromCC_Plugin(int controller)
{
    const auto c = static_cast<unsigned>(controller);
    if (c > 129)
        return -1;
    if (c == 128)
        return kUsableCCCount;
    if (c == 129)
        return kUsableCCCount + 1;
    // Only 0 to 127 get here, the whole range of the table; hidden numbers such as 6 or 40 give
    // -1.
    return cc_to_index[c];
}

float ConvertPitchFloat(std::uint16_t value)
{
    // Beyond 14 bits the difference would wrap in 16 bits and turn a full
    // upward bend into a bend of several ranges downward.
    const int d = (value > 16383 ? 16383 : value) - 8192;
    // There are 8192 steps below the centre but 8191 above it, so each side has its own divisor
    // and both ends come out exact. 4096 gives -4096 / 8192 = -0.5.
    return d < 0 ? static_cast<float>(d) / 8192.0f : static_cast<float>(d) / 8191.0f;
}

float ConvertShape0To1ToExponential(float shape)
{
    // Maps 0 to 1 onto -2.5 to 2.5, so the factor runs from about 0.082 to about 12.18.
    float exponent = 5.0f * shape - 2.5f;
    if (exponent < -2.5f)
        exponent = -2.5f;
    else if (exponent > 2.5f)
        exponent = 2.5f;
    return std::exp(exponent);
}

PString DumpMIDI(std::uint32_t message)
{
    // Indexed by the high four bits of the status byte, so 16 entries cover every value.
    static char const* const kKindNames[16] = {"ST0?",     "ST1?",          "ST2?",       "ST3?",
                                               "ST4?",     "ST5?",          "ST6?",       "ST7?",
                                               "NOTE OFF", "NOTE ON",       "AFTERTOUCH", "CC",
                                               "PRGCH",    "CH AFTERTOUCH", "PITCHWHEEL", "SYSEX"};
    const unsigned status = message & 0xFF;
    // Masking to 7 bits also keeps d1 inside controller_names further down.
    const unsigned d1 = (message >> 8) & 0x7F;
    const unsigned d2 = (message >> 16) & 0x7F;
    const unsigned kind = status >> 4;

    PString text = PStringF("Ch%u %s", status & 0x0F, kKindNames[kind]);
    switch (kind) {
    case 0x8:
    case 0x9:
        text += PStringF(" note %u  velo=%u\n", d1, d2);
        break;
    case 0xA:
        text += PStringF(" value=%u\n", d2);
        break;
    case 0xB:
        text += PStringF(" %s value=%u\n", controller_names[d1], d2);
        break;
    case 0xC:
        text += PStringF(" prg=%u\n", d1);
        break;
    case 0xD:
        text += PStringF(" value=%u\n", d1);
        break;
    case 0xE:
        // d2 holds the upper 7 bits. Both directions are divided by 8192, so a full upward bend
        // prints 0.9999 where ConvertPitchFloat gives exactly 1.
        text += PStringF(" value=%.4f\n", (static_cast<double>(d2 * 128 + d1) - 8192.0) / 8192.0);
        break;
    // System messages and data bytes get only the head of the line, without a line break.
    default:
        break;
    }
    return text;
}
