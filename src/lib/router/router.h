#pragma once
// The command router: one table of named commands, each with its declared
// arguments, where it runs and its handler. Arguments are read by camelCase
// key in declared order before the handler runs; a missing or mistyped one
// rejects the call with "invalid args `{key}` for command `{name}`: {cause}".

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/json_read.h"

namespace lib {

using core::Json;

enum class Runs { main_thread, task };

enum class ArgType { text, boolean, integer, u16, u32, number, any, text_list, integer_list, column_map, record };

// The table's name of an argument type ("text", "u16", "record", ...).
const char* arg_type_name(ArgType type);

using Decoder = std::function<core::Result<std::any>(const Json&)>;

struct ArgSpec {
  std::string key;
  ArgType type;
  bool optional = false;
  std::string record;  // the record name of record and record-list arguments
  bool list = false;   // a JSON array of `record`
  Decoder decode;
};

ArgSpec text(std::string key);
ArgSpec boolean(std::string key);
ArgSpec integer(std::string key);
ArgSpec u16(std::string key);
ArgSpec u32(std::string key);
ArgSpec number(std::string key);
ArgSpec any(std::string key);
ArgSpec text_list(std::string key);
ArgSpec integer_list(std::string key);
ArgSpec column_map(std::string key);
ArgSpec optional(ArgSpec spec);

// The answer of a command that reports only success or failure: null, or the failure.
inline core::Result<Json> null_or_error(core::Status s) {
  if (!s) return std::move(s).take_error();
  return Json(nullptr);
}

// A record argument decoded by its owner: `decode` answers the record or the reader's error.
template <class T>
ArgSpec record(std::string key, std::string name, core::Result<T> (*decode)(const Json&)) {
  return {std::move(key), ArgType::record, false, std::move(name), false,
          [decode](const Json& v) -> core::Result<std::any> {
            auto r = decode(v);
            if (!r) return std::move(r).take_error();
            return std::any(std::move(r).value());
          }};
}

template <class T>
ArgSpec record_list(std::string key, std::string name, core::Result<T> (*decode)(const Json&)) {
  return {std::move(key), ArgType::record, false, std::move(name), true,
          [decode](const Json& v) -> core::Result<std::any> {
            auto r = core::read_list<T>(v, decode);
            if (!r) return std::move(r).take_error();
            return std::any(std::move(r).value());
          }};
}

// The decoded arguments of one call; accessors assume the row declared the key.
class Args {
 public:
  bool has(std::string_view key) const;

  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  int64_t integer(std::string_view key) const { return get<int64_t>(key); }
  uint16_t u16(std::string_view key) const { return get<uint16_t>(key); }
  uint32_t u32(std::string_view key) const { return get<uint32_t>(key); }
  float number(std::string_view key) const { return get<float>(key); }
  const Json& json(std::string_view key) const { return get<Json>(key); }
  const std::vector<std::string>& text_list(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  const std::vector<int64_t>& integer_list(std::string_view key) const {
    return get<std::vector<int64_t>>(key);
  }

  std::optional<std::string> opt_text(std::string_view key) const { return opt<std::string>(key); }
  std::optional<bool> opt_boolean(std::string_view key) const { return opt<bool>(key); }
  std::optional<int64_t> opt_integer(std::string_view key) const { return opt<int64_t>(key); }
  std::optional<uint16_t> opt_u16(std::string_view key) const { return opt<uint16_t>(key); }
  std::optional<uint32_t> opt_u32(std::string_view key) const { return opt<uint32_t>(key); }

  template <class T>
  const T& get(std::string_view key) const {
    return *std::any_cast<T>(&find(key));
  }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return get<T>(key);
  }
  // A record argument, or a list of records.
  template <class T>
  const T& record(std::string_view key) const {
    return get<T>(key);
  }

  void set(std::string key, std::any value) { values_.emplace_back(std::move(key), std::move(value)); }

 private:
  const std::any& find(std::string_view key) const;
  std::vector<std::pair<std::string, std::any>> values_;
};

// One invocation of a command: its decoded arguments, the application, and
// for raw-body commands the body bytes and request headers.
struct Call {
  core::AppHandle& app;
  Args args;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first request header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

using Handler = std::function<core::Result<Json>(Call&)>;

struct Command {
  std::string name;
  Runs runs;
  std::vector<ArgSpec> args;
  std::vector<std::string> injected;  // what the handler uses: "application", "SyncState", ...
  Handler handler;
  bool raw_body = false;  // arguments are the request body and headers, not JSON
};

struct Invocation {
  std::string name;
  Json args = Json::object();
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using Reply = std::function<void(core::Result<Json>)>;

class Router {
 public:
  // Adds a row; a second row of the same name replaces the first.
  void add(Command command);

  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

  // Runs the named command and answers through `reply` exactly once: at once
  // for main-thread rows, from the blocking pool for task rows. Answers false
  // (and never calls `reply`) when no row has that exact name.
  bool invoke(Invocation inv, core::AppHandle& app, Reply reply) const;

  // Runs a command and waits for its answer; an unknown name gives "Command {} not found".
  core::Result<Json> call(Invocation inv, core::AppHandle& app) const;

 private:
  std::vector<Command> commands_;
  std::unordered_map<std::string, size_t> index_;
};

// The rows as the page's bridge checks its calls against them, in order:
// [{name, rawBody, args: [{key, type, optional, record (when named), list (when true)}]}].
Json contract_rows(const Router& router);

// The framework's text for a name that no row has.
std::string not_found_text(std::string_view name);

// Reads the declared arguments of `command` from `args` in declared order.
core::Result<Args> decode_args(const Command& command, const Json& args);

}  // namespace lib
