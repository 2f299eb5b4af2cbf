#include "db/pg_row.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

// The decimal value of a number token: its sign, its digits without leading
// and trailing zeros, and the power of ten of the first of them.
struct Decimal {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
  bool operator==(const Decimal&) const = default;
};

Decimal decimal_of(std::string_view token) {
  Decimal d;
  size_t i = 0;
  if (i < token.size() && token[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::string all;
  long long point = -1;
  for (; i < token.size() && (digit(token[i]) || token[i] == '.'); ++i) {
    if (token[i] == '.')
      point = static_cast<long long>(all.size());
    else
      all += token[i];
  }
  if (point < 0) point = static_cast<long long>(all.size());
  long long e = 0;
  if (i < token.size()) {
    ++i;  // e or E
    bool minus = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    for (; i < token.size(); ++i) e = std::min(e * 10 + (token[i] - '0'), 1LL << 40);
    if (minus) e = -e;
  }
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return d;
  size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  d.exponent = point - static_cast<long long>(first) - 1 + e;
  return d;
}

// True when `d`, read from `token`, holds it: the shortest text of `d` has the
// same decimal value, and the token's fraction, if any, ends in no zero (a
// scale such as 1.50 is more than a double keeps).
bool double_holds(std::string_view token, double d) {
  if (size_t point = token.find('.'); point != std::string_view::npos) {
    size_t exponent = token.find_first_of("eE", point);
    if (token[(exponent == std::string_view::npos ? token.size() : exponent) - 1] == '0')
      return false;
  }
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  return decimal_of(token) == decimal_of(std::string_view(buf, end - buf));
}

// A number token as the value a cell shows: an integer in the 64-bit range as
// that integer, a number that a double holds as that double, any other (more
// digits than a double keeps, beyond its range) as its exact text.
Json number_value(const char* start, const char* end, bool integral) {
  if (integral && *start == '-') {
    int64_t i = 0;
    auto r = std::from_chars(start, end, i);
    if (r.ec == std::errc() && r.ptr == end) return i;
  } else if (integral) {
    uint64_t u = 0;
    auto r = std::from_chars(start, end, u);
    if (r.ec == std::errc() && r.ptr == end) return u;
  }
  double d = 0;
  auto r = std::from_chars(start, end, d);
  std::string_view token(start, end - start);
  if (r.ec == std::errc() && r.ptr == end && std::isfinite(d) && double_holds(token, d)) return d;
  return std::string(token);
}

// The parser's reading, with numbers that a double does not hold kept as their text.
class ExactNumbers : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using json_sax_dom_parser::json_sax_dom_parser;
  bool number_float(double d, const std::string& token) {
    if (double_holds(token, d)) return json_sax_dom_parser::number_float(d, token);
    std::string text = token;
    return string(text);
  }
};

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
    out = number_value(start, p_, integral);
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

core::Json pg_json(std::string_view text) {
  if (!core::check_json_depth(text)) return nullptr;
  Json value;
  ExactNumbers reader(value, false);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) || value.is_discarded()) return nullptr;
  return value;
}

core::Json pg_row(std::string_view text) {
  Json row;
  if (Plain(text).object(row)) return row;
  return pg_json(text);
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
      if (!scan_number(p, end, integral)) return fail();
      Json value = number_value(number, p, integral);
      std::string_view token(number, p - number);
      scratch_.truncate(0);
      if (value.is_string())
        scratch_.string(token);
      else if (value.is_number_float())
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
