// Roots that empty, vanish, come back or move: nothing is deleted anywhere without
// evidence that the user deleted it, and each stopped root is reported once.
#include "two_devices_test_util.h"

namespace sync {
namespace {

// Adds a common starting state to TwoDevices. Call seed() before expect_seeded_live(): with
// `seeded` empty, that check loops over nothing and passes.
class Roots : public TwoDevices {
 protected:
  // Three files on both devices and the platform.
  void seed() {
    fs::create_directories(a_root / "sub");
    write_text(a_root / "one.txt", "one");
    write_text(a_root / "two.txt", "two");
    write_text(a_root / "sub" / "three.txt", "three");
    scan_a();
    pull_b();
    seeded = platform_files();
    // A failed ASSERT here leaves only seed(); the calling test runs on.
    ASSERT_EQ(seeded.size(), 3u);
  }
  // Every seeded file is still on the platform.
  void expect_seeded_live() {
    auto now = platform_files();
    // now[path] adds an empty hash for a path that is gone, so the comparison fails with that path
    // named. Extra files on the platform are accepted.
    for (const auto& [path, hash] : seeded) EXPECT_EQ(now[path], hash) << path;
  }
  // A as it starts again: the same folders, a new process.
  void restart_a() {
    // The new Device is built before the old one is released, so a test that needs the old one
    // gone first must reset `a` itself.
    a = std::make_unique<Device>(tmp.path() / "A");
    init_dir(a->app, a->st);
    auto in = a->st.locked();
    in->token = token;
    in->api_base = trim_api_base(standin_url());
  }
  size_t errors(Device& d) { return d.app.events_named("sync:error").size(); }
  std::string status_error(Device& d) {
    // "error" is null when there is nothing to report; that becomes an empty string here.
    auto s = d.must("sync_status");
    return s["error"].is_string() ? s["error"].get<std::string>() : "";
  }

  std::map<std::string, std::string> seeded;
};

TEST_F(Roots, EmptyFolderInPlaceOfTheRootDeletesNothingUntilItIsBack) {
  seed();
  fs::rename(a_root, tmp.path() / "A" / "Docs.away");
  fs::create_directories(a_root);  // the empty mount point left behind
  scan_a();
  // The second scan finds the same stop text already in the root's record, so check_roots reports
  // nothing new.
  scan_a();
  pull_b();
  expect_seeded_live();
  EXPECT_EQ(files_below(b_docs), seeded);
  EXPECT_EQ(errors(*a), 1u) << "reported once";
  EXPECT_NE(status_error(*a).find("Eşitleme klasörü değişmiş"), std::string::npos);

  fs::remove(a_root);
  fs::rename(tmp.path() / "A" / "Docs.away", a_root);
  write_text(a_root / "new.txt", "new");
  scan_a();
  EXPECT_EQ(status_error(*a), "");
  pull_b();
  EXPECT_EQ(read_text(b_docs / "new.txt"), "new");
  expect_agreement();
}

// The counterpart of the test above: the root folder itself stays, so its identity still matches
// and the missing files count as deleted.
TEST_F(Roots, RootEmptiedByTheUserIsAnOrdinaryDeletion) {
  seed();
  fs::remove_all(a_root / "sub");
  fs::remove(a_root / "one.txt");
  fs::remove(a_root / "two.txt");
  scan_a();
  pull_b();
  EXPECT_TRUE(platform_files().empty());
  EXPECT_EQ(errors(*a), 0u);
  expect_agreement();
}

TEST_F(Roots, PullNeverRecreatesAMissingRootAndTheRestSurvives) {
  seed();
  fs::rename(a_root, tmp.path() / "A" / "Docs.away");
  scan_a();
  write_text(b_docs / "from-b.txt", "b");
  scan_b();
  pull_a();
  EXPECT_FALSE(fs::exists(a_root)) << "the pull leaves the missing root alone";
  // Had the pull recreated the folder, this scan would meet another identity and report a second,
  // different stop.
  scan_a();
  pull_b();
  expect_seeded_live();
  EXPECT_EQ(errors(*a), 1u);

  fs::rename(tmp.path() / "A" / "Docs.away", a_root);
  scan_a();
  pull_a();
  EXPECT_EQ(read_text(a_root / "from-b.txt"), "b") << "the kept change arrives once it can";
  expect_agreement();
}

TEST_F(Roots, DeletedMirrorFolderNeverDeletesTheOriginals) {
  seed();
  fs::remove_all(b_docs);
  scan_b();
  // Gives B something new to pull while its mirror folder is missing.
  write_text(a_root / "later.txt", "later");
  scan_a();
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "one.txt"));
  // One more round trip, so that a deletion wrongly sent by B would have reached A's files.
  scan_b();
  pull_a();
  for (const char* f : {"one.txt", "two.txt", "sub/three.txt", "later.txt"})
    EXPECT_TRUE(fs::exists(a_root / f)) << f;
  expect_seeded_live();
  EXPECT_GE(errors(*b), 1u);
}

