/*
 * Routes a service call by name to the operation registered for it, and reads the arguments such
 * operations take. The table is filled once by the add_ functions and then only read, so
 * references into it stay valid for calls still queued. invoke_service looks the name up, bounds
 * the depth of the arguments, then starts the operation, runs it at once or queues it.
 * call_service makes the same checks but waits for the answer on the calling thread.
 */
#include "host/services/services.h"

#include <glib.h>

#include <optional>

#include "core/log.h"
#include "core/runtime.h"

namespace host {

const ServiceOps& service_ops() {
  static const ServiceOps ops = [] {
    ServiceOps o;
    add_app_ops(o);
    add_path_ops(o);
    add_fs_ops(o);
    add_store_ops(o);
    add_window_ops(o);
    add_http_ops(o);
    add_updater_ops(o);
    add_dialog_ops(o);
    return o;
  }();
  return ops;
}

bool is_service_call(std::string_view name) {
  return name.starts_with("plugin:");
}

core::Result<std::string> arg_text(const core::Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return core::errf("invalid args `{}`: expected a string", key);
  return args[key].get<std::string>();
}

namespace {

// The answer when an operation throws: a library's text means nothing to the
// user, so it goes to the log and the page sees the refusal of its arguments.
core::Error thrown(const std::string& name, const std::exception& e) {
  core::log_error("services", "{} failed: {}", name, e.what());
  return core::errf("invalid args for {}", name);
}

// The result points into `args`, which must outlive it; absent, null and arguments that are no
// object all give nullptr.
const core::Json* given(const core::Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// For `AAE=` the padding is 1 and the first three characters are checked. A `=` elsewhere fails
// the alphabet test, and empty text passes.
bool is_base64(std::string_view t) {
  if (t.size() % 4 != 0) return false;
  size_t pad = t.ends_with("==") ? 2 : t.ends_with("=") ? 1 : 0;
  for (size_t i = 0; i < t.size() - pad; ++i)
    if (!g_ascii_isalnum(t[i]) && t[i] != '+' && t[i] != '/') return false;
  return true;
}

}  // namespace

core::Result<bool> arg_flag(const core::Json& args, const char* key, bool dflt) {
  const core::Json* v = given(args, key);
  if (!v) return dflt;
  if (!v->is_boolean()) return core::errf("invalid args `{}`: expected a boolean", key);
  return v->get<bool>();
}

core::Result<std::string> arg_opt_text(const core::Json& args, const char* key,
                                       std::string dflt) {
  const core::Json* v = given(args, key);
  if (!v) return dflt;
  if (!v->is_string()) return core::errf("invalid args `{}`: expected a string", key);
  return v->get<std::string>();
}

core::Result<std::string> arg_base64(const core::Json& args, const char* key) {
  OD_ASSIGN(std::string text, arg_text(args, key));
  // This test must come first, as g_base64_decode skips characters outside the alphabet instead of
  // failing.
  if (!is_base64(text)) return core::errf("invalid args `{}`: expected Base64", key);
  gsize len = 0;
  guchar* raw = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  return out;
}

void invoke_service(lib::Invocation inv, core::AppHandle& app, lib::Reply reply) {
  auto it = service_ops().find(inv.name);
  if (it == service_ops().end()) return reply(core::errf("{} not allowed", inv.name));
  if (auto depth = core::check_json_depth(inv.args); !depth)
    return reply(core::errf("invalid args for {}: {}", inv.name, depth.error()));
  const ServiceOp& op = it->second;
  if (op.start) {
    // `start` gets a copy of the reply, so the original is still there to answer when it throws.
    try {
      return op.start(inv.args, app, reply);
    } catch (const std::exception& e) {
      return reply(thrown(inv.name, e));
    }
  }
  // The task may outlive this call, so it owns the name, arguments and reply. `op` lives in the
  // static table, and `app` must outlive the task.
  auto run = [&op, name = std::move(inv.name), args = std::move(inv.args), &app,
              reply = std::move(reply)] {
    try {
      reply(op.run(args, app));
    } catch (const std::exception& e) {
      reply(thrown(name, e));
    }
  };
  // A main-thread operation runs right here, so the caller must already be on that thread.
  if (op.main_thread)
    run();
  else
    core::Runtime::get().spawn_blocking(std::move(run));
}

core::Result<core::Json> call_service(const std::string& name, const core::Json& args,
                                      core::AppHandle& app) {
  auto it = service_ops().find(name);
  if (it == service_ops().end()) return core::errf("{} not allowed", name);
  if (auto depth = core::check_json_depth(args); !depth)
    return core::errf("invalid args for {}: {}", name, depth.error());
  if (!it->second.start) return it->second.run(args, app);
  // The callback writes to this local by reference, so the function may not return before the
  // answer is set.
  std::optional<core::Result<core::Json>> answer;
  it->second.start(args, app, [&answer](core::Result<core::Json> r) { answer = std::move(r); });
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  return std::move(*answer);
}

}  // namespace host
