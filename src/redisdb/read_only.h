#pragma once
// The read check of a Redis command that a job runs without the write
// permission, by the server's own description of its commands (COMMAND INFO).

#include "core/result.h"
#include "redisdb/session.h"

namespace redisdb {

inline constexpr const char* kNotRead =
    "Okuma işi yazma komutu içeriyor; onaylı yazma işi gerekiyor";

// No error when the server marks the command (or its subcommand) neither write
// nor admin nor dangerous nor pubsub, nor as one that may replicate a change,
// and puts it in none of the write, admin, scripting and pubsub categories: no
// script or function runs, read-only ones neither. A server that names no
// categories must mark the command readonly. An unknown command is refused too.
core::Status check_read_only(const Conn& conn, const Command& command);

}  // namespace redisdb
