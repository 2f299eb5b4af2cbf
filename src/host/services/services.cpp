#include "host/services/services.h"

#include <glib.h>

#include <optional>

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

void invoke_service(lib::Invocation inv, core::AppHandle& app, lib::Reply reply) {
  auto it = service_ops().find(inv.name);
  if (it == service_ops().end()) return reply(core::errf("{} not allowed", inv.name));
  const ServiceOp& op = it->second;
  if (op.start) {
    try {
      return op.start(inv.args, app, reply);
    } catch (const std::exception& e) {
      return reply(core::err(e.what()));
    }
  }
  auto run = [&op, args = std::move(inv.args), &app, reply = std::move(reply)] {
    try {
      reply(op.run(args, app));
    } catch (const std::exception& e) {
      reply(core::err(e.what()));
    }
  };
  if (op.main_thread)
    run();
  else
    core::Runtime::get().spawn_blocking(std::move(run));
}

core::Result<core::Json> call_service(const std::string& name, const core::Json& args,
                                      core::AppHandle& app) {
  auto it = service_ops().find(name);
  if (it == service_ops().end()) return core::errf("{} not allowed", name);
  if (!it->second.start) return it->second.run(args, app);
  std::optional<core::Result<core::Json>> answer;
  it->second.start(args, app, [&answer](core::Result<core::Json> r) { answer = std::move(r); });
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  return std::move(*answer);
}

}  // namespace host
