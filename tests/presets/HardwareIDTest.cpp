/*
 * Checks how a 32-bit machine number is derived from a platform identifier and what takes its
 * place when there is none. Text is parsed by p_machine_number_from_identifier; empty or null text
 * falls back to the number in the application's settings, or to a new random one that is stored
 * there. The fallback tests make their own PApplication where they need one, so none may exist
 * when they start. The last test runs the whole path on the real machine.
 */
#include "presets/HardwareID.h"

#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PApplication.h"
#include "platform/PlatformIdentifier.h"
#include "tests/support/TempFolder.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace
{

struct NumberCase {
    const char* name;
    const char* text;
    std::uint32_t expected;
};

class MachineNumberFromIdentifier : public testing::TestWithParam<NumberCase>
{
};

TEST_P(MachineNumberFromIdentifier, ParsesLastEightHexDigits)
{
    EXPECT_EQ(p_machine_number_from_identifier(GetParam().text), GetParam().expected);
}

// Text longer than eight characters is cut to its last eight: "123456789" gives 0x23456789, and
// the UUID ending in 0000000A gives 10. Shorter text is parsed from its beginning up to the first
// non-hex character, so "12-x" gives 0x12. A result of 0 is replaced by 1, for null, empty,
// digitless and all-zero text alike.
INSTANTIATE_TEST_SUITE_P(
    Texts, MachineNumberFromIdentifier,
    testing::Values(NumberCase{"UuidEndingTen", "5F3C2B1A-0000-4000-8000-00000000000A", 10u},
                    NumberCase{"UuidFullWidth", "5F3C2B1A-0000-4000-8000-0000FEDCBA98",
                               0xFEDCBA98u},
                    NumberCase{"LowerCase", "deadbeef", 0xDEADBEEFu},
                    NumberCase{"NineCharactersTakesLastEight", "123456789", 0x23456789u},
                    NumberCase{"ShortTextParsedWhole", "12ab", 0x12ABu},
                    NumberCase{"OneDigit", "7", 7u}, NumberCase{"StopsAtNonDigit", "12-x", 0x12u},
                    NumberCase{"EmptyGivesOne", "", 1u}, NumberCase{"NullGivesOne", nullptr, 1u},
                    NumberCase{"ZeroGivesOne", "00000000-0000-0000-0000-000000000000", 1u},
                    NumberCase{"NoDigitsGivesOne", "xyz", 1u}),
    [](testing::TestParamInfo<NumberCase> const& caseInfo) {
        return std::string(caseInfo.param.name);
    });

class MachineNumberFallback : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(p_app, nullptr);
        fPreviousPresenter = p_set_alert_presenter([](char const*, char const*, bool) {});
    }
    void TearDown() override { p_set_alert_presenter(fPreviousPresenter); }

    test_support::TempFolder fFolder{"vaxo-hardware-id"};
    PAlertPresenter fPreviousPresenter = nullptr;
};

TEST_F(MachineNumberFallback, WithoutApplicationIsRandomAndNonZero)
{
    // Without an application there are no settings to keep the number in, so the calls may differ
    // and only zero is ruled out.
    for (int i = 0; i < 100; ++i)
        EXPECT_NE(p_machine_number_for_identifier_text(""), 0u);
}

TEST_F(MachineNumberFallback, EmptyIdentifierKeepsNumberInSettingsAcrossRuns)
{
    const std::string path = fFolder.At("settings");
    std::uint32_t first = 0;
    {
        PApplication application("test-app", false);
        EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1); // no file yet; path remembered
        first = p_machine_number_for_identifier_text("");
        EXPECT_NE(first, 0u);
        EXPECT_EQ(p_machine_number_for_identifier_text(nullptr), first);
        // Settings hold a signed 32-bit value; the cast back restores the same bits.
        std::int32_t stored = 0;
        ASSERT_EQ(application.Settings()->FindInt32("machine_number", &stored), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(stored), first);
        EXPECT_TRUE(std::filesystem::exists(path)) << "the new number is saved at once";
    }
    {
        // A second application object plays the next run and knows the number only from the file.
        PApplication application("test-app", false);
        ASSERT_EQ(application.LoadSettings(path.c_str(), true), 0);
        EXPECT_EQ(p_machine_number_for_identifier_text(""), first);
    }
}

TEST_F(MachineNumberFallback, StoredNumberIsUsedAndZeroReplaced)
{
    PApplication application("test-app", false);
    // The top bit is set, so the stored value is negative and must come back as the same unsigned
    // number.
    application.Settings()->AddInt32("machine_number", static_cast<std::int32_t>(0x89ABCDEFu));
    EXPECT_EQ(p_machine_number_for_identifier_text(""), 0x89ABCDEFu);

    application.Settings()->RemoveName("machine_number");
    application.Settings()->AddInt32("machine_number", 0);
    const std::uint32_t made = p_machine_number_for_identifier_text("");
    EXPECT_NE(made, 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(application.Settings()->FindInt32("machine_number")),
              made);
}

TEST_F(MachineNumberFallback, IdentifierTextWinsOverSettings)
{
    PApplication application("test-app", false);
    application.Settings()->AddInt32("machine_number", 77);
    EXPECT_EQ(p_machine_number_for_identifier_text("5F3C2B1A-0000-4000-8000-00000000000A"), 10u);
}

TEST(GetVaxoHardwareID, StableNonZeroAndFromIdentifierWhenPresent)
{
    const std::uint32_t number = GetVaxoHardwareID();
    EXPECT_NE(number, 0u);
    EXPECT_EQ(GetVaxoHardwareID(), number);
    const std::string identifier = p_platform_identifier_text();
    if (identifier.empty())
        return;
    EXPECT_EQ(number, p_machine_number_from_identifier(identifier.c_str()));
    // The raw machine id shows neither in the identifier nor in the number.
    std::string machineId;
    std::getline(std::ifstream("/etc/machine-id"), machineId);
    // A missing file leaves the string empty; the checks below need the full 32 hex digits.
    if (machineId.size() != 32)
        return;
    // Dashes and upper case would hide a match, so the identifier is brought to the file's plain
    // lower-case form.
    std::string digits;
    for (char c : identifier)
        if (c != '-')
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(digits.find(machineId.substr(0, 8)), std::string::npos);
    EXPECT_EQ(digits.find(machineId.substr(24, 8)), std::string::npos);
    // Eight hex digits and the terminating zero; %08x pads, so 10 reads 0000000a.
    char numberText[9];
    std::snprintf(numberText, sizeof numberText, "%08x", number);
    EXPECT_EQ(machineId.find(numberText), std::string::npos);
}

} // namespace
