#pragma once
// JSON text written piece by piece, the same text that `dump` gives for the
// same values: compact, strings with dump's escapes, numbers in dump's forms.
// For answers large enough that building a value first would cost more than
// the text itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace core {

class JsonWriter {
 public:
  // Punctuation and text already in JSON form, as they are.
  void raw(char c) { out_ += c; }
  void raw(std::string_view text) { out_.append(text); }

  void null() { raw("null"); }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void integer(int64_t v);
  void integer(uint64_t v);
  // null when not finite, as dump writes it.
  void real(double v);
  // Text that is not valid UTF-8 gets dump's replacement characters.
  void string(std::string_view text);
  void value(const Json& v);

  std::string_view text() const { return out_; }
  // Drops what was written after the first `size` bytes.
  void truncate(size_t size) { out_.resize(size); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace core
