#pragma once

// The name gtest gives each case of a parameterised test: the case's own
// `name`. One definition for every suite (the test programs are compiled
// several files to a unit, where two of the same name would clash).

#include <gtest/gtest.h>

#include <string>

namespace test_support
{

// For INSTANTIATE_TEST_SUITE_P(..., CaseName<SomeCase>).
template <typename Case> std::string CaseName(testing::TestParamInfo<Case> const& param)
{
    return param.param.name;
}

// The same as a function object, where the case type need not be named:
// INSTANTIATE_TEST_SUITE_P(..., CaseNamer()).
struct CaseNamer {
    template <typename Case> std::string operator()(testing::TestParamInfo<Case> const& param) const
    {
        return param.param.name;
    }
};

} // namespace test_support
