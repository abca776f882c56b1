// Display names of the toolkit's key codes.

#include "ui/sdl/UIKeyCodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{

// The name comes back through a buffer larger than the name may use, and strnlen stops at 14
// bytes, so a name that fills its space without a terminator is still read within bounds.
std::string NameOf(int key)
{
    // Guard bytes past the 14 the name may use: nothing may touch them.
    char buffer[kKeyNameSize + 4];
    // A non-zero fill keeps a missing terminator visible: the stray '#' characters then end up in
    // the returned name.
    std::memset(buffer, '#', sizeof(buffer));
    p_get_key_name(key, buffer);
    for (std::size_t i = kKeyNameSize; i < sizeof(buffer); i++)
        EXPECT_EQ(buffer[i], '#') << "key " << key << " wrote past the name's 14 bytes";
    return std::string(buffer, strnlen(buffer, kKeyNameSize));
}

TEST(KeyNames, NamedKeysFunctionKeysAndPunctuationCodes)
{
    // INT_MIN gives the longest bracketed form: 13 characters plus the terminator fill the 14
    // bytes exactly. 0x1000 and 0x1010 sit just outside F1 to F15 and fall back to their decimal
    // numbers, 4096 and 4112.
    const struct {
        int key;
        const char* name;
    } cases[] = {
        {0, "Unknown"},
        {1, "Home"},
        {4, "End"},
        {5, "Insert"},
        {8, "Backspace"},
        {9, "Tab"},
        {11, "Page Up"},
        {12, "Page Down"},
        {13, "Return"},
        {26, "Substitute"},
        {27, "Escape"},
        {28, "Left"},
        {29, "Right"},
        {30, "Up"},
        {31, "Down"},
        {32, "Space"},
        {127, "Delete"},
        {186, ";"},
        {187, "="},
        {188, ","},
        {189, "-"},
        {190, "."},
        {191, "/"},
        {192, "`"},
        {219, "["},
        {220, "\\"},
        {221, "]"},
        {222, "'"},
        {0x1001, "F1"},
        {4098, "F2"},
        {0x100F, "F15"},
        {0x1010, "[4112]"},
        {0x1000, "[4096]"},
        {0x200D, "Print"},
        {0x200E, "Scroll"},
        {0x200F, "Pause"},
        {500, "[500]"},
        {2, "[2]"},
        {128, "[128]"},
        {193, "[193]"},
        {-7, "[-7]"},
        {INT_MAX, "[2147483647]"},
        {INT_MIN, "[-2147483648]"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(NameOf(testCase.key), testCase.name) << "key " << testCase.key;
}

TEST(KeyNames, PrintableCharactersNameThemselves)
{
    // The neighbours 32 and 127 are left out because they have word names, "Space" and "Delete".
    for (int key = 33; key <= 126; key++)
        EXPECT_EQ(NameOf(key), std::string(1, char(key))) << "key " << key;
}

TEST(KeyNames, ANullBufferIsIgnored)
{
    // There is no result to compare; the test passes when the call returns without a crash.
    p_get_key_name(13, nullptr);
}

} // namespace
