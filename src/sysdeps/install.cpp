/*
 * Runs the distribution's install command as root through pkexec and turns the outcome into a text
 * or an error. The command is chosen from the release file first, then pkexec is looked up, and
 * only then is a process started. Its two outputs are collected until both pipes end, after which
 * the process is reaped and its exit code decides the answer.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "core/text.h"
#include "sysdeps/sysdeps.h"

extern char** environ;

namespace sysdeps {
namespace {

struct Finished {
  int code;  // the exit code, -1 when a signal ended the process
  std::string out, err;
};

// Runs `argv` found through $PATH with no standard input, capturing both outputs.
core::Result<Finished> run_captured(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return core::last_os_err();
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    std::string e = core::last_os_error();
    close(out_pipe[0]);
    close(out_pipe[1]);
    return core::err(e);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The copies on 1 and 2 survive the exec, while the pipe ends themselves are closed by
  // O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must be closed, or its reads would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    // posix_spawnp returns the error number instead of setting errno.
    return core::os_err(rc);
  }
  Finished f{};
  // Both pipes are read in one loop: reading one to its end first could block forever on a child
  // stuck writing to the other, full one.
  std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  std::string* sinks[2] = {&f.out, &f.err};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  f.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return f;
}

}  // namespace

core::Result<std::string> install(const fs::path& release) {
  auto cmd = install_cmd(os_release(release));
  if (!cmd) return core::err("Bu dağıtım için otomatik kurulum tanımlı değil");
  if (!has_pkexec()) return core::err("pkexec bulunamadı (polkit gerekli)");
  // The whole command is one argument of sh, since some contain "&&".
  auto run = run_captured({"pkexec", "sh", "-c", *cmd});
  if (!run) return core::errf("pkexec çalıştırılamadı: {}", run.error());
  std::string out = core::lossy_utf8(run->out);
  std::string err = core::lossy_utf8(run->err);
  if (run->code == 0) return out;
  // pkexec itself ends with 126 when the dialog is dismissed and with 127 when authorization is
  // not obtained.
  if (run->code == 126 || run->code == 127) return core::err("Kurulum iptal edildi");
  return core::errf("Kurulum başarısız (kod {}): {}", run->code,
                    core::trim(err).empty() ? out : err);
}

}  // namespace sysdeps
