#pragma once
// The page services, invoked as "plugin:<service>|<operation>". Each operation
// checks its permission and scope natively; anything not granted is refused.

#include <string_view>

#include "core/app_handle.h"
#include "lib/router/router.h"

namespace host {

bool is_service_call(std::string_view name);

// Runs a service operation and answers through `reply` exactly once (at once
// or later, from any thread).
void invoke_service(lib::Invocation inv, core::AppHandle& app, lib::Reply reply);

}  // namespace host
