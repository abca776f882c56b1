#pragma once

// The name gtest gives each case of a parameterised module test.

#include <gtest/gtest.h>

#include <string>

namespace test_support
{

// The name of a parameterised case: its `name`.
template <typename Case> std::string CaseName(testing::TestParamInfo<Case> const& param)
{
    return param.param.name;
}

} // namespace test_support
