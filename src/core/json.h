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

// Parses JSON text; the error is the parser's description.
Result<Json> parse_json(std::string_view text);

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
