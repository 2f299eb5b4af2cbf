#pragma once
// The `redis_` rows of the command table.

#include "lib/router/router.h"

namespace redisdb {
void register_commands(lib::Router& r);
}
