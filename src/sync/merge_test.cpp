// Two devices in orders of events that once lost an edit, brought back a deleted file or
// left the devices disagreeing: each decision is made from the index row as the merge
// base, and a commit whose answer is lost is learned from the platform.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sync/placement_hook.h"
#include "two_devices_test_util.h"

namespace sync {
namespace {

// Runs `edit` once, at `step` of the next placement of `file`, while in scope.
class AtPlacement {
 public:
  AtPlacement(SyncState& st, PlacementStep step, const fs::path& file, std::function<void()> edit)
      : st_(st) {
    st.on_placement = [this, step, file, edit = std::move(edit)](PlacementStep at,
                                                                 const fs::path& target) {
      if (at != step || target.lexically_normal() != file.lexically_normal() || done) return;
      done = true;
      edit();
    };
  }
  ~AtPlacement() { st_.on_placement = nullptr; }
  SyncState& st_;
  bool done = false;
};

class Merge : public TwoDevices {
 protected:
  // The next commit reaches the platform, its answer does not reach the device.
  void lose_next_commit_answer() {
    fault({{"method", "POST"}, {"path", "/api/sync/commit"}, {"cutAfterBytes", 0}});
  }
  void scan_a_losing_answer() {
    lose_next_commit_answer();
    EXPECT_FALSE(scan_and_commit(a->app, a->st, std::nullopt).ok());
  }
  // How late the platform's feed shows a change; each pull waits for that first.
  void set_feed_delay(int ms) {
    feed_delay_ms = ms;
    standin("POST", fmt::format("/__test/sync/platform?user={}", user), {{"feedDelayMs", ms}});
  }
  void wait_feed() { std::this_thread::sleep_for(std::chrono::milliseconds(feed_delay_ms)); }
  // The commit of the scan that `held` runs is held on its way long enough for `meanwhile`,
  // which runs after that scan's look at the feed, before its commit lands; with `lost`, the
  // platform takes the commit and its answer is lost.
  void while_commit_held(const std::function<void()>& held, const std::function<void()>& meanwhile,
                         bool lost = false) {
    Json f = {{"method", "POST"}, {"path", "/api/sync/commit"}, {"delayMs", 1500}};
    if (lost) f["cutAfterBytes"] = 0;
    fault(f);
    std::thread scan(held);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    meanwhile();
    scan.join();
  }
  // A's commit is held on its way long enough for B to scan meanwhile.
  void scan_a_while(const std::function<void()>& meanwhile) {
    while_commit_held([&] { scan_a(); }, meanwhile);
  }
  int feed_delay_ms = 0;
  // Engine cycles of both devices (scan, then pull) until the platform's feed is quiet.
  void settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
      wait_feed();
      scan_a();
      pull_a();
      scan_b();
      pull_b();
    }
  }
  size_t conflicts(Device& d) { return d.must("sync_conflicts").size(); }
  // B pulls A's edit of `name` (from "v1 of A" to "v2 of A") and runs `edit` at `step` of
  // putting it in place.
  void pull_b_editing(PlacementStep step, const std::string& name, std::function<void()> edit) {
    write_text(a_root / name, "v1 of A");
    scan_a();
    pull_b();
    write_text(a_root / name, "v2 of A");
    scan_a();
    AtPlacement at(b->st, step, b_docs / name, std::move(edit));
    pull_b();
    EXPECT_TRUE(at.done);
  }
};

// Overwrites the file's bytes in place (it keeps its inode and size) and, with `keep_mtime`,
// gives it back the mtime it had, as an edit within one clock tick of the last write does.
void overwrite(const fs::path& p, const std::string& bytes, bool keep_mtime) {
  struct stat was {};
  ASSERT_EQ(::stat(p.c_str(), &was), 0);
  ASSERT_EQ(static_cast<size_t>(was.st_size), bytes.size());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const struct timespec times[2] = {{0, UTIME_OMIT}, was.st_mtim};
  if (keep_mtime) {
    EXPECT_EQ(::futimens(fd, times), 0);
  }
  ::close(fd);
}

TEST_F(Merge, AnOlderDeleteNeverRemovesANewerEdit) {
  write_text(a_root / "f.txt", "v1");
  scan_a();
  pull_b();
  fs::remove(b_docs / "f.txt");
  scan_b();
  write_text(a_root / "f.txt", "edit of A");
  scan_a();
  pull_a();
  EXPECT_EQ(read_text(a_root / "f.txt"), "edit of A");
  settle();
  EXPECT_EQ(read_text(b_docs / "f.txt"), "edit of A");
  expect_agreement();
}

TEST_F(Merge, TwoCreatesOfOnePathKeepTheFirstAndTheSecondBeside) {
  write_text(a_root / "seed.txt", "B's mirror begins");
  scan_a();
  pull_b();
  write_text(a_root / "new.txt", "made on A");
  write_text(b_docs / "new.txt", "made on B");
  scan_a();
  scan_b();
  EXPECT_EQ(node("Docs/new.txt")["hash"], sha_hex("made on A"));
  EXPECT_TRUE(kept_at("Docs/new.txt", "made on B"));
  settle();
  EXPECT_EQ(read_text(a_root / "new.txt"), "made on A");
  EXPECT_EQ(read_text(a_root / "new.txt (çakışma)"), "made on B");
  expect_agreement();
}

TEST_F(Merge, RenameThenDeleteReachesTheOtherDevice) {
  write_text(a_root / "f.txt", "v1");
  scan_a();
  pull_b();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  scan_a();
  fs::remove(a_root / "g.txt");
  scan_a();
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "f.txt"));
  EXPECT_FALSE(b_row("Docs/f.txt"));
  settle();
  expect_agreement();
  EXPECT_TRUE(platform_files().empty());
}

// B edits the file right after its pull put A's version in place: the edit goes up.
TEST_F(Merge, AnEditRightAfterAPlacementIsSent) {
  for (const bool keep_mtime : {false, true}) {
    SCOPED_TRACE(keep_mtime ? "same size and mtime" : "same size");
    const std::string name = keep_mtime ? "t.txt" : "s.txt", edit = "v2 of B";
    pull_b_editing(PlacementStep::after_rename, name,
                   [&] { overwrite(b_docs / name, edit, keep_mtime); });
    scan_b();
    EXPECT_EQ(node("Docs/" + name)["hash"], sha_hex(edit));
    settle();
    EXPECT_EQ(read_text(a_root / name), edit);
    EXPECT_TRUE(has_version("Docs/" + name, "v2 of A"));
    expect_agreement();
  }
}

