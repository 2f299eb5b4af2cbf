#pragma once
// Database jobs: db_query (read-only unless the job may write), db_tables and
// db_columns, on a session of the SQL client.

#include "agent/agent.h"
#include "agent/conn.h"

namespace agent {

// `id` names this run's session; `filed` is set once it is in DbState; the caller removes it.
// The job's statements run on one connection of that session, which `cancel`
// stops on the server.
core::Result<core::Json> run_db(core::AppHandle& app, const AgentJob& job, const Conn& conn,
                                const std::string& id, bool& filed, Cancel& cancel);

// The engine of a saved connection: "mysql" or "postgresql", or the SQL Server refusal.
core::Result<std::string> engine_of(const Conn& conn);

}  // namespace agent
