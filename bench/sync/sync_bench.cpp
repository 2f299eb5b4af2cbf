// Synchronisation benchmarks, printed as ratios against reference tools:
//   hash_file against sha256sum on the same 1 GiB file (higher is better, >= 1 required);
//   an unchanged full scan of 100 000 files against find -printf (target <= 2);
//   with OMNIDESK_STANDIN_URL: the first scan of 10 000 small files end to end, and
//   a rename of their folder, which must commit as moves without block uploads.
// Usage: sync_bench [scale] (scale 1 = the sizes above; smaller for a quick look).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/http.h"
#include "lib/router/router.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/index.h"
#include "sync/state.h"
#include "sync/sync.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct App : core::AppHandle {
  explicit App(fs::path d) : dir(std::move(d)) {}
  void emit(const std::string&, const core::Json&) override {}
  fs::path data_dir() override { return dir; }
  core::Status open(const std::string&) override { return {}; }
  void show_main() override {}
  void exit(int) override {}
  void restart() override {}
  fs::path dir;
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

void hash_ratio(const fs::path& tmp, double scale) {
  auto file = tmp / "big.bin";
  auto mib = static_cast<long>(1024 * scale);
  sh("head -c " + std::to_string(mib) + "M /dev/urandom > " + file.string());
  sh("cat " + file.string() + " > /dev/null");
  double ref = seconds([&] { sh("sha256sum " + file.string() + " > /dev/null"); });
  double ours = seconds([&] { (void)sync::hash_file(file); });
  std::printf("hash_file %ld MiB: %.2fs, sha256sum %.2fs, speed ratio %.2f (>= 1)\n", mib, ours,
              ref, ref / ours);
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
  st.in.cfg.deviceId = 1;
  st.in.cfg.roots = {{root.string(), "T", "dir", "rw", true}};
  {
    auto conn = sync::db(st.in.sync_dir);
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
  // Each is run twice; the second run, with warm caches, counts.
  double ref = 0, ours = 0;
  for (int i = 0; i < 2; ++i) {
    ref =
        seconds([&] { sh("find " + root.string() + " -type f -printf '%s %T@\\n' > /dev/null"); });
    ours = seconds([&] { (void)sync::scan_and_commit(app, st, std::nullopt); });
  }
  std::printf("unchanged scan of %d files: %.2fs, find %.2fs, time ratio %.2f (<= 2)\n", n, ours,
              ref, ours / ref);
}

core::Json requests(const std::string& url) {
  core::HttpRequest req;
  req.url = url + "/__test/requests";
  auto r = core::http_send(req);
  return r ? core::Json::parse(r->body) : core::Json::array();
}

void standin_run(const fs::path& tmp, double scale, const std::string& url) {
  core::HttpRequest reset;
  reset.method = "POST";
  reset.url = url + "/__test/reset";
  (void)core::http_send(reset);
  const int n = static_cast<int>(10000 * scale);
  auto root = tmp / "small";
  for (int i = 0; i < n; ++i) {
    auto d = root / "docs" / std::to_string(i / 500);
    if (i % 500 == 0) fs::create_directories(d);
    std::ofstream(d / ("s" + std::to_string(i))) << "small file " << i;
  }
  lib::Router router;
  sync::register_commands(router);
  App app(tmp / "data2");
  core::Json args{{"token", "tok-1"},
                  {"api", url},
                  {"name", "bench"},
                  {"platform", "linux"},
                  {"roots", core::Json::array({{{"localPath", root.string()},
                                                {"relPath", "S"},
                                                {"kind", "dir"},
                                                {"mode", "rw"},
                                                {"enabled", true}}})}};
  auto reg = router.call({"sync_register", args}, app);
  if (!reg) {
    std::printf("register failed: %s\n", reg.error().c_str());
    return;
  }
  auto& st = app.state<sync::SyncState>();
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

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  fs::path tmp = fs::temp_directory_path() / ("sync-bench-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  hash_ratio(tmp, scale);
  scan_ratio(tmp, scale);
  if (const char* url = std::getenv("OMNIDESK_STANDIN_URL")) standin_run(tmp, scale, url);
  fs::remove_all(tmp);
}