// B edits the file after its pull looked at it, or after every check and before the rename
// of A's version: the edit stays in place and goes up, where it meets A's version as a
// conflict.
TEST_F(Merge, AnEditJustBeforeAPlacementIsNeverOverwritten) {
  const struct {
    PlacementStep step;
    bool in_place;
    const char* name;
  } cases[] = {
      {PlacementStep::looked, true, "l.txt"},
      {PlacementStep::looked, false, "m.txt"},
      {PlacementStep::before_rename, true, "p.txt"},
      {PlacementStep::before_rename, false, "r.txt"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.name) + (t.in_place ? ": written in place" : ": replaced"));
    const std::string name = t.name, edit = "v2 of B, made meanwhile";
    const fs::path file = b_docs / name;
    pull_b_editing(t.step, name, [&] {
      if (t.in_place) {
        write_text(file, edit);
      } else {
        write_text(b_docs / "editor.swp", edit);
        fs::rename(b_docs / "editor.swp", file);
      }
    });
    EXPECT_EQ(read_text(file), edit);
    settle();
    EXPECT_TRUE(has_version("Docs/" + name, edit));
    EXPECT_TRUE(has_version("Docs/" + name, "v2 of A"));
    expect_agreement();
  }
}

// A renames a file and then edits it; B edits its copy while its pull brings the rename: B's
// edit goes with the file to the new name and up from there.
TEST_F(Merge, AnEditWhileAPulledRenameMovesTheFileGoesUp) {
  write_text(a_root / "f.txt", "v1 of A");
  scan_a();
  pull_b();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  scan_a();
  write_text(a_root / "g.txt", "v2 of A");
  scan_a();
  const std::string edit = "v2 of B, made meanwhile";
  AtPlacement at(b->st, PlacementStep::looked, b_docs / "f.txt",
                 [&] { write_text(b_docs / "f.txt", edit); });
  pull_b();
  EXPECT_TRUE(at.done);
  settle();
  EXPECT_FALSE(fs::exists(b_docs / "f.txt"));
  EXPECT_TRUE(has_version("Docs/g.txt", edit));
  EXPECT_TRUE(has_version("Docs/g.txt", "v2 of A"));
  expect_agreement();
}

// The file goes, or gets another name, while its commit is on its way.
TEST_F(Merge, AFileChangedWhileItsCommitTravelsIsNotBroughtBack) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "deleted");
    const std::string name = rename ? "r.txt" : "d.txt";
    write_text(a_root / name, "travels " + name);
    fault({{"method", "POST"}, {"path", "/api/sync/commit"}, {"delayMs", 1500}});
    std::thread scan([&] { scan_a(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (rename)
      fs::rename(a_root / name, a_root / "renamed.txt");
    else
      fs::remove(a_root / name);
    scan.join();
    settle();
    EXPECT_FALSE(fs::exists(b_docs / name));
    EXPECT_FALSE(node("Docs/" + name).is_object());
    EXPECT_EQ(fs::exists(b_docs / "renamed.txt"), rename);
    expect_agreement();
  }
}

TEST_F(Merge, ALostCommitAnswerThenARenameLeavesOneName) {
  write_text(a_root / "f.txt", "content");
  scan_a_losing_answer();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  settle();
  EXPECT_FALSE(node("Docs/f.txt").is_object());
  EXPECT_EQ(platform_files(),
            (std::map<std::string, std::string>{{"Docs/g.txt", sha_hex("content")}}));
  expect_agreement();
}

// A renames a file onto a name that B has just filled, before A's next pull.
TEST_F(Merge, AMoveOntoANameAnotherDeviceFilledKeepsBoth) {
  write_text(a_root / "f.txt", "of A");
  scan_a();
  pull_b();
  write_text(b_docs / "g.txt", "new of B");
  scan_b();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  scan_a();
  EXPECT_EQ(node("Docs/g.txt")["hash"], sha_hex("new of B"));
  EXPECT_TRUE(kept_at("Docs/g.txt", "of A"));
  settle();
  EXPECT_FALSE(node("Docs/f.txt").is_object());
  EXPECT_EQ(read_text(a_root / "g.txt"), "new of B");
  expect_agreement();
}

// B deletes a file that A has just renamed, before B's next pull.
TEST_F(Merge, ADeletionFollowsARenameItHasNotSeen) {
  write_text(a_root / "f.txt", "content");
  scan_a();
  pull_b();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  scan_a();
  fs::remove(b_docs / "f.txt");
  scan_b();
  settle();
  EXPECT_TRUE(platform_files().empty());
  expect_agreement();
}

// A renames a file that B has just deleted, before A's next pull.
TEST_F(Merge, ARenameOfAFileDeletedElsewhereIsNotANewFile) {
  write_text(a_root / "f.txt", "content");
  scan_a();
  pull_b();
  fs::remove(b_docs / "f.txt");
  scan_b();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  scan_a();
  settle();
  EXPECT_TRUE(platform_files().empty());
  expect_agreement();
}

TEST_F(Merge, AnEditAfterALostCommitAnswerIsNoConflict) {
  write_text(a_root / "f.txt", "v1");
  scan_a();
  pull_b();
  write_text(a_root / "f.txt", "v2");
  scan_a_losing_answer();
  write_text(a_root / "f.txt", "v3 of A");
  settle();
  EXPECT_EQ(conflicts(*a), 0u);
  EXPECT_EQ(node("Docs/f.txt")["hash"], sha_hex("v3 of A"));
  EXPECT_EQ(read_text(b_docs / "f.txt"), "v3 of A");
  expect_agreement();
}

TEST_F(Merge, ARetriedCreateNeverOverwritesANewerEdit) {
  write_text(a_root / "f.txt", "first of A");
  scan_a_losing_answer();
  pull_b();
  write_text(b_docs / "f.txt", "edit of B");
  scan_b();
  settle();
  // As if the answer had arrived: B's edit is the next version of A's file.
  EXPECT_EQ(node("Docs/f.txt")["hash"], sha_hex("edit of B"));
  EXPECT_EQ(read_text(a_root / "f.txt"), "edit of B");
  EXPECT_EQ(conflicts(*a), 0u);
  EXPECT_EQ(conflicts(*b), 0u);
  EXPECT_EQ(versions("Docs/f.txt").size(), 2u) << "A's content once, B's edit once";
  expect_agreement();
}

// A's create arrived but its answer did not; B deletes the file before A scans again.
TEST_F(Merge, ACreateWhoseAnswerWasLostIsNotMadeAgainAfterADeletion) {
  write_text(a_root / "f.txt", "first of A");
  scan_a_losing_answer();
  pull_b();
  fs::remove(b_docs / "f.txt");
  scan_b();
  settle();
  EXPECT_FALSE(fs::exists(a_root / "f.txt"));
  EXPECT_TRUE(platform_files().empty());
  expect_agreement();
}

TEST_F(Merge, AFolderRenamedDuringADownloadKeepsNoTemporaryFile) {
  const std::string content = pattern(300000, 'd');
  write_text(a_root / "dir" / "other.txt", "synced before");
  scan_a();
  pull_b();
  write_text(a_root / "dir" / "big.bin", content);
  scan_a();
  // The download stops after its first bytes, long enough for the rename, then breaks.
  fault({{"method", "GET"},
         {"path", "/api/sync/versions/"},
         {"stallAfterBytes", 1000},
         {"stallMs", 1500}});
  std::thread pulling([&] { (void)pull(b->app, b->st); });
  const auto temp_below = [](const fs::path& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".mirola-tmp") return true;
    return false;
  };
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = temp_below(b_docs / "dir");
  }
  if (seen) fs::rename(b_docs / "dir", b_docs / "moved");
  pulling.join();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(temp_below(b_docs));
  settle();
  // The folder's synced file went with it; the version that had not arrived yet comes at
  // the platform's name.
  EXPECT_EQ(read_text(a_root / "moved" / "other.txt"), "synced before");
  EXPECT_TRUE(read_text(b_docs / "dir" / "big.bin") == content);
  EXPECT_FALSE(b->must("sync_status")["error"].is_string()) << b->must("sync_status").dump();
  expect_agreement();
}

