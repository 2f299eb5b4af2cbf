#pragma once
// Redis jobs: a command line, a key listing with types and times to live, and
// one typed read, on a session of the Redis client.

#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/conn.h"

namespace agent {

// `id` names this run's session; `filed` is set once it is in RedisState; the caller removes it.
// `cancel` closes the session's connection, failing the command in flight.
core::Result<core::Json> run_redis(core::AppHandle& app, const AgentJob& job, const Conn& conn,
                                   const std::string& id, bool& filed, Cancel& cancel);

// A command line split into arguments: quotes group, a backslash inside quotes
// takes the next character as it is.
std::vector<std::string> split_cmd(const std::string& line);

}  // namespace agent
