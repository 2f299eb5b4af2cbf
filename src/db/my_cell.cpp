/*
 * Turns one fetched MySQL cell into JSON, either as a value or as text written straight to a JSON
 * writer. Both ways go through the same template, which picks a reading by column type and passes
 * the result to an output object, so the two forms follow the same rules. A value that no reading
 * accepts becomes null. Nothing is kept between calls.
 */
#include "db/my_cell.h"

#include <cmath>

#include <fmt/format.h>

#include "core/text.h"

namespace db {
namespace {

using namespace mytype;

bool is_integer_type(int t) {
  return t == TINY || t == SHORT || t == LONG || t == LONGLONG || t == INT24 || t == YEAR;
}

// GEOMETRY is left out, so read_cell gives null for it.
bool is_string_type(int t) {
  switch (t) {
    case VARCHAR:
    case ENUM:
    case SET:
    case JSON:
    case TINY_BLOB:
    case MEDIUM_BLOB:
    case LONG_BLOB:
    case BLOB:
    case VAR_STRING:
    case STRING:
      return true;
    default:
      return false;
  }
}

bool leap(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool valid_date(const MyTime& t) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked first because it indexes `days`. For 2024-02-29 the limit is 28 + 1.
  if (t.month < 1 || t.month > 12 || t.day < 1) return false;
  return t.day <= days[t.month - 1] + (t.month == 2 && leap(t.year) ? 1 : 0);
}

// The hour is its own argument so that time_cell can pass 0 for a TIME, whose hours may go past
// 23.
bool valid_clock(unsigned hour, const MyTime& t) {
  return hour < 24 && t.minute < 60 && t.second < 60 && t.microsecond < 1000000;
}

// A date or time text; the longest, a date-time with microseconds, has 26 characters.
class ShortText {
 public:
  void push(char c) { buf_[size_++] = c; }
  // `v` in at least `width` digits, zero-padded.
  void digits(unsigned long v, int width) {
    // Digits are built from the end backwards, at least one even for 0; 7 with width 2 becomes
    // "07". The 24 characters hold the 20 digits of the largest 64-bit value.
    char tmp[24];
    char* end = tmp + sizeof tmp;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (end - p < width) *--p = '0';
    for (; p != end && size_ < sizeof buf_; ++p) push(*p);
  }
  std::string_view view() const { return {buf_, size_}; }