// A makes a name a file while B adds a file below it as a folder: the platform takes both.
// The folder keeps the name and A's file goes beside it, on both devices.
TEST_F(Merge, AFileAndAFolderOfOneNameFromTwoDevicesKeepBoth) {
  struct Case {
    const char* what;
    bool was_folder;  // else the name was a file, which A edits and B replaces by a folder
  } cases[] = {{"folder replaced by a file", true},
               {"file edited and replaced by a folder", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.was_folder ? "d0" : "f0";
    if (c.was_folder)
      write_text(a_root / name / "x.txt", "x");
    else
      write_text(a_root / name, "v1");
    scan_a();
    pull_b();
    if (c.was_folder) fs::remove_all(a_root / name);
    write_text(a_root / name, "a file of A in " + name);
    fs::remove_all(b_docs / name);
    write_text(b_docs / name / "y.txt", "added by B in " + name);
    scan_a();
    scan_b();
    // B places A's file beside its folder and sends that move; A takes it in turn.
    settle();
    EXPECT_EQ(read_text(a_root / name / "y.txt"), "added by B in " + name);
    EXPECT_EQ(read_text(a_root / (name + " (çakışma)")), "a file of A in " + name);
    EXPECT_FALSE(a->must("sync_status")["error"].is_string()) << a->must("sync_status").dump();
    EXPECT_FALSE(b->must("sync_status")["error"].is_string()) << b->must("sync_status").dump();
    expect_agreement();
  }
}

TEST_F(Merge, AFolderEmptiedByRenamesGivesWayToAFileOfItsName) {
  write_text(a_root / "d0" / "sub" / "x.txt", "x");
  scan_a();
  pull_b();
  fs::rename(a_root / "d0" / "sub" / "x.txt", a_root / "x.txt");
  fs::remove_all(a_root / "d0");
  write_text(a_root / "d0", "a file now");
  settle();
  EXPECT_EQ(read_text(b_docs / "d0"), "a file now");
  EXPECT_FALSE(b->must("sync_status")["error"].is_string()) << b->must("sync_status").dump();
  expect_agreement();
}

// A's rename reaches the platform but its answer does not: the node's old name is no file of
// the platform's any more, and nothing deletes it at its new name.
TEST_F(Merge, ARenameWhoseAnswerWasLostStaysARename) {
  write_text(a_root / "f.txt", "content");
  scan_a();
  pull_b();
  fs::rename(a_root / "f.txt", a_root / "g.txt");
  scan_a_losing_answer();
  settle();
  EXPECT_EQ(platform_files(),
            (std::map<std::string, std::string>{{"Docs/g.txt", sha_hex("content")}}));
  expect_agreement();
}

// A moves a file into a folder that takes the file's own name: B's copy goes there too.
TEST_F(Merge, AFileMovedBelowAFolderOfItsNameMovesOnTheOtherDevice) {
  write_text(a_root / "f", "content");
  scan_a();
  pull_b();
  fs::rename(a_root / "f", a_root / "g");
  fs::create_directory(a_root / "f");
  fs::rename(a_root / "g", a_root / "f" / "x");
  scan_a();
  pull_b();
  EXPECT_EQ(read_text(b_docs / "f" / "x"), "content");
  EXPECT_FALSE(b->must("sync_status")["error"].is_string()) << b->must("sync_status").dump();
  settle();
  expect_agreement();
}

// A renames a file; B gives it the same new name and edits it: B's edit is the node's next
// version, whether B's scan or its pull comes first.
TEST_F(Merge, AFileRenamedAlikeOnTwoDevicesAndEditedOnOneGoesUpAsItsNextVersion) {
  for (const bool scan_first : {true, false}) {
    SCOPED_TRACE(scan_first ? "B scans first" : "B pulls first");
    const std::string from = scan_first ? "s.txt" : "p.txt", to = "moved-" + from;
    write_text(a_root / from, "v1");
    scan_a();
    pull_b();
    fs::rename(a_root / from, a_root / to);
    scan_a();
    fs::rename(b_docs / from, b_docs / to);
    write_text(b_docs / to, "v2 of B");
    if (scan_first) scan_b();
    pull_b();
    scan_b();
    settle();
    EXPECT_EQ(node("Docs/" + to)["hash"], sha_hex("v2 of B"));
    EXPECT_EQ(conflicts(*b), 0u);
    expect_agreement();
  }
}

TEST_F(Merge, AFailedDeviceListNeverPlacesAMirrorElsewhere) {
  write_text(a_root / "edited.txt", "v1");
  scan_a();
  pull_b();
  {
    auto in = b->st.locked();
    in->device_slugs.clear();  // as after a restart
  }
  // The roots request of the mirrored device goes first and passes.
  fault({{"method", "GET"}, {"path", "/api/sync/devices"}, {"status", 503}, {"skip", 1}});
  write_text(a_root / "edited.txt", "v2 of A");
  write_text(a_root / "added.txt", "new of A");
  scan_a();
  pull_b();
  EXPECT_FALSE(fs::exists(mirror / fmt::format("device-{}", a->id())));
  settle();
  EXPECT_EQ(node("Docs/edited.txt")["hash"], sha_hex("v2 of A"));
  EXPECT_EQ(read_text(b_docs / "added.txt"), "new of A");
  expect_agreement();
}

// A pulled file whose name is a folder holding files goes beside it, and its row stays at
// the platform's name until the scan sends the move there. What B then does to the file,
// before that move is sent or after it (B not having pulled it), reaches the copy beside the
// folder, whether A pulls B's change before its next scan or after, and also once A removed
// the folder: B's deletion removes it, B's edit replaces it, B's rename takes it along. The
// old content never stays behind.
TEST_F(Merge, WhatAnotherDeviceDoesToAFilePlacedBesideAFolderReachesIt) {
  enum Does { deletes, edits, renames };
  struct Case {
    Does does;
    bool move_sent;    // A's scan sent the move to the name beside before B's change
    bool pull_first;   // A pulls B's change before it scans again
    bool folder_goes;  // A removes the folder before B's change
  };
  const char* names[] = {"deletes", "edits", "renames"};
  std::vector<Case> cases;
  for (Does does : {deletes, edits, renames})
    for (bool move_sent : {false, true})
      for (bool pull_first : {false, true})
        for (bool folder_goes : {false, true})
          cases.push_back({does, move_sent, pull_first, folder_goes});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("B {} it {} the move is sent; A {} first{}", names[c.does],
                             c.move_sent ? "after" : "before", c.pull_first ? "pulls" : "scans",
                             c.folder_goes ? "; the folder went" : ""));
    const std::string name = fmt::format("f{}", n++);
    const std::string beside = name + " (çakışma)";
    const std::string replaced = "v2 of B in " + name;
    write_text(a_root / name, "v1");
    scan_a();
    pull_b();
    write_text(b_docs / name, replaced);
    scan_b();
    // A makes the name a folder and then pulls B's edit, which goes beside the folder.
    fs::remove(a_root / name);
    write_text(a_root / name / "x.txt", "x");
    scan_a();
    pull_a();
    ASSERT_EQ(read_text(a_root / beside), replaced);
    if (c.move_sent) scan_a();
    if (c.folder_goes) fs::remove_all(a_root / name);
    if (c.does == deletes) fs::remove(b_docs / name);
    if (c.does == edits) write_text(b_docs / name, "v3 of B in " + name);
    if (c.does == renames) fs::rename(b_docs / name, b_docs / (name + "r"));
    scan_b();
    if (c.pull_first) pull_a();
    settle();
    if (c.does != renames)
      for (const auto& [rel, hash] : files_below(a_root))
        EXPECT_NE(hash, sha_hex(replaced)) << "A keeps the replaced content at " << rel;
    if (c.does == deletes) EXPECT_FALSE(fs::exists(a_root / beside));
    // Without the folder the edit may take the name itself.
    const fs::path edited =
        c.folder_goes && fs::is_regular_file(a_root / name) ? a_root / name : a_root / beside;
    if (c.does == edits) EXPECT_EQ(read_text(edited), "v3 of B in " + name);
    if (c.does == renames) {
      EXPECT_EQ(read_text(a_root / (name + "r")), replaced);
      EXPECT_FALSE(fs::exists(a_root / beside));
    }
    EXPECT_FALSE(fs::exists(a_root / (name + " (çakışma 2)")));
    if (!c.folder_goes) EXPECT_EQ(read_text(a_root / name / "x.txt"), "x");
    EXPECT_FALSE(a->must("sync_status")["error"].is_string()) << a->must("sync_status").dump();
    EXPECT_FALSE(b->must("sync_status")["error"].is_string()) << b->must("sync_status").dump();
    expect_agreement();
  }
}

