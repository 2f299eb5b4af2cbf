// Synchronisation benchmarks, printed as ratios of medians against reference tools:
//   hash_file against sha256sum on the same 1 GiB file (higher is better, target >= 3),
//   its whole-file hash checked against sha256sum's and its block hashes against
//   each block hashed alone;
//   an unchanged full scan of 100 000 files against find -printf (target <= 1.5),
//   which must find nothing to do;
//   the time to plan every commit batch of a scan, for the same 100 000 files moved
//   into another folder against 100 000 new files (target <= 2);
//   with OMNIDESK_STANDIN_URL: the first scan of 10 000 small files end to end, and
//   a rename of their folder, which must commit as moves without block uploads, and how long
//   an edit takes to reach the platform through the running engine after 20 000 files were
//   written into an ignored folder.
// Usage: sync_bench [scale] [only] (scale 1 = the sizes above; smaller for a quick look); only
// "move", "standin" or "burst" runs that case alone.
// sync_bench scale [n...] is the scale mode: for each n (100 000, 300 000 and 1 000 000 unless
// given) small files in a temporary folder, the time and peak resident memory of the first
// scan, an unchanged scan (beside find -printf) and a move of the whole tree; with
// OMNIDESK_STANDIN_URL also of a pull of 100 000 new files (at most the smallest n);
// sync_bench pull [n] runs only that pull, of n files (100 000 unless given).
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "core/http.h"
#include "lib/router/router.h"
#include "support/peak_memory.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/index.h"
#include "sync/scan_phases.h"
#include "sync/state.h"
#include "sync/sync.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct App : core::AppHandle {
  explicit App(fs::path d) : dir(std::move(d)) {}
  void emit(const std::string&, const core::Json&) override { ++events; }
  fs::path data_dir() override { return dir; }
  core::Status open(const std::string&) override { return {}; }
  void show_main() override {}
  void exit(int) override {}
  void restart() override {}
  fs::path dir;
  size_t events = 0;
};

template <class F>
double seconds(F f) {
  auto t = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void sh(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

// The first line of a command's output.
std::string output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, p)) out = buf;
    ::pclose(p);
  }
  return out;
}

constexpr int kRuns = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string list(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : " ") + std::to_string(x).substr(0, 5);
  return out;
}

void hash_ratio(const fs::path& tmp, double scale) {
  auto file = tmp / "big.bin";
  auto mib = static_cast<long>(1024 * scale);
  sh("head -c " + std::to_string(mib) + "M /dev/urandom > " + file.string());
  sh("cat " + file.string() + " > /dev/null");
  std::string want = output("sha256sum " + file.string()).substr(0, 64);
  std::vector<double> refs, ours;
  core::Result<sync::FileHash> h = core::err("not run");
  for (int i = 0; i < kRuns; ++i) {
    refs.push_back(seconds([&] { sh("sha256sum " + file.string() + " > /dev/null"); }));
    ours.push_back(seconds([&] { h = sync::hash_file(file); }));
    if (!h || h->hash != want)
      std::printf("hash_file gave %s, sha256sum %s\n", h ? h->hash.c_str() : h.error().c_str(),
                  want.c_str());
  }
  for (size_t b = 0; h && b < h->blocks.size(); ++b)
    if (auto bytes = sync::read_block(file, b); !bytes || sync::sha_hex(*bytes) != h->blocks[b])
      std::printf("block %zu hashes differently alone\n", b);
  double ref = median(refs), mine = median(ours);
  std::printf("hash_file %ld MiB: %.2fs (%s), sha256sum %.2fs (%s), speed ratio %.2f (>= 3)\n", mib,
              mine, list(ours).c_str(), ref, list(refs).c_str(), ref / mine);
  fs::remove(file);
}

