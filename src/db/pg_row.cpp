#include "db/pg_row.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <vector>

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
  // Only a float writes "-0", and its sign is part of the value.
  if (integral && std::string_view(start, end - start) == "-0") return -0.0;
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

// The ordinals, among all number tokens of a JSON text, of those that are "-0"
// (which the parser reads as the integer 0); nothing for text that holds none.
std::vector<size_t> negative_zeros(std::string_view text) {
  std::vector<size_t> out;
  if (text.find("-0") == std::string_view::npos) return out;
  const char* p = text.data();
  const char* end = p + text.size();
  size_t ordinal = 0;
  while (p != end) {
    if (*p == '"') {
      for (++p; p != end && *p != '"'; ++p)
        if (*p == '\\' && p + 1 != end) ++p;
      if (p != end) ++p;
    } else if (*p == '-' || digit(*p)) {
      const char* start = p;
      bool integral = false;
      if (!scan_number(p, end, integral)) return {};
      if (integral && std::string_view(start, p - start) == "-0") out.push_back(ordinal);
      ++ordinal;
    } else {
      ++p;
    }
  }
  return out;
}

// The JSON parser's reading, with numbers that a double does not hold kept as
// their text and the sign of "-0" kept; a text with a key repeated in one
// object is refused unless `repeats` says the last pair wins.
class ExactNumbers : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  ExactNumbers(Json& value, std::string_view text, RepeatedKeys repeats)
      : json_sax_dom_parser(value, false),
        negative_zeros_(negative_zeros(text)),
        refuse_repeats_(repeats == RepeatedKeys::refused) {}
  bool number_float(double d, const std::string& token) {
    ++numbers_;
    if (double_holds(token, d)) return json_sax_dom_parser::number_float(d, token);
    std::string text = token;
    return string(text);
  }
  bool number_integer(number_integer_t i) {
    if (next_is_negative_zero()) return json_sax_dom_parser::number_float(-0.0, "-0");
    return json_sax_dom_parser::number_integer(i);
  }
  bool number_unsigned(number_unsigned_t u) {
    ++numbers_;
    return json_sax_dom_parser::number_unsigned(u);
  }
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return json_sax_dom_parser::start_object(n);
  }
  bool end_object() {
    keys_.pop_back();
    return json_sax_dom_parser::end_object();
  }
  bool key(string_t& k) {
    if (refuse_repeats_ && !keys_.back().insert(k).second) return false;
    return json_sax_dom_parser::key(k);
  }

 private:
  bool next_is_negative_zero() {
    const size_t ordinal = numbers_++;
    return std::binary_search(negative_zeros_.begin(), negative_zeros_.end(), ordinal);
  }
  std::vector<size_t> negative_zeros_;
  size_t numbers_ = 0;
  bool refuse_repeats_;
  std::vector<std::set<std::string>> keys_;
};

// UTF-8 text, checked byte by byte only when it is not all ASCII.
bool utf8(std::string_view text) {
  unsigned char high = 0;
  for (unsigned char c : text) high |= c;
  return high < 0x80 || core::is_utf8(text);
}

// Text as a cell shows it, each ill-formed UTF-8 run replaced.
Json text_value(std::string_view text) {
  return utf8(text) ? std::string(text) : core::lossy_utf8(text);
}

// A number's text as to_json writes it: a token of the JSON number grammar is
// a number, any other text (NaN, Infinity) a string.
Json number_cell(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool integral = false;
  if (!scan_number(p, end, integral) || p != end) return text_value(text);
  return number_value(text.data(), end, integral);
}

// A timestamp's ISO text as to_json writes it, into `out`: T between the date
// and the time and, with `zone`, an offset of whole hours with its minutes.
void json_time(std::string_view text, bool zone, std::string& out) {
  out.assign(text);
  size_t space = out.find(' ');
  if (out.empty() || !digit(out[0]) || space == std::string::npos) return;  // infinity
  out[space] = 'T';
  if (!zone) return;
  size_t sign = out.find_first_of("+-", space);
  if (sign == std::string::npos) return;
  size_t end = sign + 1;
  while (end < out.size() && (digit(out[end]) || out[end] == ':')) ++end;
  if (end - sign == 3) out.insert(end, ":00");
}

}  // namespace

std::optional<PgKind> pg_kind(unsigned oid, bool iso_dates) {
  switch (oid) {
    case 16:  // bool
      return PgKind::boolean;
    case 20:    // int8
    case 21:    // int2
    case 23:    // int4
    case 700:   // float4
    case 701:   // float8
    case 1700:  // numeric
      return PgKind::number;
    case 1114:  // timestamp
      return iso_dates ? std::optional(PgKind::timestamp) : std::nullopt;
    case 1184:  // timestamptz
      return iso_dates ? std::optional(PgKind::timestamptz) : std::nullopt;
    case 1082:  // date, whose ISO text is to_json's
      return iso_dates ? std::optional(PgKind::text) : std::nullopt;
    case 114:   // json
    case 3802:  // jsonb
      return PgKind::json;
    case 17:    // bytea
    case 18:    // "char"
    case 19:    // name
    case 25:    // text
    case 26:    // oid
    case 142:   // xml
    case 600:   // point
    case 601:   // lseg
    case 602:   // path
    case 603:   // box
    case 604:   // polygon
    case 628:   // line
    case 650:   // cidr
    case 718:   // circle
    case 774:   // macaddr8
    case 790:   // money
    case 829:   // macaddr
    case 869:   // inet
    case 1042:  // bpchar
    case 1043:  // varchar
    case 1083:  // time
    case 1186:  // interval
    case 1266:  // timetz
    case 1560:  // bit
    case 1562:  // varbit
    case 2278:  // void
    case 2950:  // uuid
    case 3614:  // tsvector
    case 3615:  // tsquery
      return PgKind::text;
    default:
      return std::nullopt;
  }
}

core::Json pg_cell(PgKind kind, std::string_view text) {
  switch (kind) {
    case PgKind::boolean:
      return text == "t";
    case PgKind::number:
      return number_cell(text);
    case PgKind::timestamp:
    case PgKind::timestamptz: {
      std::string out;
      json_time(text, kind == PgKind::timestamptz, out);
      return out;
    }
    case PgKind::json:
      if (auto value = pg_json(text)) return std::move(*value);
      return text_value(text);
    case PgKind::text:
      break;
  }
  return text_value(text);
}

void PgCellWriter::write(core::JsonWriter& out, PgKind kind, std::string_view text) {
  switch (kind) {
    case PgKind::boolean:
      return out.boolean(text == "t");
    case PgKind::number: {
      Json value = number_cell(text);
      if (value.is_string()) return out.string(value.get_ref<const std::string&>());
      if (value.is_number_float()) return out.real(value.get<double>());
      if (value.is_number_unsigned()) return out.integer(value.get<uint64_t>());
      return out.integer(value.get<int64_t>());
    }
    case PgKind::timestamp:
    case PgKind::timestamptz:
      json_time(text, kind == PgKind::timestamptz, scratch_);
      return out.string(scratch_);
    case PgKind::json:
      return out.value(pg_cell(kind, text));
    case PgKind::text:
      break;
  }
  if (utf8(text)) return out.string(text);
  out.string(core::lossy_utf8(text));
}

std::optional<core::Json> pg_json(std::string_view text, RepeatedKeys repeats) {
  if (!core::check_json_text(text)) return std::nullopt;
  Json value;
  ExactNumbers reader(value, text, repeats);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) || value.is_discarded())
    return std::nullopt;
  return value;
}

}  // namespace db
