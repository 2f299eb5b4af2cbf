// The X11 clipboard against a private Xvfb, with xclip as the other program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "clipsync/backend.h"
#include "clipsync/ops.h"
#include "clipsync/png.h"
#include "clipsync/send.h"
#include "clipsync/test_util.h"
#include "sync/hash.h"

namespace clipsync {
namespace {

pid_t xvfb_pid = 0;

bool have(const char* tool) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

// Runs a shell line with a time bound; its standard output.
std::string sh(const std::string& line) {
  std::string out;
  FILE* p = popen(("timeout 5 " + line).c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class X11Clip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have("Xvfb") || !have("xclip")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
      close(fds[0]);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the tests, after our owner's connection
      execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-nolisten", "tcp",
             "-screen", "0", "64x64x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char num[16] = {};
    if (poll(&p, 1, 5000) == 1 && read(fds[0], num, sizeof num - 1) > 0)
      setenv("DISPLAY", fmt::format(":{}", std::atoi(num)).c_str(), 1);
    close(fds[0]);
  }
  void SetUp() override {
    if (!getenv("DISPLAY") || xvfb_pid <= 0) GTEST_SKIP() << "Xvfb or xclip not available";
  }
  sync::TempDir tmp;
};

TEST_F(X11Clip, OurTextIsServedAfterTheCallReturns) {
  ASSERT_TRUE(backend::write_text("merhaba dünya").ok());
  EXPECT_EQ(sh("xclip -o -selection clipboard"), "merhaba dünya");
  EXPECT_EQ(backend::read_text(), "merhaba dünya");
}

TEST_F(X11Clip, TextOfAnotherProgramAndBlankText) {
  sh("sh -c 'printf \"from xclip\" | xclip -i -selection clipboard >/dev/null 2>&1'");
  EXPECT_EQ(backend::read_text(), "from xclip");
  sh("sh -c 'printf \"  \\n \" | xclip -i -selection clipboard >/dev/null 2>&1'");
  EXPECT_EQ(backend::read_text(), std::nullopt);
}

TEST_F(X11Clip, LargeImageThroughIncrAndBack) {
  Rgba img{400, 400, std::string(400 * 400 * 4, '\0')};
  std::mt19937 rng(7);
  for (auto& ch : img.pixels) ch = static_cast<char>(rng());
  auto png = encode_png(img);
  ASSERT_TRUE(png.ok());
  ASSERT_GT(png->size(), 256u * 1024);
  ASSERT_TRUE(backend::write_image_png(*png).ok());
  EXPECT_EQ(sh("xclip -o -selection clipboard -t image/png"), *png);
  EXPECT_EQ(backend::read_image_png(), *png);
  EXPECT_EQ(backend::read_text(), std::nullopt);
  EXPECT_FALSE(backend::write_image_png("not png").ok());
}

TEST_F(X11Clip, CopiedFilesAreFilesNotText) {
  auto a = tmp.path() / "a file.txt";
  sync::write_text(a, "A");
  core::fs::create_directories(tmp.path() / "folder");
  std::string list =
      fmt::format("file://{}\nfile://{}/folder\n",
                  std::string(a).replace(std::string(a).find(' '), 1, "%20"), tmp.path().string());
  sync::write_text(tmp.path() / "list", list);
  sh(fmt::format("xclip -i -selection clipboard -t text/uri-list {}",
                 (tmp.path() / "list").string()) +
     " >/dev/null 2>&1");
  EXPECT_EQ(backend::read_text(), std::nullopt);
  auto files = backend::read_file_list();
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, std::vector<core::fs::path>{a});
}

TEST_F(X11Clip, CopyAndSendNowAgainstTheStandIn) {
  using sync::standin_url;
  REQUIRE_STANDIN();
  sync::standin("POST", "/__test/reset");
  ClipDevice a(tmp.path() / "A"), b(tmp.path() / "B");
  a.enroll("A");
  b.enroll("B");
  ClipState& cs = a.app.state<ClipState>();
  // A long text from B arrives cut and is fetched whole.
  std::string long_text(3000, 'q');
  auto sent = send_item(b.app, b.st, long_text, std::nullopt);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(sent->textTruncated.value_or(false));
  ASSERT_TRUE(copy_item(a.st, cs, *sent).ok());
  EXPECT_EQ(sh("xclip -o -selection clipboard"), long_text);
  EXPECT_EQ(cs.inner->in.applied_hash, sync::sha_hex(long_text));

  // Send-now: every kind off before the configuration is loaded.
  auto r = send_now(a.app, a.st, cs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Metin gönderimi kapalı (Pano ayarları)");
  a.allow_all();
  r = send_now(a.app, a.st, cs);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, long_text.substr(0, 1000));
  ASSERT_TRUE(backend::write_text(std::string(262145, 'x')).ok());
  r = send_now(a.app, a.st, cs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Metin 256 KB sınırını aşıyor");
}

}  // namespace
}  // namespace clipsync
