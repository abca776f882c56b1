// The digits of vaxo-host's "state" line read back into bytes, and the
// texts that are no such digits refused whole.

#include "tools/VaxoHost/StateLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace state_line_test
{

struct DigitsCase {
    const char* name;
    std::string digits;
    std::vector<std::uint8_t> bytes;
};

class StateLineDigits : public testing::TestWithParam<DigitsCase>
{
};

TEST_P(StateLineDigits, ReadBackOrRefusedWhole)
{
    EXPECT_EQ(StateLineBytes(GetParam().digits), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StateLineDigits,
    testing::Values(DigitsCase{"Empty", "", {}},
                    DigitsCase{"Bytes", "00ff7f80", {0x00, 0xFF, 0x7F, 0x80}},
                    DigitsCase{"OddCount", "0ff", {}}, DigitsCase{"CapitalDigits", "FF", {}},
                    DigitsCase{"NotADigit", "0g", {}},
                    DigitsCase{"TheRefusal", "none (the plug-in gave no state)", {}}),
    [](const testing::TestParamInfo<DigitsCase>& named) { return named.param.name; });

} // namespace state_line_test
