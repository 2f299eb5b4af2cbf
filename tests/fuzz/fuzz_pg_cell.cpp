// PostgreSQL cell texts as a server (or a man in the middle) may send them:
// each kind's reading never fails, dumps without fault, and the writer writes
// exactly the dump of the reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/pg_row.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<db::PgKind>(data[0] % 6);
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string dumped = core::dump(db::pg_cell(kind, text));
  core::JsonWriter out;
  db::PgCellWriter writer;
  writer.write(out, kind, text);
  if (out.take() != dumped) std::abort();
  if (auto v = db::pg_json(text)) (void)core::dump(*v);
  return 0;
}
