#pragma once
// Lets a thread that owns an SSH connection sleep until the server sends
// something or another thread has work for it.

#include <libssh/libssh.h>

namespace ssh {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Wakes the owner; callable from any thread.
  void notify();

  // Sleeps until the connection's socket is readable (not watched when
  // `session` is null), notify() was called or `timeout_ms` passed, and clears
  // a pending notification.
  void wait(ssh_session session, int timeout_ms);

 private:
  int fd_;
};

}  // namespace ssh