void scan_ratio(const fs::path& tmp, double scale) {
  const int n = static_cast<int>(100000 * scale);
  auto root = tmp / "tree";
  for (int i = 0; i < n; ++i) {
    auto d = root / std::to_string(i / 1000);
    if (i % 1000 == 0) fs::create_directories(d);
    std::ofstream(d / ("f" + std::to_string(i))) << i;
  }
  App app(tmp / "data");
  sync::SyncState st;
  sync::init_dir(app, st);
  {
    auto in = st.locked();
    in->cfg.deviceId = 1;
    in->cfg.roots = {{root.string(), "T", "dir", "rw", true}};
  }
  {
    auto conn = sync::db(st.dir());
    sync::idx_take_new_mark(conn->get());
    sqlite3_exec(conn->get(), "BEGIN", nullptr, nullptr, nullptr);
    for (auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) {
        auto h = sync::hash_file(e.path());
        sync::idx_put(
            conn->get(), 1, "T/" + e.path().lexically_relative(root).string(),
            {static_cast<int64_t>(h->size), sync::mtime_ms(e.path()), h->hash, 1, std::nullopt},
            std::nullopt);
      }
    sqlite3_exec(conn->get(), "COMMIT", nullptr, nullptr, nullptr);
  }
  // Each is run once to warm the caches, then kRuns times alternating.
  std::vector<double> refs, ours;
  for (int i = 0; i <= kRuns; ++i) {
    double r =
        seconds([&] { sh("find " + root.string() + " -type f -printf '%s %T@\\n' > /dev/null"); });
    core::Status s;
    double o = seconds([&] { s = sync::scan_and_commit(app, st, std::nullopt); });
    if (!s || app.events) std::printf("the unchanged scan found something to do\n");
    if (i == 0) continue;
    refs.push_back(r);
    ours.push_back(o);
  }
  double ref = median(refs), mine = median(ours);
  std::printf("unchanged scan of %d files: %.3fs (%s), find %.3fs (%s), time ratio %.2f (<= 1.5)\n",
              n, mine, list(ours).c_str(), ref, list(refs).c_str(), mine / ref);
}

// A device with one root "T" at `root` and the index in `data`, never registered on a platform.
struct Offline {
  explicit Offline(const fs::path& data, const fs::path& root) : app(data) {
    sync::init_dir(app, st);
    {
      auto in = st.locked();
      in->cfg.deviceId = 1;
      in->cfg.roots = {{root.string(), "T", "dir", "rw", true}};
    }
    // As registering does: a new index of a new device has lost nothing.
    if (auto conn = sync::db(st.dir())) sync::idx_take_new_mark(conn->get());
  }
  App app;
  sync::SyncState st;
};

// Writes n small files in folders of 1000 below `root`.
void small_tree(const fs::path& root, int n) {
  for (int i = 0; i < n; ++i) {
    auto d = root / std::to_string(i / 1000);
    if (i % 1000 == 0) fs::create_directories(d);
    std::ofstream(d / ("f" + std::to_string(i))) << "file " << i;
  }
}

// Plans every batch of a scan of `dev` (no platform needed), handing each to `each` with the
// scan's index connection.
void plan_all(Offline& dev,
              const std::function<void(sqlite3*, const std::vector<sync::Entry>&)>& each) {
  auto plan = sync::ScanPlanner::start(dev.app, dev.st, std::nullopt);
  if (!plan) return;
  std::set<std::string> move_targets;
  for (auto batch = plan->next(dev.app, dev.st, move_targets); !batch.empty();
       batch = plan->next(dev.app, dev.st, move_targets)) {
    each(plan->conn.get(), batch);
    move_targets.clear();
  }
}

// Records planned changes in the index as their commit would, each as version `version`, ...
void record_as_committed(sqlite3* d, const std::vector<sync::Entry>& changes, int64_t& version) {
  sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& e : changes) {
    std::optional<std::string> blocks;
    if (!e.blocks().empty()) blocks = sync::join_ids(e.blocks());
    sync::idx_put(d, 1, e.change.path,
                  {e.size, e.mtime, *e.change.hash, version++, blocks, e.local_stamp},
                  std::nullopt);
  }
  sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
}

