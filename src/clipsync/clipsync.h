#pragma once
// The clipboard sharing subsystem's command rows.

namespace lib {
class Router;
}

namespace clipsync {
void register_commands(lib::Router& r);
}
