/*
 * Exercises the path helpers against a real file system, using a temporary folder made for each
 * test and removed after it. The cases cover folder lookup, atomic replacement with its
 * permissions, refusal of special files, read limits, and paths that try to leave their base.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/od-paths-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { core::fs::remove_all(dir_); }
  core::fs::path dir_;
};

TEST_F(PathsTest, FoldersFollowXdgVariables) {
  setenv("XDG_DATA_HOME", (dir_ / "d").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir_ / "c").c_str(), 1);
  EXPECT_EQ(core::app_data_dir(), dir_ / "d" / "com.mirola.omnidesk");
  EXPECT_EQ(core::app_cache_dir(), dir_ / "c" / "com.mirola.omnidesk");
  // With the variable gone, the lookup has to fall back to HOME.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(core::app_data_dir(), dir_ / ".local/share/com.mirola.omnidesk");
}

TEST_F(PathsTest, AtomicWriteIsPrivateAndReplaces) {
  auto f = dir_ / "sub" / "config.json";
  ASSERT_TRUE(core::write_atomic(f, "one"));
  // The second write finds an existing file and must replace it.
  ASSERT_TRUE(core::write_atomic(f, "two"));
  EXPECT_EQ(core::read_file(f).value(), "two");
  struct stat st{};
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  stat(f.parent_path().c_str(), &st);
  // write_atomic created sub itself, so the folder's mode is checked as well.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A single entry shows that no temporary file was left beside the target.
  EXPECT_EQ(std::distance(core::fs::directory_iterator(f.parent_path()), {}), 1);
}

// Only regular files are read or opened, at once and without blocking, and a
// limit stops the read right after it.
TEST_F(PathsTest, ReadsOnlyRegularFilesAndStopsAtTheLimit) {
  // Larger than the 65536-byte starting buffer, so the limit of 65537 cuts inside the content.
  std::string big(100000, 'k');
  ASSERT_TRUE(core::write_atomic(dir_ / "big", big));
  // Nothing ever writes to this FIFO, so a blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  core::fs::create_directory(dir_ / "folder");
  const std::string not_regular(core::kNotRegularFile);
  // /proc/self/status covers a file whose reported size is 0, and /dev/zero one that would never
  // end. The name with a NUL must fail even though the part before it exists.
  struct Case {
    core::fs::path path;
    size_t limit;
    std::string want;  // the content's size, or the error
  } cases[] = {
      {dir_ / "big", SIZE_MAX, "100000"},
      {dir_ / "big", 65537, "65537"},
      {dir_ / "big", 0, "0"},
      {"/proc/self/status", 10, "10"},
      {dir_ / "fifo", SIZE_MAX, not_regular},
      {"/dev/zero", 65537, not_regular},
      {"/dev/urandom", SIZE_MAX, not_regular},
      {dir_ / "folder", SIZE_MAX, "Bir klasör (os error 21)"},
      {dir_ / "missing", SIZE_MAX, "Dosya ya da klasör yok (os error 2)"},
      {core::fs::path((dir_ / "big").string() + std::string(1, '\0') + "x"), SIZE_MAX,
       "Yol NUL karakteri içeremez: " + (dir_ / "big").string()},
  };
  for (const auto& c : cases) {
    auto r = core::read_file(c.path, c.limit);
    EXPECT_EQ(r ? std::to_string(r->size()) : r.error(), c.want) << c.path;
  }
  // A FIFO without a reader is refused for writing too, instead of waiting for one.
  auto w = core::open_regular(dir_ / "fifo", O_WRONLY);
  EXPECT_EQ(w ? "opened" : w.error(), not_regular);
}

TEST_F(PathsTest, JoinInsideRefusesEscapes) {
  core::fs::create_directories(dir_ / "base" / "in");
  // Makes link/passwd lie under base by its text but in /etc once resolved.
  core::fs::create_directory_symlink("/etc", dir_ / "base" / "link");
  struct Case {
    const char* rel;
    bool ok;
  } cases[] = {{"in/file", true}, {"a/../b", true}, {"../x", false}, {"in/../../x", false},
               {"/etc/passwd", false}, {"link/passwd", false}, {"new/dir/file", true}};
  // new/dir/file passes without existing, because only the existing prefix is resolved, and a/../b
  // passes because it normalises to b.
  for (const auto& c : cases) EXPECT_EQ(core::join_inside(dir_ / "base", c.rel).ok(), c.ok) << c.rel;
}

}  // namespace
