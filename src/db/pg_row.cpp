#include "db/pg_row.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace db {
namespace {

using core::Json;

// A reader of the plain form; every method answers false where the text leaves it,
// and the caller then hands the whole text to Json::parse.
class Plain {
 public:
  explicit Plain(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

  bool object(Json& out) {
    out = Json::object();
    auto& fields = out.get_ref<Json::object_t&>();
    fields.reserve(8);
    if (!take('{')) return false;
    if (take('}')) return p_ == end_;
    std::string key;
    do {
      Json value;
      if (!string(key) || !take(':') || !scalar(value)) return false;
      // A repeated key keeps its first place and takes the last value, as in the parser.
      auto same =
          std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
      if (same == fields.end())
        fields.emplace_back(std::move(key), std::move(value));
      else
        same->second = std::move(value);
    } while (take(','));
    return take('}') && p_ == end_;
  }

 private:
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool scalar(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        return word("true", out, true);
      case 'f':
        return word("false", out, false);
      case 'n':
        return word("null", out, nullptr);
      default:
        return number(out);
    }
  }

  template <class V>
  bool word(std::string_view w, Json& out, V value) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
      return false;
    p_ += w.size();
    out = value;
    return true;
  }

  // Simple escapes only; \u and raw control characters are left to the parser.
  bool string(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    unsigned char high = 0;
    for (;;) {
      const char* run = p_;
      for (; p_ != end_; ++p_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        high |= c;
      }
      out.append(run, p_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_++ == '"') break;
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:
          return false;
      }
    }
    return high < 0x80 || core::is_utf8(out);
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // The JSON number grammar, read as the parser does: integers without a sign as
  // unsigned, with one as signed, anything else as a double; out of range is left
  // to the parser, which turns such integers into doubles.
  bool number(Json& out) {
    const char* start = p_;
    take('-');
    if (take('0')) {
      if (p_ != end_ && digit(*p_)) return false;
    } else {
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    bool integral = true;
    if (take('.')) {
      integral = false;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (!take('+')) take('-');
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    std::from_chars_result r{};
    if (!integral) {
      double d = 0;
      r = std::from_chars(start, p_, d);
      out = d;
    } else if (*start == '-') {
      int64_t i = 0;
      r = std::from_chars(start, p_, i);
      out = i;
    } else {
      uint64_t u = 0;
      r = std::from_chars(start, p_, u);
      out = u;
    }
    return r.ec == std::errc() && r.ptr == p_;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

core::Json pg_row(std::string_view text) {
  Json row;
  if (Plain(text).object(row)) return row;
  if (!core::check_json_depth(text)) return nullptr;
  row = Json::parse(text.begin(), text.end(), nullptr, false);
  if (row.is_discarded()) row = nullptr;
  return row;
}

}  // namespace db