 private:
  char buf_[48];
  size_t size_ = 0;
};

void append_date(ShortText& out, const MyTime& t) {
  out.digits(t.year, 4);
  out.push('-');
  out.digits(t.month, 2);
  out.push('-');
  out.digits(t.day, 2);
}

// hh:mm:ss, then milliseconds or microseconds when there are any.
void append_clock(ShortText& out, unsigned hour, const MyTime& t) {
  out.digits(hour, 2);
  out.push(':');
  out.digits(t.minute, 2);
  out.push(':');
  out.digits(t.second, 2);
  if (t.microsecond == 0) return;
  out.push('.');
  // 120000 microseconds are written as .120 and 120500 as .120500.
  if (t.microsecond % 1000 == 0)
    out.digits(t.microsecond / 1000, 3);
  else
    out.digits(t.microsecond, 6);
}

// BIT bytes as the server sends them, most significant first: a boolean for a
// BIT(1) column, else the unsigned number.
template <class Out>
void bit_cell(const MyCell& c, Out& out) {
  std::string_view b = c.bytes;
  // BIT holds at most 64 bits, so more than 8 bytes cannot be one. The bytes 01 02 read as 1 * 256
  // + 2 = 258.
  if (b.empty() || b.size() > 8) return out.null();
  uint64_t u = 0;
  for (unsigned char byte : b) u = u << 8 | byte;
  if (c.bits == 1) return out.boolean(u != 0);
  out.integer(u);
}

// A date as the server holds it: a calendar date, or one with a zero year,
// month or day ("0000-00-00").
bool held_date(const MyTime& t) {
  // With a zero month or day there is no calendar day to check, so just the upper limits apply:
  // 2024-00-15 passes, while 2024-02-30 fails in valid_date.
  if (t.month == 0 || t.day == 0) return t.month <= 12 && t.day <= 31;
  return valid_date(t);
}

template <class Out>
void time_cell(const MyCell& c, Out& out) {
  ShortText text;
  if (c.type == TIME) {
    // The protocol sends whole days apart: 34 days and 22 hours give 816 + 22 = 838.
    unsigned hours = c.t.day * 24 + c.t.hour;
    if (!valid_clock(0, c.t)) return out.null();
    if (c.t.negative) text.push('-');
    append_clock(text, hours, c.t);
    return out.string(text.view());
  }
  if (!held_date(c.t) || (c.type != DATE && !valid_clock(c.t.hour, c.t))) return out.null();
  append_date(text, c.t);
  if (c.type != DATE) {
    text.push(' ');
    append_clock(text, c.t.hour, c.t);
  }
  out.string(text.view());
}

// Reads one cell into `out`, which takes null(), boolean, integer (signed or
// unsigned), real and string (valid UTF-8) as core::JsonWriter does.
template <class Out>
void read_cell(const MyCell& c, Out& out) {
  // Null comes first, since the value fields of a null cell may still hold an earlier row's data.
  if (c.is_null || c.type == NULL_) return out.null();
  if (is_integer_type(c.type)) {
    if (c.flags & UNSIGNED_FLAG) return out.integer(c.u);
    return out.integer(c.i);
  }
  switch (c.type) {
    case DECIMAL:
    case NEWDECIMAL: {
      bool ok = false;
      // Handed on as a string, since a JSON number read as a double could lose digits.
      std::string text = decimal_text(c.bytes, ok);
      return ok ? out.string(text) : out.null();
    }
    case FLOAT:
    case DOUBLE:
      // JSON has no NaN or infinity.
      return std::isfinite(c.d) ? out.real(c.d) : out.null();
    case BIT:
      return bit_cell(c, out);
    case DATETIME:
    case TIMESTAMP:
    case DATE:
    case TIME:
      return time_cell(c, out);
    default:
      break;
  }
  if (!is_string_type(c.type)) return out.null();
  if (!(c.flags & BINARY_FLAG) && core::is_utf8(c.bytes)) return out.string(c.bytes);
  out.string(core::lossy_utf8(c.bytes));
}

// Collects the value read_cell gives as JSON.
struct ValueOut {
  Json v;
  void null() { v = nullptr; }
  void boolean(bool b) { v = b; }
  void integer(int64_t i) { v = i; }
  // Separate from the signed overload so that values above 9223372036854775807 do not turn
  // negative.
  void integer(uint64_t u) { v = u; }
  void real(double d) { v = d; }
  void string(std::string_view s) { v = std::string(s); }
};

}  // namespace

std::string decimal_text(std::string_view s, bool& ok) {
  ok = false;
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view frac = point == std::string_view::npos ? "" : s.substr(point + 1);
  if (whole.empty() && frac.empty()) return "";
  for (std::string_view part : {whole, frac})
    for (char c : part)
      if (c < '0' || c > '9') return "";
  ok = true;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  if (whole.empty()) whole = "0";
  size_t first = frac.find_first_not_of('0');
  // Returns before the sign is looked at, so -0.00 becomes 0 without a minus.
  if (whole == "0" && first == std::string_view::npos) return "0";
  std::string sign = negative ? "-" : "";
  // 0.00000012 has its first nonzero digit at index 6 of the fraction and becomes 1.2E-7;
  // 0.0000012 has it at index 5 and stays as it is.
  if (whole == "0" && first > 5) {
    std::string_view rest = frac.substr(first + 1);
    return fmt::format("{}{}{}{}E-{}", sign, frac[first], rest.empty() ? "" : ".", rest, first + 1);
  }
  // Zeros at the end stay: 007.50 becomes 7.50, and .5 becomes 0.5.
  return fmt::format("{}{}{}{}", sign, whole, frac.empty() ? "" : ".", frac);
}

Json my_cell(const std::vector<MyCell>& row, size_t i) {
  ValueOut out;
  read_cell(row[i], out);
  return std::move(out.v);
}

void write_cell(core::JsonWriter& out, const MyCell& c) {
  read_cell(c, out);
}

}  // namespace db
