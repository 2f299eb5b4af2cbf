/*
 * Compares JsonWriter with dump on the inputs where two formatters are likeliest to differ:
 * control characters, broken UTF-8, floating-point extremes and integer limits. A fresh writer
 * serves each value, so a mismatch points at one input.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::Json;

// Every piece the writer writes is the text dump gives for the same value.
TEST(JsonWriter, WritesWhatDumpWrites) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  // The explicit length 12 keeps the text after its NUL; built from the bare literal it would stop
  // at four characters.
  const std::string texts[] = {
      "", every_ascii, "çğış ünicode ✓ 😀", "bad \xff byte", "cut \xe2\x9c", "surrogate \xed\xa0\x80",
      "overlong \xc0\xaf", std::string("nul \0 inside", 12)};
  for (const auto& t : texts) {
    core::JsonWriter w;
    w.string(t);
    EXPECT_EQ(w.take(), core::dump(Json(t))) << t;
  }
  // Includes signed zero, the smallest subnormal, the largest double and magnitudes near the
  // switch to exponent form.
  const double reals[] = {0.0,     -0.0,   0.1,    1.0,   100.0, 1.5e-7, 1e20,
                          1e15,    1e16,   -2.5,   1e-5,  5e-324, 1.7976931348623157e308,
                          NAN, INFINITY, -INFINITY};
  for (double d : reals) {
    core::JsonWriter w;
    w.real(d);
    EXPECT_EQ(w.take(), core::dump(Json(d))) << d;
  }
  for (int64_t i : {int64_t(0), int64_t(-1), std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max()}) {
    core::JsonWriter w;
    w.integer(i);
    EXPECT_EQ(w.take(), core::dump(Json(i)));
  }
  core::JsonWriter w;
  // This value exceeds int64_t, so it needs the unsigned overload.
  w.integer(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(w.take(), core::dump(Json(std::numeric_limits<uint64_t>::max())));
}

}  // namespace
