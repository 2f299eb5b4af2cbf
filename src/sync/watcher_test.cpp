// The watcher reports what the rules keep, and watches roots that come back.
#include "sync/watcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "test_util.h"

namespace sync {
namespace {

namespace fs = core::fs;
using namespace std::chrono_literals;

// The paths reported within `wait`.
std::set<std::string> drain(core::Channel<fs::path>& events, std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
  std::set<std::string> out;
  while (auto p = events.try_recv()) out.insert(p->string());
  return out;
}

TEST(SyncWatcher, IgnoredPathsAreNeitherWatchedNorReported) {
  TempDir tmp;
  const fs::path root = tmp.path() / "R";
  fs::create_directories(root / "node_modules" / "old");
  core::Channel<fs::path> events;
  auto w = Watcher::create(events);
  ASSERT_TRUE(w);
  w->watch(root, {"node_modules/", "*.log"});
  for (int i = 0; i < 200; ++i) {
    write_text(root / "node_modules" / "pkg" / fmt::format("f{}.js", i), "x");
    write_text(root / "node_modules" / "old" / fmt::format("g{}.js", i), "x");
  }
  write_text(root / "a.log", "x");
  write_text(root / "kept.txt", "x");
  write_text(root / "sub" / "deep.txt", "x");
  auto got = drain(events, 500ms);
  EXPECT_TRUE(got.count((root / "kept.txt").string()));
  EXPECT_TRUE(got.count((root / "sub" / "deep.txt").string())) << "a new folder's files";
  for (const auto& p : got) {
    EXPECT_EQ(p.find("node_modules"), std::string::npos) << p;
    EXPECT_EQ(p.find(".log"), std::string::npos) << p;
  }
  // Rules changed in the root's own file: the root is reported, and what they keep watched.
  write_text(root / ".mirolaignore", "!node_modules/\n");
  got = drain(events, 300ms);
  EXPECT_TRUE(got.count(root.string()));
  write_text(root / "node_modules" / "old" / "now.js", "x");
  got = drain(events, 300ms);
  EXPECT_TRUE(got.count((root / "node_modules" / "old" / "now.js").string()));
}

TEST(SyncWatcher, RootsThatComeBackAreWatchedAgain) {
  TempDir tmp;
  const fs::path root = tmp.path() / "R";
  core::Channel<fs::path> events;
  auto w = Watcher::create(events);
  ASSERT_TRUE(w);
  w->watch(root, {});  // missing
  fs::create_directories(root);
  w->watch(root, {});
  auto got = drain(events, 200ms);
  EXPECT_TRUE(got.count(root.string())) << "what came back with it is scanned";
  write_text(root / "a.txt", "x");
  EXPECT_TRUE(drain(events, 300ms).count((root / "a.txt").string()));
  // Removed and made again: watched again once asked.
  fs::remove_all(root);
  drain(events, 200ms);
  fs::create_directories(root);
  w->watch(root, {});
  write_text(root / "b.txt", "x");
  EXPECT_TRUE(drain(events, 300ms).count((root / "b.txt").string()));
  // Asked again while watched, nothing is reported.
  w->watch(root, {});
  EXPECT_TRUE(drain(events, 200ms).empty());
}

}  // namespace
}  // namespace sync
