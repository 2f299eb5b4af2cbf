// Jobs that outrun their time limit against the loopback servers: the work is
// stopped on the server, the time-out is reported once and the session is gone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "agent/standin_fixture.h"
#include "db/test_env.h"
#include "redisdb/session.h"

namespace agent {
namespace {

class PastTimeLimit : public AgentStandin {
 protected:
  void SetUp() override {
    AgentStandin::SetUp();
    marker = "slow_" + std::to_string(::getpid());
  }
  void TearDown() override {
    for (const char* id : {"pg", "my"}) db::db_close(direct_db, id);
    redisdb::redis_close(direct_redis, "r");
  }
  // Runs a job of `kind` with `args` on connection `conn` under a 5 s limit and
  // checks what was reported: one time-out, its session gone, nothing later.
  void run_slow(int64_t conn, const std::string& kind, const Json& args) {
    std::string id = token + "-slow";
    auto t0 = core::Clock::now();
    Json ev = run_job({{"jobId", id},
                       {"kind", kind},
                       {"connectionId", conn},
                       {"timeoutSeconds", 5},
                       {"args", args}});
    auto took = core::Clock::now() - t0;
    EXPECT_EQ(ev["error"], "Zaman aşımı (5 sn)");
    EXPECT_GE(took, std::chrono::seconds(5));
    EXPECT_LT(took, std::chrono::seconds(9));
    EXPECT_FALSE(has_session("agent-" + id));
    {
      auto& st = app.state<redisdb::RedisState>();
      std::lock_guard l(st.mu);
      EXPECT_EQ(st.sessions.count("agent-" + id), 0u);
    }
    // A stopped job must not post or announce anything after its time-out.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(app.events_named("agent:job").size(), 2u);
    Json results = received()["results"];
    ASSERT_EQ(results.size(), 2u) << results;
    EXPECT_EQ(core::dump(results[0]["body"]), R"({"status":"running"})");
    Json error = {{"status", "error"}, {"error", "Zaman aşımı (5 sn)"}};
    EXPECT_EQ(results[1]["body"], error);
  }
  // Files the SQL server as connection 40 and opens a direct session `id` to it.
  bool sql_server(const char* prefix, const char* engine, const char* id) {
    auto s = db::testing::server(prefix, engine);
    if (!s) return false;
    set_conn(40, sql_login(*s, engine), "database");
    EXPECT_TRUE(db::testing::connect(direct_db, id, *s).ok());
    return true;
  }
  int64_t running(const char* id, const std::string& sql) {
    auto rows = db::fetch_cells(*db::get_conn(direct_db, id), sql);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? (*rows)[0][0].get<int64_t>() : -1;
  }

  std::string marker;
  db::DbState direct_db;
  redisdb::RedisState direct_redis;
};

TEST_F(PastTimeLimit, PostgresQueryIsCancelled) {
  if (!sql_server("PG", "postgresql", "pg")) GTEST_SKIP() << "PG_TEST_* not set";
  run_slow(40, "db_query", {{"query", "SELECT pg_sleep(30) AS " + marker}});
  EXPECT_EQ(running("pg",
                    "SELECT count(*)::int FROM pg_stat_activity WHERE state = 'active' AND "
                    "pid <> pg_backend_pid() AND query LIKE '%" +
                        marker + "%'"),
            0);
}

TEST_F(PastTimeLimit, MysqlQueryIsKilled) {
  if (!sql_server("MYSQL", "mariadb", "my")) GTEST_SKIP() << "MYSQL_TEST_* not set";
  run_slow(40, "db_query", {{"query", "SELECT SLEEP(30) AS " + marker}});
  EXPECT_EQ(running("my",
                    "SELECT count(*) FROM information_schema.PROCESSLIST WHERE "
                    "ID <> CONNECTION_ID() AND INFO LIKE '%" +
                        marker + "%'"),
            0);
}

TEST_F(PastTimeLimit, RedisBlockingCommandIsDropped) {
  std::string host = env("REDIS_TEST_HOST");
  if (host.empty()) GTEST_SKIP() << "REDIS_TEST_HOST not set";
  uint16_t port = static_cast<uint16_t>(std::stoi(env("REDIS_TEST_PORT")));
  set_conn(41,
           {{"body", {{"host", host}, {"port", port}, {"password", env("REDIS_TEST_PASSWORD")}}}},
           "redis");
  run_slow(41, "redis_command", {{"command", "BLPOP " + marker + " 30"}, {"write", true}});
  ASSERT_TRUE(redisdb::redis_connect(direct_redis, "r", host, port, std::nullopt,
                                     env("REDIS_TEST_PASSWORD"), std::nullopt, false, std::nullopt)
                  .ok());
  auto clients = redisdb::redis_command(direct_redis, "r", {"CLIENT", "LIST"});
  ASSERT_TRUE(clients.ok()) << clients.error();
  EXPECT_EQ(clients->dump().find("cmd=blpop"), std::string::npos) << *clients;
}

}  // namespace
}  // namespace agent
