#pragma once
// The terminal's command rows (ssh_).

#include "lib/router/router.h"

namespace ssh {
void register_commands(lib::Router& r);
}