// A first scan: its changes, and the seconds spent recording them.
struct FirstScan {
  size_t changes = 0;
  double recording = 0;
};
// Plans a first scan of `dev` and records every change as committed.
FirstScan first_scan(Offline& dev) {
  FirstScan out;
  int64_t version = 1;
  plan_all(dev, [&](sqlite3* d, const std::vector<sync::Entry>& batch) {
    out.changes += batch.size();
    out.recording += seconds([&] { record_as_committed(d, batch, version); });
  });
  return out;
}

// The changes a scan plans after a move, as moves and as anything else.
struct Moves {
  size_t moves = 0, others = 0;
};
Moves plan_moves(Offline& dev) {
  Moves out;
  plan_all(dev, [&](sqlite3*, const std::vector<sync::Entry>& batch) {
    for (const auto& e : batch) (e.change.movedFrom ? out.moves : out.others)++;
  });
  return out;
}

// How long a scan takes to plan every commit batch: 100 000 new files against the same
// files moved into another folder (target: the move at most 2x).
void move_ratio(const fs::path& tmp, double scale) {
  const int n = static_cast<int>(100000 * scale);
  const fs::path fresh_root = tmp / "new-tree", moved_root = tmp / "moved-tree";
  small_tree(fresh_root / "a", n);
  Offline fresh(tmp / "data-new", fresh_root);
  size_t fresh_changes = 0;
  const double new_files = seconds([&] {
    plan_all(fresh, [&](sqlite3*, const std::vector<sync::Entry>& batch) {
      fresh_changes += batch.size();
    });
  });

  small_tree(moved_root / "a", n);
  Offline moved(tmp / "data-moved", moved_root);
  first_scan(moved);
  fs::rename(moved_root / "a", moved_root / "b");
  Moves moves;
  const double move = seconds([&] { moves = plan_moves(moved); });
  std::printf(
      "every batch planned: %d new files %.2fs (%zu changes), the same files moved "
      "%.2fs (%zu moves, %zu other changes), time ratio %.2f (<= 2)\n",
      n, new_files, fresh_changes, move, moves.moves, moves.others, move / new_files);
}

core::Json requests(const std::string& url) {
  core::HttpRequest req;
  req.url = url + "/__test/requests";
  req.max_body = size_t{1} << 30;  // the stand-in's record of every request of a run
  auto r = core::http_send(req);
  return r ? core::Json::parse(r->body) : core::Json::array();
}

// Registers `app` with the stand-in as a device whose one root is the folder `root` at `rel`.
bool register_device(lib::Router& router, App& app, const std::string& url, const fs::path& root,
                     const std::string& rel) {
  core::Json args{{"token", "tok-1"},
                  {"api", url},
                  {"name", "bench"},
                  {"platform", "linux"},
                  {"roots", core::Json::array({{{"localPath", root.string()},
                                                {"relPath", rel},
                                                {"kind", "dir"},
                                                {"mode", "rw"},
                                                {"enabled", true}}})}};
  auto reg = router.call({"sync_register", args}, app);
  if (!reg) std::printf("register failed: %s\n", reg.error().c_str());
  return reg.ok();
}

// The id the platform gave the device at registering.
int64_t device_id(sync::SyncState& st) {
  return st.config().deviceId.value_or(0);
}

// A device registered with the stand-in, with its commands, whose one root is `root` at `rel`.
struct Registered {
  Registered(const fs::path& data, const std::string& url, const fs::path& root,
             const std::string& rel)
      : app(data) {
    sync::register_commands(router);
    ok = register_device(router, app, url, root, rel);
  }
  sync::SyncState& st() { return app.state<sync::SyncState>(); }
  lib::Router router;
  App app;
  bool ok = false;
};

// Starts a case on the stand-in afresh: its request log emptied and the bench user's devices,
// files and changes forgotten (they outlive a reset), so that every run measures the same.
void standin_fresh(const std::string& url) {
  for (const char* what : {"/__test/reset", "/__test/sync/wipe?user=1"}) {
    core::HttpRequest req;
    req.method = "POST";
    req.url = url + what;
    (void)core::http_send(req);
  }
}

