/*
 * Builds JSON text by appending to one growing string, out_; the caller supplies commas and
 * brackets, since no nesting is tracked. Plain strings and numbers are formatted directly, while
 * value and ill-formed text go through dump. The direct paths must stay byte for byte equal to
 * dump, so a change to one has to follow the other.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>

#include "core/text.h"

namespace core {
namespace {

// The escape dump writes for an ASCII byte, or none for a byte written as it is.
std::string_view escape(unsigned char c) {
  static constexpr const char* kControl[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  if (c < 0x20) return kControl[c];
  if (c == '"') return "\\\"";
  if (c == '\\') return "\\\\";
  return {};
}

template <class T>
void append_integer(std::string& out, T v) {
  // The longest int64_t and uint64_t texts have 20 characters, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

void JsonWriter::integer(int64_t v) {
  append_integer(out_, v);
}

void JsonWriter::integer(uint64_t v) {
  append_integer(out_, v);
}

void JsonWriter::real(double v) {
  if (!std::isfinite(v)) return null();
  char buf[64];
  // std::to_chars would write 1.0 as 1; this one keeps the fraction.
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, end);
}

void JsonWriter::string(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii &= c < 0x80;
  if (!ascii && !is_utf8(text)) return value(Json(std::string(text)));
  out_ += '"';
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    std::string_view e = escape(static_cast<unsigned char>(*p));
    if (e.empty()) continue;
    // Flushes the plain stretch before p: a"b gives a, then the escape, and b follows after the
    // loop.
    out_.append(run, p);
    out_.append(e);
    run = p + 1;
  }
  out_.append(run, end);
  out_ += '"';
}

void JsonWriter::value(const Json& v) {
  out_.append(dump(v));
}

}  // namespace core
