#pragma once
// The archive commands (archive_list, archive_extract, archive_create).

namespace lib {
class Router;
}

namespace archive {

void register_commands(lib::Router& r);

}  // namespace archive