// A renames a file while B edits or deletes it: B's change is of the renamed file, whether
// A renames a file (and with `a_edits` then edits it); B edits or deletes it before it has
// seen the rename, and pulls before it scans or scans first. B's edit goes with the file to
// its new name and up from there as the node's next version (beside A's edit, if any); B's
// deletion follows the file to its new name, unless A edited it there: that edit wins over
// the older deletion. Neither the old name nor a replaced content stays.
TEST_F(Merge, AnEditOrADeletionFollowsARenameFromAnotherDevice) {
  for (const bool b_deletes : {false, true})
    for (const bool a_edits : {false, true})
      for (const bool b_pulls_first : {true, false}) {
        SCOPED_TRACE(fmt::format("A renames{}; B {} it and {} first", a_edits ? " and edits" : "",
                                 b_deletes ? "deletes" : "edits",
                                 b_pulls_first ? "pulls" : "scans"));
        const std::string from = fmt::format("{}{}{}.txt", b_deletes ? 'd' : 'e',
                                             a_edits ? 'a' : 'r', b_pulls_first ? 'p' : 's');
        const std::string to = "renamed " + from, of_a = "edit of A in " + from,
                          of_b = "edit of B in " + from;
        const size_t conflicts_before = conflicts(*a) + conflicts(*b);
        write_text(a_root / from, "v1 of " + from);
        scan_a();
        pull_b();
        fs::rename(a_root / from, a_root / to);
        scan_a();
        if (a_edits) {
          write_text(a_root / to, of_a);
          scan_a();
        }
        if (b_deletes)
          fs::remove(b_docs / from);
        else
          write_text(b_docs / from, of_b);
        if (b_pulls_first) {
          pull_b();
          EXPECT_FALSE(fs::exists(b_docs / from));
          if (b_deletes)
            EXPECT_EQ(fs::exists(b_docs / to), a_edits);
          else
            EXPECT_EQ(read_text(b_docs / to), of_b);
        }
        scan_b();
        settle();
        EXPECT_FALSE(fs::exists(a_root / from));
        EXPECT_FALSE(fs::exists(b_docs / from));
        EXPECT_FALSE(node("Docs/" + from).is_object());
        if (b_deletes && a_edits) {
          EXPECT_EQ(read_text(a_root / to), of_a);
          EXPECT_EQ(read_text(b_docs / to), of_a);
          EXPECT_EQ(node("Docs/" + to)["hash"], sha_hex(of_a));
        } else if (b_deletes) {
          EXPECT_FALSE(fs::exists(a_root / to));
          EXPECT_FALSE(node("Docs/" + to).is_object());
        } else {
          EXPECT_TRUE(has_version("Docs/" + to, of_b));
          if (a_edits) EXPECT_TRUE(has_version("Docs/" + to, of_a));
        }
        if (!a_edits) EXPECT_EQ(conflicts(*a) + conflicts(*b), conflicts_before);
        if (!a_edits && !b_deletes) {
          EXPECT_EQ(read_text(a_root / to), of_b);
          EXPECT_EQ(node("Docs/" + to)["hash"], sha_hex(of_b));
        }
        expect_agreement();
      }
}

// The platform takes a new file or a deletion whatever its path holds (neither names a
// version), its feed may lag, and another device's change may land between this device's
// look at the feed and its commit. In each order, no content is lost nor brought back.
class Unseen : public Merge {
 protected:
  // Runs `body` once per way the platform's feed may behave, with a prefix for its names.
  void each_feed(const std::function<void(const std::string&)>& body) {
    for (int delay : {0, 400}) {
      SCOPED_TRACE(fmt::format("feed shown after {} ms", delay));
      set_feed_delay(delay);
      body(fmt::format("lag{}-", delay));
    }
  }
  // A's new file `name` ("v1"), which B has pulled.
  void synced(const std::string& name) {
    write_text(a_root / name, "v1");
    scan_a();
    wait_feed();
    pull_b();
  }
  bool anywhere(const std::string& content) {
    const std::string h = sha_hex(content);
    for (const auto& files : {files_below(a_root), files_below(b_docs), platform_files()})
      for (const auto& [rel, hash] : files)
        if (hash == h) return true;
    return false;
  }
};

