#include "db/pg_row.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace db {
namespace {

using core::Json;

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Moves `p` past one token of the JSON number grammar; `integral` when it has
// neither a fraction nor an exponent.
bool scan_number(const char*& p, const char* end, bool& integral) {
  auto take = [&](char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
  };
  auto digits = [&] {
    if (p == end || !digit(*p)) return false;
    while (p != end && digit(*p)) ++p;
    return true;
  };
  take('-');
  if (take('0')) {
    if (p != end && digit(*p)) return false;
  } else if (!digits()) {
    return false;
  }
  integral = true;
  if (take('.')) {
    integral = false;
    if (!digits()) return false;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (!take('+')) take('-');
    if (!digits()) return false;
  }
  return true;
}

// A number token read as the parser does: integers without a sign as unsigned,
// with one as signed, anything else as a double; false when out of range, which
// the parser turns into a double or refuses.
bool read_number(const char* start, const char* end, bool integral, Json& out) {
  std::from_chars_result r{};
  if (!integral) {
    double d = 0;
    r = std::from_chars(start, end, d);
    out = d;
  } else if (*start == '-') {
    int64_t i = 0;
    r = std::from_chars(start, end, i);
    out = i;
  } else {
    uint64_t u = 0;
    r = std::from_chars(start, end, u);
    out = u;
  }
  return r.ec == std::errc() && r.ptr == end;
}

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

  bool number(Json& out) {
    const char* start = p_;
    bool integral = false;
    if (!scan_number(p_, end_, integral)) return false;
    return read_number(start, p_, integral, out);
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

namespace {

// Moves `p` past a string in the form that dump writes it: no escape but the
// ones dump uses (\u only for control characters without a short form), no raw
// control character, valid UTF-8.
bool dumped_string(const char*& p, const char* end) {
  const char* start = p;
  if (p == end || *p != '"') return false;
  unsigned char high = 0;
  for (++p;; ++p) {
    if (p == end) return false;
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c < 0x20) return false;
    high |= c;
    if (c != '\\') continue;
    if (++p == end) return false;
    switch (*p) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        continue;
      case 'u':
        break;
      default:
        return false;
    }
    auto lower_hex = [](char h) { return digit(h) || (h >= 'a' && h <= 'f'); };
    if (end - p < 5 || p[1] != '0' || p[2] != '0' || (p[3] != '0' && p[3] != '1') ||
        !lower_hex(p[4]))
      return false;
    if (p[3] == '0' && (p[4] == '8' || p[4] == '9' || p[4] == 'a' || p[4] == 'c' || p[4] == 'd'))
      return false;
    p += 4;
  }
  ++p;
  return high < 0x80 || core::is_utf8(std::string_view(start, p - start));
}

}  // namespace

bool PgRowsText::copy(std::string_view row) {
  const size_t start = rows_.text().size();
  const char* p = row.data();
  const char* end = p + row.size();
  const char* copied = p;  // the text before it is written
  auto fail = [&] {
    rows_.truncate(start);
    return false;
  };
  auto take = [&](char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
  };
  keys_.clear();
  if (!take('{')) return fail();
  if (!take('}')) {
    do {
      const char* key = p;
      if (!dumped_string(p, end)) return fail();
      keys_.emplace_back(key, p - key);
      if (!take(':') || p == end) return fail();
      if (*p == '"') {
        if (!dumped_string(p, end)) return fail();
        continue;
      }
      bool word = false;
      for (std::string_view w : {"true", "false", "null"})
        if (std::string_view(p, end - p).starts_with(w)) {
          p += w.size();
          word = true;
          break;
        }
      if (word) continue;
      // Numbers are written as dump writes the value the parser reads.
      const char* number = p;
      bool integral = false;
      Json value;
      if (!scan_number(p, end, integral) || !read_number(number, p, integral, value))
        return fail();
      std::string_view token(number, p - number);
      scratch_.truncate(0);
      if (value.is_number_float())
        scratch_.real(value.get<double>());
      else if (value.is_number_unsigned())
        scratch_.integer(value.get<uint64_t>());
      else
        scratch_.integer(value.get<int64_t>());
      if (scratch_.text() == token) continue;
      rows_.raw(std::string_view(copied, number - copied));
      rows_.raw(scratch_.text());
      copied = p;
    } while (take(','));
    if (!take('}')) return fail();
  }
  if (p != end || !distinct_keys()) return fail();
  rows_.raw(std::string_view(copied, end - copied));
  return true;
}

bool PgRowsText::distinct_keys() {
  if (std::equal(keys_.begin(), keys_.end(), known_.begin(), known_.end())) return true;
  std::vector<std::string_view> sorted = keys_;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  known_.assign(keys_.begin(), keys_.end());
  return true;
}

void PgRowsText::add(std::string_view row) {
  rows_.raw(count_++ ? ',' : '[');
  if (copy(row)) {
    if (columns_.empty() && !keys_.empty()) {
      columns_ = '[';
      for (size_t k = 0; k < keys_.size(); ++k) {
        if (k) columns_ += ',';
        columns_.append(keys_[k]);
      }
      columns_ += ']';
    }
    return;
  }
  Json value = pg_row(row);
  rows_.value(value);
  if (columns_.empty() && value.is_object() && !value.empty()) {
    Json names = Json::array();
    for (const auto& [k, v] : value.items()) names.push_back(k);
    columns_ = core::dump(names);
  }
}

QueryText PgRowsText::take() {
  QueryText out;
  if (!columns_.empty()) out.columns = std::move(columns_);
  if (count_) {
    rows_.raw(']');
    out.rows = rows_.take();
  }
  return out;
}

}  // namespace db
