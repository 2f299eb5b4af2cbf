#pragma once
// The synchronisation subsystem's command rows.

namespace lib {
class Router;
}

namespace sync {
void register_commands(lib::Router& r);
}
