// Two devices through the stand-in platform: what one writes, renames, edits and
// deletes arrives on the other; faults lose nothing; hostile paths write nothing.
#include <gtest/gtest.h>

#include <thread>

#include "support/hostile_http.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/index.h"
#include "two_devices_test_util.h"

namespace sync {
namespace {

namespace fs = core::fs;
using core::Json;

TEST_F(TwoDevices, WriteRenameEditDeleteArriveOnTheOtherDevice) {
  write_text(a_root / "a.txt", "hello");
  // At 4 MiB a block, 9 MiB make three blocks of 4, 4 and 1 MiB, so the edit further down can
  // leave most of the file alone.
  const std::string big = pattern(9 * 1024 * 1024, 'x');
  write_text(a_root / "big.bin", big);
  scan_a();
  pull_b();
  EXPECT_EQ(read_text(b_docs / "a.txt"), "hello");
  EXPECT_EQ(sha_hex(read_text(b_docs / "big.bin")), sha_hex(big));
  ASSERT_TRUE(b_row("Docs/big.bin"));
  EXPECT_EQ(b_row("Docs/big.bin")->hash, sha_hex(big));
  // Counted after the first pull, so the comparisons below see only what the rename and the edit
  // cost.
  auto before = downloads();

  // A rename is a move on both sides: no upload, no download.
  fs::rename(a_root / "a.txt", a_root / "b.txt");
  scan_a();
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "a.txt"));
  EXPECT_EQ(read_text(b_docs / "b.txt"), "hello");
  EXPECT_FALSE(b_row("Docs/a.txt"));
  EXPECT_EQ(downloads(), before);

  // An edit of one block downloads that block only.
  std::string edited = big;
  // Flips one bit at 5 MiB, inside the second block (4 to 8 MiB), and keeps the length. One more
  // block and no more whole versions must be fetched.
  edited[5 * 1024 * 1024] ^= 1;
  write_text(a_root / "big.bin", edited);
  scan_a();
  pull_b();
  EXPECT_EQ(sha_hex(read_text(b_docs / "big.bin")), sha_hex(edited));
  EXPECT_EQ(downloads()["blocks"], before["blocks"].get<int>() + 1);
  EXPECT_EQ(downloads()["versions"], before["versions"]);

  fs::remove(a_root / "b.txt");
  scan_a();
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "b.txt"));
  EXPECT_FALSE(b_row("Docs/b.txt"));
  EXPECT_TRUE(fs::exists(b_docs / "big.bin"));
}

TEST_F(TwoDevices, LocallyEditedFileSurvivesRemoteDelete) {
  write_text(a_root / "keep.txt", "v1");
  scan_a();
  pull_b();
  // The edit on b is never scanned, so its row still describes "v1". The pull itself has to notice
  // that the file on disk differs before it applies the deletion.
  write_text(b_docs / "keep.txt", "mine");
  fs::remove(a_root / "keep.txt");
  scan_a();
  pull_b();
  EXPECT_EQ(read_text(b_docs / "keep.txt"), "mine");
}

