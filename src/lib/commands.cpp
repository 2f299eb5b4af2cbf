/*
 * Builds the program's one router on first use and gives callers that same instance.
 */
#include "lib/commands.h"

#include "lib/open_sessions.h"

namespace lib {

Router& command_router() {
  static Router* router = [] {
    auto* r = new Router();
    register_shell_commands(*r);
    register_session_commands(*r);
    // A later row replaces an earlier one of the same name, so these calls are ordered.
    register_subsystems(*r);
    return r;
  }();
  return *router;
}

}  // namespace lib