void standin_run(const fs::path& tmp, double scale, const std::string& url) {
  standin_fresh(url);
  const int n = static_cast<int>(10000 * scale);
  auto root = tmp / "small";
  for (int i = 0; i < n; ++i) {
    auto d = root / "docs" / std::to_string(i / 500);
    if (i % 500 == 0) fs::create_directories(d);
    std::ofstream(d / ("s" + std::to_string(i))) << "small file " << i;
  }
  Registered dev(tmp / "data2", url, root, "S");
  if (!dev.ok) return;
  App& app = dev.app;
  auto& st = dev.st();
  core::Status r;
  double first = seconds([&] { r = sync::scan_and_commit(app, st, std::nullopt); });
  if (!r) std::printf("first scan failed: %s\n", r.error().c_str());
  std::printf("first scan of %d new small files against the stand-in: %.2fs (%.0f files/s)\n", n,
              first, n / first);
  size_t before = requests(url).size();
  fs::rename(root / "docs", root / "moved");
  double moved = seconds([&] { r = sync::scan_and_commit(app, st, std::nullopt); });
  if (!r) std::printf("rename scan failed: %s\n", r.error().c_str());
  size_t moves = 0, uploads = 0, others = 0;
  auto all = requests(url);
  for (size_t i = before; i < all.size(); ++i) {
    const auto& r = all[i];
    if (r["method"] == "PUT") ++uploads;
    if (r["path"] != "/api/sync/commit") continue;
    core::Json body = core::Json::parse(r["body"].get<std::string>());
    for (const auto& c : body["changes"]) (c.contains("movedFrom") ? moves : others)++;
  }
  std::printf("rename of a %d-file folder: %.2fs, %zu moves, %zu other changes, %zu uploads\n", n,
              moved, moves, others, uploads);
}

// The platform's summary of user 1 (the bench's token).
core::Json summary(const std::string& url) {
  core::HttpRequest req;
  req.url = url + "/__test/sync/summary?user=1";
  req.max_body = size_t{1} << 30;
  auto r = core::http_send(req);
  return r ? core::Json::parse(r->body) : core::Json::object();
}

// Whether the platform holds `path` of device `device` with content hash `hash`.
bool platform_has(const std::string& url, int64_t device, const std::string& path,
                  const std::string& hash) {
  const core::Json all = summary(url);
  for (const auto& n : all["nodes"])
    if (n["deviceId"] == device && n["path"] == path && n["hash"] == hash) return true;
  return false;
}

