#pragma once

#include <cstdint>

namespace test_support
{

// Opaque colours by name, in the toolkit's 0xAARRGGBB. The suites that draw
// share them: the test programs are compiled several files to a unit, where
// a constant of the same name in two files would clash.
inline constexpr std::uint32_t kBlack = 0xFF000000u;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kRed = 0xFFFF0000u;
inline constexpr std::uint32_t kBlue = 0xFF0000FFu;

} // namespace test_support
