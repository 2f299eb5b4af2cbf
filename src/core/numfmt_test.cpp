/*
 * Pins the exact text of each number format with tables of value and expected string. The rows sit
 * on both sides of the switches between plain and exponent form, and cover zero, signs and
 * non-finite values.
 */
#include "core/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(NumberTexts, SqlDouble) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {2.5, "2.5"},      {1e20, "1e+20"},       {0.000001, "1e-6"},  {7.0, "7.0"},
      {100.0, "100.0"},  {12.34, "12.34"},      {0.00001, "0.00001"}, {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"}, {2.5e20, "2.5e+20"},   {0.0, "0.0"},        {1e15, "1000000000000000.0"},
      {-3.25, "-3.25"},  {0.1 + 0.2, "0.30000000000000004"},
  };
  // The expected text is also the failure message, so it names the row that broke.
  for (const auto& c : cases) EXPECT_EQ(core::fmt_sql_double(c.v), c.want) << c.want;
}

TEST(NumberTexts, PlainDouble) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {3.0, "3"},
      {2.5, "2.5"},
      {1e21, "1000000000000000000000"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1.5e-7, "0.00000015"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::fmt_plain_double(c.v), c.want) << c.want;
}

// Formatting these through double would turn 0.1f into 0.10000000149011612. 16777216 is 2 to the
// 24th, whose eight digits fill the whole part exactly, so no zeros are padded.
TEST(NumberTexts, PlainFloatIsShortestForThirtyTwoBits) {
  EXPECT_EQ(core::fmt_plain_float(0.1f), "0.1");
  EXPECT_EQ(core::fmt_plain_float(0.75f), "0.75");
  EXPECT_EQ(core::fmt_plain_float(1.0f), "1");
  EXPECT_EQ(core::fmt_plain_float(16777216.0f), "16777216");
}

}  // namespace