// B replaces a file by a folder of its name while A edits the file; B then stays off. A's
// pull leaves the folder waiting for the edit, which steps aside; B's folder arrives, and
// nothing stays in error.
TEST_F(Unseen, AnEditOfAFileThatBecameAFolderElsewhereStepsAside) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    write_text(a_root / (p + "f.txt"), "edit of A");
    fs::remove(b_docs / (p + "f.txt"));
    write_text(b_docs / (p + "f.txt") / "g.txt", "g of B");
    scan_b();
    // A's engine pulls first, as it does when it starts.
    wait_feed();
    pull_a();
    for (int i = 0; i < 2; ++i) {
      wait_feed();
      scan_a();
      wait_feed();
      pull_a();
    }
    EXPECT_EQ(read_text(a_root / (p + "f.txt") / "g.txt"), "g of B");
    EXPECT_EQ(read_text(a_root / (p + "f.txt (çakışma)")), "edit of A");
    EXPECT_FALSE(node("Docs/" + p + "f.txt").is_object());
    EXPECT_FALSE(a->must("sync_status")["error"].is_string()) << a->must("sync_status").dump();
    settle();
    expect_agreement();
  });
}

// A puts a file where folder d was; B, holding an edit inside d, puts A's file beside it;
// A's user deletes the file while B's move of it is on its way. The deletion follows it.
TEST_F(Unseen, ADeletionFollowsAMoveThatLandedBeforeIt) {
  each_feed([&](const std::string& p) {
    const fs::path d = p + "d";
    write_text(a_root / d / "in.txt", "v1");
    scan_a();
    wait_feed();
    pull_b();
    write_text(b_docs / d / "in.txt", "edit of B in " + p);
    fs::remove_all(a_root / d);
    write_text(a_root / d, "file of A in " + p);
    scan_a();
    wait_feed();
    pull_b();
    ASSERT_EQ(read_text(b_docs / (p + "d (çakışma)")), "file of A in " + p);
    fs::remove(a_root / d);
    scan_a_while([&] { scan_b(); });
    settle();
    EXPECT_FALSE(anywhere("file of A in " + p)) << "the deleted file came back";
    EXPECT_TRUE(anywhere("edit of B in " + p));
    expect_agreement();
  });
}

// A renames a file onto a name where B saves a new file whose commit lands first.
TEST_F(Unseen, AMoveOntoANewFileThatLandedFirstKeepsIt) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "of A in " + p);
    scan_a();
    wait_feed();
    pull_b();
    fs::rename(a_root / (p + "f.txt"), a_root / (p + "g.txt"));
    write_text(b_docs / (p + "g.txt"), "new of B in " + p);
    scan_a_while([&] { scan_b(); });
    settle();
    EXPECT_TRUE(anywhere("of A in " + p));
    EXPECT_EQ(files_below(b_docs).count("Docs/" + p + "g.txt (çakışma)") +
                  files_below(b_docs).count("Docs/" + p + "g.txt"),
              2u);
    EXPECT_TRUE(anywhere("new of B in " + p)) << "B's new file is lost";
    expect_agreement();
  });
}

// A deletes a file while B's edit of it is on its way: the edit comes back beside the name,
// also when the platform fails its first download (the pull stops there, and the next one
// brings it back: nothing moves past it).
TEST_F(Unseen, AnEditThatLandedBeforeADeletionComesBack) {
  each_feed([&](const std::string& feed) {
    for (bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "the first download fails" : "the platform answers");
      const std::string p = feed + (failing ? "failing-" : "");
      write_text(a_root / (p + "e.txt"), "v1");
      scan_a();
      wait_feed();
      pull_b();
      fs::remove(a_root / (p + "e.txt"));
      write_text(b_docs / (p + "e.txt"), "edit of B in " + p);
      scan_a_while([&] { scan_b(); });
      if (failing) {
        wait_feed();
        fault({{"method", "GET"}, {"path", "/api/sync/versions/"}, {"status", 503}, {"times", 1}});
        EXPECT_FALSE(pull(a->app, a->st).ok());
      }
      settle();
      EXPECT_EQ(read_text(a_root / (p + "e.txt (çakışma)")), "edit of B in " + p);
      EXPECT_FALSE(fs::exists(a_root / (p + "e.txt")));
      expect_agreement();
    }
  });
}

// B, which mirrors A's folder, deletes a file while A's edit of it is on its way, and B's
// next pull does not get the device list: the edit to bring back waits for the mirror's name
// instead of going to a folder that no scan reads, and then comes back beside its name.
TEST_F(Unseen, AnEditToBringBackIntoAMirrorWaitsForTheMirrorsName) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "e.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    fs::remove(b_docs / (p + "e.txt"));
    write_text(a_root / (p + "e.txt"), "edit of A in " + p);
    // B's deletion is held on its way while A's edit lands.
    while_commit_held([&] { scan_b(); }, [&] { scan_a(); });
    wait_feed();
    {
      auto in = b->st.locked();
      in->device_slugs.clear();  // as after a restart
    }
    // The roots request of the mirrored device goes first and passes.
    fault({{"method", "GET"}, {"path", "/api/sync/devices"}, {"status", 503}, {"skip", 1}});
    EXPECT_FALSE(pull(b->app, b->st).ok());
    EXPECT_FALSE(fs::exists(mirror / fmt::format("device-{}", a->id())));
    settle();
    EXPECT_EQ(read_text(a_root / (p + "e.txt (çakışma)")), "edit of A in " + p);
    expect_agreement();
  });
}

// B, which mirrors A's folder, deletes a file while A's edit of it is on its way, and B's
// deletion lands after the edit with its answer lost: the platform deleted A's edit, which B
// never saw. The feed shows B's deletion as B's own, and the edit comes back beside its name.
TEST_F(Unseen, ADeletionWhoseAnswerWasLostBringsBackTheEditItTook) {
  each_feed([&](const std::string& p) {
    synced(p + "e.txt");
    fs::remove(b_docs / (p + "e.txt"));
    write_text(a_root / (p + "e.txt"), "edit of A in " + p);
    // B's deletion is held on its way while A's edit lands; then its answer is lost.
    while_commit_held([&] { EXPECT_FALSE(scan_and_commit(b->app, b->st, std::nullopt).ok()); },
                      [&] { scan_a(); }, true);
    // B's engine pulls first, as it does when it starts.
    wait_feed();
    pull_b();
    settle();
    EXPECT_EQ(read_text(a_root / (p + "e.txt (çakışma)")), "edit of A in " + p);
    EXPECT_FALSE(fs::exists(a_root / (p + "e.txt")));
    expect_agreement();
  });
}

