// Jobs end to end against the stand-in platform and the loopback SQL servers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "agent/conn.h"
#include "agent/db_jobs.h"
#include "agent/redis_jobs.h"
#include "agent/standin_fixture.h"
#include "redisdb/session.h"

namespace agent {
namespace {

using core::Json;

// The job names connection 5, yet an unknown kind must be turned down before that record is asked
// for. It still reports "running" first and the error second, both to the page and to the
// platform. The slash in the id must reach the platform intact, and with no connection name the
// label falls back to a general word.
TEST_F(AgentStandin, UnknownKindOrderAndNoConnectionRequest) {
  Json ev = run_job({{"jobId", "j/1"}, {"kind", "bogus"}, {"connectionId", 5}});
  auto events = app.events_named("agent:job");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      core::dump(events[0].payload),
      R"({"jobId":"j/1","kind":"bogus","connectionName":"","status":"running","label":"Asistan: bağlantı'da iş yapıyor","error":null})");
  EXPECT_EQ(ev["status"], "error");
  EXPECT_EQ(ev["error"], "Bilinmeyen iş: bogus");
  Json got = received();
  ASSERT_EQ(got["results"].size(), 2u);
  EXPECT_EQ(got["results"][0]["jobId"], "j/1");
  EXPECT_EQ(core::dump(got["results"][0]["body"]), R"({"status":"running"})");
  EXPECT_EQ(core::dump(got["results"][1]["body"]),
            R"({"status":"error","error":"Bilinmeyen iş: bogus"})");
  // Searches the platform's whole request log as text, so a fetch of connection 5 would show up
  // whatever its method or headers were.
  auto reqs = control("GET", "/__test/requests");
  for (const auto& r : reqs.is_array() ? reqs : Json::array())
    EXPECT_EQ(r.dump().find("/api/connections/5"), std::string::npos);
}

// A job runs only within what the user granted on this device, as this device
// recorded it; anything else is refused before it starts (no connection is
// fetched, nothing runs) and reported to the platform as refused.
TEST_F(AgentStandin, JobsOutsideTheGrantAreRefusedAndReported) {
  set_conn(7, {{"body", {{"port", 5432}}}}, "database");
  const Json read = {{"query", "SELECT 1"}};
  const Json write = {{"query", "CREATE TABLE x (a int)"}, {"write", true}};
  // device is the identity this device has while the grant is saved, connection is the one the job
  // asks for, and error is the exact text expected in both the event and the platform's result.
  struct Case {
    const char* name;
    Json grant;  // null: no grant recorded
    int64_t device;
    int64_t connection;
    Json args;
    const char* error;
  } cases[] = {
      {"nothing granted", nullptr, kDevice, 7, read, kNoGrant},
      {"access off",
       {{"enabled", false}, {"allowAllConnections", true}},
       kDevice,
       7,
       read,
       kNoGrant},
      {"another device's grant",
       {{"enabled", true}, {"allowAllConnections", true}},
       kDevice + 1,
       7,
       read,
       kNoGrant},
      {"another connection",
       {{"enabled", true}, {"connectionIds", {5, 8}}},
       kDevice,
       7,
       read,
       kNoConnectionGrant},
      {"ids as text",
       {{"enabled", true}, {"connectionIds", {"7"}}},
       kDevice,
       7,
       read,
       kNoConnectionGrant},
      {"a write not allowed",
       {{"enabled", true}, {"connectionIds", {7}}},
       kDevice,
       7,
       write,
       kNoWriteGrant},
      {"allowWrites as text",
       {{"enabled", true}, {"allowAllConnections", true}, {"allowWrites", "true"}},
       kDevice,
       7,
       write,
       kNoWriteGrant},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case recorded; otherwise the case with no grant would be judged by
    // an older one.
    std::filesystem::remove(app.data_dir() / "agent_grant.json");
    if (!c.grant.is_null()) {
      // The device takes the case's identity only while the grant is recorded, then goes back to
      // kDevice. With kDevice + 1 this leaves a grant on disk that belongs to another device. The
      // state lock is released around grant(), so it is not held while the grant is being saved.
      auto& st = app.state<sync::SyncState>();
      auto in = st.locked();
      in->cfg.deviceId = c.device;
      in.unlock();
      grant(c.grant);
      in.relock();
      in->cfg.deviceId = kDevice;
    }
    // A new id for each case lets the result at the end of the list be matched to this job and not
    // to an earlier one.
    const std::string id = token + "-g" + std::to_string(++n);
    // Counted before the job so that the check below can demand exactly one more result: a refused
    // job posts its refusal and no "running" first, where an accepted job posts two.
    size_t results = received()["results"].size();
    Json ev = run_refused(
        {{"jobId", id}, {"kind", "db_query"}, {"connectionId", c.connection}, {"args", c.args}});
    EXPECT_EQ(ev["status"], "error");
    EXPECT_EQ(ev["error"], c.error);
    Json got = received()["results"];
    ASSERT_EQ(got.size(), results + 1);
    EXPECT_EQ(got.back()["jobId"], id);
    // The refused flag is what sets a refusal apart from a job that ran and failed, whose body
    // carries just the status and the error.
    EXPECT_EQ(got.back()["body"],
              (Json{{"status", "error"}, {"error", c.error}, {"refused", true}}));
  }
  // Within the grant the same job runs (here it fails on the saved connection's missing host,
  // having fetched it).
  const Json seven = {{"id", 7}, {"kind", "database"}, {"record", {{"port", 5432}}}};
  // The approved target is the same record the platform returns for connection 7, a port with no
  // host, so the target check passes and the failure comes from the later host check.
  grant({{"enabled", true}, {"connectionIds", {7}}, {"targets", {seven}}});
  Json ev = run_job(
      {{"jobId", token + "-ok"}, {"kind", "db_query"}, {"connectionId", 7}, {"args", read}});
  EXPECT_EQ(ev["status"], "error");
  EXPECT_EQ(ev["error"], "host yok");
  EXPECT_EQ(received()["results"].back()["body"].count("refused"), 0u);
}

// A grant approves what a connection points at: once the platform's record of
// it points elsewhere, or the job uses it as another kind of connection, the
// job is refused with what differs, before anything is opened on it.
TEST_F(AgentStandin, AJobOnAConnectionThatPointsElsewhereIsRefused) {
  // A SQL Server connection: a job that gets past the check stops before it connects.
  const Json approved = {{"host", "127.0.0.1"},
                         {"port", 1},
                         {"username", "app"},
                         {"dbType", "sqlserver"},
                         {"connectionData", R"({"database":"shop"})"}};
  // Starts from no recorded grant. The one saved next stays the same through all the cases below,
  // and only the platform's record or the job's kind changes.
  std::filesystem::remove(app.data_dir() / "agent_grant.json");
  grant({{"enabled", true},
         {"connectionIds", {7}},
         {"allowWrites", true},
         {"targets", {{{"id", 7}, {"kind", "database"}, {"record", approved}}}}});
  // The error names the fields that differ. The database may sit inside connectionData or at the
  // top level: "another host" moves "shop" to the top and only host is reported. In the next case
  // port 1 became "6379" and the database is gone, so both are listed, port first. The last case
  // keeps the record but uses a database connection for SSH, so kind alone differs.
  struct Case {
    const char* name;
    Json record;
    const char* kind;
    std::string error;
  } cases[] = {
      {"as approved", approved, "db_tables", "SQL Server bu cihazda henüz desteklenmiyor"},
      {"another host",
       {{"host", "127.0.0.2"},
        {"port", 1},
        {"username", "app"},
        {"dbType", "sqlserver"},
        {"database", "shop"}},
       "db_tables",
       "Bağlantının hedefi onaylandığından farklı (host); erişim panelinden yeni hedefi onaylayın"},
      {"another port and database",
       {{"host", "127.0.0.1"}, {"port", "6379"}, {"username", "app"}, {"dbType", "sqlserver"}},
       "db_query",
       "Bağlantının hedefi onaylandığından farklı (port, database); erişim panelinden yeni "
       "hedefi onaylayın"},
      {"a database id run as an SSH login", approved, "ssh_exec",
       "Bağlantının hedefi onaylandığından farklı (kind); erişim panelinden yeni hedefi onaylayın"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_conn(7, {{"body", c.record}});
    // The arguments carry a query, a command and the write flag together, so one set fits all the
    // kinds in the table and the target check decides the outcome.
    Json ev = run_job({{"jobId", token + "-t" + std::to_string(++n)},
                       {"kind", c.kind},
                       {"connectionId", 7},
                       {"args", {{"query", "SELECT 1"}, {"command", "id"}, {"write", true}}}});
    EXPECT_EQ(ev["status"], "error");
    EXPECT_EQ(ev["error"], c.error);
  }
  // A connection the grant names without an approved target runs nothing either.
  grant({{"enabled", true}, {"allowAllConnections", true}, {"allowWrites", true}});
  // The record equals the one approved earlier for connection 7, but the new grant holds no
  // targets, so allowing all connections is not enough to run on connection 8.
  set_conn(8, {{"body", approved}});
  Json ev = run_job({{"jobId", token + "-t9"}, {"kind", "db_tables"}, {"connectionId", 8}});
  EXPECT_EQ(ev["error"], kNoTargetGrant);
}

// The page reads this device's own record and learns which listed connections
// point elsewhere than approved; the targets never go to the platform.
TEST_F(AgentStandin, TheDevicesOwnGrantAndChangedTargets) {
  // Lists the given connections to the device command and returns its answer, or a null value
  // after noting the failure, so the comparisons that follow fail too.
  auto get = [&](const Json& connections) {
    auto r = router().call({"agent_device_get", {{"connections", connections}}}, app);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : Json();
  };
  std::filesystem::remove(app.data_dir() / "agent_grant.json");
  // With nothing recorded the grant is null, not an empty object, and no connection is reported as
  // changed.
  EXPECT_EQ(get(Json::array()), (Json{{"grant", nullptr}, {"changed", Json::array()}}));
  const Json a = {{"id", 3}, {"name", "a"}, {"connectionData", R"({"host":"h","port":22})"}};
  const Json body = {{"enabled", true},
                     {"allowAllConnections", false},
                     {"connectionIds", {3}},
                     {"allowWrites", false},
                     {"targets", {{{"id", 3}, {"kind", "ssh"}, {"record", a}}}}};
  ASSERT_TRUE(router().call({"agent_device_put", {{"deviceId", kDevice}, {"body", body}}}, app));
  // The platform must get the body exactly as saved, less the targets, which stay on this device.
  Json sent = body;
  sent.erase("targets");
  EXPECT_EQ(received()["devices"].back()["body"], sent);
  Json moved = a;
  moved["connectionData"] = R"({"host":"h","port":2222})";
  // Connection 3 is listed just as it was approved, so it is left out of the changed list.
  // Connection 4 has no approved target at all and therefore counts as changed, which gives [4].
  Json got = get(
      {{{"id", 3}, {"kind", "ssh"}, {"record", a}}, {{"id", 4}, {"kind", "redis"}, {"record", a}}});
  // The answer adds the device id and leaves out the targets, although both are kept in the
  // recorded grant.
  EXPECT_EQ(got["grant"], (Json{{"deviceId", kDevice},
                                {"enabled", true},
                                {"allowAllConnections", false},
                                {"connectionIds", {3}},
                                {"allowWrites", false}}));
  EXPECT_EQ(got["changed"], Json::array({4}));
  // Only the port inside connectionData moved, from 22 to 2222; that is enough to report
  // connection 3.
  EXPECT_EQ(get({{{"id", 3}, {"kind", "ssh"}, {"record", moved}}})["changed"], Json::array({3}));
}

// Saving access on this device records the grant the jobs are checked against;
// a save for another device, or one the platform refused, records nothing,
// and turning access off holds even when the platform cannot be reached.
TEST_F(AgentStandin, SavingAccessHereRecordsTheGrant) {
  std::filesystem::remove(app.data_dir() / "agent_grant.json");
  Json body = {{"enabled", true}, {"allowAllConnections", false}, {"connectionIds", {3}}};
  auto put = [&](int64_t id, const Json& b) {
    return router().call({"agent_device_put", {{"deviceId", id}, {"body", b}}}, app);
  };
  // The platform accepts this save, so the call succeeds, but the id is not this device's and no
  // grant file may appear.
  ASSERT_TRUE(put(kDevice + 1, body).ok());
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "agent_grant.json"));
  ASSERT_TRUE(put(kDevice, body).ok());
  Json saved =
      core::parse_json(core::read_file(app.data_dir() / "agent_grant.json").value()).value();
  // Fields the page did not send are filled with the narrowest value: writes are off and the
  // target list is empty.
  EXPECT_EQ(saved, (Json{{"deviceId", kDevice},
                         {"enabled", true},
                         {"allowAllConnections", false},
                         {"connectionIds", {3}},
                         {"allowWrites", false},
                         {"targets", Json::array()}}));
  {
    auto& st = app.state<sync::SyncState>();
    auto in = st.locked();
    // Nothing is expected to listen on port 1 of the loopback address, so the saves below fail for
    // lack of a platform. The block ends here to release the state lock before the next call.
    in->api_base = "http://127.0.0.1:1";
  }
  // Widening access needs the platform's consent: the save fails and the file keeps
  // allowAllConnections false from the earlier one.
  EXPECT_FALSE(put(kDevice, {{"enabled", true}, {"allowAllConnections", true}}).ok());
  EXPECT_EQ(core::parse_json(core::read_file(app.data_dir() / "agent_grant.json").value())
                .value()["allowAllConnections"],
            false);
  // Turning access off is recorded even though the call reports failure, so the jobs stop at once
  // on this device.
  EXPECT_FALSE(put(kDevice, {{"enabled", false}}).ok());
  EXPECT_EQ(core::parse_json(core::read_file(app.data_dir() / "agent_grant.json").value())
                .value()["enabled"],
            false);
}

TEST_F(AgentStandin, EmptyApiBaseStillEmitsBothEvents) {
  {
    // The lock is held only in this block, because the job that follows reads the same state.
    auto& st = app.state<sync::SyncState>();
    auto in = st.locked();
    in->api_base.clear();
  }
  // With no platform address the status posts have nowhere to go, yet the page must still see the
  // start and the end. The error is about the job itself, which names no connection.
  Json ev = run_job({{"jobId", "e1"}, {"kind", "db_query"}});
  EXPECT_EQ(ev["error"], "İşte bağlantı yok");
  EXPECT_EQ(app.events_named("agent:job").size(), 2u);
}

// Each id serves one shape of record. Fields inside connectionData, given as JSON text or as an
// object, are laid over the top-level ones, and the top-level ones remain where the inner data has
// none.
TEST_F(AgentStandin, ConnectionRecordShapes) {
  set_conn(1, {{"body", {{"host", "top"}, {"connectionData", R"({"port":"22"})"}}}});
  set_conn(2, {{"body", {{"host", "top"}, {"connectionData", {{"host", "inner"}}}}}});
  set_conn(3, {{"body", {{"host", "top"}, {"connectionData", "not json"}}}});
  set_conn(4, {{"status", 204}, {"raw", ""}});
  // The port arrives as the text "22" and is read as the number 22, while the host comes from the
  // top level because connectionData has none.
  auto c1 = get_conn(app, 1);
  ASSERT_TRUE(c1.ok()) << c1.error();
  EXPECT_EQ(c1->n("port"), 22);
  EXPECT_EQ(c1->s("host"), "top");
  // Both levels name a host here, and the inner one wins.
  EXPECT_EQ(get_conn(app, 2)->s("host"), "inner");
  // Text that does not parse as JSON is passed over and does not fail the fetch.
  EXPECT_EQ(get_conn(app, 3)->s("host"), "top");
  // An empty 204 answer is an error even though its status is a success. An unknown id reports the
  // HTTP status, and a job without an id fails with its own text.
  EXPECT_FALSE(get_conn(app, 4).ok());
  EXPECT_EQ(get_conn(app, 99).error(), "Bağlantı bilgisi alınamadı (HTTP 404)");
  EXPECT_EQ(get_conn(app, std::nullopt).error(), "İşte bağlantı yok");
}

TEST_F(AgentStandin, IdentityAndDevicePut) {
  // Until the state holds a device id and key the answer is null, not an object with empty fields.
  EXPECT_TRUE(router().call({"agent_identity", Json::object()}, app)->is_null());
  {
    auto& st = app.state<sync::SyncState>();
    auto in = st.locked();
    in->cfg.deviceId = 42;
    in->cfg.deviceKey = "k";
  }
  EXPECT_EQ(core::dump(*router().call({"agent_identity", Json::object()}, app)),
            R"({"deviceId":42,"deviceKey":"k"})");
  auto ok =
      router().call({"agent_device_put", {{"deviceId", -7}, {"body", {{"enabled", true}}}}}, app);
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The platform's answer is handed back to the page, and a negative id goes through unchanged.
  EXPECT_EQ((*ok)["id"], -7);
  // The body's answer field tells the platform of this test what to return. An empty want means
  // success with a null result, as for 204. On 404 the platform's own error text is used only when
  // it is a non-empty string; an empty text, a number or a body that is not JSON gives "HTTP 404".
  struct Case {
    int status;
    std::string raw, want;
  } cases[] = {{204, "", ""},
               {404, R"({"error":"x"})", "x"},
               {404, R"({"error":""})", "HTTP 404"},
               {404, R"({"error":3})", "HTTP 404"},
               {404, "nope", "HTTP 404"}};
  for (const auto& c : cases) {
    auto r = router().call(
        {"agent_device_put",
         {{"deviceId", 1}, {"body", {{"answer", {{"status", c.status}, {"raw", c.raw}}}}}}},
        app);
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->is_null());
    } else {
      EXPECT_EQ(r.ok() ? "" : r.error(), c.want) << c.raw;
    }
  }
}