// One folder mixes an unchanged file, an edited one, an untracked one and an empty folder, while
// the other holds unchanged files only. The first must lose just the unchanged file; the second
// must vanish with its subfolder.
TEST_F(TwoDevices, RemoteFolderDeletionRemovesOnlySynchronisedUnchangedFiles) {
  write_text(a_root / "sub" / "same.txt", "same");
  write_text(a_root / "sub" / "edit.txt", "v1");
  write_text(a_root / "gone" / "x.txt", "x");
  write_text(a_root / "gone" / "deep" / "y.txt", "y");
  write_text(a_root / "was-file.txt", "f");
  write_text(a_root / "was-file-edited.txt", "f");
  scan_a();
  pull_b();
  write_text(b_docs / "sub" / "edit.txt", "mine");
  write_text(b_docs / "sub" / "untracked.tmp", "local only");
  fs::create_directories(b_docs / "sub" / "local-empty");
  write_text(b_docs / "was-file-edited.txt", "mine too");
  Json feed = Json::array();
  // Each user gets a range of ten ids, of which four are used: user 3 has 900030 to 900033.
  int64_t node = 900000 + user * 10;
  // The last two are files here, but folders on the platform.
  for (const char* path :
       {"Docs/sub", "Docs/gone", "Docs/was-file.txt", "Docs/was-file-edited.txt"})
    feed.push_back({{"id", node++},
                    {"deviceId", a->id()},
                    {"path", path},
                    {"kind", "dir"},
                    {"isDeleted", true}});
  // The deletions are put straight into the feed, because a scan of a would report its deleted
  // files and not produce exactly these folder entries.
  standin("POST", "/__test/sync/feed", feed);
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "sub" / "same.txt"));
  EXPECT_EQ(read_text(b_docs / "sub" / "edit.txt"), "mine");
  EXPECT_EQ(read_text(b_docs / "sub" / "untracked.tmp"), "local only");
  EXPECT_TRUE(fs::is_directory(b_docs / "sub" / "local-empty"));
  EXPECT_FALSE(fs::exists(b_docs / "gone"));
  EXPECT_FALSE(fs::exists(b_docs / "was-file.txt"));
  EXPECT_EQ(read_text(b_docs / "was-file-edited.txt"), "mine too");
  // Rows go even for the edited files that stay on disk. Without a row they count as new, which
  // the scan below relies on.
  for (const char* rel : {"Docs/sub/same.txt", "Docs/sub/edit.txt", "Docs/gone/deep/y.txt",
                          "Docs/was-file.txt", "Docs/was-file-edited.txt"})
    EXPECT_FALSE(b_row(rel)) << rel;
  // What was kept goes up as new at the next scan.
  ASSERT_TRUE(scan_and_commit(b->app, b->st, std::nullopt).ok());
  ASSERT_TRUE(b_row("Docs/sub/edit.txt"));
  EXPECT_EQ(b_row("Docs/sub/edit.txt")->hash, sha_hex("mine"));
}

// A node moved onto a path that already holds a file: the old place keeps neither a stale
// copy nor a stale row (an edited copy stays); a file not yet scanned at the new place
// stays until it went up beside the node's file, and both contents stay.
TEST_F(TwoDevices, MoveOntoAnExistingFileLeavesNothingStale) {
  write_text(a_root / "a.txt", "hello");
  write_text(a_root / "e.txt", "v1");
  scan_a();
  pull_b();
  // Neither file has a row on b when the moved nodes arrive at these names, so the pull has no
  // recorded content to compare them with.
  write_text(b_docs / "c.txt", "not yet scanned");
  write_text(b_docs / "d.txt", "not yet scanned either");
  write_text(b_docs / "e.txt", "edited here");
  fs::rename(a_root / "a.txt", a_root / "c.txt");
  fs::rename(a_root / "e.txt", a_root / "d.txt");
  scan_a();
  pull_b();
  // After the first pull the unchanged a.txt is gone, the edited e.txt stays as a plain local
  // file, and neither keeps a row. The nodes' own contents are not in place yet, since unsent
  // files hold their names.
  EXPECT_FALSE(fs::exists(b_docs / "a.txt"));
  EXPECT_EQ(read_text(b_docs / "c.txt"), "not yet scanned");
  EXPECT_EQ(read_text(b_docs / "d.txt"), "not yet scanned either");
  EXPECT_EQ(read_text(b_docs / "e.txt"), "edited here");
  EXPECT_FALSE(b_row("Docs/a.txt"));
  EXPECT_FALSE(b_row("Docs/e.txt"));
  // The scan sends the files that were in the way, the next pull of b can then put the node's
  // content at the name, and the pull of a brings the kept copies over.
  scan_b();
  pull_b();
  pull_a();
  EXPECT_EQ(read_text(b_docs / "c.txt"), "hello");
  EXPECT_EQ(read_text(b_docs / "d.txt"), "v1");
  EXPECT_TRUE(kept_at("Docs/c.txt", "not yet scanned"));
  EXPECT_TRUE(kept_at("Docs/d.txt", "not yet scanned either"));
  ASSERT_TRUE(b_row("Docs/c.txt"));
  EXPECT_EQ(b_row("Docs/c.txt")->hash, sha_hex("hello"));
  expect_agreement();
}

