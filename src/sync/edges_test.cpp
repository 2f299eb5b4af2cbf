// Roots at their edges: switched off and on, stopped while something would write into
// them, taken anew, linked file roots, mirrors of devices that are gone, and roots that
// come back while the engine runs.
#include "two_devices_test_util.h"

// After our headers: it defines BLOCK_SIZE as a macro.
#include <sys/mount.h>

#include <cstring>
#include <thread>

namespace sync {
namespace {

using namespace std::chrono_literals;

Json file_root(const fs::path& local, const std::string& rel) {
  return Json{{"localPath", local.string()},
              {"relPath", rel},
              {"kind", "file"},
              {"mode", "rw"},
              {"enabled", true}};
}

class Edges : public TwoDevices {
 protected:
  void seed() {
    write_text(a_root / "one.txt", "one");
    write_text(a_root / "sub" / "two.txt", "two");
    scan_a();
    pull_b();
    ASSERT_EQ(platform_files().size(), 2u);
  }
  void start(Device& d) { d.must("sync_start", {{"token", token}, {"api", standin_url()}}); }
  void stop(Device& d) {
    d.must("sync_stop");
    // Stopping the engine clears a flag and wakes the loop, which may be in the middle of a cycle,
    // so the test waits for it to end.
    ASSERT_TRUE(d.st.engine().wait_for(5s));
  }
  // Waits up to `limit` for `done`.
  template <class F>
  bool within(std::chrono::milliseconds limit, F done) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms))
      if (done()) return true;
    // One last check, so a condition that came true during the final sleep still counts.
    return done();
  }
  std::string status_error(Device& d) {
    auto s = d.must("sync_status");
    return s["error"].is_string() ? s["error"].get<std::string>() : "";
  }
  // The requests of this test's user whose path contains `part`.
  size_t requests_to(const std::string& part) {
    // Counts over the whole request log of the user, so a caller interested in one stretch
    // subtracts an earlier count.
    size_t n = 0;
    for (const auto& r : standin("GET", "/__test/sync/requests?user=" + std::to_string(user)))
      n += r["path"].get<std::string>().find(part) != std::string::npos;
    return n;
  }
};

TEST_F(Edges, RootSwitchedOffAndOnReceivesWhatChangedMeanwhile) {
  seed();
  auto roots = Json::array({dir_root(a_root, "Docs")});
  roots[0]["enabled"] = false;
  a->must("sync_set_roots", {{"roots", roots}});
  scan_a();
  write_text(a_root / "mine.txt", "made while off");
  write_text(b_docs / "one.txt", "edited on B");
  fs::remove(b_docs / "sub" / "two.txt");
  write_text(b_docs / "three.txt", "new on B");
  scan_b();
  // This pull meets B's edit, deletion and new file while the root is off. They must not count as
  // received, because A still has to get them once the root is on again.
  pull_a();
  EXPECT_EQ(read_text(a_root / "one.txt"), "one") << "a switched-off root is left alone";

  roots[0]["enabled"] = true;
  a->must("sync_set_roots", {{"roots", roots}});
  // The scan comes first to send mine.txt, and must see one.txt as unchanged although the platform
  // has a newer version. The scan after the pull would show a placed file being sent back as an
  // extra version.
  scan_a();
  pull_a();
  scan_a();
  pull_b();
  EXPECT_EQ(read_text(a_root / "one.txt"), "edited on B");
  EXPECT_EQ(read_text(a_root / "three.txt"), "new on B");
  EXPECT_FALSE(fs::exists(a_root / "sub" / "two.txt")) << "B's deletion of an unchanged file";
  EXPECT_EQ(versions("Docs/one.txt").size(), 2u) << "no conflict for an unchanged file";
  EXPECT_TRUE(a->must("sync_conflicts").empty());
  EXPECT_EQ(read_text(b_docs / "mine.txt"), "made while off");
  expect_agreement();
}

TEST_F(Edges, NothingWritesIntoAStoppedRootNorMakesItsFolderAgain) {
  seed();
  const fs::path away = tmp.path() / "A" / "Docs.away";
  // A rename keeps the folder's inode, so what is put back later is the recorded folder and not a
  // replacement.
  fs::rename(a_root, away);
  scan_a();
  ASSERT_EQ(a->must("sync_stopped_roots").size(), 1u);
  const Json v = versions("Docs/one.txt")[0];
  // The version and hash are real, so the refusal comes from the root check, which
  // download_version_to_place makes before create_directories. In the other order the missing root
  // would come back as a nearly empty folder.
  auto got = a->call("sync_download", {{"deviceId", a->id()},
                                       {"path", "Docs/one.txt"},
                                       {"versionId", v["id"]},
                                       {"hash", v["hash"]}});
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("Eşitleme klasörü bulunamadı"), std::string::npos) << got.error();
  EXPECT_FALSE(fs::exists(a_root));
  pull_a();
  EXPECT_FALSE(fs::exists(a_root));
  // Back in place, it syncs as before.
  fs::rename(away, a_root);
  // The scan has to run before the download is tried again, since the download goes by the root's
  // record and the scan is what lifts the stop.
  scan_a();
  EXPECT_EQ(a->must("sync_stopped_roots").size(), 0u);
  EXPECT_TRUE(a->call("sync_download", {{"deviceId", a->id()},
                                        {"path", "Docs/one.txt"},
                                        {"versionId", v["id"]},
                                        {"hash", v["hash"]}})
                  .ok());
  expect_agreement();
}

