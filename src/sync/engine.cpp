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
  auto platform = st.platform();
  if (!platform) return;
  auto resp = platform->client.send_json("POST", platform->api + "/api/sync/heartbeat",
                                         core::Json::object());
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

// What one engine cycle watches and whether it may run, copied under the lock.
struct Cycle {
  std::vector<RootCfg> roots, mirrors;
  std::vector<std::pair<int64_t, RootCfg>> shares;  // the namespace each belongs to
  std::vector<std::string> ignore_lines;
  fs::path sync_dir;
  bool paused = false;
  bool first_pull = false;  // a mirrored device's roots are still unknown
};

// The next cycle's view; none once the engine is asked to stop, which the loop then does.
std::optional<Cycle> next_cycle(SyncState& st) {
  auto in = st.locked();
  if (!in->running) {
    in->engine_alive = false;
    return std::nullopt;
  }
  Cycle c;
  c.roots = in->cfg.roots;
  c.ignore_lines = in->ignore_lines;
  c.sync_dir = in->sync_dir;
  const std::string base = mirror_root(in->cfg);
  for (const auto& m : in->cfg.shareMirrors)
    if (m.enabled && m.mode == "rw")
      if (auto d = share_path(base, m, m.path))
        c.shares.push_back(
            {m.deviceId, RootCfg{*d, m.path, m.kind == "file" ? "file" : "dir", m.mode, true}});
  for (auto& [ns, r] : mirror_sources(in->cfg, in->device_slugs, in->device_roots))
    c.mirrors.push_back(std::move(r));
  c.paused = in->cfg.paused;
  // A mirrored device that the platform no longer knows is asked for at the ordinary pulls.
  for (const auto& m : in->cfg.mirrors)
    c.first_pull |=
        m.enabled && in->device_roots.empty() && !in->gone_devices.count(m.sourceDeviceId);
  return c;
}

// Watches every root of the cycle that is there (asked every cycle: a root that came back
// since is watched again).
void watch_cycle(Watcher* watcher, const Cycle& c) {
  if (!watcher) return;
  auto watch = [&](const RootCfg& r) {
    if (r.kind == "file")
      watcher->watch_file(r.localPath);
    else
      watcher->watch(r.localPath, c.ignore_lines);
  };
  for (const auto& r : c.roots)
    if (r.enabled) watch(r);
  for (const auto& [ns, r] : c.shares) {
    // A shared file is received into its folder; only that folder is made here, unless
    // it is a root that stopped as missing.
    fs::path dir = r.kind == "file" ? fs::path(r.localPath).parent_path() : fs::path(r.localPath);
    std::error_code ec;
    if (!fs::exists(dir, ec) && may_make_root(c.sync_dir, ns, r.relPath))
      fs::create_directories(dir, ec);
    watch(r);
  }
  for (const auto& r : c.mirrors) {
    std::error_code ec;
    if (fs::exists(r.localPath, ec)) watch(r);
  }
}

// The changed paths that have been quiet for more than two seconds, taken from the list.
std::vector<fs::path> take_settled(SyncState& st) {
  std::vector<fs::path> settled;
  auto in = st.locked();
  auto now = core::Clock::now();
  for (auto it = in->dirty.begin(); it != in->dirty.end();) {
    if (std::chrono::duration_cast<seconds>(now - it->second).count() > 2) {
      settled.push_back(it->first);
      it = in->dirty.erase(it);
    } else {
      ++it;
    }
  }
  return settled;
}

void report_scan_failure(core::AppHandle& app, SyncState& st, const std::string& why) {
  std::string msg = fmt::format("Tarama/yükleme: {}", why);
  set_status(app, st, [&](Status& s) {
    s.state = "error";
    s.error = msg;
  });
  app.emit("sync:error", core::Json{{"message", msg}});
}

void report_pull_failure(core::AppHandle& app, SyncState& st, const core::Error& failure) {
  const bool offline = failure.no_answer();
  const std::string& why = failure.text;
  set_status(app, st, [&](Status& s) {
    s.state = offline ? "offline" : "error";
    s.error =
        offline ? std::string("Sunucuya ulaşılamıyor") : fmt::format("Sunucudan çekme: {}", why);
  });
}

void run_engine(core::AppHandle& app, SyncState& st, const core::AbortToken& abort) {
  remove_leftovers(st);
  core::Channel<fs::path> events;
  auto watcher = Watcher::create(events);
  auto past = core::Clock::now() - seconds(3600);
  auto full_scan = past, beat = past, pulled = past;
  while (!abort.aborted()) {
    const auto cycle = next_cycle(st);
    if (!cycle) return;
    watch_cycle(watcher.get(), *cycle);
    while (auto p = events.try_recv()) st.mark_dirty(*p);
    if (cycle->paused) {
      set_status(app, st, [](Status& s) { s.state = "paused"; });
      st.wake.wait_for(seconds(5), &abort);
      continue;
    }
    const std::vector<fs::path> settled = take_settled(st);
    if (cycle->first_pull) {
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
    if (!scanned) report_scan_failure(app, st, scanned.error());
    if (core::Clock::now() - beat > seconds(60)) {
      beat = core::Clock::now();
      heartbeat(app, st);
    }
    if (st.pull_now.exchange(false) || core::Clock::now() - pulled > seconds(60)) {
      pulled = core::Clock::now();
      if (auto r = pull(app, st); !r) report_pull_failure(app, st, r.failure());
    }
    st.wake.wait_for(seconds(1), &abort);
  }
  auto in = st.locked();
  in->engine_alive = false;
}

}  // namespace

void remove_leftovers(SyncState& st) {
  std::vector<RootCfg> roots;
  std::string mirrors;
  {
    auto in = st.locked();
    roots = in->cfg.roots;
    mirrors = mirror_root(in->cfg);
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
  auto in = st.locked();
  in->running = true;
  st.pull_now.store(true);
  if (in->engine_alive) {
    st.wake.notify();
    return;
  }
  in->engine_alive = true;
  in->engine_task =
      core::Runtime::get().spawn_task("sync-engine", [&app, &st](const core::AbortToken& abort) {
        try {
          run_engine(app, st, abort);
        } catch (...) {
          auto in = st.locked();
          in->engine_alive = false;
          throw;
        }
      });
}

void stop_engine(SyncState& st) {
  {
    auto in = st.locked();
    in->running = false;
  }
  st.wake.notify();
}

}  // namespace sync
