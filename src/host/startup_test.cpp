#include "host/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/paths.h"

namespace host {
namespace {

TEST(TokenHandOver, WritesOnlyForATokenAndALinkArgument) {
  struct Case {
    const char* token;
    std::vector<std::string> argv;
    bool writes;
  };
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
    EXPECT_EQ(token.has_value(), c.writes)
        << (c.token ? c.token : "(none)") << " " << c.argv.back();
    if (token) EXPECT_EQ(*token, c.token);
  }
}

TEST(TokenHandOver, FileIsPrivateExactAndNeverFollowsALink) {
  auto dir = core::fs::path(testing::TempDir()) / "token-test";
  core::fs::remove_all(dir);
  core::fs::create_directories(dir);
  auto path = dir / "mirola-activation-token";
  ASSERT_TRUE(write_activation_token(path, "abc"));
  ASSERT_TRUE(write_activation_token(path, "xy"));
  EXPECT_EQ(core::read_file(path).value(), "xy");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  core::fs::remove(path);
  auto target = dir / "elsewhere";
  std::ofstream(target) << "keep";
  core::fs::create_symlink(target, path);
  EXPECT_FALSE(write_activation_token(path, "evil"));
  EXPECT_EQ(core::read_file(target).value(), "keep");
}

TEST(TokenHandOver, PathFollowsRuntimeDir) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/42", 1);
  EXPECT_EQ(activation_token_path(), "/run/user/42/mirola-activation-token");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(activation_token_path(), core::fs::temp_directory_path() / "mirola-activation-token");
}

TEST(DmabufRenderer, SetOnlyWhenAbsent) {
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  default_dmabuf_renderer_off();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  for (const char* v : {"", "0"}) {
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", v, 1);
    default_dmabuf_renderer_off();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), v);
  }
}

}  // namespace
}  // namespace host