// B saves a new file while A saves one of the same name, and B's commit lands after A's with its
// answer lost: the platform took A's file for B's, which B never saw. B learns its commit
// from the feed, and A's file comes back beside its name.
TEST_F(Unseen, ANewFileWhoseAnswerWasLostBringsBackTheFileItTook) {
  each_feed([&](const std::string& p) {
    synced(p + "first.txt");
    write_text(b_docs / (p + "n.txt"), "new of B in " + p);
    while_commit_held([&] { EXPECT_FALSE(scan_and_commit(b->app, b->st, std::nullopt).ok()); },
                      [&] {
                        write_text(a_root / (p + "n.txt"), "new of A in " + p);
                        scan_a();
                      },
                      true);
    wait_feed();
    pull_b();
    settle();
    EXPECT_TRUE(anywhere("new of A in " + p)) << "A's file is lost";
    EXPECT_TRUE(anywhere("new of B in " + p));
    expect_agreement();
  });
}

// B, which mirrors A's folder, changes a file twice, each change committed, and pulls while
// its feed shows only the first: the file keeps B's second change, which the row holds.
TEST_F(Unseen, AMirrorsOlderCommitShownLateLeavesItsNewerEdit) {
  each_feed([&](const std::string& p) {
    for (bool rename : {false, true}) {
      SCOPED_TRACE(rename ? "first a rename" : "first an edit");
      const std::string q = p + (rename ? "renamed-" : "edited-");
      synced(q + "f.txt");
      const fs::path now = b_docs / (q + (rename ? "g.txt" : "f.txt"));
      if (rename)
        fs::rename(b_docs / (q + "f.txt"), now);
      else
        write_text(now, "v2 of B");
      scan_b();
      wait_feed();
      write_text(now, "v3 of B, longer than the one before");
      scan_b();
      pull_b();
      EXPECT_EQ(read_text(now), "v3 of B, longer than the one before");
      settle();
      EXPECT_EQ(read_text(now), "v3 of B, longer than the one before");
      expect_agreement();
    }
  });
}

// A replaces a folder by a file of its name while B's edit of a file in it is on its way: the
// edit comes back in a folder beside that file, and nothing stays in error.
TEST_F(Unseen, AnEditBelowAFolderThatBecameAFileComesBackBesideIt) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "d") / "c.txt", "v1");
    scan_a();
    wait_feed();
    pull_b();
    fs::remove_all(a_root / (p + "d"));
    write_text(a_root / (p + "d"), "a file of A");
    write_text(b_docs / (p + "d") / "c.txt", "edit of B in " + p);
    scan_a_while([&] { scan_b(); });
    settle();
    EXPECT_EQ(read_text(a_root / (p + "d")), "a file of A");
    EXPECT_EQ(read_text(a_root / (p + "d (çakışma)") / "c.txt"), "edit of B in " + p);
    EXPECT_NE(a->st.status().state, "error") << a->st.status().error.value_or("");
    expect_agreement();
  });
}

// B deletes a file and puts a new one of that name; A, which has not pulled, deletes the
// file too, once before its feed shows B's changes and once after: A's deletion was of the
// old node, which is gone already, and B's new file stays at its name. Sent before A could
// see it, the deletion takes B's file on the platform, which comes back beside the name.
TEST_F(Unseen, ADeletionOfAGoneNodeLeavesTheNewFileOfItsName) {
  each_feed([&](const std::string& p) {
    for (bool seen : {false, true}) {
      SCOPED_TRACE(seen ? "A's feed shows B's changes" : "A's feed may not show them yet");
      const std::string name = p + (seen ? "seen.txt" : "unseen.txt");
      write_text(a_root / name, "v1");
      scan_a();
      wait_feed();
      pull_b();
      fs::remove(b_docs / name);
      scan_b();
      write_text(b_docs / name, "new of B in " + name);
      scan_b();
      if (seen) wait_feed();
      fs::remove(a_root / name);
      scan_a();
      settle();
      const std::string kept = seen || feed_delay_ms == 0 ? name : name + " (çakışma)";
      EXPECT_EQ(read_text(a_root / kept), "new of B in " + name);
      EXPECT_EQ(read_text(b_docs / kept), "new of B in " + name);
      expect_agreement();
    }
  });
}

// B renames a file and syncs; A, once its feed shows that, renames the file too: A's move
// follows B's, and the pull that comes right after it, whose feed may show B's move but not
// yet A's own, leaves the file at A's name.
TEST_F(Unseen, TheLaterOfTwoRenamesStaysOnBothDevices) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    fs::rename(b_docs / (p + "f.txt"), b_docs / (p + "b.txt"));
    scan_b();
    wait_feed();
    fs::rename(a_root / (p + "f.txt"), a_root / (p + "a.txt"));
    settle();
    EXPECT_EQ(read_text(a_root / (p + "a.txt")), "v1");
    EXPECT_FALSE(fs::exists(a_root / (p + "b.txt")));
    expect_agreement();
  });
}

// A makes a file, renames it twice and edits it, all before its feed shows more than the
// file's first commit: that commit says nothing of where the file is now, and the edit goes
// up where it is.
TEST_F(Unseen, AFileMovedOnBeforeTheFeedShowsItStaysWhereItWent) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    fs::rename(a_root / (p + "f.txt"), a_root / (p + "c.txt"));
    scan_a();
    fs::rename(a_root / (p + "c.txt"), a_root / (p + "d.txt"));
    scan_a();
    write_text(a_root / (p + "d.txt"), "v2, longer than the first");
    scan_a();
    settle();
    EXPECT_EQ(read_text(a_root / (p + "d.txt")), "v2, longer than the first");
    EXPECT_FALSE(fs::exists(a_root / (p + "f.txt")));
    EXPECT_FALSE(fs::exists(a_root / (p + "c.txt")));
    expect_agreement();
  });
}

// A edits a file while B, which has not pulled the edit, renames it and then deletes it under
// its new name. B's move lands after A's edit: the platform keeps it as a conflict and the
// node stays where it was, and A's edit is the file at its name on both devices. (Where B's
// feed did not show the edit yet, B's deletion takes the node, and the edit comes back
// beside its name.)
TEST_F(Unseen, ARenameOfAFileEditedElsewhereKeepsTheEdit) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    write_text(a_root / (p + "f.txt"), "v2 of A");
    scan_a();
    fs::rename(b_docs / (p + "f.txt"), b_docs / (p + "g.txt"));
    scan_b();
    fs::remove(b_docs / (p + "g.txt"));
    scan_b();
    settle();
    const std::string kept = feed_delay_ms == 0 ? "f.txt" : "f.txt (çakışma)";
    EXPECT_EQ(read_text(a_root / (p + kept)), "v2 of A");
    EXPECT_FALSE(fs::exists(a_root / (p + "g.txt")));
    expect_agreement();
  });
}

