#pragma once
// The SFTP command rows (sftp_).

#include "lib/router/router.h"

namespace sftp {
void register_commands(lib::Router& r);
}
