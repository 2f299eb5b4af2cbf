/*
 * Turns a nonblocking eventfd into a wake-up flag: notify() adds one to its counter, and wait()
 * polls it beside the session's socket, then reads the counter back to zero.
 */
#include "ssh/waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace ssh {

Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::notify() {
  uint64_t one = 1;
  [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
}

void Waker::wait(ssh_session session, int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {session ? ssh_get_fd(session) : -1, POLLIN, 0}};
  poll(fds, session ? 2 : 1, timeout_ms);
  uint64_t count;
  [[maybe_unused]] auto n = read(fd_, &count, sizeof count);
}

}  // namespace ssh
