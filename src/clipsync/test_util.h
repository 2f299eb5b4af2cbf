#pragma once
// A device for the clipboard tests: the synchronisation and clipboard command
// rows on one recording application, registered with the stand-in platform.

#include <atomic>
#include <chrono>

#include "clipsync/clipsync.h"
#include "clipsync/records.h"
#include "sync/hash.h"
#include "sync/standin_test_util.h"

namespace clipsync {

inline const lib::Router& clip_router() {
  static lib::Router r = [] {
    lib::Router x;
    sync::register_commands(x);
    register_commands(x);
    return x;
  }();
  return r;
}

struct ClipDevice {
  explicit ClipDevice(const core::fs::path& root) : app(root), st(app.state<sync::SyncState>()) {}
  core::Result<core::Json> call(const std::string& name, core::Json args = core::Json::object()) {
    return clip_router().call({name, std::move(args)}, app);
  }
  // Registers the device for `user` (a user of this test alone when not given).
  void enroll(const std::string& name, int64_t user = sync::fresh_user()) {
    auto r =
        call("sync_register", sync::register_args(name, core::Json::array(), sync::token_of(user)));
    ASSERT_TRUE(r.ok()) << r.error();
    auth = "Bearer " + sync::token_of(user);
  }
  // Every kind on, the given limit.
  void allow_all(uint32_t max_mb = 0) {
    auto in = st.locked();
    in->cfg.clipSendText = in->cfg.clipSendImage = in->cfg.clipSendFile = true;
    in->cfg.clipMaxMb = max_mb;
  }
  std::vector<core::Json> events(const std::string& name) {
    std::vector<core::Json> out;
    for (const auto& e : app.events())
      if (e.event == name) out.push_back(e.payload);
    return out;
  }
  int64_t id() {
    auto in = st.locked();
    return in->cfg.deviceId.value_or(0);
  }
  // Later calls of `requests` see only what arrives from now on.
  void mark_requests() { mark = own_requests().size(); }
  // The stand-in's recorded requests since the mark whose path starts with `prefix` and
  // that this device may have sent: with its user's token, or with none (before it enrolled
  // or once its token is gone). The stand-in may serve other runs at the same time, and
  // their requests carry tokens of their own users.
  std::vector<core::Json> requests(const std::string& prefix) {
    std::vector<core::Json> out;
    auto own = own_requests();
    for (size_t i = mark; i < own.size(); ++i)
      if (own[i]["path"].get<std::string>().rfind(prefix, 0) == 0) out.push_back(own[i]);
    return out;
  }
  testing_support::RecordingApp app;
  sync::SyncState& st;
  std::string auth;  // the Authorization header of the user it enrolled for

 private:
  std::vector<core::Json> own_requests() {
    std::vector<core::Json> out;
    for (const auto& r : sync::standin("GET", "/__test/requests")) {
      const auto& h = r["headers"];
      const std::string got =
          h.contains("authorization") ? h["authorization"].get<std::string>() : "";
      if (got == auth || got.empty() || got == "Bearer" || got == "Bearer ") out.push_back(r);
    }
    return out;
  }
  size_t mark = 0;
};

// Bytes no earlier test stored: the stand-in's block store outlives its resets,
// so each block of a test's content starts with a tag of this run.
inline std::string fresh_content(std::string data) {
  static std::atomic<int> n{0};
  std::string tag = fmt::format("{}.{}.{};", ::getpid(),
                                std::chrono::system_clock::now().time_since_epoch().count(), ++n);
  if (data.size() < tag.size()) return tag + data;
  for (size_t at = 0; at + tag.size() <= data.size(); at += sync::BLOCK_SIZE)
    data.replace(at, tag.size(), tag);
  return data;
}

}  // namespace clipsync