TEST_F(TwoDevices, WrongBytesNeverReplaceAFile) {
  write_text(a_root / "w.txt", "first");
  scan_a();
  pull_b();
  write_text(a_root / "w.txt", "second version");
  scan_a();
  // The version id is looked up after the second commit, so only "second version" is spoilt and
  // not the "first" that b already holds.
  auto nodes = summary()["nodes"];
  int64_t version = 0;
  for (const auto& n : nodes)
    if (n["path"] == "Docs/w.txt") version = n["versionId"];
  standin("POST", "/__test/sync/corrupt", {{"version", version}});
  pull_b();
  EXPECT_EQ(read_text(b_docs / "w.txt"), "first");
  // One failed download gives one error event. The count is still one after the good pull, so the
  // retry reports nothing further.
  EXPECT_EQ(b->app.events_named("sync:error").size(), 1u);
  // The refused bytes must not stay behind in a temporary file either.
  EXPECT_FALSE(fs::exists(b_docs / "w.txt.mirola-tmp"));
  // The failed change stays pending and is applied once the platform sends good bytes.
  standin("POST", "/__test/sync/corrupt", {{"version", version}, {"on", false}});
  pull_b();
  EXPECT_EQ(read_text(b_docs / "w.txt"), "second version");
  EXPECT_EQ(b->app.events_named("sync:error").size(), 1u);
}

TEST_F(TwoDevices, FaultsInCommitAndPullLoseNothingAndConverge) {
  for (int i = 0; i < 5; ++i)
    write_text(a_root / fmt::format("f{}.txt", i), fmt::format("content {}", i));
  // The connection is dropped during the commit, so the device gets no answer and cannot know what
  // became of it.
  fault({{"method", "POST"}, {"path", "/api/sync/commit"}, {"drop", true}});
  EXPECT_FALSE(scan_and_commit(a->app, a->st, std::nullopt).ok());
  {
    auto conn = db(a->st.dir());
    // No row may exist before a commit is answered; with one, the next scan would take the files
    // as sent and skip them.
    EXPECT_TRUE(idx_list_prefix(conn->get(), a->id(), "Docs").empty());
  }
  scan_a();
  // A single failing download must not end the pull for the other files.
  fault({{"method", "GET"}, {"path", "/api/sync/versions"}, {"status", 500}});
  pull_b();
  fault({{"method", "GET"}, {"path", "/api/sync/changes"}, {"drop", true}});
  EXPECT_FALSE(pull(b->app, b->st).ok());
  // A pull after the faults brings every file, the one whose download failed included.
  {
    auto in = b->st.locked();
    // Going back to 0 reads the whole feed again, so the check below does not depend on how far
    // the disturbed pulls got.
    in->cfg.lastSeq = 0;
  }
  pull_b();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(read_text(b_docs / fmt::format("f{}.txt", i)), fmt::format("content {}", i));
}

TEST_F(TwoDevices, HostileFeedWritesNothingOutsideTheRoot) {
  fs::create_directories(b_docs);
  fs::create_directories(tmp.path() / "outside");
  // Makes "Docs/link/x3" a path that looks as if it were inside the root but leads out of it,
  // which a check of the text alone would not see.
  fs::create_symlink(tmp.path() / "outside", b_docs / "link");
  const int64_t id = a->id();
  Json feed = Json::array();
  // In order: climbing out from below the root, an absolute path, a way through the link, and
  // climbing out at the very start.
  const char* paths[] = {"Docs/../../../../outside/x1", "/tmp/x2", "Docs/link/x3", "../outside/x4"};
  int node = 1000;
  for (const char* p : paths)
    feed.push_back(
        {{"id", node++}, {"deviceId", id}, {"path", p}, {"kind", "file"}, {"content", "evil"}});
  // A control character in the name is the fifth case. The string is joined from two parts because
  // "\x01b" would be read as one longer hex escape.
  feed.push_back({{"id", node++},
                  {"deviceId", id},
                  {"path", std::string("Docs/a\x01") + "b"},
                  {"kind", "file"},
                  {"content", "evil"}});
  standin("POST", "/__test/sync/feed", feed);
  pull_b();
  EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
  EXPECT_FALSE(fs::exists("/tmp/x2"));
}

