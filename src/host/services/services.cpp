#include "host/services/services.h"

#include <fmt/format.h>

namespace host {

bool is_service_call(std::string_view name) {
  return name.starts_with("plugin:");
}

void invoke_service(lib::Invocation inv, core::AppHandle& app, lib::Reply reply) {
  reply(core::errf("{} not allowed", inv.name));
}

}  // namespace host
