#pragma once

#include <limits>

namespace test_support
{

// The hostile values every numeric setter and reader is fed. One definition
// for all suites: the test programs are compiled several files to a unit,
// where a constant of the same name in two files would clash.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr double kDoubleNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kDoubleInf = std::numeric_limits<double>::infinity();

} // namespace test_support