// The engine makes a share's folder before anything arrives, but not again once it was there.
TEST_F(Edges, ShareFolderThatWasThereIsNotMadeAgain) {
  const fs::path shared = tmp.path() / "A" / "mirrors" / "ann" / "laptop" / "Shared";
  {
    auto in = a->st.locked();
    in->cfg.mirrorRoot = (tmp.path() / "A" / "mirrors").string();
    in->cfg.shareMirrors.push_back({1, "ann", 999999, "laptop", "Shared", "dir", "rw", true});
  }
  // The folder must exist for the scan to record it. With no record, may_make_root answers true
  // and the engine would create the folder, which is right only for a share that was never there.
  fs::create_directories(shared);
  scan_a();  // recorded
  fs::remove(shared);
  start(*a);
  // The engine's first cycle already passes watch_cycle and a full scan, because its last scan
  // time starts an hour back. Later cycles follow after waits of up to one second, so several get
  // the chance to make the folder.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_EQ(a->must("sync_stopped_roots").size(), 1u);
  stop(*a);
}

TEST_F(Edges, UsingAMissingFolderMakesItAndBringsThePlatformsFiles) {
  seed();
  fs::remove_all(b_docs);
  scan_b();
  auto stopped = b->must("sync_stopped_roots");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]["localPath"], b_docs.string());
  b->must("sync_confirm_root", {{"localPath", b_docs.string()}});
  EXPECT_TRUE(fs::is_directory(b_docs));
  // Scanning the newly made, empty folder before pulling is the risky order: the two absent files
  // must not be taken for deletions, or the pull would have nothing to bring back.
  scan_b();
  pull_b();
  EXPECT_EQ(b->must("sync_stopped_roots").size(), 0u);
  expect_agreement();
  EXPECT_EQ(platform_files().size(), 2u) << "nothing was deleted";
}

TEST_F(Edges, FileRootThatIsALinkIsSentAndPlacedThroughIt) {
  const fs::path real = tmp.path() / "A" / "elsewhere" / "notes.txt";
  const fs::path link = tmp.path() / "A" / "notes.txt";
  write_text(real, "v1");
  fs::create_symlink(real, link);
  a->must("sync_set_roots",
          {{"roots", Json::array({dir_root(a_root, "Docs"), file_root(link, "Notes.txt")})}});
  scan_a();
  ASSERT_FALSE(node("Notes.txt").is_null()) << "the linked file goes up";
  EXPECT_EQ(node("Notes.txt")["hash"], sha_hex("v1"));
  pull_b();
  const fs::path b_notes = mirror / fmt::format("dev{}", a->id()) / "Notes.txt";
  ASSERT_EQ(read_text(b_notes), "v1");
  write_text(b_notes, "v2 from B");
  scan_b();
  pull_a();
  // Renaming a temporary file onto the link's own path would replace the link with a regular file
  // and leave the real file at "v1". The two checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(read_text(real), "v2 from B");
  // The placed state is what the index knows: nothing goes up again.
  const size_t before = versions("Notes.txt").size();
  scan_a();
  EXPECT_EQ(versions("Notes.txt").size(), before);
}

TEST_F(Edges, MirrorOfARemovedDeviceBacksOffAndSaysSo) {
  const int64_t gone = a->id() + 100000;
  b->must("sync_set_mirrors",
          {{"mirrors",
            Json::array({{{"sourceDeviceId", gone}, {"sourcePath", ""}, {"enabled", true}}})},
           {"mirrorRoot", mirror.string()}});
  const size_t before = requests_to(fmt::format("/devices/{}/roots", gone));
  start(*b);
  std::this_thread::sleep_for(5s);
  // The first cycle can pull twice, once for first_pull and once for pull_now, which start_engine
  // sets; the next pull is due 60 seconds later. Five seconds therefore allow two requests, while
  // a first_pull that stayed true would add about one each second.
  const size_t asked = requests_to(fmt::format("/devices/{}/roots", gone)) - before;
  EXPECT_GE(asked, 1u);
  EXPECT_LE(asked, 2u) << "asked again in every cycle";
  EXPECT_NE(status_error(*b).find("Aynalanan cihaz artık hesapta yok"), std::string::npos)
      << status_error(*b);
  stop(*b);
}

