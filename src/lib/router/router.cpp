/*
 * Implements the command table and the path of a call through it. Router::invoke finds the row,
 * decodes its declared arguments into Args, runs the handler and passes the result to the reply,
 * either on the calling thread or from the blocking pool. Router::call wraps invoke in a future
 * for callers that want to wait. Failures in decoding and exceptions in handlers both end as error
 * results, so the reply is still reached. Rows are held in a vector for their order, with an index
 * from name to position beside it.
 */
#include "lib/router/router.h"

#include <future>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "lib/router/json_text.h"

namespace lib {
namespace {

// Marks the bytes of a json_text answer among byte answers.
constexpr uint8_t kJsonTextSubtype = 'J';

// Wraps a typed reader as a Decoder. The std::any holds exactly T, and Args::get casts to an exact
// type, so the reader's T must match the accessor: a u16 argument read with integer() would not
// cast.
template <class T>
Decoder plain(core::Result<T> (*read)(const Json&)) {
  return [read](const Json& v) -> core::Result<std::any> {
    auto r = read(v);
    if (!r) return std::move(r).take_error();
    return std::any(std::move(r).value());
  };
}

ArgSpec spec(std::string key, ArgType type, Decoder d) {
  return {std::move(key), type, false, "", false, std::move(d)};
}

// Turns a throwing handler into an error result. Without this the exception would skip the reply
// in Router::invoke, and the caller would get no answer.
core::Result<Json> run_handler(const Command& cmd, Call& call) {
  try {
    return cmd.handler(call);
  } catch (const std::exception& e) {
    // A library's own text means nothing to the user; it goes to the log.
    core::log_error("app_lib", "{} failed: {}", cmd.name, e.what());
    return core::errf("{}: beklenmeyen hata", cmd.name);
  } catch (...) {
    return core::errf("{}: beklenmeyen hata", cmd.name);
  }
}

}  // namespace

const char* arg_type_name(ArgType t) {
  switch (t) {
    case ArgType::text: return "text";
    case ArgType::boolean: return "boolean";
    case ArgType::integer: return "integer";
    case ArgType::u16: return "u16";
    case ArgType::u32: return "u32";
    case ArgType::number: return "number";
    case ArgType::any: return "any";
    case ArgType::text_list: return "text_list";
    case ArgType::integer_list: return "integer_list";
    case ArgType::column_map: return "column_map";
    case ArgType::record: return "record";
  }
  // Reached only by a value outside the enum; with no default case above, the compiler can warn
  // when a new type has no name.
  return "?";
}

ArgSpec text(std::string key) { return spec(std::move(key), ArgType::text, plain(core::read_text)); }
ArgSpec boolean(std::string key) { return spec(std::move(key), ArgType::boolean, plain(core::read_bool)); }
ArgSpec integer(std::string key) { return spec(std::move(key), ArgType::integer, plain(core::read_i64)); }
ArgSpec u16(std::string key) { return spec(std::move(key), ArgType::u16, plain(core::read_u16)); }
ArgSpec u32(std::string key) { return spec(std::move(key), ArgType::u32, plain(core::read_u32)); }
ArgSpec number(std::string key) { return spec(std::move(key), ArgType::number, plain(core::read_f32)); }
ArgSpec any(std::string key) { return spec(std::move(key), ArgType::any, plain(core::read_any)); }
ArgSpec text_list(std::string key) {
  return spec(std::move(key), ArgType::text_list,
              plain(core::list_of<std::string, core::read_text>));
}
ArgSpec integer_list(std::string key) {
  return spec(std::move(key), ArgType::integer_list, plain(core::list_of<int64_t, core::read_i64>));
}
ArgSpec column_map(std::string key) {
  return spec(std::move(key), ArgType::column_map, plain(core::read_object));
}
ArgSpec optional(ArgSpec s) {
  s.optional = true;
  return s;
}

bool Args::has(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return true;
  return false;
}

// Throws also for an optional argument that was left out or null, since decode_args stores nothing
// for it; handlers read those through has() or the opt_ accessors. Thrown inside a handler, it
// becomes run_handler's general error.
const std::any& Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  throw std::logic_error(fmt::format("argument `{}` was not declared or not given", key));
}

std::optional<std::string> Call::header(std::string_view name) const {
  std::string n = core::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (core::ascii_lower(k) == n) return v;
  return std::nullopt;
}

// Carries the text as a binary value, so it travels through the ordinary result type; the subtype
// tells it from a handler's real byte answer.
core::Json json_text(const std::string& text) {
  return Json::binary(std::vector<uint8_t>(text.begin(), text.end()), kJsonTextSubtype);
}

// The pointer leads into `answer` and is valid only while that value lives unchanged.
const std::vector<uint8_t>* json_text_of(const core::Json& answer) {
  if (!answer.is_binary()) return nullptr;
  const auto& bytes = answer.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kJsonTextSubtype ? &bytes : nullptr;
}