TEST_F(AgentStandin, PostgresJobs) {
  if (env("PG_TEST_HOST").empty()) GTEST_SKIP() << "PG_TEST_HOST not set";
  // The login is stored as JSON text inside connectionData, so these jobs also depend on that text
  // being unpacked.
  set_conn(10,
           {{"body",
             {{"connectionData", core::dump(Json{{"dbType", "PostgreSQL"},
                                                 {"host", env("PG_TEST_HOST")},
                                                 {"port", env("PG_TEST_PORT")},
                                                 {"database", env("PG_TEST_DB")},
                                                 {"username", env("PG_TEST_USER")},
                                                 {"password", env("PG_TEST_PASSWORD")}})}}}},
           "database");
  // Runs one job on connection 10 and returns its result, or the error text when it failed, so a
  // caller can compare either directly. It also checks that the job's session, named after its id,
  // is gone by the time the job has ended.
  auto job = [&](const std::string& id, const std::string& kind, Json args) {
    Json ev =
        run_job({{"jobId", token + id}, {"kind", kind}, {"connectionId", 10}, {"args", args}});
    EXPECT_FALSE(has_session("agent-" + token + id));
    return ev["status"] == "done" ? last_result()["result"] : Json(ev["error"]);
  };
  // Leading spaces and repeated semicolons must not break the query. Of 250 rows the default limit
  // returns 200, while rowCount still gives 250 and truncated tells the page that rows were left
  // out.
  Json r = job("q1", "db_query", {{"query", "  SELECT g AS n FROM generate_series(1,250) g;;;"}});
  EXPECT_EQ(r["rows"].size(), 200u);
  EXPECT_EQ(r["rows"][0], Json::array({1}));
  EXPECT_EQ(r["rowCount"], 250);
  EXPECT_EQ(r["truncated"], true);
  // maxRows is sent as text and must not fail the job. One row is under the limit, so nothing is
  // marked as truncated.
  r = job("q2", "db_query", {{"query", "SELECT 1 AS a"}, {"maxRows", "50"}});
  EXPECT_EQ(core::dump(r), R"({"columns":["a"],"rows":[[1]],"rowCount":1,"truncated":false})");

  const std::string guard = "Okuma işi yazma sorgusu içeriyor; onaylı yazma işi gerekiyor";
  // Without a write flag a query is refused unless it can be told to be a read. A comment in front
  // of SELECT is enough for refusal, and the text "true" does not count as the flag; only the
  // boolean does.
  EXPECT_EQ(job("w1", "db_query", {{"query", "DELETE FROM x"}}), guard);
  EXPECT_EQ(job("w2", "db_query", {{"query", "/* c */ SELECT 1"}}), guard);
  EXPECT_EQ(job("w3", "db_query", {{"query", "DROP TABLE x"}, {"write", "true"}}), guard);
  // Creating a table touches no rows, so affected is 0. The table is temporary and goes away with
  // the job's session.
  EXPECT_EQ(job("w4", "db_query",
                {{"query", "CREATE TEMP TABLE t (a int)"}, {"write", true}})["affected"],
            0);
  EXPECT_EQ(job("n1", "db_query", Json::object()), "query yok");
  EXPECT_EQ(job("n2", "db_columns", Json::object()), "table yok");
  // The db_ prefix alone does not make a kind known: the database jobs answer with the same error
  // as an unknown family.
  EXPECT_EQ(job("n3", "db_schemas", Json::object()), "Bilinmeyen iş: db_schemas");

  // This kind needs no arguments, so null must be accepted in their place.
  r = job("t1", "db_tables", nullptr);
  ASSERT_TRUE(r["tables"].is_array()) << r;
  for (const auto& t : r["tables"]) EXPECT_EQ(t["type"], "table");
  r = job("c1", "db_columns", {{"schema", "information_schema"}, {"table", "schemata"}});
  ASSERT_TRUE(r["columns"].is_array()) << r;
  ASSERT_FALSE(r["columns"].empty());
  // The names are compared as a list, so their order in the result is checked as well as their
  // presence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : r["columns"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "nullable", "default"}));
}

