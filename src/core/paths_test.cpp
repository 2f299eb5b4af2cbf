#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(core::app_data_dir(), dir_ / ".local/share/com.mirola.omnidesk");
}

TEST_F(PathsTest, AtomicWriteIsPrivateAndReplaces) {
  auto f = dir_ / "sub" / "config.json";
  ASSERT_TRUE(core::write_atomic(f, "one"));
  ASSERT_TRUE(core::write_atomic(f, "two"));
  EXPECT_EQ(core::read_file(f).value(), "two");
  struct stat st{};
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  stat(f.parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(core::fs::directory_iterator(f.parent_path()), {}), 1);
}

TEST_F(PathsTest, JoinInsideRefusesEscapes) {
  core::fs::create_directories(dir_ / "base" / "in");
  core::fs::create_directory_symlink("/etc", dir_ / "base" / "link");
  struct Case {
    const char* rel;
    bool ok;
  } cases[] = {{"in/file", true}, {"a/../b", true}, {"../x", false}, {"in/../../x", false},
               {"/etc/passwd", false}, {"link/passwd", false}, {"new/dir/file", true}};
  for (const auto& c : cases) EXPECT_EQ(core::join_inside(dir_ / "base", c.rel).ok(), c.ok) << c.rel;
}

}  // namespace