TEST_F(Roots, OnlyAStoppedRootCanBeConfirmed) {
  seed();
  auto healthy = a->call("sync_confirm_root", {{"localPath", a_root.string()}});
  ASSERT_FALSE(healthy.ok());
  EXPECT_EQ(healthy.error(), "Bu klasör için onay bekleyen bir durum yok");
  // Its rows are kept: a file deleted now is still an ordinary deletion.
  fs::remove(a_root / "two.txt");
  // Had the refused call dropped the index rows, this scan could not tell that two.txt was ever
  // there.
  scan_a();
  EXPECT_FALSE(platform_files().count("Docs/two.txt"));

  fs::rename(a_root, tmp.path() / "A" / "Docs.away");
  fs::create_directories(a_root);
  // The scan is what writes the stop into the root's record; swapping the folders alone lists
  // nothing.
  scan_a();
  EXPECT_EQ(a->must("sync_stopped_roots").size(), 1u);
  EXPECT_TRUE(a->call("sync_confirm_root", {{"localPath", a_root.string()}}).ok());
  EXPECT_EQ(a->must("sync_stopped_roots").size(), 0u);
}

TEST_F(Roots, RootPointedAtAnotherFolderStartsAfresh) {
  seed();
  const fs::path other = tmp.path() / "A" / "Other";
  fs::create_directories(other);
  write_text(other / "one.txt", "one");         // the same content: no new version
  write_text(other / "mine.txt", "only here");  // new
  a->must("sync_set_roots", {{"roots", Json::array({dir_root(other, "Docs")})}});
  // This scan sends nothing from the folder: its path differs from the record, so check_roots
  // forgets the old rows, marks the root fresh and leaves it out of the walk. Only the scan after
  // the pull can send mine.txt.
  scan_a();
  pull_a();
  scan_a();
  pull_b();
  expect_seeded_live();
  EXPECT_EQ(read_text(other / "two.txt"), "two") << "the platform's files come down";
  EXPECT_EQ(read_text(other / "sub" / "three.txt"), "three");
  EXPECT_EQ(read_text(b_docs / "mine.txt"), "only here");
  EXPECT_EQ(versions("Docs/one.txt").size(), 1u);
  EXPECT_EQ(files_below(other), platform_files());
}