// The first job needs no database because an absent host is found before connecting, so it runs
// even where the rest is skipped.
TEST_F(AgentStandin, HostMissingAndTimeLimit) {
  set_conn(11, {{"body", {{"port", 5432}}}}, "database");
  EXPECT_EQ(run_job({{"jobId", "h1"}, {"kind", "db_tables"}, {"connectionId", 11}})["error"],
            "host yok");
  if (env("PG_TEST_HOST").empty()) GTEST_SKIP() << "PG_TEST_HOST not set";
  set_conn(12,
           {{"body",
             {{"host", env("PG_TEST_HOST")},
              {"port", std::stoi(env("PG_TEST_PORT"))},
              {"database", env("PG_TEST_DB")},
              {"username", env("PG_TEST_USER")},
              {"password", env("PG_TEST_PASSWORD")}}}},
           "database");
  auto t0 = core::Clock::now();
  // The limit of 1 second is raised to the minimum of 5, which is the number in the error. The
  // statement sleeps for 8 seconds, so ending between 5 and 8 shows that the job was cut off by
  // its limit and did not wait for the server.
  Json ev = run_job({{"jobId", "slow"},
                     {"kind", "db_query"},
                     {"connectionId", 12},
                     {"timeoutSeconds", 1},
                     {"args", {{"query", "SELECT pg_sleep(8)"}}}});
  auto took = core::Clock::now() - t0;
  EXPECT_EQ(ev["error"], "Zaman aşımı (5 sn)");
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(8));
  // Two results for each of the two jobs. The event count is checked again after the session has
  // gone, so an extra event sent before then by the abandoned statement would be caught.
  EXPECT_EQ(received()["results"].size(), 4u);
  // The abandoned statement still ends on its own and its session goes with it.
  for (int i = 0; i < 100 && has_session("agent-slow"); ++i) ::usleep(100000);
  EXPECT_FALSE(has_session("agent-slow"));
  EXPECT_EQ(app.events_named("agent:job").size(), 4u);
}

