// The digits of vaxo-host's "state" line read back into bytes, and the
// texts that are no such digits refused whole; "setstate"'s answers.

#include "tools/VaxoHost/StateLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace state_line_test
{

// Two tables of cases check the state line's text functions without running a host. The first
// compares what StateLineBytes returns with the expected bytes. The second hands SetStateReply a
// callback that stands in for the plug-in, then checks both the reply's text and what the callback
// was given. It takes StateLineBytes as its reference for those bytes, so its result leans on the
// first table holding.
struct DigitsCase {
    const char* name;
    std::string digits;
    // Empty for a refusal as well as for empty text: "0ff" expects no bytes at all, not a leading
    // 0x0F.
    std::vector<std::uint8_t> bytes;
};

class StateLineDigits : public testing::TestWithParam<DigitsCase>
{
};

TEST_P(StateLineDigits, ReadBackOrRefusedWhole)
{
    EXPECT_EQ(StateLineBytes(GetParam().digits), GetParam().bytes);
}

// The last argument names each test after its case, so names must be unique within a table and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, StateLineDigits,
    testing::Values(DigitsCase{"Empty", "", {}},
                    DigitsCase{"Bytes", "00ff7f80", {0x00, 0xFF, 0x7F, 0x80}},
                    DigitsCase{"OddCount", "0ff", {}}, DigitsCase{"CapitalDigits", "FF", {}},
                    DigitsCase{"NotADigit", "0g", {}},
                    DigitsCase{"TheRefusal", "none (the plug-in gave no state)", {}}),
    [](const testing::TestParamInfo<DigitsCase>& named) { return named.param.name; });

// "setstate HEX": digits that are not the state line's never reach the
// plug-in; the plug-in's refusal is passed on with its reason.
struct SetStateCase {
    const char* name;
    std::string digits;
    int applied; // the plug-in's answer; -2: it must not be asked
    std::string reply;
};

class SetStateReplies : public testing::TestWithParam<SetStateCase>
{
};

TEST_P(SetStateReplies, AnswerWhatThePlugInWasGiven)
{
    const SetStateCase& c = GetParam();
    std::vector<std::vector<std::uint8_t>> asked;
    const std::string reply =
        SetStateReply(c.digits, [&](const std::vector<std::uint8_t>& bytes, std::string& error) {
            // Recorded before answering, so a refused state still counts as asked: "0102" leaves
            // {0x01, 0x02} here and then returns -1.
            asked.push_back(bytes);
            if (c.applied != 0)
                error = "the plug-in refused the state: damaged";
            return c.applied;
        });
    EXPECT_EQ(reply, c.reply);
    if (c.applied == -2) {
        EXPECT_TRUE(asked.empty());
    } else {
        // Stops the test before asked[0] could index an empty vector, and also fails if the state
        // was handed over twice.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], StateLineBytes(c.digits));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SetStateReplies,
    testing::Values(
        SetStateCase{"Applied", "00ff7f", 0, "setstate: ok"},
        SetStateCase{"RefusedByThePlugIn", "0102", -1,
                     "setstate: refused (the plug-in refused the state: damaged)"},
        SetStateCase{"NoDigits", "", -2,
                     "setstate: refused (no digits: give the state as \"state\" prints it)"},
        SetStateCase{"OddCount", "0ff", -2,
                     "setstate: refused (not the state line's digits: two per byte, 0-9 and a-f)"},
        SetStateCase{"SpaceInside", "00 ff", -2,
                     "setstate: refused (not the state line's digits: two per byte, 0-9 and a-f)"},
        SetStateCase{"CapitalDigits", "FF", -2,
                     "setstate: refused (not the state line's digits: two per byte, 0-9 and a-f)"}),
    [](const testing::TestParamInfo<SetStateCase>& named) { return named.param.name; });

} // namespace state_line_test
