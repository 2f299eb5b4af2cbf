/*
 * Turns decoded reply trees into JSON, plain texts and user-facing error messages. rv_to_json
 * recurses through nested values and hands maps to map_to_object, which uses rv_str for keys and
 * falls back to JSON text where a key has none. The error helpers work apart from that:
 * first_error finds an error value anywhere in a tree, while the JSON conversion turns errors into
 * null, so a caller that cares must look for them before converting.
 */
#include "redisdb/reply.h"

#include <cmath>
#include <utility>

#include "core/json.h"
#include "core/numfmt.h"
#include "core/text.h"

namespace redisdb {
namespace {

constexpr std::string_view kSignalled = "An error was signalled by the server";

// The error kinds that the client names; any other code is shown as it came.
const char* kind_name(std::string_view code) {
  // Codes match whole and case-sensitively, so "err" is not "ERR".
  static constexpr std::pair<std::string_view, const char*> kinds[] = {
      {"ERR", "ResponseError"},
      {"EXECABORT", "ExecAbortError"},
      {"LOADING", "BusyLoadingError"},
      {"NOSCRIPT", "NoScriptError"},
      {"MOVED", "Moved"},
      {"ASK", "Ask"},
      {"TRYAGAIN", "TryAgain"},
      {"CLUSTERDOWN", "ClusterDown"},
      {"CROSSSLOT", "CrossSlot"},
      {"MASTERDOWN", "MasterDown"},
      {"READONLY", "ReadOnly"},
      {"NOTBUSY", "NotBusy"},
      {"NOSUB", "NoSub"}};
  for (const auto& [c, name] : kinds) {
    if (c == code) return name;
  }
  return nullptr;
}

core::Json map_to_object(std::vector<Value>& items) {
  core::Json obj = core::Json::object();
  // Items are read in pairs, and a trailing key without a value is skipped: five items give two
  // pairs.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    auto key = rv_str(items[i]);
    // JSON keys must be strings, so a key without a plain text is written as its own JSON: the
    // array key ["x"] becomes the string `["x"]`. A verbatim key therefore keeps its quotes. A
    // repeated key overwrites the earlier value.
    std::string name = key ? *std::move(key) : core::dump(rv_to_json(std::move(items[i])));
    obj[name] = rv_to_json(std::move(items[i + 1]));
  }
  return obj;
}

}  // namespace

core::Json rv_to_json(Value v) {
  switch (v.kind) {
    case Kind::integer:
      return v.integer;
    case Kind::bulk:
      return core::lossy_utf8(v.text);
    case Kind::simple:
    case Kind::verbatim:
    case Kind::bignum:
      return core::lossy_utf8(v.text);
    case Kind::ok:
      return "OK";
    case Kind::array:
    case Kind::set: {
      core::Json arr = core::Json::array();
      for (auto& item : v.items) arr.push_back(rv_to_json(std::move(item)));
      return arr;
    }
    case Kind::map:
      return map_to_object(v.items);
    case Kind::dbl:
      // JSON has no NaN or infinity.
      return std::isfinite(v.dbl) ? core::Json(v.dbl) : core::Json();
    case Kind::boolean:
      return v.boolean;
    case Kind::nil:
    case Kind::attribute:
    case Kind::push:
    case Kind::error:
      return nullptr;
  }
  return nullptr;
}

std::optional<std::string> rv_str(const Value& v) {
  switch (v.kind) {
    case Kind::integer:
      return std::to_string(v.integer);
    case Kind::bulk:
      return core::lossy_utf8(v.text);
    case Kind::simple:
      return core::lossy_utf8(v.text);
    case Kind::ok:
      return "OK";
    case Kind::dbl:
      return core::fmt_plain_double(v.dbl);
    default:
      return std::nullopt;
  }
}

std::vector<std::string> flat_strings(Value v) {
  std::vector<std::string> out;
  if (v.kind != Kind::array && v.kind != Kind::set) return out;
  out.reserve(v.items.size());
  // The "" placeholder keeps each element at its index, which matters where position carries
  // meaning.
  for (const auto& item : v.items) out.push_back(rv_str(item).value_or(""));
  return out;
}

const Value* first_error(const Value& v) {
  // The result points into `v`, so it is valid only while `v` lives unchanged.
  if (v.kind == Kind::error) return &v;
  for (const auto& item : v.items) {
    if (const Value* e = first_error(item)) return e;
  }
  return nullptr;
}

std::string error_text(std::string_view line) {
  std::string text = core::lossy_utf8(line);
  size_t space = text.find(' ');
  // Without a space, `space` is npos and the code is the whole line.
  std::string code = text.substr(0, space);
  const char* kind = kind_name(code);
  // "ERR" alone gives "...server- ResponseError", with no space before the dash, unlike the form
  // with a message; the tests fix both spellings.
  if (space == std::string::npos) {
    if (kind) return std::string(kSignalled) + "- " + kind;
    return code + ": Unknown extension error encountered";
  }
  std::string message = text.substr(space + 1);
  if (kind) return std::string(kSignalled) + " - " + kind + ": " + message;
  return code + ": " + message;
}

core::Json to_json(const KeyValue& kv) {
  core::Json j = core::Json::object();
  j["keyType"] = kv.key_type;
  j["ttl"] = kv.ttl;
  j["value"] = kv.value;
  return j;
}

}  // namespace redisdb
