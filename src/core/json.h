#pragma once
// The one JSON type of the program: objects keep insertion order.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace core {

using Json = nlohmann::ordered_json;

// Compact text (indent < 0) or indented text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump(const Json& value, int indent = -1);

// The deepest nesting of arrays and objects taken from outside. Copying,
// comparing and dumping a value recurse once per level, so every value that
// enters from a page, a peer, a server or a file is held to this depth.
inline constexpr size_t kMaxJsonDepth = 512;

// Parses JSON text; text refused by check_json_text is refused before it is
// parsed. The error is our own description, with the byte where it failed.
Result<Json> parse_json(std::string_view text);

// Refuses, without parsing it, JSON text nested deeper than kMaxJsonDepth or
// with a NUL byte outside its strings (where the parser would stop reading).
Status check_json_text(std::string_view text);

// Refuses a value nested deeper than kMaxJsonDepth; walks it without recursion.
Status check_json_depth(const Json& value);

// Our own description of a parse failure ("invalid JSON at byte N").
std::string json_parse_error(const std::exception& e);

// The JSON type name used in type-mismatch descriptions ("a string", "a boolean", ...).
std::string json_kind(const Json& value);

// "invalid type: <what was found>, expected <expected>", the reader's mismatch description.
std::string type_mismatch(const Json& found, std::string_view expected);

// The value, or null when there is none.
template <class T>
Json opt_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace core
