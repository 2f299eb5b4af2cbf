#pragma once
// The page services, invoked as "plugin:<service>|<operation>". Each operation
// checks its permission and scope natively; anything not granted is refused.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "lib/router/router.h"

namespace host {

struct ServiceOp {
  bool main_thread = false;  // GTK work; everything else runs on the blocking pool
  std::function<core::Result<core::Json>(const core::Json& args, core::AppHandle& app)> run;
  // Set instead of `run` by operations that answer later (the dialogs): runs
  // on the main thread and calls the reply exactly once, from the main loop.
  std::function<void(const core::Json& args, core::AppHandle& app, lib::Reply reply)> start;
};
using ServiceOps = std::map<std::string, ServiceOp, std::less<>>;

// Every granted operation, keyed "plugin:<service>|<operation>".
const ServiceOps& service_ops();

bool is_service_call(std::string_view name);

// Runs a service operation and answers through `reply` exactly once.
void invoke_service(lib::Invocation inv, core::AppHandle& app, lib::Reply reply);

// Runs an operation and waits for its answer (tests and tools); an operation
// that answers later is waited for by running the main loop.
core::Result<core::Json> call_service(const std::string& name, const core::Json& args,
                                      core::AppHandle& app);

// Each service adds its operations.
void add_app_ops(ServiceOps& ops);
void add_path_ops(ServiceOps& ops);
void add_fs_ops(ServiceOps& ops);
void add_store_ops(ServiceOps& ops);
void add_window_ops(ServiceOps& ops);
void add_http_ops(ServiceOps& ops);
void add_updater_ops(ServiceOps& ops);
void add_dialog_ops(ServiceOps& ops);

// The descriptor of a write handle from fs|open, or "unknown file handle".
core::Result<int> write_handle_fd(int64_t rid);

// Argument readers with the refusal texts the page sees.
core::Result<std::string> arg_text(const core::Json& args, const char* key);
// An optional boolean: absent or null is `dflt`, anything but a boolean is refused.
core::Result<bool> arg_flag(const core::Json& args, const char* key, bool dflt);
// An optional string: absent or null is `dflt`, anything but a string is refused.
core::Result<std::string> arg_opt_text(const core::Json& args, const char* key,
                                       std::string dflt);
// The bytes of a standard, padded Base64 string; any other text is refused.
core::Result<std::string> arg_base64(const core::Json& args, const char* key);

}  // namespace host