// A's edit reaches the platform but its answer is lost, and A edits again at once: the next
// edit goes up on the version the first one made, wherever the feed shows that first
// commit yet or not, and no conflict comes of A's own edits.
TEST_F(Unseen, AnEditAfterALostAnswerGoesUpOnTheVersionThatArrived) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    pull_a();
    write_text(a_root / (p + "f.txt"), "v2 of A");
    scan_a_losing_answer();
    write_text(a_root / (p + "f.txt"), "v3 of A, a little longer");
    scan_a();
    settle();
    EXPECT_EQ(read_text(a_root / (p + "f.txt")), "v3 of A, a little longer");
    EXPECT_EQ(conflicts(*a), 0u);
    expect_agreement();
  });
}

// B puts a new file where A puts one of the same name, and A renames its file at once: where
// A's feed did not show B's file yet, A's commit took B's node, whose content comes back
// beside the name, and a pull whose feed shows both files but not yet A's rename leaves A's
// file where A's own later commit put it.
TEST_F(Unseen, ARenameRightAfterTakingANameKeepsTheRenamedFile) {
  each_feed([&](const std::string& p) {
    write_text(b_docs / (p + "b.txt"), "new of B");
    scan_b();
    write_text(a_root / (p + "b.txt"), "new of A, longer than B's");
    scan_a();
    // Where the scan saw B's file, A's own went beside it.
    const fs::path mine = fs::exists(a_root / (p + "b.txt (çakışma)"))
                              ? a_root / (p + "b.txt (çakışma)")
                              : a_root / (p + "b.txt");
    wait_feed();
    fs::rename(mine, a_root / (p + "a.txt"));
    scan_a();
    pull_a();
    settle();
    EXPECT_EQ(read_text(a_root / (p + "a.txt")), "new of A, longer than B's");
    EXPECT_TRUE(anywhere("new of B"));
    expect_agreement();
  });
}

// B renames a file and edits it under its new name; A, whose feed does not show that yet,
// deletes the file under its old name. The deletion names a path that no longer holds the
// file, so it deletes nothing, and B's edit is the file under its new name everywhere.
TEST_F(Unseen, ADeletionOfTheOldNameLeavesAFileMovedAndEditedElsewhere) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    fs::rename(b_docs / (p + "f.txt"), b_docs / (p + "g.txt"));
    scan_b();
    write_text(b_docs / (p + "g.txt"), "v2 of B");
    scan_b();
    fs::remove(a_root / (p + "f.txt"));
    scan_a();
    settle();
    EXPECT_EQ(read_text(a_root / (p + "g.txt")), "v2 of B");
    EXPECT_FALSE(fs::exists(a_root / (p + "g.txt (çakışma)")));
    expect_agreement();
  });
}

// B renames a file onto a name where A has an empty folder, and A, whose feed does not show
// the rename yet, deletes the file under its old name: the deletion missed the file, so it
// follows it to its new name, the folder there notwithstanding.
TEST_F(Unseen, ADeletionFollowsARenameOntoAnEmptyFolderOfItsName) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1 in " + p);
    scan_a();
    wait_feed();
    pull_b();
    fs::create_directory(a_root / (p + "b"));
    fs::rename(b_docs / (p + "f.txt"), b_docs / (p + "b"));
    scan_b();
    fs::remove(a_root / (p + "f.txt"));
    scan_a();
    settle();
    EXPECT_FALSE(anywhere("v1 in " + p));
    expect_agreement();
  });
}

// B renames a file onto the name of a new file of A that B has not seen; A takes B's move, and
// A's user deletes the file there. That deletion is of B's renamed file, which A showed at the
// name: A's new file, which B's move replaced on the platform, comes back beside its name.
TEST_F(Unseen, ADeletionAfterAMoveOntoANewFileLeavesTheNewFile) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "seed.txt"), "seed in " + p);
    scan_a();
    wait_feed();
    pull_b();
    fs::rename(b_docs / (p + "seed.txt"), b_docs / (p + "b.txt"));
    write_text(a_root / (p + "b.txt"), "new of A in " + p);
    scan_a();
    scan_b();
    wait_feed();
    pull_a();
    if (read_text(a_root / (p + "b.txt")) == "seed in " + p) fs::remove(a_root / (p + "b.txt"));
    scan_a();
    settle();
    EXPECT_TRUE(anywhere("new of A in " + p)) << "A's new file is lost";
    expect_agreement();
  });
}


// B, which mirrors A's folder, edits a file twice, each edit sent by a scan of its own, and
// pulls when a lagging feed shows only the first: B's own older edit never replaces its newer
// one, here or on A.
TEST_F(Unseen, AnOlderEditOfThisDeviceInAMirrorNeverReplacesItsNewerOne) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "e.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    write_text(b_docs / (p + "e.txt"), "edit 1 of B");
    scan_b();
    wait_feed();
    write_text(b_docs / (p + "e.txt"), "the second edit of B");
    scan_b();
    pull_b();
    EXPECT_EQ(read_text(b_docs / (p + "e.txt")), "the second edit of B");
    settle();
    EXPECT_EQ(read_text(a_root / (p + "e.txt")), "the second edit of B");
    expect_agreement();
  });
}


// A renames a file onto a name where B saves a new file whose commit lands after A's look at
// the feed, and the answer to A's commit is lost: A learns from the feed that its move
// arrived, and B's file, which the move replaced, comes back beside the name.
TEST_F(Unseen, AMoveWhoseAnswerWasLostBringsBackTheFileItReplaced) {
  write_text(a_root / "lost-f.txt", "of A");
  scan_a();
  pull_b();
  fs::rename(a_root / "lost-f.txt", a_root / "lost-g.txt");
  write_text(b_docs / "lost-g.txt", "new of B");
  fault({{"method", "POST"}, {"path", "/api/sync/commit"}, {"delayMs", 1500}, {"cutAfterBytes", 0}});
  std::thread scan([&] { EXPECT_FALSE(scan_and_commit(a->app, a->st, std::nullopt).ok()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  scan_b();
  scan.join();
  settle();
  EXPECT_TRUE(anywhere("of A"));
  EXPECT_TRUE(anywhere("new of B")) << "B's new file is lost";
  expect_agreement();
}


// A renames a file and edits it, the answer to that commit is lost, and A renames the file
// again before its feed shows the commit: the name between leaves every device too.
TEST_F(Unseen, ARenameAfterALostAnswerThatTheFeedDoesNotShowYetLeavesNoNameBetween) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "v1");
    scan_a();
    wait_feed();
    pull_b();
    fs::rename(a_root / (p + "f.txt"), a_root / (p + "g.txt"));
    write_text(a_root / (p + "g.txt"), "edited in " + p);
    scan_a_losing_answer();
    fs::rename(a_root / (p + "g.txt"), a_root / (p + "h.txt"));
    scan_a();
    settle();
    EXPECT_FALSE(node("Docs/" + p + "g.txt").is_object()) << "the name between stays";
    EXPECT_EQ(read_text(b_docs / (p + "h.txt")), "edited in " + p);
    expect_agreement();
  });
}


