// The data-control clipboard against a private headless sway, with the
// wl-clipboard tools as the other program.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <random>

#include "clipsync/backend.h"
#include "clipsync/png.h"
#include "clipsync/x11_fixture.h"

namespace clipsync {
namespace {

// The compositor's socket, empty until it is up.
std::string socket_path;

class WaylandClip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("DISPLAY");
    if (!have("sway")) return;
    static sync::TempDir run;  // the compositor's private runtime folder
    const auto dir = run.path();
    sync::write_text(dir / "sway.conf", "xwayland disable\n");
    chmod(dir.c_str(), 0700);
    // sway refuses to run as root: an unprivileged user owns its folder.
    const uid_t uid = getuid() == 0 ? 65534 : getuid();
    const gid_t gid = getuid() == 0 ? 65534 : getgid();
    if (chown(dir.c_str(), uid, gid) != 0 || chmod((dir / "sway.conf").c_str(), 0644) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // after setuid, which clears it
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
      setenv("HOME", dir.c_str(), 1);
      setenv("WLR_BACKENDS", "headless", 1);
      setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
      setenv("WLR_RENDERER", "pixman", 1);
      unsetenv("WAYLAND_DISPLAY");
      execlp("sway", "sway", "-c", (dir / "sway.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && pid > 0 && socket_path.empty(); ++i) {
      usleep(100000);
      std::error_code ec;
      for (const auto& e : core::fs::directory_iterator(dir, ec))
        if (e.is_socket() && e.path().filename().string().rfind("wayland-", 0) == 0)
          socket_path = e.path().string();
    }
    if (!socket_path.empty()) setenv("WAYLAND_DISPLAY", socket_path.c_str(), 1);
  }
  void SetUp() override {
    if (!have("sway")) GTEST_SKIP() << "sway not available";
    ASSERT_FALSE(socket_path.empty()) << "sway did not start";
  }
  // Waits until `read` answers `want` (another program's copy lands asynchronously).
  template <class F, class T>
  static void await(F read, const T& want) {
    for (int i = 0; i < 50 && read() != want; ++i) usleep(100000);
    EXPECT_EQ(read(), want);
  }
  sync::TempDir tmp;
};

TEST_F(WaylandClip, TextBothWays) {
  ASSERT_TRUE(backend::write_text("merhaba wayland").ok());
  EXPECT_EQ(sh("wl-paste -n"), "merhaba wayland");
  EXPECT_EQ(backend::read_text(kReadMax).value(), "merhaba wayland");
  sh("sh -c 'printf \"from wl-copy\" | wl-copy -t text/plain >/dev/null 2>&1'");
  await([] { return backend::read_text(kReadMax).value(); },
        std::optional<std::string>("from wl-copy"));
}

TEST_F(WaylandClip, LargeImageAndCopiedFiles) {
  Rgba img{400, 400, std::string(400 * 400 * 4, '\0')};
  std::mt19937 rng(5);
  for (auto& ch : img.pixels) ch = static_cast<char>(rng());
  auto png = encode_png(img);
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(backend::write_image_png(*png).ok());
  EXPECT_EQ(sh("wl-paste -t image/png"), *png);
  EXPECT_EQ(backend::read_image_png(kReadMax).value(), *png);
  EXPECT_EQ(backend::read_text(kReadMax).value(), std::nullopt);

  auto a = tmp.path() / "a.txt";
  sync::write_text(a, "A");
  sync::write_text(tmp.path() / "list", "file://" + a.string() + "\n");
  sh("wl-copy -t text/uri-list < " + (tmp.path() / "list").string() + " >/dev/null 2>&1");
  await([] { return backend::read_file_list(kReadMax).value(); },
        std::optional<std::vector<core::fs::path>>({a}));
  EXPECT_EQ(backend::read_text(kReadMax).value(), std::nullopt);
}

// A reader that takes a large paste slowly (64 KiB every half second) holds our
// owner only for a few seconds: a write after it still lands. The secret's hint
// is offered too.
TEST_F(WaylandClip, ASlowReaderDoesNotHoldTheClipboard) {
  ASSERT_TRUE(backend::write_text(std::string(4 << 20, 'w'), true).ok());
  EXPECT_NE(sh("wl-paste -l").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(sh("wl-paste -n -t x-kde-passwordManagerHint"), "secret");
  pid_t reader = fork();
  if (reader == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c",
          "timeout 60 wl-paste -n | (while :; do head -c 65536 >/dev/null; sleep 0.5; done)",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(500000);
  auto wrote = std::async(std::launch::async, [] { return backend::write_text("after"); });
  bool done = wrote.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  kill(-reader, SIGTERM);
  waitpid(reader, nullptr, 0);
  ASSERT_TRUE(done) << "the slow reader held the clipboard";
  EXPECT_TRUE(wrote.get().ok());
  await([] { return backend::read_text(kReadMax).value(); }, std::optional<std::string>("after"));
}

}  // namespace
}  // namespace clipsync
