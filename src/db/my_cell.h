#pragma once
// Reading of MySQL cells in the binary protocol's form as JSON values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_writer.h"

namespace db {

using core::Json;

// Protocol type codes and column flags used by the readings.
namespace mytype {
enum : int {
  DECIMAL = 0,
  TINY = 1,
  SHORT = 2,
  LONG = 3,
  FLOAT = 4,
  DOUBLE = 5,
  NULL_ = 6,
  TIMESTAMP = 7,
  LONGLONG = 8,
  INT24 = 9,
  DATE = 10,
  TIME = 11,
  DATETIME = 12,
  YEAR = 13,
  VARCHAR = 15,
  BIT = 16,
  JSON = 245,
  NEWDECIMAL = 246,
  ENUM = 247,
  SET = 248,
  TINY_BLOB = 249,
  MEDIUM_BLOB = 250,
  LONG_BLOB = 251,
  BLOB = 252,
  VAR_STRING = 253,
  STRING = 254,
  GEOMETRY = 255
};
constexpr unsigned UNSIGNED_FLAG = 32;
constexpr unsigned BINARY_FLAG = 128;
}  // namespace mytype

struct MyTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned long microsecond = 0;
  bool negative = false;
};

// One cell as fetched: the column's type code and flags and the value in the
// field that its type fills.
struct MyCell {
  int type = mytype::NULL_;
  unsigned flags = 0;
  bool is_null = true;
  int64_t i = 0;           // signed integer columns
  uint64_t u = 0;          // UNSIGNED integer columns
  double d = 0;            // FLOAT (widened exactly) and DOUBLE
  MyTime t;                // DATE, TIME, DATETIME, TIMESTAMP
  std::string_view bytes;  // DECIMAL text, BIT, strings and everything else
  unsigned long bits = 0;  // BIT: the column's width
};

// The cell at `i` of `row` as JSON; never fails, null for what no reading takes.
Json my_cell(const std::vector<MyCell>& row, size_t i);

// The same cell written as core::dump writes my_cell's value.
void write_cell(core::JsonWriter& out, const MyCell& c);

// DECIMAL text as written back: the server's scale, 0 for zero, and d[.ddd]E-x
// when more than five zeros follow the point.
std::string decimal_text(std::string_view server_text, bool& ok);

}  // namespace db
