/*
 * Exercises whole-file replacement on real files, in a folder made for each test and removed after
 * it. A test creates a file object, writes, then commits, discards or drops it, and compares the
 * target's content and the folder's listing, where a leftover temporary file would show as an
 * extra name. Tables of cases cover the conditional commit and the permission bits, and the last
 * test drives write_all() through a pipe.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "core/paths.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/od-atomic-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // The directory iterator gives no fixed order, so the names are sorted to be comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Answers 0 when the path cannot be examined, which equals none of the modes expected below.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, TheTargetChangesOnlyAtTheCommit) {
  auto target = dir_ / "data.bin";
  ASSERT_TRUE(core::write_atomic(target, "old"));
  auto file = core::AtomicFile::create(target);
  ASSERT_TRUE(file) << file.error();
  std::string big(3 * 1024 * 1024 + 7, 'x');
  ASSERT_TRUE(file->write("new:"));
  ASSERT_TRUE(file->write(big));
  EXPECT_EQ(core::read_file(target).value(), "old");
  // 3145735 bytes of `big` and the 4 of "new:" make 3145739. They can be read by path before the
  // commit because write() hands them straight to the descriptor.
  EXPECT_EQ(core::read_file(file->temp_path()).value().size(), big.size() + 4);
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(core::read_file(target).value(), "new:" + big);
  EXPECT_EQ(names(), std::vector<std::string>{"data.bin"});
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesTheTargetAndNoTrace) {
  auto target = dir_ / "data.bin";
  ASSERT_TRUE(core::write_atomic(target, "old"));
  {
    auto file = core::AtomicFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("half"));
  }
  {
    auto file = core::AtomicFile::create(target);
    ASSERT_TRUE(file);
    file->discard();
    // discard() has set the descriptor to -1, so the fsync in commit() fails and the rename is
    // never reached.
    EXPECT_FALSE(file->commit());
  }
  EXPECT_EQ(core::read_file(target).value(), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"data.bin"});
}

TEST_F(AtomicFileTest, AFailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  auto target = dir_ / "busy";
  // A regular file cannot be renamed over a directory, so the commit gets through its writes and
  // fsync and fails at the rename.
  fs::create_directories(target / "inside");
  auto file = core::AtomicFile::create(target);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("x"));
  auto done = file->commit();
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().empty());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(names(), std::vector<std::string>{"busy"});
}

// A folder above the file is renamed before the commit: the commit fails, and the
// temporary file goes from where it went, as does one dropped uncommitted.
TEST_F(AtomicFileTest, ATemporaryFileWhoseFolderMovedIsStillRemoved) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    fs::create_directories(dir_ / "a");
    {
      auto file = core::AtomicFile::create(dir_ / "a" / "data.bin");
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->write("x"));
      // The recorded path under "a" is now gone. commit() fails at its rename, and in both rounds
      // discard() finds the file under "b" through the descriptor that is still open.
      fs::rename(dir_ / "a", dir_ / "b");
      if (commit) EXPECT_FALSE(file->commit());
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "b"));
    fs::remove_all(dir_ / "b");
  }
}

// commit_if asks about what the target holds at the rename: what it accepts is replaced, what
// it refuses stays in place with the temporary file kept.
TEST_F(AtomicFileTest, ACommitIfPlacesOnlyOverWhatItAccepts) {
  struct Case {
    const char* what;
    std::optional<std::string> old;  // the target's content, if there is a target
    bool accept;
  } cases[] = {{"accepted", "old", true},
               {"refused", "old", false},
               {"no target, accepted", std::nullopt, true},
               {"no target, refused", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = dir_ / "data.bin";
    if (c.old) {
      ASSERT_TRUE(core::write_atomic(target, *c.old));
    }
    auto file = core::AtomicFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    const fs::path temp = file->temp_path();
    std::optional<std::string> seen;
    auto placed = file->commit_if([&](const std::optional<fs::path>& replaced) {
      // After an exchange the old content lies under the temporary name, so it is read through the
      // path handed over and not through `target`.
      seen = replaced ? core::read_file(*replaced).value() : std::optional<std::string>();
      return c.accept;
    });
    // A refusal is no error: the result is good in all four cases and merely holds nothing when
    // the commit was refused.
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(seen, c.old);
    EXPECT_EQ(placed->has_value(), c.accept);
    if (c.accept) {
      EXPECT_EQ(core::read_file(target).value(), "new");
      EXPECT_EQ(names(), std::vector<std::string>{"data.bin"});
      struct stat now {};
      ASSERT_EQ(::lstat(target.c_str(), &now), 0);
      // A rename keeps the inode, so equal numbers show that the returned status belongs to the
      // file now at the target.
      EXPECT_EQ((*placed)->st_ino, now.st_ino);
    } else {
      EXPECT_EQ(fs::exists(target), c.old.has_value());
      if (c.old) {
        EXPECT_EQ(core::read_file(target).value(), *c.old);
      }
      // With an old target the names were swapped and swapped back, so the temporary name must
      // hold the new content again.
      EXPECT_EQ(core::read_file(temp).value(), "new");
      file->discard();
      EXPECT_EQ(names().size(), c.old ? 1u : 0u);
    }
    // The cases share one target name, and the last two need it to be absent.
    fs::remove(target);
  }
}

TEST_F(AtomicFileTest, ModesAndTemporaryNames) {
  // The expected modes depend on this umask: 0666 less 022 is 0644. It applies to the whole
  // process, so it is put back after the loop.
  mode_t old_umask = ::umask(022);
  // The only target that exists beforehand: its 0751 wins over `mode` with `keep_mode`, while "new
  // with keep" finds no file and falls back to 0644.
  ASSERT_TRUE(core::write_atomic(dir_ / "kept", "", 0751));
  struct Case {
    const char* name;
    core::AtomicOptions options;
    unsigned want;
  } cases[] = {
      {"fresh", {}, 0600},
      {"exact", {.mode = 0666}, 0666},
      {"less umask", {.mode = 0666, .less_umask = true}, 0644},
      {"kept", {.mode = 0666, .less_umask = true, .keep_mode = true}, 0751},
      {"new with keep", {.mode = 0666, .less_umask = true, .keep_mode = true}, 0644},
  };
  for (const auto& c : cases) {
    auto file = core::AtomicFile::create(dir_ / c.name, c.options);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(mode_of(file->temp_path()), c.want) << c.name;
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(mode_of(dir_ / c.name), c.want) << c.name;
  }
  ::umask(old_umask);

  auto a = core::AtomicFile::create(dir_ / "a.txt", {.temp_prefix = "a.", .temp_suffix = ".tmp"});
  auto b = core::AtomicFile::create(dir_ / "a.md", {.temp_prefix = "a.", .temp_suffix = ".tmp"});
  ASSERT_TRUE(a && b);
  std::string an = a->temp_path().filename(), bn = b->temp_path().filename();
  EXPECT_NE(an, bn);
  // "a." and ".tmp" take 6 characters, so a longer name proves that a unique part stands between
  // them.
  EXPECT_TRUE(an.starts_with("a.") && an.ends_with(".tmp") && an.size() > 6) << an;
  ASSERT_TRUE(a->write("text") && b->write("markdown"));
  ASSERT_TRUE(b->commit() && a->commit());
  EXPECT_EQ(core::read_file(dir_ / "a.txt").value(), "text");
  EXPECT_EQ(core::read_file(dir_ / "a.md").value(), "markdown");
}

TEST(WriteAll, ShortWritesToAPipeAreContinued) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string sent(1024 * 1024, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31);
  std::string got;
  // The reader has to run alongside: a pipe holds less than 1 MiB by default, and write_all()
  // would block with nobody draining it. Its loop ends only once the write end is closed, hence
  // the close before join().
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  });
  EXPECT_TRUE(core::write_all(fds[1], sent));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(got, sent);

  auto closed = core::write_all(-1, "x");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Geçersiz dosya tanıtıcısı (os error 9)");
}

}  // namespace
