// What the tests and benchmarks read from our own stand-in platform.
#pragma once

#include <cstddef>

namespace testing_support {

// The answer ceiling for reading the stand-in's own records (its state, its
// request log, whole versions): a stand-in that served a whole suite holds far
// more than the product's ceiling for a platform answer.
inline constexpr size_t kStandinAnswerLimit = size_t{1} << 30;

}  // namespace testing_support
