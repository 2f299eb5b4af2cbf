#pragma once
// A private Xvfb for the clipboard tests of one process, with xclip as the
// other program; the tests skip when either is missing.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clipsync/display.h"
#include "sync/test_util.h"

namespace clipsync {

inline bool have(const char* tool) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

// Runs a shell line with a time bound; its standard output.
inline std::string sh(const std::string& line) {
  std::string out;
  FILE* p = popen(("timeout 60 " + line).c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The most the tests' clipboard reads take.
inline constexpr uint64_t kReadMax = uint64_t{64} << 20;

// xclip takes the clipboard with the bytes of `file` in `type`. Its claim reaches
// the server only after the command has returned, so this waits (at most a
// minute) until the clipboard serves those bytes; false when it never does.
inline bool xclip_copy(const core::fs::path& file, const std::string& type) {
  sh(fmt::format("xclip -i -selection clipboard -t {} {} >/dev/null 2>&1", type, file.string()));
  const std::string want = sync::read_text(file);
  for (int i = 0; i < 600; ++i) {
    auto h = backend::x11::open({kReadMax, backend::Clock::now() + backend::TRANSFER_TIME});
    auto got = h ? h->read(type) : core::Result<std::optional<std::string>>(std::nullopt);
    if (got && *got == want) return true;
    usleep(100000);
  }
  return false;
}

// The display number our own Xvfb reported, -1 until it has.
inline int own_display = -1;

class X11Clip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only our own server: never the desktop's display or a Wayland compositor.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (!have("Xvfb") || !have("xclip")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the tests, after our owner's connection
      execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-nolisten", "tcp",
             "-screen", "0", "64x64x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the number and its newline separately and dies when the second
    // write finds the pipe closed: read through the newline before closing.
    std::string num;
    pollfd p{fds[0], POLLIN, 0};
    char ch = 0;
    while (pid > 0 && ch != '\n' && poll(&p, 1, 60000) == 1 && read(fds[0], &ch, 1) == 1) num += ch;
    if (ch == '\n') {
      own_display = std::atoi(num.c_str());
      setenv("DISPLAY", fmt::format(":{}", own_display).c_str(), 1);
    }
    close(fds[0]);
  }
  void SetUp() override {
    if (own_display < 0) GTEST_SKIP() << "Xvfb or xclip not available";
  }
  sync::TempDir tmp;
};

}  // namespace clipsync