TEST_F(AgentStandin, RedisJobs) {
  if (env("REDIS_TEST_HOST").empty()) GTEST_SKIP() << "REDIS_TEST_HOST not set";
  set_conn(20, redis_login(), "redis");
  // Gives the result or the error text, as in the Postgres test. Sessions are checked once at the
  // end, for three of the jobs.
  auto job = [&](const std::string& id, const std::string& kind, Json args) {
    Json ev =
        run_job({{"jobId", token + id}, {"kind", kind}, {"connectionId", 20}, {"args", args}});
    return ev["status"] == "done" ? last_result()["result"] : Json(ev["error"]);
  };
  std::string k = token + ":k";
  // The single quotes keep "a b" as one argument; split at the space, SET would get an extra word.
  EXPECT_EQ(
      job("r1", "redis_command", {{"command", "SET " + k + " 'a b'"}, {"write", true}})["result"],
      "OK");
  EXPECT_EQ(
      job("r2", "redis_command", {{"command", "EXPIRE " + k + " 100"}, {"write", true}})["result"],
      1);
  EXPECT_EQ(job("r3", "redis_command", {{"command", "GET \"" + k + "\""}})["result"], "a b");
  // A blank command and an absent one are different errors: the first splits into no words, the
  // second has no command field.
  EXPECT_EQ(job("r4", "redis_command", {{"command", "  "}}), "Boş komut");
  EXPECT_EQ(job("r5", "redis_command", Json::object()), "command yok");
  EXPECT_EQ(job("r6", "redis_set", Json::object()), "Bilinmeyen iş: redis_set");
  // The token in the pattern limits the scan to this run's keys, so other data on the server does
  // not change the count.
  Json r = job("r7", "redis_keys", {{"pattern", token + ":*"}});
  ASSERT_EQ(r["keys"].size(), 1u) << r;
  EXPECT_EQ(r["keys"][0]["key"], k);
  EXPECT_EQ(r["keys"][0]["type"], "string");
  // The expiry was set to 100 seconds a moment earlier, and the margin of 10 allows for the jobs
  // in between.
  EXPECT_GT(r["keys"][0]["ttl"].get<int64_t>(), 90);
  r = job("r8", "redis_get", {{"key", k}});
  EXPECT_EQ(r["type"], "string");
  EXPECT_EQ(r["value"], "a b");
  EXPECT_EQ(job("r9", "redis_get", Json::object()), "key yok");
  for (const char* id : {"r1", "r7", "r8"})
    EXPECT_FALSE(has_session<redisdb::RedisState>("agent-" + token + id));
}