TEST_F(Roots, LostOrDamagedIndexNeverOverwritesTheOtherDevicesEdits) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "lost");
    // Gives each round its own file names, since both rounds share the devices and the platform.
    const std::string tag = damaged ? "d" : "l";
    write_text(a_root / (tag + "f.txt"), "v1");
    write_text(a_root / (tag + "g.txt"), "g");
    write_text(a_root / (tag + "h.txt"), "h");
    scan_a();
    pull_b();
    // B's edit and deletion reach the platform but not A, whose copies of f and g are now stale.
    write_text(b_docs / (tag + "f.txt"), "edit of B");
    fs::remove(b_docs / (tag + "g.txt"));
    scan_b();
    a.reset();  // A is stopped
    const fs::path index = tmp.path() / "A" / "data" / "sync" / "index.db";
    ASSERT_TRUE(fs::exists(index));
    if (damaged) {
      // Moves what the write-ahead log holds into index.db and empties the log, so the damage
      // below is not hidden by newer pages there.
      exec(db(index.parent_path())->get(), "PRAGMA wal_checkpoint(TRUNCATE)");
      std::string bytes = read_text(index);
      ASSERT_GT(bytes.size(), 8192u);
      // Overwrites bytes 4096 to 8191 and keeps the file's length; the size check above ensures
      // that the range exists.
      bytes.replace(4096, 4096, std::string(4096, '\x5a'));
      write_text(index, bytes);
    } else {
      // The log and shared-memory files go too, so nothing of the old index is left beside the new
      // one.
      for (const char* end : {"", "-wal", "-shm"}) fs::remove(index.string() + end);
    }
    fs::remove(a_root / (tag + "h.txt"));
    write_text(a_root / (tag + "h.txt"), "h");  // the same content, another file
    restart_a();
    // With the index lost, the root is recorded as fresh and not walked yet. Walking it now would
    // offer the stale f and the deleted g as new files, before the pull has shown what B did.
    scan_a();
    pull_a();
    scan_a();
    pull_a();
    pull_b();
    // Counted on the Device made by restart_a, so each round expects one report of its own.
    EXPECT_EQ(errors(*a), 1u) << "reported once";
    EXPECT_EQ(node("Docs/" + tag + "f.txt")["hash"], sha_hex("edit of B"));
    EXPECT_TRUE(kept_at("Docs/" + tag + "f.txt", "v1")) << "the stale copy is kept";
    EXPECT_EQ(read_text(a_root / (tag + "f.txt (çakışma)")), "v1");
    EXPECT_TRUE(node("Docs/" + tag + "g.txt").is_null()) << "the deletion holds";
    EXPECT_EQ(versions("Docs/" + tag + "h.txt").size(), 1u) << "equal content sends nothing";
    expect_agreement();
    if (damaged) {
      bool kept = false;
      // Only the start of the name is compared, so whatever follows it may vary.
      for (const auto& e : fs::directory_iterator(a->st.dir()))
        kept |= e.path().filename().string().starts_with("index.db.bozuk");
      EXPECT_TRUE(kept) << "the damaged index is set aside, not deleted";
    }
  }
}

TEST_F(Roots, MirrorRootInsideARootIsRefusedAndOwnFoldersAreNeverScanned) {
  auto inside =
      b->call("sync_set_roots", {{"roots", Json::array({dir_root(tmp.path() / "B", "Home")})}});
  ASSERT_FALSE(inside.ok());
  EXPECT_NE(inside.error().find("Yansı klasörü"), std::string::npos);
  auto into = a->call(
      "sync_set_mirrors",
      {{"mirrors",
        Json::array({{{"sourceDeviceId", b->id()}, {"sourcePath", ""}, {"enabled", true}}})},
       {"mirrorRoot", (a_root / "mirror").string()}});
  ASSERT_FALSE(into.ok());
  EXPECT_NE(into.error().find("Yansı klasörü"), std::string::npos);
  // The path lies inside A's root, but only B's own roots matter to this call.
  auto moved =
      b->call("sync_set_mirror_root",
              {{"root", (tmp.path() / "A" / "Docs" / "m").string()}, {"moveExisting", false}});
  EXPECT_TRUE(moved.ok()) << "B has no root that holds it";

  // A root that holds the program's own folders (set up before the rule) never sends them.
  fs::create_directories(tmp.path() / "A" / "x");
  write_text(tmp.path() / "A" / "x" / "mine.txt", "x");
  a->must("sync_set_roots", {{"roots", Json::array({dir_root(tmp.path() / "A", "Home")})}});
  scan_a();
  // Shows that the root really was walked; without it the loop below could pass on an empty
  // platform.
  EXPECT_EQ(platform_files().count("Home/x/mine.txt"), 1u);
  for (const auto& [path, hash] : platform_files())
    EXPECT_FALSE(path.find("index.db") != std::string::npos ||
                 path.find("config.json") != std::string::npos)
        << path;
}

}  // namespace
}  // namespace sync
