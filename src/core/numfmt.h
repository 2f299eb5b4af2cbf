#pragma once
// Exact number texts that the wire formats and files demand.

#include <string>

namespace core {

// Shortest round-trip digits, plain between decimal exponents -5 and 15 with at
// least one fraction digit (100.0, 0.00001), otherwise d[.ddd]e±x (1e+16, 1.5e-7);
// zero is 0.0. NaN and the infinities give "NaN", "inf", "-inf".
std::string fmt_sql_double(double v);

// Shortest round-trip digits, never in exponent form; whole values have no
// fraction (3, 1e21 as 1 and 21 zeros), negative zero is "-0", non-numbers
// give "NaN", "inf", "-inf".
std::string fmt_plain_double(double v);

// The same rules as fmt_plain_double for the shortest text of a 32-bit float.
std::string fmt_plain_float(float v);

}  // namespace core