// The second start follows the stop at once, when the first engine may still be ending. One engine
// must remain, and it must still watch the root.
TEST_F(TwoDevices, WatcherCommitsNewFilesAndStartStopGivesOneEngine) {
  a->must("sync_start", {{"token", token}, {"api", standin_url()}});
  a->must("sync_stop");
  a->must("sync_start", {{"token", token}, {"api", standin_url()}});
  // Gives the engine time to set up its watches, so that the file is meant to be found by them and
  // not by the first scan.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Both folders are new, so files in folders created after the start must be noticed too.
  write_text(a_root / "new" / "dir" / "file.txt", "watched");
  bool committed = false;
  // Polls for up to ten seconds, 100 times 100 ms, and stops at the first sight of the file.
  for (int i = 0; i < 100 && !committed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Json s = summary();
    for (const auto& n : s["nodes"]) committed |= n["path"] == "Docs/new/dir/file.txt";
  }
  EXPECT_TRUE(committed);
  a->must("sync_stop");
  // The stop only asks the engine to end; engine_alive can be judged once the task has really
  // finished.
  ASSERT_TRUE(a->st.engine().wait_for(std::chrono::seconds(5)));
  {
    auto in = a->st.locked();
    EXPECT_FALSE(in->engine_alive);
  }
  pull_b();
  EXPECT_EQ(read_text(b_docs / "new" / "dir" / "file.txt"), "watched");
}