// A renames and edits a file onto the name of a new file of B that A has not seen, so that its
// commit becomes the next version of B's file; B takes that version and its user deletes it.
// B's own file, which A's commit replaced, comes back beside its name.
TEST_F(Unseen, ANewFileReplacedUnseenComesBackAfterItsDeviceDeletesTheReplacement) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "seed.txt"), "seed in " + p);
    scan_a();
    wait_feed();
    pull_b();
    write_text(b_docs / (p + "b.txt"), "new of B in " + p);
    scan_b();
    fs::rename(a_root / (p + "seed.txt"), a_root / (p + "b.txt"));
    write_text(a_root / (p + "b.txt"), "edit of A in " + p);
    scan_a();
    wait_feed();
    pull_b();
    if (read_text(b_docs / (p + "b.txt")) == "edit of A in " + p) {
      fs::remove(b_docs / (p + "b.txt"));
      scan_b();
    }
    settle();
    EXPECT_TRUE(anywhere("new of B in " + p)) << "B's new file is lost";
    expect_agreement();
  });
}


// A renames a file onto the name of B's new file, which A has not seen, so that A's node takes
// that name; B's user deletes B's file there. B's deletion took A's node, which B still holds
// at its old name: that name leaves B as it left A, and A's content comes back beside the name
// it went to. The same where the answer to B's deletion is lost.
TEST_F(Unseen, ADeletionOfAFileMovedThereUnseenLeavesNoCopyAtItsOldName) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "the deletion's answer lost" : "the deletion answered");
    each_feed([&](const std::string& feed) {
      const std::string p = feed + (lost ? "lost-" : "");
      write_text(a_root / (p + "f.txt"), "of A in " + p);
      scan_a();
      wait_feed();
      pull_b();
      write_text(b_docs / (p + "g.txt"), "new of B in " + p);
      scan_b();
      fs::rename(a_root / (p + "f.txt"), a_root / (p + "g.txt"));
      scan_a();
      fs::remove(b_docs / (p + "g.txt"));
      if (lost) {
        lose_next_commit_answer();
        EXPECT_FALSE(scan_and_commit(b->app, b->st, std::nullopt).ok());
      } else {
        scan_b();
      }
      settle(6);  // each device brings back a copy, and the second one's name waits for the first
      EXPECT_TRUE(anywhere("of A in " + p)) << "A's file is lost";
      EXPECT_FALSE(node("Docs/" + p + "f.txt").is_object()) << "the old name came back";
      EXPECT_FALSE(fs::exists(b_docs / (p + "f.txt")));
      expect_agreement();
    });
  }
}

// A's new file takes the node of B's file of its name; B renames the node, now holding A's
// file, and A's new file of the new name takes the node again. A's pull reads a feed that
// shows B's rename but not yet A's second commit: that commit took the rename's place, so A
// keeps its new file, and the file B renamed comes back beside it.
TEST_F(Unseen, ASecondCommitOnANodeTakesThePlaceOfWhatAnotherDeviceDidBetween) {
  using std::chrono::milliseconds;
  const auto now_ms = [] {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  synced("twice-seed.txt");
  write_text(b_docs / "twice-f.txt", "of B");
  scan_b();
  set_feed_delay(5000);
  write_text(a_root / "twice-f.txt", "of A");
  scan_a();
  set_feed_delay(0);
  pull_b();
  fs::rename(b_docs / "twice-f.txt", b_docs / "twice-g.txt");
  scan_b();
  const auto renamed_by = now_ms();
  // A does not see the rename yet when it sends its new file of that name.
  set_feed_delay(5000);
  std::this_thread::sleep_for(milliseconds(100));
  write_text(a_root / "twice-g.txt", "new of A");
  scan_a();
  // A's pull sees the rename, but not what A sent after it.
  set_feed_delay(static_cast<int>(now_ms() - renamed_by - 50));
  pull_a();
  EXPECT_EQ(read_text(a_root / "twice-g.txt"), "new of A");
  set_feed_delay(0);
  settle();
  EXPECT_EQ(read_text(a_root / "twice-g.txt"), "new of A");
  EXPECT_TRUE(anywhere("of A")) << "the file B renamed is lost";
  EXPECT_TRUE(anywhere("of B")) << "B's file is lost";
  EXPECT_FALSE(fs::exists(a_root / "twice-f.txt"));
  expect_agreement();
}

// Both devices rename a file onto the name of A's new file (B has not seen it), and A edits it
// there, so that A's scan
// sends an edit of the file it replaced and the deletion of the old name. B's rename landed
// first: the edit is kept as a conflict version of the renamed file, and the deletion deletes
// nothing. It does not follow the renamed file to the name A holds its edit at: both devices
// end with the platform's version, and A's edit stays a conflict version.
TEST_F(Unseen, ADeletionThatMissedARenamedFileDoesNotFollowItOntoAnEditOfItsName) {
  each_feed([&](const std::string& p) {
    write_text(a_root / (p + "f.txt"), "f in " + p);
    scan_a();
    wait_feed();
    pull_b();
    write_text(a_root / (p + "d.txt"), "d in " + p);
    scan_a();
    fs::rename(b_docs / (p + "f.txt"), b_docs / (p + "d.txt"));
    scan_b();
    fs::rename(a_root / (p + "f.txt"), a_root / (p + "d.txt"));
    write_text(a_root / (p + "d.txt"), "A's edit in " + p);
    scan_a();
    settle();
    expect_agreement();
  });
  EXPECT_GT(conflicts(*a), 0u);
}

// A tree of new files too big to fit at once to what another device did meanwhile: the scan
// pulls first, and then sends the tree a batch at a time.
TEST_F(Merge, ABigTreeWhileAnotherDeviceChangedSomethingGoesUpAfterAPull) {
  write_text(a_root / "seed.txt", "v1");
  scan_a();
  pull_b();
  constexpr int kFiles = 20 * 1000 + 500;
  for (int i = 0; i < kFiles; ++i)  // of one content: the platform takes its block once
    write_text(a_root / "big" / fmt::format("{:02}", i % 50) / fmt::format("{}.txt", i), "f");
  write_text(b_docs / "of-b.txt", "of B");
  scan_b();
  scan_a();
  EXPECT_EQ(read_text(a_root / "of-b.txt"), "of B") << "no pull before the tree went up";
  size_t sent = 0;
  for (const auto& [rel, hash] : platform_files()) sent += rel.starts_with("Docs/big/");
  EXPECT_EQ(sent, static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace sync
