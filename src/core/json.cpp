/*
 * Turns JSON text into values and back, and words the errors for both directions. parse_json first
 * scans the raw text for depth and stray NUL bytes, then parses, converting exceptions into decode
 * failures. Values already in memory get the same depth limit through a separate walk, and
 * type_mismatch supplies the wording that the typed readers use.
 */
#include "core/json.h"

#include "core/numfmt.h"

namespace core {

std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

namespace {

Error too_deep() {
  return errf(ErrorKind::decode, "JSON nested deeper than {} levels", kMaxJsonDepth);
}

}  // namespace

std::string json_parse_error(const std::exception& e) {
  // The byte position counts from 1: "[1,]" fails at byte 4. Other exceptions carry no position.
  if (const auto* pe = dynamic_cast<const Json::parse_error*>(&e))
    return fmt::format("invalid JSON at byte {}", pe->byte);
  return "invalid JSON";
}

// One pass with a counter and no recursion. Brackets are counted but not matched by type, so "[}"
// passes here and is left to the parser.
Status check_json_text(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The parser takes a NUL byte for the end of the text; within a string it
    // is refused by the parser itself as an unescaped control character.
    if (c == '\0' && !in_string) return errf(ErrorKind::decode, "invalid JSON at byte {}", i + 1);
    if (in_string) {
      // Skips the escaped byte, so \" does not end the string and brackets after it stay
      // uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Counts before comparing: the 512th open bracket passes and the 513th is refused.
      if (++depth > kMaxJsonDepth) return too_deep();
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 condition keeps a stray closing bracket from wrapping the unsigned counter.
      --depth;
    }
  }
  return {};
}

Status check_json_depth(const Json& value) {
  // Each entry pairs a value with the number of containers around it. The root starts at 0 and
  // counts as level 1 if it is a container. Scalars inside containers are not queued, so a long
  // flat list adds nothing.
  std::vector<std::pair<const Json*, size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > kMaxJsonDepth) return too_deep();
    for (const auto& child : *v)
      if (child.is_structured()) todo.emplace_back(&child, depth + 1);
  }
  return {};
}

Result<Json> parse_json(std::string_view text) {
  OD_TRY(check_json_text(text));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return err(ErrorKind::decode, json_parse_error(e));
  }
}

std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a floating point number";
    default: return "a value";
  }
}

static std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // dump adds quotes and escapes, and copes with invalid UTF-8 in the offending string.
    case Json::value_t::string: return fmt::format("string {}", dump(v));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    // Kept apart from the signed case so that values above the int64_t maximum print correctly.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", fmt_plain_double(v.get<double>()));
    default: return "value";
  }
}

std::string type_mismatch(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

}  // namespace core
