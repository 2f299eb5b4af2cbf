#pragma once
// Redis reply values and their conversions to JSON and texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace redisdb {

// The kinds of the Redis serialization protocol; the status OK has its own kind.
enum class Kind {
  nil,
  integer,
  bulk,
  array,
  simple,
  ok,
  map,
  attribute,
  set,
  dbl,
  boolean,
  verbatim,
  bignum,
  push,
  error
};

// One decoded reply.
struct Value {
  Kind kind = Kind::nil;
  int64_t integer = 0;
  double dbl = 0;
  bool boolean = false;
  // Bulk bytes, simple or verbatim text, big-number digits, or the error line.
  std::string text;
  // The verbatim format tag or the push kind.
  std::string tag;
  // Array, set and push elements; map pairs as key, value, key, value...;
  // an attribute's pairs the same way, followed by the value it qualifies.
  std::vector<Value> items;

  static Value of(Kind kind, std::string text = {}) {
    Value v;
    v.kind = kind;
    v.text = std::move(text);
    return v;
  }
  static Value of_int(int64_t i) {
    Value v = of(Kind::integer);
    v.integer = i;
    return v;
  }
  static Value of_items(Kind kind, std::vector<Value> items) {
    Value v = of(kind);
    v.items = std::move(items);
    return v;
  }
};

// The reply as JSON: nil null, numbers as numbers (non-finite doubles null),
// bulk bytes as lossy UTF-8, maps as objects, attributes, pushes and errors null.
core::Json rv_to_json(Value v);

// The reply's text for integers, bulk and simple strings, OK and doubles; nothing otherwise.
std::optional<std::string> rv_str(const Value& v);

// An array or set as its elements' texts ("" where an element has none); anything else empty.
std::vector<std::string> flat_strings(Value v);

// The first error reply met reading `v` depth first, or null.
const Value* first_error(const Value& v);

// The user-facing text of a server error line ("CODE message").
std::string error_text(std::string_view line);

// The typed reading of one key.
struct KeyValue {
  std::string key_type;
  int64_t ttl = 0;
  core::Json value;
};

core::Json to_json(const KeyValue& kv);

}  // namespace redisdb