// The running engine with 2 000 files synced: 20 000 files are written into an ignored
// folder, then one synced file is edited; prints how long the edit takes to reach the
// platform (target: within 5 s on a quiet machine).
void ignored_burst(const fs::path& tmp, double scale, const std::string& url) {
  standin_fresh(url);
  const int kept = static_cast<int>(2000 * scale), ignored = static_cast<int>(20000 * scale);
  auto root = tmp / "burst";
  for (int i = 0; i < kept; ++i) {
    auto d = root / "src" / std::to_string(i / 200);
    if (i % 200 == 0) fs::create_directories(d);
    std::ofstream(d / ("k" + std::to_string(i))) << "kept " << i;
  }
  std::ofstream(root / "edit.txt") << "before";
  Registered dev(tmp / "data3", url, root, "B");
  if (!dev.ok) return;
  App& app = dev.app;
  auto& st = dev.st();
  const int64_t device = device_id(st);
  auto wait_for = [&](const std::string& path, const std::string& hash, double limit) {
    const auto start = Clock::now();
    auto passed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (; passed() < limit; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
      if (platform_has(url, device, path, hash)) return passed();
    return -1.0;
  };
  core::Status first;
  const double committed = seconds([&] { first = sync::scan_and_commit(app, st, std::nullopt); });
  if (!first) {
    std::printf("ignored burst: the first scan failed: %s\n", first.error().c_str());
    return;
  }
  (void)dev.router.call({"sync_start", {{"token", "tok-1"}, {"api", url}}}, app);
  // The engine's first cycle: a full scan that finds nothing, and a pull.
  for (int i = 0; i < 600; ++i) {
    if (st.status().lastSyncAt) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double written = seconds([&] {
    for (int i = 0; i < ignored; ++i) {
      auto d = root / "node_modules" / ("p" + std::to_string(i / 500));
      if (i % 500 == 0) fs::create_directories(d);
      std::ofstream(d / ("i" + std::to_string(i) + ".js")) << "ignored " << i;
    }
  });
  std::ofstream(root / "edit.txt") << "after the burst";
  const double reached = wait_for("B/edit.txt", sync::sha_hex("after the burst"), 120);
  std::printf(
      "ignored burst: %d files written into node_modules in %.2fs beside %d synced files (first "
      "scan %.2fs); an edit made then reached the platform after %.2fs (target <= 5 s)\n",
      ignored, written, kept, committed, reached);
  (void)dev.router.call({"sync_stop", core::Json::object()}, app);
  (void)st.engine().wait_for(std::chrono::seconds(30));
}

// The machine's load averages over 1, 5 and 15 minutes, for the figures.
std::string load() {
  std::string line = output("cat /proc/loadavg");
  for (int spaces = 0, i = 0; i < static_cast<int>(line.size()); ++i)
    if (line[i] == ' ' && ++spaces == 3) return line.substr(0, i);
  return line;
}

// One part of the scale mode: how long it took and the peak resident memory while it ran.
struct Part {
  double secs = 0;
  size_t peak_mib = 0;
};

// Runs `f` as one part: the memory freed before is given back first, so that the peak
// starts at what the process holds.
template <class F>
Part part(F f) {
  ::malloc_trim(0);
  testing_support::reset_peak_memory();
  Part p;
  p.secs = seconds(f);
  p.peak_mib = testing_support::peak_memory_mib();
  return p;
}

// The scale mode for n small files in folders of 1000: the first scan with every batch
// planned and recorded as committed, an unchanged full scan (median of three, beside find
// -printf), and every batch planned once the whole tree moved into another folder.
void scale_run(const fs::path& tmp, int n) {
  const fs::path root = tmp / "scale-tree";
  small_tree(root / "a", n);
  const std::string find = "find " + root.string() + " -type f -printf '%s %T@\\n' > /dev/null";
  sh(find);
  Offline dev(tmp / "scale-data", root);
  ::malloc_trim(0);
  testing_support::reset_peak_memory();
  const size_t before = testing_support::peak_memory_mib();
  FirstScan scanned;
  const Part first = part([&] { scanned = first_scan(dev); });
  // The time a scan plans its changes in, as the move's: without the bench's own recording.
  const double planning = first.secs - scanned.recording;
  std::vector<double> refs, ours;
  size_t unchanged_peak = 0;
  for (int i = 0; i < 3; ++i) {
    refs.push_back(seconds([&] { sh(find); }));
    core::Status s;
    const Part p = part([&] { s = sync::scan_and_commit(dev.app, dev.st, std::nullopt); });
    if (!s || dev.app.events) std::printf("the unchanged scan found something to do\n");
    ours.push_back(p.secs);
    unchanged_peak = std::max(unchanged_peak, p.peak_mib);
  }
  fs::rename(root / "a", root / "b");
  Moves moves;
  const Part move = part([&] { moves = plan_moves(dev); });
  const double unchanged = median(ours), walk = median(refs);
  std::printf(
      "%d files (load %s; resident before %zu MiB):\n"
      "  first scan, every batch planned and recorded %.2fs (planning %.2fs), peak %zu MiB (%zu "
      "changes)\n"
      "  unchanged scan %.3fs (%s), peak %zu MiB; find -printf %.3fs (%s); time ratio %.2f "
      "(<= 1)\n"
      "  the tree moved, every batch planned %.2fs, peak %zu MiB (%zu moves, %zu other "
      "changes); time ratio to the first scan's planning %.2f (<= 1)\n",
      n, load().c_str(), before, first.secs, planning, first.peak_mib, scanned.changes, unchanged,
      list(ours).c_str(), unchanged_peak, walk, list(refs).c_str(), unchanged / walk, move.secs,
      move.peak_mib, moves.moves, moves.others, move.secs / planning);
  std::fflush(stdout);
  fs::remove_all(root);
  fs::remove_all(tmp / "scale-data");
}

// Puts n new small files of the device `device` below `rel` into the stand-in's feed, as
// another device's commits would.
bool feed_new_files(const std::string& url, int64_t device, const std::string& rel, int n) {
  constexpr int kPerRequest = 5000;
  for (int from = 0; from < n; from += kPerRequest) {
    core::Json feed = core::Json::array();
    for (int i = from; i < std::min(n, from + kPerRequest); ++i)
      feed.push_back({{"id", 1000000000 + i},
                      {"deviceId", device},
                      {"path", rel + "/" + std::to_string(i / 1000) + "/p" + std::to_string(i)},
                      {"kind", "file"},
                      {"content", "pulled file " + std::to_string(i)}});
    core::HttpRequest req;
    req.method = "POST";
    req.url = url + "/__test/sync/feed";
    req.body = core::dump(feed);
    req.headers.push_back({"Content-Type", "application/json"});
    auto r = core::http_send(req);
    if (!r || r->status != 200) return false;
  }
  return true;
}

// A pull of n new small files from the stand-in into an empty root: time and peak memory.
void scale_pull(const fs::path& tmp, int n, const std::string& url) {
  standin_fresh(url);
  const fs::path root = tmp / "pulled";
  fs::create_directories(root);
  Registered dev(tmp / "pull-data", url, root, "P");
  if (!dev.ok) return;
  App& app = dev.app;
  auto& st = dev.st();
  const int64_t device = device_id(st);
  if (!feed_new_files(url, device, "P", n)) {
    std::printf("the stand-in did not take the feed\n");
    return;
  }
  core::Status r;
  const Part pulled = part([&] { r = sync::pull(app, st); });
  if (!r) std::printf("the pull failed: %s\n", r.error().c_str());
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
  std::printf(
      "pull of %d new small files from the stand-in (load %s): %.2fs, peak %zu MiB, %zu "
      "files placed\n",
      n, load().c_str(), pulled.secs, pulled.peak_mib, files);
  fs::remove_all(root);
  fs::remove_all(tmp / "pull-data");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "pull") {
    const char* standin = std::getenv("OMNIDESK_STANDIN_URL");
    if (!standin) {
      std::printf("the pull needs OMNIDESK_STANDIN_URL\n");
      return 1;
    }
    const fs::path tmp = fs::temp_directory_path() / ("sync-pull-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    scale_pull(tmp, argc > 2 ? std::atoi(argv[2]) : 100000, standin);
    fs::remove_all(tmp);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "scale") {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100000, 300000, 1000000};
    const fs::path tmp = fs::temp_directory_path() / ("sync-scale-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    for (int n : sizes) scale_run(tmp, n);
    if (const char* standin = std::getenv("OMNIDESK_STANDIN_URL"))
      scale_pull(tmp, std::min(100000, *std::min_element(sizes.begin(), sizes.end())), standin);
    fs::remove_all(tmp);
    return 0;
  }
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  fs::path tmp = fs::temp_directory_path() / ("sync-bench-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const char* standin = std::getenv("OMNIDESK_STANDIN_URL");
  const std::string only = argc > 2 ? argv[2] : "";
  if (only == "burst" || only == "standin") {
    if (!standin)
      std::printf("the %s case needs OMNIDESK_STANDIN_URL\n", only.c_str());
    else if (only == "burst")
      ignored_burst(tmp, scale, standin);
    else
      standin_run(tmp, scale, standin);
    fs::remove_all(tmp);
    return 0;
  }
  const bool only_move = only == "move";
  if (!only_move) {
    hash_ratio(tmp, scale);
    scan_ratio(tmp, scale);
  }
  move_ratio(tmp, scale);
  if (standin && !only_move) {
    standin_run(tmp, scale, standin);
    ignored_burst(tmp, scale, standin);
  }
  fs::remove_all(tmp);
}
