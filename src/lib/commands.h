#pragma once
// The full command table of the program.

#include "lib/router/router.h"

namespace lib {

// The shell's own rows (app_, dbg_log, android_).
void register_shell_commands(Router& r);

// The rows of every subsystem folder (generated at build time).
void register_subsystems(Router& r);

// A router holding every command of the program.
Router& command_router();

}  // namespace lib
