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
  if (t.month < 1 || t.month > 12 || t.day < 1) return false;
  return t.day <= days[t.month - 1] + (t.month == 2 && leap(t.year) ? 1 : 0);
}

bool valid_clock(unsigned hour, const MyTime& t) {
  return hour < 24 && t.minute < 60 && t.second < 60 && t.microsecond < 1000000;
}

// `v` in at least `width` digits, zero-padded.
void digits(std::string& out, unsigned long v, int width) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (end - p < width) *--p = '0';
  out.append(p, end);
}

void append_date(std::string& out, const MyTime& t) {
  digits(out, t.year, 4);
  out += '-';
  digits(out, t.month, 2);
  out += '-';
  digits(out, t.day, 2);
}

// hh:mm:ss, then milliseconds or microseconds when there are any.
void append_clock(std::string& out, unsigned hour, const MyTime& t) {
  digits(out, hour, 2);
  out += ':';
  digits(out, t.minute, 2);
  out += ':';
  digits(out, t.second, 2);
  if (t.microsecond == 0) return;
  out += '.';
  if (t.microsecond % 1000 == 0)
    digits(out, t.microsecond / 1000, 3);
  else
    digits(out, t.microsecond, 6);
}

// BIT bytes read as one little-endian signed number; a boolean when it fits a byte.
Json bit_cell(std::string_view b) {
  if (b.empty() || b.size() > 8) return nullptr;
  uint64_t u = 0;
  for (size_t k = 0; k < b.size(); ++k) u |= uint64_t(uint8_t(b[k])) << (8 * k);
  if (b.size() < 8 && (uint8_t(b.back()) & 0x80)) u |= ~uint64_t(0) << (8 * b.size());
  int64_t v = static_cast<int64_t>(u);
  if (v < -128 || v > 127) return nullptr;
  return v != 0;
}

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
  if (whole == "0" && first == std::string_view::npos) return "0";
  std::string sign = negative ? "-" : "";
  if (whole == "0" && first > 5) {
    std::string_view rest = frac.substr(first + 1);
    return fmt::format("{}{}{}{}E-{}", sign, frac[first], rest.empty() ? "" : ".", rest, first + 1);
  }
  return fmt::format("{}{}{}{}", sign, whole, frac.empty() ? "" : ".", frac);
}

Json my_cell(const std::vector<MyCell>& row, size_t i) {
  const MyCell& c = row[i];
  if (c.is_null || c.type == NULL_) return nullptr;
  if (is_integer_type(c.type)) return (c.flags & UNSIGNED_FLAG) ? Json(c.u) : Json(c.i);
  switch (c.type) {
    case DECIMAL:
    case NEWDECIMAL: {
      bool ok = false;
      std::string text = decimal_text(c.bytes, ok);
      return ok ? Json(text) : Json();
    }
    case FLOAT:
    case DOUBLE:
      return std::isfinite(c.d) ? Json(c.d) : Json();
    case BIT:
      return bit_cell(c.bytes);
    case DATETIME:
    case TIMESTAMP:
    case DATE:
    case TIME: {
      std::string text;
      text.reserve(26);
      if (c.type == TIME) {
        unsigned hours = c.t.day * 24 + c.t.hour;
        if (!valid_clock(hours, c.t)) return nullptr;
        append_clock(text, hours, c.t);
        return text;
      }
      if (!valid_date(c.t) || (c.type != DATE && !valid_clock(c.t.hour, c.t))) return nullptr;
      append_date(text, c.t);
      if (c.type == DATE) return text;
      text += ' ';
      append_clock(text, c.t.hour, c.t);
      return text;
    }
    default:
      break;
  }
  if (!is_string_type(c.type)) return nullptr;
  if (!(c.flags & BINARY_FLAG) && core::is_utf8(c.bytes)) return std::string(c.bytes);
  return core::lossy_utf8(c.bytes);
}

}  // namespace db
