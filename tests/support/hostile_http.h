#pragma once
// A small HTTP server on 127.0.0.1 for tests that need a broken or hostile
// peer: each connection's request head is read and handed to the test's
// answer function, which writes whatever it likes to the socket. Connections
// are served one after another; the server stops when it is destroyed.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "support/peak_memory.h"

namespace testing_support {

class HostileHttp {
 public:
  // `answer` gets the connection and the request's head and body as far as they
  // arrived within the head's Content-Length; the connection closes after it.
  using Answer = std::function<void(int fd, const std::string& request)>;

  explicit HostileHttp(Answer answer) : answer_(std::move(answer)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  HostileHttp(const HostileHttp&) = delete;
  HostileHttp& operator=(const HostileHttp&) = delete;
  ~HostileHttp() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }

  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Requests whose head arrived so far.
  int requests() const { return requests_; }
  // True until the server is being destroyed; endless answers stop when it turns false.
  bool running() const { return !stop_; }

  // Writes all of `bytes`; false once the peer has gone.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request = read_request(fd);
      ++requests_;
      answer_(fd, request);
      ::close(fd);
    }
  }

  // The head and as much of the body as its Content-Length names, within 10 s.
  static std::string read_request(int fd) {
    std::string in;
    size_t want = std::string::npos;
    char buf[65536];
    while (in.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        size_t body = 0;
        std::string head = in.substr(0, end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
          body = std::stoull(head.substr(at + 17));
        want = end + 4 + body;
      }
    }
    return in;
  }

  Answer answer_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// The process's peak resident size in KiB since the last reset_peak_rss().
inline long peak_rss_kib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::string_view(line).starts_with("VmHWM:")) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kib;
}

// Sets the peak resident size back to the current one.
inline void reset_peak_rss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace testing_support
