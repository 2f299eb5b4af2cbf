/*
 * Checks the start-up helpers against the real file system and environment. The token tests go
 * from the decision to hand over, through writing and taking the file, to the choice of its
 * folder; the remaining ones cover the permission sweep and the renderer variable. Each file test
 * clears its own folder under the test temp directory first, so leftovers of an aborted run do not
 * matter.
 */
#include "host/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/paths.h"

namespace host {
namespace {

TEST(TokenHandOver, WritesOnlyForATokenAndALinkArgument) {
  struct Case {
    const char* token;
    std::vector<std::string> argv;
    bool writes;
  };
  // The link must come after argv[0], match in lower case and contain both slashes, but nothing
  // has to follow them. The last case has a proper link and fails only because its token is not
  // UTF-8.
  const Case cases[] = {
      {"", {"omnidesk", "mirola://share/abc"}, false},
      {nullptr, {"omnidesk", "mirola://share/abc"}, false},
      {"tok", {"omnidesk", "--flag", "mirola://share/abc"}, true},
      {"tok", {"omnidesk", "MIROLA://share/abc"}, false},
      {"tok", {"omnidesk", "mirola:/x"}, false},
      {"tok", {"omnidesk", "mirola://"}, true},
      {"tok", {"omnidesk", "mirola:/"}, false},
      {"tok", {"mirola://argv0"}, false},
      {"tok", {"omnidesk", "mirola://a", "mirola://b"}, true},
      {"tok", {"omnidesk"}, false},
      {"\xff\xfe", {"omnidesk", "mirola://share/abc"}, false},
  };
  for (const auto& c : cases) {
    auto token = token_to_hand_over(c.token, c.argv);
    // A null token is printed as "(none)" because a null char pointer must not be streamed as
    // text.
    EXPECT_EQ(token.has_value(), c.writes)
        << (c.token ? c.token : "(none)") << " " << c.argv.back();
    if (token) EXPECT_EQ(*token, c.token);
  }
}

TEST(TokenHandOver, FileIsPrivateExactAndOnlyARegularFileOfOurs) {
  auto dir = core::fs::path(testing::TempDir()) / "token-test";
  core::fs::remove_all(dir);
  core::fs::create_directories(dir);
  auto path = dir / "mirola-activation-token";
  ASSERT_TRUE(write_activation_token(path, "abc"));
  // The second token is shorter on purpose: without truncation the file would hold "xyc".
  ASSERT_TRUE(write_activation_token(path, "xy"));
  EXPECT_EQ(core::read_file(path).value(), "xy");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(take_activation_token(path), "xy");
  EXPECT_FALSE(core::fs::exists(path));
  // The first take removed the file, so a second one finds nothing and answers with an empty
  // string.
  EXPECT_EQ(take_activation_token(path), "");

  auto target = dir / "elsewhere";
  std::ofstream(target) << "keep";
  struct Planted {
    const char* name;
    std::function<void()> plant;
  } planted[] = {
      {"a link", [&] { core::fs::create_symlink(target, path); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a folder", [&] { core::fs::create_directory(path); }},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(p.name);
    p.plant();
    EXPECT_FALSE(write_activation_token(path, "evil"));
    EXPECT_EQ(take_activation_token(path), "");
    EXPECT_EQ(core::read_file(target).value(), "keep");
    // A refused object is left in place by take_activation_token, so it must go before the next
    // one can be planted.
    core::fs::remove(path);
  }
}

TEST(TokenHandOver, PathIsInAPrivateRuntimeFolderOnly) {
  auto dir = core::fs::path(testing::TempDir()) / "token-runtime";
  core::fs::remove_all(dir);
  core::fs::create_directories(dir);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // The mode create_directories gives depends on the umask, so it is set to 0700 explicitly.
  core::fs::permissions(dir, core::fs::perms::owner_all, core::fs::perm_options::replace);
  EXPECT_EQ(activation_token_path(), dir / "mirola-activation-token");
  // This makes the mode 0750, and group access alone is enough to lose the path.
  core::fs::permissions(dir, core::fs::perms::group_read | core::fs::perms::group_exec,
                        core::fs::perm_options::add);
  EXPECT_EQ(activation_token_path(), std::nullopt);
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  // A relative value gives no path at all; it does not lead to the temporary folder.
  EXPECT_EQ(activation_token_path(), std::nullopt);

  ::unsetenv("XDG_RUNTIME_DIR");
  auto own = core::fs::temp_directory_path() / ("mirola-" + std::to_string(::geteuid()));
  EXPECT_EQ(activation_token_path(), own / "mirola-activation-token");
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  core::fs::remove_all(dir);
}

TEST(PrivateFolders, EveryFolderAndFileBelowLosesOthersAccess) {
  namespace fs = core::fs;
  auto top = fs::path(testing::TempDir()) / "private-tree";
  fs::remove_all(top);
  fs::create_directories(top / "data" / "a" / "b");
  std::ofstream(top / "data" / "a" / "f") << "x";
  std::ofstream(top / "outside") << "y";
  // The link sits inside the tree and points out of it. Were it followed, "outside" would end up
  // as 0600 instead of 0644.
  fs::create_symlink(top / "outside", top / "data" / "link");
  for (auto p : {top / "data", top / "data" / "a", top / "data" / "a" / "b"})
    fs::permissions(p, fs::perms(0755));
  fs::permissions(top / "data" / "a" / "f", fs::perms(0644));
  fs::permissions(top / "outside", fs::perms(0644));
  tighten_tree(top / "data");
  // Neither "new" nor "deep" exists yet, so this covers creation, and both levels are checked
  // below.
  tighten_tree(top / "new" / "deep");
  auto mode = [](const fs::path& p) {
    // lstat keeps the helper from reporting a link target's mode, and the mask drops the file type
    // bits.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  for (auto p : {top / "data", top / "data" / "a", top / "data" / "a" / "b", top / "new",
                 top / "new" / "deep"})
    EXPECT_EQ(mode(p), 0700u) << p;
  EXPECT_EQ(mode(top / "data" / "a" / "f"), 0600u);
  EXPECT_EQ(mode(top / "outside"), 0644u);
  fs::remove_all(top);
}

TEST(DmabufRenderer, SetOnlyWhenAbsent) {
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  default_dmabuf_renderer_off();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  // An empty value counts as present, so both values must survive the call.
  for (const char* v : {"", "0"}) {
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", v, 1);
    default_dmabuf_renderer_off();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), v);
  }
}

}  // namespace
}  // namespace host
