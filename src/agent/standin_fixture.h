#pragma once
// A test fixture for jobs run end to end through agent_run_job against the
// stand-in platform: a token of its own, saved connections set on the stand-in,
// and what the stand-in received.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "agent/agent.h"
#include "agent/grant.h"
#include "core/http.h"
#include "db/db.h"
#include "db/test_env.h"
#include "lib/router/router.h"
#include "support/recording_app.h"
#include "support/standin_http.h"
#include "sync/state.h"

namespace agent {

using core::Json;

using testing_support::env;

inline Json control(const std::string& method, const std::string& path,
                    const Json& body = nullptr) {
  auto r = core::http_send(testing_support::standin_request(method, path, body));
  EXPECT_TRUE(r.ok());
  return r.ok() ? core::parse_json(r->body).value() : Json();
}

inline const lib::Router& router() {
  static lib::Router r = [] {
    lib::Router x;
    register_commands(x);
    return x;
  }();
  return r;
}

class AgentStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::standin_url().empty()) GTEST_SKIP() << "OMNIDESK_STANDIN_URL not set";
    static std::atomic<int> n{0};
    token = "agent-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    auto& st = app.state<sync::SyncState>();
    auto in = st.locked();
    in->token = token;
    in->api_base = testing_support::standin_url();
    // A registered device whose user let the assistant use every connection.
    in->sync_dir = app.data_dir() / "sync";
    in->cfg.deviceId = kDevice;
    in.unlock();
    grant({{"enabled", true}, {"allowAllConnections", true}, {"allowWrites", true}});
  }
  // Records what the user granted on this device.
  void grant(const Json& body) { ASSERT_TRUE(record_grant(app, kDevice, body).ok()); }
  // Sets the stand-in's answer for the saved connection; with `kind`, the user
  // also approves on this device what its record points at for that kind.
  void set_conn(int64_t id, const Json& answer, const char* kind = nullptr) {
    control("PUT", "/__test/agent/" + token + "/connections/" + std::to_string(id), answer);
    if (kind)
      grant({{"enabled", true},
             {"allowAllConnections", true},
             {"allowWrites", true},
             {"targets", {{{"id", id}, {"kind", kind}, {"record", answer["body"]}}}}});
  }
  // The saved-connection answer of a loopback SQL server, as the stand-in gives it.
  static Json sql_login(const db::testing::Server& s, const char* engine) {
    return {{"body",
             {{"dbType", engine},
              {"host", s.host},
              {"port", s.port},
              {"database", s.db},
              {"username", s.user},
              {"password", s.password}}}};
  }
  // The same of the loopback Redis server.
  static Json redis_login() {
    return {{"body",
             {{"host", env("REDIS_TEST_HOST")},
              {"port", env("REDIS_TEST_PORT")},
              {"password", env("REDIS_TEST_PASSWORD")}}}};
  }
  Json received() { return control("GET", "/__test/agent/" + token); }
  // Runs the job through agent_run_job and waits for its final event.
  Json run_job(Json job, int wait_s = 30) {
    size_t before = app.events_named("agent:job").size();
    auto r = router().call({"agent_run_job", {{"job", job}}}, app);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(app.wait_for_events("agent:job", before + 2, std::chrono::seconds(wait_s)));
    return app.events_named("agent:job").back().payload;
  }
  // True while a run of the job whose sessions are named `id`#run is filed in
  // the state `S` (DbState or RedisState).
  template <class S = db::DbState>
  bool has_session(const std::string& id) {
    auto& st = app.state<S>();
    std::lock_guard l(st.mu);
    for (const auto& [name, conn] : st.sessions)
      if (name.rfind(id + "#", 0) == 0) return true;
    return false;
  }
  Json last_result() { return received()["results"].back()["body"]; }
  // Runs a job that is refused before it starts: its one event.
  Json run_refused(Json job) {
    size_t before = app.events_named("agent:job").size();
    auto r = router().call({"agent_run_job", {{"job", job}}}, app);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(app.wait_for_events("agent:job", before + 1, std::chrono::seconds(30)));
    return app.events_named("agent:job").back().payload;
  }

  static constexpr int64_t kDevice = 4711;

  // The folders of this test's application, removed when it ends.
  struct Root {
    core::fs::path path = [] {
      static std::atomic<int> n{0};
      auto p = core::fs::temp_directory_path() /
               ("omnidesk-agent-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
      core::fs::create_directories(p);
      return p;
    }();
    ~Root() {
      std::error_code ec;
      core::fs::remove_all(path, ec);
    }
  };

  std::string token;
  Root root;
  testing_support::RecordingApp app{root.path};
};

}  // namespace agent
