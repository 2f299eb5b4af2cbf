#pragma once
// Tests of synchronisation against the stand-in platform (support/standin_http.h):
// users of their own and a device that runs our real commands.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>

#include "core/json.h"
#include "lib/router/router.h"
#include "support/recording_app.h"
#include "support/standin_http.h"
#include "sync/state.h"
#include "sync/sync.h"
#include "test_util.h"

namespace sync {

using testing_support::standin;
using testing_support::standin_request;
using testing_support::standin_url;

// A user of our own: the stand-in keeps each user's data apart, so tests that run
// side by side never see each other's devices, requests or faults.
inline int64_t fresh_user() {
  static std::atomic<int> n{0};
  return static_cast<int64_t>(::getpid() % 100000) * 1000 + ++n;
}

inline std::string token_of(int64_t user) {
  return "tok-" + std::to_string(user);
}

inline const lib::Router& sync_router() {
  static lib::Router r = [] {
    lib::Router x;
    register_commands(x);
    return x;
  }();
  return r;
}

// One installation: its own data folder, state and recorded events.
struct Device {
  explicit Device(const core::fs::path& root) : app(root), st(app.state<SyncState>()) {}
  core::Result<core::Json> call(const std::string& name, core::Json args = core::Json::object()) {
    return sync_router().call({name, std::move(args)}, app);
  }
  core::Json must(const std::string& name, core::Json args = core::Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : core::Json();
  }
  int64_t id() {
    auto in = st.locked();
    return in->cfg.deviceId.value_or(0);
  }
  testing_support::RecordingApp app;
  SyncState& st;
};

inline core::Json dir_root(const core::fs::path& local, const std::string& rel) {
  return core::Json{{"localPath", local.string()},
                    {"relPath", rel},
                    {"kind", "dir"},
                    {"mode", "rw"},
                    {"enabled", true}};
}

inline core::Json register_args(const std::string& name, core::Json roots,
                                const std::string& token) {
  return core::Json{{"token", token},
                    {"api", standin_url() + "/"},
                    {"name", name},
                    {"platform", "linux"},
                    {"roots", std::move(roots)}};
}

}  // namespace sync
