/*
 * Checks that a parameter may store a value outside its range while GetValue, which modules read,
 * stays within it. The checked setter limits the stored value itself.
 */
#include "plugin/MIDIParameters/MIDIParameter.h"

#include <limits>

#include <gtest/gtest.h>

namespace
{

MIDIParameter MakeCutoff()
{
    return MIDIParameter("Cutoff", "%.0f", "Hz", 20.0f, 20000.0f, 1.0f, 100.0f, 1000.0f, nullptr, "help");
}

TEST(MIDIParameter, StartsAtItsDefaultWithoutARangeCheck)
{
    MIDIParameter outside("Level", "%.1f", "dB", 0.0f, 1.0f, 0.01f, 0.1f, 5.0f, nullptr, nullptr);
    EXPECT_EQ(outside.Value(), 5.0f);
    EXPECT_EQ(outside.DefaultValue(), 5.0f);
    EXPECT_EQ(outside.GetValue(60), 1.0f); // what modules read stays in range
    EXPECT_STREQ(outside.HelpText().String(), "");
}

TEST(MIDIParameter, CheckedValuesStayInRange)
{
    struct Case {
        float given;
        float expected;
    };
    const Case cases[] = {{-5.0f, 20.0f}, {20.0f, 20.0f}, {440.0f, 440.0f}, {1e9f, 20000.0f}};
    MIDIParameter cutoff = MakeCutoff();
    for (const Case& c : cases) {
        cutoff.SetDefaultValueAndCheckRange(c.given);
        EXPECT_EQ(cutoff.Value(), c.expected) << c.given;
        EXPECT_EQ(cutoff.GetValue(MIDIParameter::kNoNote), c.expected) << c.given;
    }
    // The setter used above changed only the current value despite its name, so restoring still
    // returns the constructor's 1000.
    EXPECT_EQ(cutoff.RestoreDefaultValue(), 1000.0f);
    EXPECT_EQ(cutoff.Value(), 1000.0f);
    // SetValue takes NaN unchecked here; GetValue must turn it into the minimum, 20.
    cutoff.SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(cutoff.GetValue(60), 20.0f);
}

} // namespace
