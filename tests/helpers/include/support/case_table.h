// What every table of cases shares: each case is a struct whose first member is its name, `const char *name`, which
// gtest prints for it and names its test after.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

// Declares how gtest prints a case of this struct: by its name.
#define PRINTS_BY_NAME(Case)                                       \
    [[maybe_unused]] void PrintTo(const Case &c, std::ostream *os) \
    {                                                              \
        *os << c.name;                                             \
    }

// The name of a case's test, for INSTANTIATE_TEST_SUITE_P.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}
