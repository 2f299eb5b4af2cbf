// Two devices editing the same files: no edit is lost or mixed with another, a
// failed download is retried and reported, and both devices end as the platform is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "two_devices_test_util.h"

namespace sync {
namespace {

TEST_F(TwoDevices, LosingEditOfAConflictIsAVersionAndKeepBothBringsItBack) {
  write_text(a_root / "c.txt", "base");
  scan_a();
  pull_b();
  write_text(b_docs / "c.txt", "edit of B");
  write_text(a_root / "c.txt", "edit of A");
  scan_a();
  scan_b();

  auto conflicts = b->must("sync_conflicts");
  ASSERT_EQ(conflicts.size(), 1u);
  const int64_t losing = conflicts[0]["versionId"].get<int64_t>();
  Json kept;
  for (const auto& v : versions("Docs/c.txt"))
    if (v["id"] == losing) kept = v;
  ASSERT_FALSE(kept.is_null()) << "the losing edit is listed among the node's versions";
  EXPECT_EQ(kept["hash"], sha_hex("edit of B"));
  EXPECT_FALSE(kept["isCurrent"].get<bool>());
  EXPECT_EQ(node("Docs/c.txt")["hash"], sha_hex("edit of A"));

  // The platform's version takes the local place, as the conflict entry says.
  pull_b();
  EXPECT_EQ(read_text(b_docs / "c.txt"), "edit of A");

  platform("POST", fmt::format("/api/sync/versions/{}/resolve", losing), {{"action", "keep_both"}});
  pull_b();
  pull_a();
  auto on_b = files_below(b_docs);
  EXPECT_EQ(std::count_if(on_b.begin(), on_b.end(),
                          [](const auto& f) { return f.second == sha_hex("edit of B"); }),
            1);
  expect_agreement();
}

TEST_F(TwoDevices, EditNotYetScannedSurvivesAPullAndIsThenCommitted) {
  write_text(a_root / "u.txt", "v1");
  write_text(a_root / "other.txt", "o1");
  scan_a();
  pull_b();
  write_text(a_root / "u.txt", "v2 of A");
  write_text(a_root / "other.txt", "o2");
  scan_a();
  write_text(b_docs / "u.txt", "unscanned edit of B");

  pull_b();
  EXPECT_EQ(read_text(b_docs / "u.txt"), "unscanned edit of B");
  EXPECT_EQ(read_text(b_docs / "other.txt"), "o2") << "the other changes are applied";
  EXPECT_TRUE(b->app.events_named("sync:error").empty()) << "a local edit is no failure";

  scan_b();
  EXPECT_TRUE(has_version("Docs/u.txt", "unscanned edit of B"));
  EXPECT_EQ(b->must("sync_conflicts").size(), 1u);
  pull_b();
  pull_a();
  EXPECT_EQ(read_text(b_docs / "u.txt"), "v2 of A");
  expect_agreement();
}

// Faults on a version download: each leaves the change pending and reported, and
// it arrives at the next pull.
TEST_F(TwoDevices, FailedDownloadStaysPendingIsReportedAndArrivesLater) {
  const std::string content = pattern(256 * 1024, 'd');
  const Json faults[] = {
      {{"status", 500}},
      {{"cutAfterBytes", 1000}},
      {{"stallAfterBytes", 1000}, {"stallMs", 1500}},
  };
  int n = 0;
  for (const auto& f : faults) {
    SCOPED_TRACE(f.dump());
    const std::string rel = fmt::format("Docs/f{}.bin", n);
    write_text(a_root / fmt::format("f{}.bin", n++), content + rel);
    scan_a();
    Json on = f;
    on["method"] = "GET";
    on["path"] = "/api/sync/versions/";
    fault(on);
    const size_t errors = b->app.events_named("sync:error").size();
    pull_b();
    EXPECT_FALSE(fs::exists(b_docs / fs::path(rel).filename()));
    auto reported = b->app.events_named("sync:error");
    ASSERT_EQ(reported.size(), errors + 1);
    EXPECT_NE(reported.back().payload["message"].get<std::string>().find(rel), std::string::npos);
    EXPECT_EQ(b->must("sync_status")["state"], "error") << "a failure is never reported as idle";
    write_text(b_docs / fmt::format("from-b{}.txt", n), "B");
    scan_b();
    EXPECT_EQ(b->must("sync_status")["state"], "error") << "nor by the next scan";

    pull_b();
    EXPECT_EQ(read_text(b_docs / fs::path(rel).filename()), content + rel);
    EXPECT_EQ(b->must("sync_status")["state"], "idle");
    EXPECT_EQ(b->app.events_named("sync:error").size(), errors + 1);
  }
  for (const auto& e : fs::directory_iterator(b_docs))
    EXPECT_FALSE(e.path().filename().string().ends_with(".mirola-tmp")) << e.path();
}

// A file of three blocks rewritten while the scan hashes it: each state carries its
// number k in the first eight bytes of its first and its last block.
constexpr size_t kFileSize = 2 * BLOCK_SIZE + 4096;
constexpr size_t kLast = 2 * BLOCK_SIZE;

std::string state_of(uint64_t first, uint64_t last) {
  std::string s = pattern(kFileSize, 'h');
  std::memcpy(s.data(), &first, 8);
  std::memcpy(s.data() + kLast, &last, 8);
  return s;
}

uint64_t number_at(const std::string& s, size_t at) {
  uint64_t k = 0;
  std::memcpy(&k, s.data() + at, 8);
  return k;
}

enum class Rewrite { in_place, truncate };

// Writes new states until `stop`, counting them in `written`: in place, the last block
// first and then the first (so a real state has first == last or first + 1 == last), or
// by truncating and writing the whole file again.
void rewrite_until(const fs::path& file, Rewrite how, const std::atomic<bool>& stop,
                   std::atomic<uint64_t>& written) {
  int fd = ::open(file.c_str(), O_WRONLY);
  for (uint64_t k = 1; !stop; ++k) {
    if (how == Rewrite::in_place) {
      (void)::pwrite(fd, &k, 8, kLast);
      (void)::pwrite(fd, &k, 8, 0);
    } else {
      const std::string s = state_of(k, k);
      (void)::ftruncate(fd, 0);
      (void)::pwrite(fd, s.data(), s.size(), 0);
    }
    ++written;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::close(fd);
}

TEST_F(TwoDevices, FileChangedWhileItIsHashedCommitsOnlyRealStates) {
  for (Rewrite how : {Rewrite::in_place, Rewrite::truncate}) {
    const std::string name = how == Rewrite::in_place ? "inplace.bin" : "truncated.bin";
    SCOPED_TRACE(name);
    write_text(a_root / name, state_of(0, 0));
    scan_a();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> written{0};
    std::thread writer(rewrite_until, a_root / name, how, std::cref(stop), std::ref(written));
    // On a busy machine the writer may start late: the scans begin once it writes.
    while (written == 0) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(scan_and_commit(a->app, a->st, std::nullopt).ok());
    stop = true;
    writer.join();
    // A state written within the clock's resolution waits for a later scan, as it
    // would for the watcher's next one: scan until the last state is up.
    const std::string last = read_text(a_root / name);
    for (int i = 0; i < 20 && !has_version("Docs/" + name, last); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      scan_a();
    }
    pull_b();

    const auto versions_now = versions("Docs/" + name);
    EXPECT_GE(versions_now.size(), 2u);
    for (const auto& v : versions_now) {
      auto body =
          platform_bytes(fmt::format("/api/sync/versions/{}/download", v["id"].get<int64_t>()));
      // Between the truncate and the rewrite the file is empty for a moment: a real state.
      if (how == Rewrite::truncate && body.empty()) continue;
      ASSERT_EQ(body.size(), kFileSize) << "version " << v["id"];
      const uint64_t first = number_at(body, 0), last = number_at(body, kLast);
      EXPECT_TRUE(first == last || (how == Rewrite::in_place && first + 1 == last))
          << "version " << v["id"] << " mixes states " << first << " and " << last;
      EXPECT_EQ(sha_hex(body), sha_hex(state_of(first, last)));
    }
    EXPECT_EQ(sha_hex(read_text(b_docs / name)), sha_hex(read_text(a_root / name)));
  }
}

// A deletes a folder it holds without B's newer edit of one file in it; the pulls
// run in either order.
TEST_F(TwoDevices, FolderDeletionNeverDeletesAnotherDevicesNewerEdit) {
  for (bool a_pulls_first : {true, false}) {
    SCOPED_TRACE(a_pulls_first ? "A pulls first" : "B pulls first");
    const std::string dir = a_pulls_first ? "proj" : "proj2";
    for (int i = 1; i <= 7; ++i) write_text(a_root / dir / fmt::format("f{}.txt", i), "old");
    scan_a();
    pull_b();
    pull_a();
    write_text(b_docs / dir / "f7.txt", "newer edit of B");
    scan_b();
    fs::remove_all(a_root / dir);
    scan_a();
    if (a_pulls_first) {
      pull_a();
      pull_b();
    } else {
      pull_b();
      pull_a();
    }
    EXPECT_EQ(read_text(a_root / dir / "f7.txt"), "newer edit of B");
    EXPECT_EQ(read_text(b_docs / dir / "f7.txt"), "newer edit of B");
    EXPECT_FALSE(fs::exists(b_docs / dir / "f1.txt"));
    EXPECT_EQ(node("Docs/" + dir + "/f7.txt")["hash"], sha_hex("newer edit of B"));
    expect_agreement();
  }
}

TEST_F(TwoDevices, StatusEventsOfALargeDownloadAreBounded) {
  write_text(a_root / "large.bin", pattern(50 * 1024 * 1024, 'L'));
  scan_a();
  const size_t before = b->app.events_named("sync:status").size();
  const auto started = core::Clock::now();
  pull_b();
  const double secs = std::chrono::duration<double>(core::Clock::now() - started).count();
  auto events = b->app.events_named("sync:status");
  const size_t sent = events.size() - before;
  EXPECT_LE(sent, static_cast<size_t>(10 * secs) + 4) << "in " << secs << " s";
  bool whole = false;
  for (size_t i = before; i < events.size(); ++i) {
    const auto& t = events[i].payload["transferring"];
    whole |= t.is_object() && t["progress"].get<double>() == 1.0;
  }
  EXPECT_TRUE(whole) << "the last progress is sent";
  EXPECT_EQ(events.back().payload["state"], "idle");
  EXPECT_TRUE(events.back().payload["transferring"].is_null());
}

}  // namespace
}  // namespace sync