TEST_F(Edges, RootMissingAtStartIsWatchedOnceItIsBack) {
  const fs::path away = tmp.path() / "A" / "Docs.away";
  fs::rename(a_root, away);
  start(*a);
  std::this_thread::sleep_for(1500ms);
  fs::rename(away, a_root);
  // Cycles are up to a second apart, so by now one should have watched the returned root, and the
  // write below can raise an event.
  std::this_thread::sleep_for(1500ms);
  write_text(a_root / "later.txt", "edited once back");
  // The full scan ran in the first cycle and is next due after 600 seconds, so only the watcher
  // can bring the file up in time. take_settled compares whole seconds: an edit 2.9 seconds old
  // counts as 2 and waits, one 3 seconds old is scanned.
  EXPECT_TRUE(within(15s, [&] { return !node("Docs/later.txt").is_null(); }))
      << "an edit waits for the full scan";
  stop(*a);
}

// A file system of the test's own, mounted while it lives: a tmpfs holding the folder that is
// bound at the mount point (so that binding it again gives the same folder back).
class Mounted {
 public:
  Mounted(const fs::path& store, const fs::path& at) : store_(store), at_(at) {
    fs::create_directories(store_);
    fs::create_directories(at_);
    if (::mount("tmpfs", store_.c_str(), "tmpfs", 0, "size=4m") != 0) {
      // A constructor cannot skip the test, so the reason is kept for the caller, who checks
      // error() after construction and again after a later bind().
      error_ = std::strerror(errno);
      return;
    }
    // Made only after the tmpfs is mounted; a folder created earlier would be hidden beneath it.
    fs::create_directories(store_ / "vault");
    bind();
  }
  ~Mounted() {
    ::umount2(at_.c_str(), MNT_DETACH);
    ::umount2(store_.c_str(), MNT_DETACH);
  }
  const std::string& error() const { return error_; }
  fs::path folder() const { return store_ / "vault"; }
  void bind() {
    if (::mount(folder().c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) != 0)
      error_ = std::strerror(errno);
  }
  // Without MNT_DETACH a mount still in use refuses to go, which is reported here. The assertion
  // leaves only this function, so the test checks for itself that the folder is empty.
  void unbind() { ASSERT_EQ(::umount2(at_.c_str(), 0), 0) << std::strerror(errno); }

 private:
  fs::path store_, at_;
  std::string error_;
};

TEST_F(Edges, FolderMountedInsideARootIsHeldWhileItIsAway) {
  seed();
  const fs::path vault = a_root / "vault";
  Mounted mount(tmp.path() / "store", vault);
  if (!mount.error().empty())
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root or CAP_SYS_ADMIN): " << mount.error();
  write_text(vault / "secret.txt", "secret");
  scan_a();
  pull_b();
  ASSERT_EQ(read_text(b_docs / "vault" / "secret.txt"), "secret");

  mount.unbind();  // the empty mount point is left
  ASSERT_TRUE(fs::is_empty(vault));
  // The first scan finds the mount gone, the second starts from what the first recorded. Neither
  // may read the empty folder as a deletion of secret.txt.
  scan_a();
  scan_a();
  pull_b();
  EXPECT_FALSE(node("Docs/vault/secret.txt").is_null()) << "deleted on the platform";
  EXPECT_EQ(read_text(b_docs / "vault" / "secret.txt"), "secret");
  auto stopped = a->must("sync_stopped_roots");
  ASSERT_EQ(stopped.size(), 1u);
  // The stopped entry names the mounted folder and not the root around it, which is why one.txt
  // can still arrive below.
  EXPECT_EQ(stopped[0]["localPath"], vault.string());
  EXPECT_NE(status_error(*a).find("bağlanmış bir klasör"), std::string::npos);
  // Nothing is written into the mount point either, while the rest of the root syncs.
  write_text(b_docs / "vault" / "secret.txt", "edited on B");
  write_text(b_docs / "one.txt", "one, edited on B");
  scan_b();
  pull_a();
  EXPECT_TRUE(fs::is_empty(vault));
  EXPECT_EQ(read_text(a_root / "one.txt"), "one, edited on B");

  mount.bind();
  ASSERT_TRUE(mount.error().empty()) << mount.error();
  // The scan lifts the stop before the pull. B's edit of secret.txt was held back by the earlier
  // pull and must still arrive now.
  scan_a();
  EXPECT_EQ(a->must("sync_stopped_roots").size(), 0u);
  pull_a();
  EXPECT_EQ(read_text(vault / "secret.txt"), "edited on B");
  write_text(vault / "more.txt", "more");
  scan_a();
  pull_b();
  expect_agreement();
}

}  // namespace
}  // namespace sync
