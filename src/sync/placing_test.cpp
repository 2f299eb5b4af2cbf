// Changes from the platform that cannot be placed as they come: names and folders this
// device cannot take, a removal the file system refuses, a file that took a folder's
// place and a feed that does not move on. Each is reported once, kept pending and
// settled once it can be; nothing a user kept is lost on either device.
#include <fcntl.h>
#include <linux/fs.h>
// The kernel header's BLOCK_SIZE would hide the sync block size.
#undef BLOCK_SIZE
#include <sys/ioctl.h>
#include <unistd.h>

#include "two_devices_test_util.h"

namespace sync {
namespace {

size_t errors(Device& d) {
  return d.app.events_named("sync:error").size();
}

size_t files_at_or_below(const fs::path& top) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::end(it);
       it.increment(ec))
    n += it->is_regular_file();
  return n;
}

// Makes a folder refuse removals below it (and gives that back) for the test's user:
// read-only for an ordinary user, immutable for root. False when neither can be done.
bool refuse_removals(const fs::path& dir, bool on) {
  if (::geteuid() != 0) {
    fs::permissions(dir, on ? fs::perms(0555) : fs::perms(0755));
    return true;
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST_F(TwoDevices, FailedLocalDeletionStaysPendingIsReportedOnceAndIsDoneLater) {
  write_text(a_root / "ro" / "del.txt", "to be deleted");
  write_text(a_root / "ro" / "keep.txt", "kept");
  scan_a();
  pull_b();
  ASSERT_EQ(read_text(b_docs / "ro" / "del.txt"), "to be deleted");
  if (!refuse_removals(b_docs / "ro", true)) GTEST_SKIP() << "no way to refuse removals here";

  fs::remove(a_root / "ro" / "del.txt");
  scan_a();
  pull_b();
  pull_b();
  EXPECT_TRUE(fs::exists(b_docs / "ro" / "del.txt"));
  EXPECT_EQ(errors(*b), 1u) << "one report for the refused removal";
  EXPECT_TRUE(b_row("Docs/ro/del.txt")) << "the row stays, so the file is no new file of B";
  scan_b();
  EXPECT_TRUE(node("Docs/ro/del.txt").is_null()) << "B does not upload the file again";

  ASSERT_TRUE(refuse_removals(b_docs / "ro", false));
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "ro" / "del.txt"));
  EXPECT_FALSE(b_row("Docs/ro/del.txt"));
  EXPECT_EQ(b->st.status().state, "idle");
  expect_agreement();
}

TEST_F(TwoDevices, FileReplacedByFolderAndBackConvergesOnBothDevices) {
  write_text(a_root / "x", "a file named x");
  scan_a();
  pull_b();

  fs::remove(a_root / "x");
  write_text(a_root / "x" / "inner.txt", "now a folder");
  scan_a();
  pull_b();
  EXPECT_EQ(read_text(b_docs / "x" / "inner.txt"), "now a folder");
  expect_agreement();

  // And back, this time from B: the folder emptied by the deletion gives way.
  fs::remove_all(b_docs / "x");
  write_text(b_docs / "x", "a file again");
  scan_b();
  pull_a();
  EXPECT_EQ(read_text(a_root / "x"), "a file again");
  EXPECT_EQ(errors(*a), 0u);
  EXPECT_EQ(errors(*b), 0u);
  expect_agreement();
}

TEST_F(TwoDevices, FolderEmptiedBySyncedDeletionsGoesButTheRootStays) {
  write_text(a_root / "d" / "e" / "only.txt", "last file");
  scan_a();
  pull_b();
  fs::remove(a_root / "d" / "e" / "only.txt");
  scan_a();
  pull_b();
  EXPECT_FALSE(fs::exists(b_docs / "d")) << "folders left empty by the deletion go";
  EXPECT_TRUE(fs::is_directory(b_docs)) << "the mirror root's folder stays";
}

// A name of the full 255 bytes arrives; a name with a newline and a file below a link that
// leads out of the mirror are each reported once and kept pending, and B deletes neither.
TEST_F(TwoDevices, NamesThatCannotBePlacedAreReportedOnceAndKept) {
  const std::string longest = std::string(251, 'n') + ".txt";
  const std::string newline = "line\nbreak.txt";
  write_text(a_root / "out" / "first.txt", "makes the folder");
  scan_a();
  pull_b();
  fs::remove_all(b_docs / "out");
  fs::create_directories(tmp.path() / "outside");
  fs::create_directory_symlink(tmp.path() / "outside", b_docs / "out");

  write_text(a_root / longest, "255 bytes of name");
  write_text(a_root / newline, "a name B refuses");
  write_text(a_root / "out" / "second.txt", "behind a link on B");
  scan_a();
  pull_b();
  pull_b();
  EXPECT_EQ(read_text(b_docs / longest), "255 bytes of name");
  EXPECT_FALSE(fs::exists(b_docs / newline));
  EXPECT_FALSE(fs::exists(tmp.path() / "outside" / "second.txt"));
  const auto reported = b->app.events_named("sync:error");
  ASSERT_EQ(reported.size(), 2u) << "each refusal is reported once";
  EXPECT_NE(reported[0].payload["message"].get<std::string>().find("line"), std::string::npos);
  EXPECT_NE(reported[1].payload["message"].get<std::string>().find("second.txt"),
            std::string::npos);
  EXPECT_EQ(b->st.status().state, "error") << "the changes stay pending";

  scan_b();
  EXPECT_FALSE(node("Docs/" + newline).is_null()) << "B deletes nothing it could not place";
  EXPECT_FALSE(node("Docs/out/second.txt").is_null());
  EXPECT_EQ(files_below(a_root), platform_files());
}

// Slugs that cannot name one folder below the mirror root: nothing is written for that
// device, the change is reported once and kept, and it arrives once the slug is sound.
TEST_F(TwoDevices, RefusedMirrorSlugKeepsItsChangesUntilTheSlugIsSound) {
  write_text(a_root / "s.txt", "mirrored");
  scan_a();
  for (const char* slug : {"../x", "", "other/sub", "."}) {
    {
      auto in = b->st.locked();
      in->device_slugs.clear();
    }
    fault({{"method", "GET"},
           {"path", "/api/sync/devices"},
           {"skip", 1},
           {"status", 200},
           {"body", Json::array({{{"id", a->id()}, {"slug", slug}}})}});
    pull_b();
    EXPECT_EQ(files_at_or_below(mirror), 0u) << slug;
    EXPECT_FALSE(fs::exists(tmp.path() / "B" / "x")) << slug;
  }
  EXPECT_EQ(errors(*b), 1u);
  pull_b();
  EXPECT_EQ(read_text(b_docs / "s.txt"), "mirrored");
  EXPECT_EQ(b->st.status().state, "idle");
  expect_agreement();
}

TEST_F(TwoDevices, FeedWhoseSeqDoesNotAdvanceEndsThePullWithAnError) {
  // Two answers: a third request would reach the real feed, which records it.
  fault({{"method", "GET"},
         {"path", "/api/sync/changes"},
         {"times", 2},
         {"status", 200},
         {"body", {{"seq", 5}, {"more", true}, {"changes", Json::array()}}}});
  auto r = pull(b->app, b->st);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("ilerlemiyor"), std::string::npos) << r.error();
  size_t asked = 0;
  for (const auto& q : standin("GET", "/__test/sync/requests?user=" + std::to_string(user)))
    asked += q["path"] == "/api/sync/changes";
  EXPECT_EQ(asked, 0u) << "the page that did not move on is the last one asked for";
}

}  // namespace
}  // namespace sync
