#pragma once

#include <cstdint>

namespace test_support
{

// The code of four ASCII characters, first character most significant,
// computed here rather than taken from the code under test's constants.
constexpr std::uint32_t Code(char const (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

} // namespace test_support
