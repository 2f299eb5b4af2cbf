#include "lib/commands.h"

namespace lib {

Router& command_router() {
  static Router* router = [] {
    auto* r = new Router();
    register_shell_commands(*r);
    register_subsystems(*r);
    return r;
  }();
  return *router;
}

}  // namespace lib
