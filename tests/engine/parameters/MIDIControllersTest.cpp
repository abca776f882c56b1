/*
 * Checks the MIDI controller tables and conversions against expected values written out here.
 * Codes 0 to 127 are control changes; from 128 up, the same byte names other sources such as pitch
 * bend, velocities and automation. The tests share no state and can run in any order.
 * ExpectedUsable is the one rule they have in common: it is compared with both the visible names
 * and the index table, so a change to the set of usable controllers must reach the names, the
 * indexes and the count of 62 together.
 */
#include "engine/parameters/MIDIControllers.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace
{

TEST(MIDIControllers, NamesCoverEveryCode)
{
    // The code is held as an int so that a failure prints a number; a streamed std::uint8_t would
    // print as a character.
    struct Case {
        int controller;
        char const* name;
    };
    const Case cases[] = {
        {0, "#CC 0: Bank Select (MSB)"},
        {1, "CC 1: Modulation"},
        {5, "CC 5: Portamento Time"},
        {6, "#CC 6: Data Entry"},
        {7, "CC 7: Volume"},
        {16, "CC 16: General Purpose Controller #1"},
        {31, "CC 31: (Undefined)"},
        {32, "#LSB CC 0"},
        {63, "#LSB CC 31"},
        {64, "CC 64: Hold Pedal On/Off (Sustain)"},
        {66, "CC 66: Sustenuto Pedal On/Off"},
        {74, "CC 74: MPE Dimensions 5"},
        {79, "CC 79: MPE Dimensions 10"},
        {85, "CC 85: Undefined"},
        {94, "CC 94: Celeste Level or Detune"},
        {95, "CC 95: Phaser Level"},
        {96, "#Data Button Increment"},
        {98, "#Non-registered Parameter (LSB)"},
        {101, "#Registered Parameter (MSB)"},
        {102, "#CC 102: Undefined"},
        {120, "#CC 120: All Sound Off"},
        {127, "#CC 127: Poly Operation"},
        {128, "Pitch Bend"},
        {129, "Note On Velocity"},
        {130, "Note Off Velocity"},
        {131, "Channel Aftertouch"},
        {132, "Key Pressure"},
        {133, "Note Number"},
        {134, "Invalid CC"},
        {253, "Invalid CC"},
        {254, "Automation"},
        {255, "Invalid CC"},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<std::uint8_t>(c.controller);
        EXPECT_STREQ(GetControllerName(code), c.name) << c.controller;
        EXPECT_STREQ(GetControllerName_Plugin(code), c.name) << c.controller;
    }
}

// Gives 5 + 25 + 32 = 62 controllers. The gaps are 0, 6, 32 to 63 and 96 to 127, whose names carry
// the '#' prefix.
bool ExpectedUsable(int cc)
{
    return (cc >= 1 && cc <= 5) || (cc >= 7 && cc <= 31) || (cc >= 64 && cc <= 95);
}

TEST(MIDIControllers, ExactlyTheUsableControllersHaveVisibleNames)
{
    int visible = 0;
    for (int cc = 0; cc < kControlChangeCount; ++cc) {
        // A leading '#' in the name is what marks a controller as hidden, so editing a name can
        // change which controllers count as usable.
        const bool hidden = controller_names[cc][0] == '#';
        EXPECT_EQ(!hidden, ExpectedUsable(cc)) << cc;
        visible += hidden ? 0 : 1;
    }
    EXPECT_EQ(visible, 62);
    EXPECT_EQ(GetUsableCCCount_Plugin(), 62);
}

TEST(MIDIControllers, PairingTableMarksFourteenBitControllers)
{
    struct Range {
        int first;
        int last;
        int entry;
    };
    // A small entry is the distance to the controller's partner: 7 + 32 = 39, 70 + 32 = 102, and
    // 99 - 1 = 98. Zero stands for no partner, and -128 fills the remaining codes, among them the
    // partners themselves.
    const Range ranges[] = {{0, 31, 32},    {32, 63, -128},  {64, 69, 0},  {70, 79, 32},
                            {80, 97, 0},    {98, 98, -128},  {99, 99, -1}, {100, 100, -128},
                            {101, 101, -1}, {102, 127, -128}};
    // Counts the entries compared, so that a gap left in the ranges fails the test instead of
    // leaving part of the table unchecked.
    int covered = 0;
    for (const Range& r : ranges) {
        for (int cc = r.first; cc <= r.last; ++cc, ++covered)
            EXPECT_EQ(fourteen_bit_controllers_LSB_offsets[cc], r.entry) << cc;
    }
    EXPECT_EQ(covered, kControlChangeCount);
}

TEST(MIDIControllers, RangesFollowThePairing)
{
    struct Case {
        int controller;
        int maximum;
    };
    // Only an offset of 32 widens the range to 16383. Controllers 99 and 101 stay at 127 although
    // their entry is -1, and pitch bend (128) is wide without being in the pairing table.
    const Case cases[] = {{0, 16383},   {7, 16383}, {31, 16383}, {32, 127},   {63, 127},
                          {64, 127},    {69, 127},  {70, 16383}, {75, 16383}, {79, 16383},
                          {80, 127},    {96, 127},  {99, 127},   {101, 127},  {127, 127},
                          {128, 16383}, {129, 127}, {131, 127},  {133, 127},  {200, 127},
                          {254, 1},     {255, 127}};
    for (const Case& c : cases) {
        // No case expects -5, so an output left unwritten fails the checks below.
        int minimum = -5;
        int maximum = -5;
        EXPECT_EQ(
            GetControllerMinMaxValues(static_cast<std::uint8_t>(c.controller), minimum, maximum),
            c.maximum)
            << c.controller;
        EXPECT_EQ(minimum, 0) << c.controller;
        EXPECT_EQ(maximum, c.maximum) << c.controller;
    }
}

TEST(MIDIControllers, UsableIndexesMapBothWays)
{
    struct FromIndex {
        int index;
        int controller;
    };
    // Indexes close the gaps between usable controllers: 5 follows 4 but means CC 7, and 30 means
    // CC 64. Pitch bend and note-on velocity follow at 62 and 63. An index outside 0 to 63 falls
    // back to controller 1, not to an error value.
    const FromIndex fromIndex[] = {{0, 1},   {4, 5},    {5, 7},    {29, 31}, {30, 64}, {40, 74},
                                   {61, 95}, {62, 128}, {63, 129}, {64, 1},  {200, 1}, {-1, 1}};
    for (const FromIndex& c : fromIndex)
        EXPECT_EQ(GetCCFromUsableIndex_Plugin(c.index), c.controller) << c.index;

    struct FromCC {
        int controller;
        int index;
    };
    // In this direction a code without an index gives -1, including codes outside the byte range.
    const FromCC fromCC[] = {{0, -1},   {1, 0},    {6, -1},   {7, 5},    {31, 29}, {32, -1},
                             {63, -1},  {64, 30},  {74, 40},  {95, 61},  {96, -1}, {127, -1},
                             {128, 62}, {129, 63}, {130, -1}, {254, -1}, {-1, -1}, {1 << 20, -1}};
    for (const FromCC& c : fromCC)
        EXPECT_EQ(GetUsableIndexFromCC_Plugin(c.controller), c.index) << c.controller;

    // The round trip holds only for 0 to 63; index 64 would come back as 0 by way of controller 1.
    for (int index = 0; index < 64; ++index)
        EXPECT_EQ(GetUsableIndexFromCC_Plugin(GetCCFromUsableIndex_Plugin(index)), index) << index;
    for (int cc = 0; cc < kControlChangeCount; ++cc)
        EXPECT_EQ(cc_to_index[cc] >= 0, ExpectedUsable(cc)) << cc;
}

TEST(MIDIControllers, PitchBendWordsMapToPlusMinusOne)
{
    struct Case {
        int word;
        float value;
    };
    // The halves have different divisors, so that both ends reach exactly one: 4096 gives -4096 /
    // 8192 = -0.5, while 12287 gives 4095 / 8191.
    const Case cases[] = {
        {0, -1.0f},
        {4096, -0.5f},
        {8191, -1.0f / 8192.0f},
        {8192, 0.0f},
        {12287, 4095.0f / 8191.0f},
        {16383, 1.0f},
        // Beyond 14 bits: a full upward bend, not a wrapped one.
        {16384, 1.0f},
        {65535, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertPitchFloat(static_cast<std::uint16_t>(c.word)), c.value) << c.word;
}

TEST(MIDIControllers, ShapeBecomesALimitedExponential)
{
    struct Case {
        float shape;
        float factor;
    };
    // e^-2.5 and e^2.5.
    const Case cases[] = {{0.0f, 0.0820849986f}, {0.5f, 1.0f},           {1.0f, 12.1824939607f},
                          {0.7f, 2.7182818285f}, {-3.0f, 0.0820849986f}, {4.0f, 12.1824939607f}};
    // The tolerance scales with the factor, as the results run from about 0.08 to 12.2. The cases
    // fit e^(5 * (shape - 0.5)), so 0.7 gives e; shapes outside 0 to 1 are limited first.
    for (const Case& c : cases)
        EXPECT_NEAR(ConvertShape0To1ToExponential(c.shape), c.factor, c.factor * 1e-6f) << c.shape;
}

TEST(MIDIControllers, DumpShowsEveryKindOfMessage)
{
    struct Case {
        std::uint32_t message;
        char const* text;
    };
    // The status is the lowest byte, with the data bytes above it: 0x00643C90 is status 0x90, note
    // 0x3C = 60, velocity 0x64 = 100. Pitch wheel text is scaled by 8192 on both sides, so the top
    // word shows 8191 / 8192 = 0.9999, unlike ConvertPitchFloat. The SYSEX and unknown-status
    // texts end without a newline.
    const Case cases[] = {
        {0x00643C90, "Ch0 NOTE ON note 60  velo=100\n"},
        {0x00403C81, "Ch1 NOTE OFF note 60  velo=64\n"},
        {0x007F07B2, "Ch2 CC CC 7: Volume value=127\n"},
        {0x000006BF, "Ch15 CC #CC 6: Data Entry value=0\n"},
        {0x000005C3, "Ch3 PRGCH prg=5\n"},
        {0x004000E4, "Ch4 PITCHWHEEL value=0.0000\n"},
        {0x007F7FE4, "Ch4 PITCHWHEEL value=0.9999\n"},
        {0x000000E4, "Ch4 PITCHWHEEL value=-1.0000\n"},
        {0x002A3CA5, "Ch5 AFTERTOUCH value=42\n"},
        {0x000033D6, "Ch6 CH AFTERTOUCH value=51\n"},
        {0x000000F0, "Ch0 SYSEX"},
        {0x000000FE, "Ch14 SYSEX"},
        {0x00000045, "Ch5 ST4?"},
        {0x00000000, "Ch0 ST0?"},
        // Bits 15 and 23 and the top byte are no part of the data bytes.
        {0xFFE4BC90, "Ch0 NOTE ON note 60  velo=100\n"},
        {0x80808099, "Ch9 NOTE ON note 0  velo=0\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DumpMIDI(c.message).String(), c.text) << std::hex << c.message;
}

} // namespace
