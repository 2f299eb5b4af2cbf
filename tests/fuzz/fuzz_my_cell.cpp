// MariaDB cells in the binary protocol's form, every field from the input:
// the reading never fails, and the writer writes exactly its dump.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/my_cell.h"

namespace {

// Takes the next sizeof(T) bytes off the input and moves p and n past them. When fewer remain, the
// missing bytes stay zero, so a short input still fills every field.
template <class T>
T take(const uint8_t*& p, size_t& n) {
  T v{};
  size_t k = std::min(sizeof v, n);
  std::memcpy(&v, p, k);
  p += k;
  n -= k;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kTypes[] = {0,  1,  2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12, 13,
                               15, 16, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255};
  const uint8_t* p = data;
  size_t n = size;
  db::MyCell c;
  // The modulo keeps the index inside the 27 listed types: byte 30 picks index 3.
  c.type = kTypes[take<uint8_t>(p, n) % std::size(kTypes)];
  const auto flags = take<uint8_t>(p, n);
  c.flags = (flags & 1 ? db::mytype::UNSIGNED_FLAG : 0) | (flags & 2 ? db::mytype::BINARY_FLAG : 0);
  c.is_null = flags & 4;
  c.i = take<int64_t>(p, n);
  // Both integer fields carry the same 64 bits: i = -1 gives u = 2^64 - 1.
  c.u = static_cast<uint64_t>(c.i);
  c.d = take<double>(p, n);
  c.t.year = take<uint16_t>(p, n);
  c.t.month = take<uint8_t>(p, n);
  c.t.day = take<uint8_t>(p, n);
  c.t.hour = take<uint8_t>(p, n);
  c.t.minute = take<uint8_t>(p, n);
  c.t.second = take<uint8_t>(p, n);
  c.t.microsecond = take<uint32_t>(p, n);
  c.t.negative = flags & 8;
  // The remainder keeps this within 0 to 64.
  c.bits = take<uint8_t>(p, n) % 65;
  // Whatever the fixed fields left, possibly nothing, viewed in place without a copy.
  c.bytes = std::string_view(reinterpret_cast<const char*>(p), n);
  const std::vector<db::MyCell> row{c};
  const std::string dumped = core::dump(db::my_cell(row, 0));
  core::JsonWriter out;
  db::write_cell(out, c);
  if (out.take() != dumped) std::abort();
  bool ok = false;
  (void)db::decimal_text(c.bytes, ok);
  return 0;
}