// The same job pushed twice runs twice, each copy on a session of its own: the
// copy that ends first takes only its own session away, and both results are whole.
TEST_F(AgentStandin, ARedisJobPushedTwiceGivesTwoExactResults) {
  if (env("REDIS_TEST_HOST").empty()) GTEST_SKIP() << "REDIS_TEST_HOST not set";
  set_conn(20, redis_login(), "redis");
  const std::string prefix = token + ":m:";
  // One script writes 3000 keys in a single command, with the prefix as its only key argument.
  // Each gets a lifetime of 1000 seconds, so they expire by themselves if the test stops before
  // its clean-up.
  Json fill = run_job({{"jobId", token + "fill"},
                       {"kind", "redis_command"},
                       {"connectionId", 20},
                       {"args",
                        {{"command",
                          "EVAL \"for i=1,3000 do redis.call('SET', KEYS[1]..i, 'v', "
                          "'EX', 1000) end return 1\" 1 " +
                              prefix},
                         {"write", true}}}});
  ASSERT_EQ(fill["status"], "done") << fill;
  Json job = {{"jobId", token + "twice"},
              {"kind", "redis_keys"},
              {"connectionId", 20},
              {"args", {{"pattern", prefix + "*"}, {"limit", 3000}}}};
  // Each copy sends a start and an end event, so four more than this count means that both have
  // finished.
  size_t before = app.events_named("agent:job").size();
  for (int copy = 0; copy < 2; ++copy) {
    // The command is called directly because run_job waits for its job to end, and the second copy
    // has to be pushed without waiting for the first.
    auto r = router().call({"agent_run_job", {{"job", job}}}, app);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  ASSERT_TRUE(app.wait_for_events("agent:job", before + 4, std::chrono::seconds(60)));
  Json results = received()["results"];
  std::vector<Json> done;
  // Both copies post under the same id, so the "running" posts are dropped by status and the two
  // that remain must be the finished ones.
  for (const auto& r : results)
    if (r["jobId"] == token + "twice" && r["body"]["status"] == "done") done.push_back(r["body"]);
  ASSERT_EQ(done.size(), 2u) << results;
  for (const auto& body : done) {
    const Json& keys = body["result"]["keys"];
    ASSERT_EQ(keys.size(), 3000u);
    // Counts the keys with more than 900 seconds left. They were written with 1000, so a value
    // that high for all 3000 shows that each key's own lifetime was read.
    size_t lasting = 0;
    for (const auto& k : keys) lasting += k["ttl"].get<int64_t>() > 900;
    EXPECT_EQ(lasting, 3000u);
  }
  (void)run_job({{"jobId", token + "clean"},
                 {"kind", "redis_command"},
                 {"connectionId", 20},
                 {"args",
                  {{"command",
                    "EVAL \"for i=1,3000 do redis.call('DEL', KEYS[1]..i) end "
                    "return 1\" 1 " +
                        prefix},
                   {"write", true}}}});
  // The copies share a job id, so this finds a session that either of them left under the plain
  // name.
  EXPECT_FALSE(has_session<redisdb::RedisState>("agent-" + token + "twice"));
}

// Words are split at runs of white space, and quoted parts join the text they touch, so x"y z"w is
// one word. Empty quotes give an empty word. Inside quotes a backslash yields the next character
// as it is, so \n becomes n; outside them it is kept. The no-break space separates words, the
// zero-width space does not. A quote left open runs to the end.
TEST(SplitCmd, Cases) {
  struct Case {
    const char* in;
    std::vector<std::string> want;
  } cases[] = {{"", {}},
               {"  GET  a ", {"GET", "a"}},
               {"SET k 'a b'", {"SET", "k", "a b"}},
               {"x\"y z\"w", {"xy zw"}},
               {"'' a", {"", "a"}},
               {"'a\\'b' c\\d", {"a'b", "c\\d"}},
               {"'\\n", {"n"}},
               {"a\u00a0b\u200bc", {"a", "b\u200bc"}},
               {"'open end", {"open end"}}};
  for (const auto& c : cases) EXPECT_EQ(split_cmd(c.in), c.want) << c.in;
}

// A type of 1 or 2, as a number or for 1 also as text, decides before dbType is looked at. Other
// types fall through, and with no recognised dbType the answer is postgresql, as for Oracle or an
// empty record. Names match whatever their case.
TEST(Engine, FromConnection) {
  struct Case {
    const char* data;
    const char* want;
  } cases[] = {
      {R"({"type":1,"dbType":"postgresql"})", "mysql"},
      {R"({"type":"1"})", "mysql"},
      {R"({"type":2})", "SQL Server bu cihazda henüz desteklenmiyor"},
      {R"({"type":7})", "postgresql"},
      {R"({"dbType":"MariaDB"})", "mysql"},
      {R"({"dbType":"MSSQL"})", "SQL Server bu cihazda henüz desteklenmiyor"},
      {R"({"dbType":"Microsoft SQL Server"})", "SQL Server bu cihazda henüz desteklenmiyor"},
      {R"({"dbType":"dummy"})", "mysql"},
      {R"({"dbType":"Oracle"})", "postgresql"},
      {R"({"type":"database"})", "postgresql"},
      {R"({})", "postgresql"}};
  for (const auto& c : cases) {
    Conn conn{Json::parse(c.data), nullptr};
    auto e = engine_of(conn);
    // SQL Server is recognised but answered with an error, so want holds either the engine's name
    // or that error text.
    EXPECT_EQ(e.ok() ? *e : e.error(), c.want) << c.data;
  }
}

}  // namespace
}  // namespace agent
