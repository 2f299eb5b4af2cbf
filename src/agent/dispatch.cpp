// The dispatcher: a job's kind picks its family, whose handler runs on the
// connection the job names; database and Redis sessions are removed when the work ends.

#include <atomic>

#include <fmt/format.h>

#include "agent/agent.h"
#include "agent/conn.h"
#include "agent/db_jobs.h"
#include "agent/redis_jobs.h"
#include "agent/ssh_jobs.h"
#include "core/runtime.h"
#include "db/db.h"
#include "redisdb/session.h"

namespace agent {
namespace {

bool starts(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

// The session of one run of a job, "agent-{jobId}#{run}" with the runs counted
// in the process: a job pushed twice never shares a session with its other copy.
std::string run_session(const AgentJob& job) {
  static std::atomic<uint64_t> runs{0};
  return fmt::format("agent-{}#{}", job.jobId, ++runs);
}

// Runs a family handler on the job's connection and closes the session it
// filed, also when the handler throws.
// The job's connection record, as `check` accepts it.
core::Result<Conn> checked_conn(core::AppHandle& app, const AgentJob& job, const ConnCheck& check) {
  OD_ASSIGN(auto conn, get_conn(app, job.connectionId));
  if (check) OD_TRY(check(conn));
  return conn;
}

template <class Handler, class Close>
core::Result<core::Json> with_session(core::AppHandle& app, const AgentJob& job, Cancel& cancel,
                                      const ConnCheck& check, Handler handler, Close close) {
  OD_ASSIGN(auto conn, checked_conn(app, job, check));
  const std::string session = run_session(job);
  bool filed = false;
  struct Closer {
    const bool& filed;
    const std::string& session;
    Close& close;
    ~Closer() {
      if (filed) core::run_guarded("app_lib::agent", [&] { close(session); });
    }
  } closer{filed, session, close};
  return handler(app, job, conn, session, filed, cancel);
}

}  // namespace

core::Error unknown_kind(const std::string& kind) {
  return core::errf("Bilinmeyen iş: {}", kind);
}

core::Result<core::Json> run(core::AppHandle& app, const AgentJob& job, Cancel& cancel,
                             const ConnCheck& check) {
  if (starts(job.kind, "ssh_") || starts(job.kind, "sftp_")) {
    OD_ASSIGN(auto conn, checked_conn(app, job, check));
    return run_ssh(app, job, conn, cancel);
  }
  if (starts(job.kind, "db_"))
    return with_session(app, job, cancel, check, run_db,
                        [&](const std::string& id) { db::db_close(app.state<db::DbState>(), id); });
  if (starts(job.kind, "redis_"))
    return with_session(app, job, cancel, check, run_redis, [&](const std::string& id) {
      redisdb::redis_close(app.state<redisdb::RedisState>(), id);
    });
  return unknown_kind(job.kind);
}

}  // namespace agent
