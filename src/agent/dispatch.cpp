// The dispatcher: a job's kind picks its family, whose handler runs on the
// connection the job names; database sessions are removed when the work ends.

#include "agent/agent.h"
#include "agent/conn.h"
#include "agent/db_jobs.h"
#include "agent/redis_jobs.h"
#include "db/db.h"
#include "redisdb/session.h"

namespace agent {
namespace {

bool starts(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

core::Result<core::Json> unknown(const AgentJob& job) {
  return core::errf("Bilinmeyen iş: {}", job.kind);
}

}  // namespace

core::Result<core::Json> run(core::AppHandle& app, const AgentJob& job) {
  if (starts(job.kind, "db_")) {
    OD_ASSIGN(auto conn, get_conn(app, job.connectionId));
    bool filed = false;
    auto out = run_db(app, job, conn, filed);
    if (filed) db::db_close(app.state<db::DbState>(), "agent-" + job.jobId);
    return out;
  }
  if (starts(job.kind, "redis_")) {
    OD_ASSIGN(auto conn, get_conn(app, job.connectionId));
    bool filed = false;
    auto out = run_redis(app, job, conn, filed);
    if (filed) redisdb::redis_close(app.state<redisdb::RedisState>(), "agent-" + job.jobId);
    return out;
  }
  return unknown(job);
}

}  // namespace agent