// A root that is one file is watched through its folder: an edit is committed within
// seconds, not at the next full scan. A shared file gets its folder, never a folder of its name.
TEST_F(TwoDevices, WatcherCommitsEditsOfASingleFileRoot) {
  // Lies outside a_root, so the folder root cannot be what notices the edits.
  const fs::path notes = tmp.path() / "A" / "single" / "notes.txt";
  write_text(notes, "v1");
  a->must("sync_set_roots", {{"roots", Json::array({dir_root(a_root, "Docs"),
                                                    {{"localPath", notes.string()},
                                                     {"relPath", "Notes.txt"},
                                                     {"kind", "file"},
                                                     {"mode", "rw"},
                                                     {"enabled", true}}})}});
  // The expected place is the mirror root, then owner, device and the parent of the shared path:
  // "Shared/report.pdf" of ann's laptop gives ann/laptop/Shared.
  const fs::path shared = tmp.path() / "A" / "mirrors" / "ann" / "laptop" / "Shared";
  {
    // The mirror is written into the configuration directly, so the test needs no second user who
    // shares a file.
    auto in = a->st.locked();
    in->cfg.mirrorRoot = (tmp.path() / "A" / "mirrors").string();
    in->cfg.shareMirrors.push_back(
        {1, "ann", 999999, "laptop", "Shared/report.pdf", "file", "rw", true});
  }
  // Waits up to 20 seconds for this content. Comparing the hash keeps an earlier version at the
  // same path from passing.
  auto committed = [&](const std::string& content) {
    for (int i = 0; i < 200; ++i) {
      Json s = summary();
      for (const auto& n : s["nodes"])
        if (n["path"] == "Notes.txt" && n["hash"] == sha_hex(content)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  a->must("sync_start", {{"token", token}, {"api", standin_url()}});
  // Asserted, because the later edits prove nothing unless the first version went up.
  ASSERT_TRUE(committed("v1"));
  write_text(notes, "v2");
  EXPECT_TRUE(committed("v2"));
  // An editor's save: a new file renamed over the old one.
  write_text(notes.parent_path() / "notes.txt.swp", "v3");
  // The rename puts another file at the name, so a watch tied to the old file itself would miss
  // this and later edits.
  fs::rename(notes.parent_path() / "notes.txt.swp", notes);
  EXPECT_TRUE(committed("v3"));
  EXPECT_TRUE(fs::is_directory(shared));
  EXPECT_FALSE(fs::exists(shared / "report.pdf"));
  a->must("sync_stop");
  ASSERT_TRUE(a->st.engine().wait_for(std::chrono::seconds(5)));
}

TEST_F(TwoDevices, DownloadOfAChosenVersionIsCheckedBeforeItReplaces) {
  write_text(a_root / "v.txt", "one");
  scan_a();
  Json node;
  Json s = summary();
  for (const auto& n : s["nodes"])
    if (n["path"] == "Docs/v.txt") node = n;
  pull_b();
  // A local edit that the sync has not seen, so it shows both that a refused download leaves the
  // file alone and that an accepted one replaces it.
  write_text(b_docs / "v.txt", "local");
  // The version is right but the hash belongs to "other", so the bytes that arrive, "one", cannot
  // match it.
  Json args{{"deviceId", a->id()},
            {"path", "Docs/v.txt"},
            {"versionId", node["versionId"]},
            {"hash", sha_hex("other")}};
  EXPECT_FALSE(b->call("sync_download", args).ok());
  EXPECT_EQ(read_text(b_docs / "v.txt"), "local");
  // With the matching hash the download goes through and replaces the local edit, since the user
  // chose this version.
  args["hash"] = node["hash"];
  EXPECT_EQ(b->must("sync_download", args), (b_docs / "v.txt").string());
  EXPECT_EQ(read_text(b_docs / "v.txt"), "one");
  args["versionId"] = 999999999;
  EXPECT_EQ(b->call("sync_download", args).error(), "Sürüm yok");
}

TEST_F(TwoDevices, ConcurrentDownloadsOfLikeNamedFilesEachKeepTheirOwnBytes) {
  // Different letters and lengths, the second five bytes longer, so swapped, mixed or cut contents
  // change the hash.
  const std::string text = pattern(2 * 1024 * 1024, 't'),
                    markdown = pattern(2 * 1024 * 1024 + 5, 'm');
  write_text(a_root / "a.txt", text);
  write_text(a_root / "a.md", markdown);
  scan_a();
  std::map<std::string, Json> nodes;
  Json s = summary();
  for (const auto& n : s["nodes"]) nodes[n["path"].get<std::string>()] = n;
  auto args = [&](const std::string& rel) {
    return Json{{"deviceId", a->id()},
                {"path", rel},
                {"versionId", nodes[rel]["versionId"]},
                {"hash", nodes[rel]["hash"]}};
  };
  pull_b();
  // What sits at the name both files once shared, here a link out of the
  // folder, is neither written through nor in the way.
  fs::create_directories(tmp.path() / "outside");
  // The link's target does not exist, so opening the link for writing would create "x" in the
  // outside folder, which the last check would find.
  fs::create_symlink(tmp.path() / "outside" / "x", b_docs / "a.mirola-tmp");
  // How the two threads interleave differs from run to run; three rounds give a clash more chances
  // to show.
  for (int round = 0; round < 3; ++round) {
    // Both files are spoilt first, so correct bytes afterwards can only come from this round's
    // downloads.
    write_text(b_docs / "a.txt", "local");
    write_text(b_docs / "a.md", "local");
    // Both start as errors, so a call that never stored its result would fail the check. Each
    // thread writes only its own result, and both are read after the joins.
    core::Result<Json> got_text = core::err(""), got_markdown = core::err("");
    std::thread one([&] { got_text = b->call("sync_download", args("Docs/a.txt")); });
    std::thread two([&] { got_markdown = b->call("sync_download", args("Docs/a.md")); });
    one.join();
    two.join();
    ASSERT_TRUE(got_text) << got_text.error();
    ASSERT_TRUE(got_markdown) << got_markdown.error();
    EXPECT_EQ(*got_text, (b_docs / "a.txt").string());
    EXPECT_EQ(sha_hex(read_text(b_docs / "a.txt")), sha_hex(text));
    EXPECT_EQ(sha_hex(read_text(b_docs / "a.md")), sha_hex(markdown));
    EXPECT_EQ(b_row("Docs/a.txt")->hash, sha_hex(text));
    EXPECT_EQ(b_row("Docs/a.md")->hash, sha_hex(markdown));
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(b_docs)) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before comparing. The exact
  // list also shows that no temporary file stayed and that the planted link is still there.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.md", "a.mirola-tmp", "a.txt"}));
  EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
}

TEST_F(TwoDevices, AVersionAboveTheAnswerCeilingStreamsIntoItsPlace) {
  const std::string big = pattern(64 * 1024 * 1024, 'b');
  write_text(a_root / "big.bin", big);
  scan_a();
  Json node;
  Json s = summary();
  for (const auto& n : s["nodes"])
    if (n["path"] == "Docs/big.bin") node = n;
  pull_b();
  write_text(b_docs / "big.bin", "local");
  // Reset after the upload and the pull, so that their memory use does not count towards the
  // download measured here.
  testing_support::reset_peak_rss();
  long before = testing_support::peak_rss_kib();
  auto got = b->call("sync_download", {{"deviceId", a->id()},
                                       {"path", "Docs/big.bin"},
                                       {"versionId", node["versionId"]},
                                       {"hash", node["hash"]}});
  ASSERT_TRUE(got) << got.error();
  // The version is written as it arrives, never held whole: what grows is the hash's
  // ring of six 4 MiB blocks and the client's buffers.
  if (testing_support::kResidentBoundsHold) {
    // The ring takes 6 × 4 = 24 MiB, which leaves 16 MiB of the 40 for everything else. Holding
    // the 64 MiB version whole would break the limit.
    EXPECT_LT(testing_support::peak_rss_kib() - before, 40 * 1024);
  }
  EXPECT_EQ(sha_hex(read_text(b_docs / "big.bin")), sha_hex(big));
  EXPECT_EQ(b_row("Docs/big.bin")->size, static_cast<int64_t>(big.size()));
}

TEST(SyncConfigCommand, FreshDataFolderAnswersTheDefaultConfiguration) {
  TempDir tmp;
  Device d(tmp.path());
  // Compares the exact text, so the order of the keys and the use of null for unset values are
  // part of what is checked.
  EXPECT_EQ(
      core::dump(d.must("sync_config")),
      R"({"deviceId":null,"deviceKey":null,"slug":null,"name":null,"roots":[],"mirrors":[],)"
      R"("mirrorRoot":null,"lastSeq":0,"paused":false,"clipAutoSend":false,"clipAutoReceive":false,)"
      R"("clipAutoReceiveFrom":[],"clipMaxMb":0,"clipSendText":false,"clipSendImage":false,)"
      R"("clipSendFile":false,"shareMirrors":[]})");
  // Reading the configuration must not create the sync folder.
  EXPECT_FALSE(fs::exists(tmp.path() / "data" / "sync"));
  // Unregistered: roots are saved, the platform call fails with the Part's text.
  auto r = d.call("sync_set_roots", {{"roots", Json::array({dir_root("/x", "X")})}});
  EXPECT_EQ(r.error(), "kayıtlı değil");
  EXPECT_EQ(d.must("sync_config")["roots"].size(), 1u);
  {
    auto in = d.st.locked();
    // Nothing is marked for scanning while the device has no registration.
    EXPECT_TRUE(in->dirty.empty());
  }
  // The second call finds no index files to delete and must succeed just the same.
  EXPECT_TRUE(d.must("sync_unlink").is_null());
  EXPECT_TRUE(d.must("sync_unlink").is_null());
}

TEST(SyncPauseCommand, FirstCallLoadsTheSyncFolderAndWritesOnlyThere) {
  TempDir tmp;
  // A save made before the sync folder is known would use a relative path and land in the working
  // directory, so an empty one is set up to catch it.
  ScopedCwd cwd(tmp.path() / "cwd");
  Device d(tmp.path());
  const fs::path saved = tmp.path() / "data" / "sync" / "config.json";
  // Several keys are left out, so the configuration must also load from a file that lacks them.
  write_text(saved, R"({"deviceId":7,"roots":[],"mirrors":[],"lastSeq":5,"paused":false})");
  EXPECT_TRUE(d.must("sync_pause", {{"paused", true}}).is_null());
  EXPECT_TRUE(fs::is_empty(tmp.path() / "cwd"));
  auto cfg = parse_config(read_text(saved));
  ASSERT_TRUE(cfg.ok());
  EXPECT_TRUE(cfg->paused);
  // The id and lastSeq survive only if the file was loaded before it was written; saving a default
  // configuration with the pause flag set would lose both.
  EXPECT_EQ(cfg->deviceId, 7);
  EXPECT_EQ(cfg->lastSeq, 5);
}

}  // namespace
}  // namespace sync