Json contract_rows(const Router& router) {
  Json rows = Json::array();
  for (const auto& cmd : router.commands()) {
    Json args = Json::array();
    for (const auto& a : cmd.args) {
      Json arg = {{"key", a.key}, {"type", arg_type_name(a.type)}, {"optional", a.optional}};
      // `record` and `list` are written only when set; a plain argument has just key, type and
      // optional.
      if (!a.record.empty()) arg["record"] = a.record;
      if (a.list) arg["list"] = true;
      args.push_back(std::move(arg));
    }
    rows.push_back({{"name", cmd.name}, {"rawBody", cmd.raw_body}, {"args", std::move(args)}});
  }
  return rows;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// Stops at the first argument that fails, so one error is reported even if several are wrong. Keys
// that the row does not declare are ignored.
core::Result<Args> decode_args(const Command& command, const Json& args) {
  Args out;
  for (const auto& a : command.args) {
    auto wrap = [&](const std::string& cause) {
      return core::errf(core::ErrorKind::decode, "invalid args `{}` for command `{}`: {}", a.key,
                        command.name, cause);
    };
    const Json* v = nullptr;
    // Arguments that are not an object count as having no keys: required ones are then reported
    // missing.
    if (args.is_object()) {
      auto it = args.find(a.key);
      if (it != args.end()) v = &*it;
    }
    // Null for an optional argument is the same as leaving it out. Null for a required one goes on
    // to its decoder, which decides: a text argument answers "invalid type: null, expected a
    // string".
    if (!v || v->is_null()) {
      if (a.optional) continue;
      if (!v) return wrap(fmt::format("command {} missing required key {}", command.name, a.key));
    }
    // Has to come before decode, because a reader may walk or copy the whole nested value.
    if (auto depth = core::check_json_depth(*v); !depth) return wrap(depth.error());
    auto r = a.decode(*v);
    if (!r) return wrap(r.error());
    out.set(a.key, std::move(r).value());
  }
  return out;
}

void Router::add(Command command) {
  auto it = index_.find(command.name);
  if (it != index_.end()) {
    // The replacement takes over the old position, so the index stays right and the order of
    // contract_rows does not change.
    commands_[it->second] = std::move(command);
    return;
  }
  // The size before push_back is the new row's position, and the name must be copied into the
  // index before `command` is moved away.
  index_.emplace(command.name, commands_.size());
  commands_.push_back(std::move(command));
}

// The pointer leads into the vector, and a later add may move or overwrite the rows. Tasks started
// by invoke hold such a pointer, so finish adding rows before invoking commands.
const Command* Router::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &commands_[it->second];
}

// `app` and the row are captured by reference and pointer, so for task rows this router and the
// app must outlive the task, not just this call.
bool Router::invoke(Invocation inv, core::AppHandle& app, Reply reply) const {
  const Command* cmd = find(inv.name);
  if (!cmd) return false;
  auto run = [cmd, &app, inv = std::move(inv), reply = std::move(reply)]() mutable {
    core::Result<Json> answer = Json();
    // Raw-body rows get empty Args; their handler reads the body and headers of the Call instead.
    core::Result<Args> args = cmd->raw_body ? core::Result<Args>(Args()) : decode_args(*cmd, inv.args);
    if (!args) {
      answer = std::move(args).take_error();
    } else {
      Call call{app, std::move(args).value(), std::move(inv.body), std::move(inv.headers)};
      answer = run_handler(*cmd, call);
    }
    // An exception from the reply is logged and stops here, so it reaches neither the pool nor the
    // caller of a main-thread row. The reply is not tried again.
    try {
      reply(std::move(answer));
    } catch (...) {
      core::log_error("app_lib", "reply to {} failed", cmd->name);
    }
  };
  if (cmd->runs == Runs::main_thread) {
    run();
  } else {
    core::Runtime::get().spawn_blocking(std::move(run));
  }
  return true;
}

// Blocks the calling thread until the reply has come. The promise is shared because Reply is a
// std::function, which needs a copyable target, and a std::promise can only be moved.
core::Result<Json> Router::call(Invocation inv, core::AppHandle& app) const {
  // Copied first, since `inv` has been moved from by the time the not-found text is made.
  std::string name = inv.name;
  auto promise = std::make_shared<std::promise<core::Result<Json>>>();
  auto fut = promise->get_future();
  auto reply = [promise](core::Result<Json> r) {
    // `text` points into `r`; parsing finishes before the result is assigned over it. If parsing
    // fails, the caller gets that error as the answer.
    if (const auto* text = r ? json_text_of(*r) : nullptr)
      r = core::parse_json(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    promise->set_value(std::move(r));
  };
  // For an unknown name the reply is never called, so waiting on the future here would block
  // forever.
  if (!invoke(std::move(inv), app, std::move(reply)))
    return core::err(not_found_text(name));
  return fut.get();
}

}  // namespace lib
