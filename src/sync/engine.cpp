// The engine loop: watches, settles dirty paths, scans, heartbeats and pulls.
#include "sync/engine.h"

#include "core/log.h"
#include "sync/assemble.h"
#include "sync/client.h"
#include "sync/mirrors.h"
#include "sync/root_check.h"
#include "sync/state.h"
#include "sync/watcher.h"

namespace sync {
namespace fs = core::fs;
using std::chrono::seconds;

namespace {

void heartbeat(core::AppHandle& app, SyncState& st) {
  std::string api;
  auto cl = [&] {
    auto lock = st.lock();
    api = st.in.api_base;
    return client(st.in);
  }();
  if (!cl) return;
  auto resp = cl->send_json("POST", api + "/api/sync/heartbeat", core::Json::object());
  bool ok = resp && is_success(*resp);
  set_status(app, st, [&](Status& s) {
    if (ok && s.state == "offline") {
      s.state = "idle";
      s.error.reset();
    } else if (!ok && s.state == "idle") {
      s.state = "offline";
    }
  });
}

// Whether the folder of root `rel` of namespace `ns` may be made: no record of it says it
// stopped or was there before.
bool may_make_root(const fs::path& sync_dir, int64_t ns, const std::string& rel) {
  auto conn = db(sync_dir);
  if (!conn) return false;
  auto known = root_record_of(conn->get(), ns, rel);
  return !known || known->local.empty() || (!known->stopped && known->ino == 0);
}

void run_engine(core::AppHandle& app, SyncState& st, const core::AbortToken& abort) {
  remove_leftovers(st);
  core::Channel<fs::path> events;
  auto watcher = Watcher::create(events);
  auto past = core::Clock::now() - seconds(3600);
  auto full_scan = past, beat = past, pulled = past;
  std::vector<std::string> ignore_lines;
  // Asked every cycle: a root that came back since is watched again.
  auto watch = [&](const RootCfg& r) {
    if (!watcher) return;
    if (r.kind == "file")
      watcher->watch_file(r.localPath);
    else
      watcher->watch(r.localPath, ignore_lines);
  };
  while (!abort.aborted()) {
    std::vector<RootCfg> roots, mirrors;
    std::vector<std::pair<int64_t, RootCfg>> shares;
    fs::path sync_dir;
    bool paused = false, first_pull = false;
    {
      auto lock = st.lock();
      if (!st.in.running) {
        st.engine_alive = false;
        return;
      }
      roots = st.in.cfg.roots;
      ignore_lines = st.in.ignore_lines;
      sync_dir = st.in.sync_dir;
      const std::string base = mirror_root(st.in.cfg);
      for (const auto& m : st.in.cfg.shareMirrors)
        if (m.enabled && m.mode == "rw")
          if (auto d = join_under(base, m.ownerUsername + "/" + m.deviceSlug + "/" + m.path))
            shares.push_back(
                {m.deviceId, RootCfg{*d, m.path, m.kind == "file" ? "file" : "dir", m.mode, true}});
      for (auto& [ns, r] : mirror_sources(st.in.cfg, st.in.device_slugs, st.in.device_roots))
        mirrors.push_back(std::move(r));
      paused = st.in.cfg.paused;
      // A mirrored device that the platform no longer knows is asked for at the ordinary pulls.
      for (const auto& m : st.in.cfg.mirrors)
        first_pull |=
            m.enabled && st.in.device_roots.empty() && !st.in.gone_devices.count(m.sourceDeviceId);
    }
    for (const auto& r : roots)
      if (r.enabled) watch(r);
    for (const auto& [ns, r] : shares) {
      // A shared file is received into its folder; only that folder is made here, unless
      // it is a root that stopped as missing.
      fs::path dir = r.kind == "file" ? fs::path(r.localPath).parent_path() : fs::path(r.localPath);
      std::error_code ec;
      if (!fs::exists(dir, ec) && may_make_root(sync_dir, ns, r.relPath))
        fs::create_directories(dir, ec);
      watch(r);
    }
    for (const auto& r : mirrors) {
      std::error_code ec;
      if (fs::exists(r.localPath, ec)) watch(r);
    }
    while (auto p = events.try_recv()) {
      auto lock = st.lock();
      st.in.dirty[*p] = core::Clock::now();
    }
    if (paused) {
      set_status(app, st, [](Status& s) { s.state = "paused"; });
      st.wake.wait_for(seconds(5), &abort);
      continue;
    }
    std::vector<fs::path> settled;
    {
      auto lock = st.lock();
      auto now = core::Clock::now();
      for (auto it = st.in.dirty.begin(); it != st.in.dirty.end();) {
        if (std::chrono::duration_cast<seconds>(now - it->second).count() > 2) {
          settled.push_back(it->first);
          it = st.in.dirty.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (first_pull) {
      pulled = core::Clock::now();
      if (auto r = pull(app, st); !r) core::log_warn("app_lib::sync", "ilk çekim: {}", r.error());
    }
    core::Status scanned;
    if (core::Clock::now() - full_scan > seconds(600)) {
      scanned = scan_and_commit(app, st, std::nullopt);
      full_scan = core::Clock::now();
    } else if (!settled.empty()) {
      scanned = scan_and_commit(app, st, settled);
    }
    if (!scanned) {
      std::string msg = fmt::format("Tarama/yükleme: {}", scanned.error());
      set_status(app, st, [&](Status& s) {
        s.state = "error";
        s.error = msg;
      });
      app.emit("sync:error", core::Json{{"message", msg}});
    }
    if (core::Clock::now() - beat > seconds(60)) {
      beat = core::Clock::now();
      heartbeat(app, st);
    }
    if (st.pull_now.exchange(false) || core::Clock::now() - pulled > seconds(60)) {
      pulled = core::Clock::now();
      if (auto r = pull(app, st); !r) {
        bool offline = r.failure().no_answer();
        set_status(app, st, [&](Status& s) {
          s.state = offline ? "offline" : "error";
          s.error = offline ? std::string("Sunucuya ulaşılamıyor")
                            : fmt::format("Sunucudan çekme: {}", r.error());
        });
      }
    }
    st.wake.wait_for(seconds(1), &abort);
  }
  auto lock = st.lock();
  st.engine_alive = false;
}

}  // namespace

void remove_leftovers(SyncState& st) {
  std::vector<RootCfg> roots;
  std::string mirrors;
  {
    auto lock = st.lock();
    roots = st.in.cfg.roots;
    mirrors = mirror_root(st.in.cfg);
  }
  for (const auto& r : roots) {
    if (r.kind == "file")
      remove_leftover_temps(r.localPath);
    else
      remove_leftover_temps_below(r.localPath);
  }
  remove_leftover_temps_below(mirrors);
}

void start_engine(core::AppHandle& app, SyncState& st) {
  auto lock = st.lock();
  st.in.running = true;
  st.pull_now.store(true);
  if (st.engine_alive) {
    st.wake.notify();
    return;
  }
  st.engine_alive = true;
  st.engine_task =
      core::Runtime::get().spawn_task("sync-engine", [&app, &st](const core::AbortToken& abort) {
        try {
          run_engine(app, st, abort);
        } catch (...) {
          auto l = st.lock();
          st.engine_alive = false;
          throw;
        }
      });
}

void stop_engine(SyncState& st) {
  {
    auto lock = st.lock();
    st.in.running = false;
  }
  st.wake.notify();
}

}  // namespace sync
