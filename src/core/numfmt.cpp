/*
 * Turns floating-point numbers into decimal text in two styles. Both take the shortest round-trip
 * digits and a decimal exponent from shortest_digits, and plain places the point; fmt_sql_double
 * builds the exponent form itself. Zero and non-finite values are answered before digits are
 * taken.
 */
#include "core/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace core {
namespace {

// Shortest significant digits of |v| and the decimal exponent of the first one.
struct Digits {
  std::string digits;
  int exponent = 0;
};

// F stays the caller's type because the shortest digits depend on its precision: 0.1f widened to
// double would need 0.10000000149011612.
template <class F>
Digits shortest_digits(F v) {
  char buf[64];
  // 12.34 becomes 1.234e+01, which yields digits "1234" and exponent 1.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  auto e = s.find('e');
  Digits d;
  for (char c : s.substr(0, e))
    if (c != '.') d.digits += c;
  d.exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string non_finite(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

// Lays the digits out without an exponent; an empty fraction is left out or
// given as ".0" depending on `point_zero`.
std::string plain(const Digits& d, bool negative, bool point_zero) {
  std::string out = negative ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out += "0.";
    // 1.5e-7 has digits "15" and exponent -7, so six zeros precede them: 0.00000015.
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.exponent + 1 >= n) {
    out += d.digits;
    // 100 has the single digit "1" and exponent 2, so two zeros are added.
    out.append(static_cast<size_t>(d.exponent + 1 - n), '0');
    if (point_zero) out += ".0";
  } else {
    // For 12.34, exponent 1 puts two digits before the point.
    out += d.digits.substr(0, d.exponent + 1);
    out += '.';
    out += d.digits.substr(d.exponent + 1);
  }
  return out;
}

template <class F>
std::string plain_number(F v) {
  if (!std::isfinite(v)) return non_finite(v);
  // signbit is needed because -0.0 < 0 is false.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  return plain(shortest_digits(v), std::signbit(v), false);
}

}  // namespace

std::string fmt_sql_double(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  Digits d = shortest_digits(v);
  bool negative = std::signbit(v);
  // 1e15 is still written out in full, while 1e16 becomes 1e+16.
  if (d.exponent >= -5 && d.exponent <= 15) return plain(d, negative, true);
  std::string out = negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += d.exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(d.exponent));
  return out;
}

std::string fmt_plain_double(double v) { return plain_number(v); }

std::string fmt_plain_float(float v) { return plain_number(v); }

}  // namespace core
