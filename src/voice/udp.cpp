/*
 * Opens a UDP socket fixed to one server and moves single datagrams through it. connect resolves
 * the host, binds a local port and sets the peer, after which send and recv need no address.
 * Interrupted calls are retried; other system errors go back to the caller.
 */
#include "voice/udp.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace voice {
core::Result<std::shared_ptr<UdpSocket>> UdpSocket::connect(const std::string& host,
                                                            uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  // For EAI_SYSTEM the real cause is in errno; the other codes have their own text.
  if (rc != 0)
    return core::errf("Sunucu çözümlenemedi: {}",
                      rc == EAI_SYSTEM ? core::os_error_text(errno) : gai_strerror(rc));
  if (!found) return core::err("Sunucu adresi bulunamadı");
  sockaddr_storage server{};
  // Only the first address found is used, copied out because freeaddrinfo releases the list.
  std::memcpy(&server, found->ai_addr, found->ai_addrlen);
  socklen_t server_len = found->ai_addrlen;
  freeaddrinfo(found);

  int family = server.ss_family;
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::errf("UDP soketi: {}", core::os_error_text(errno));
  // Owning the descriptor from here on lets the destructor close it on the error returns below.
  auto sock = std::shared_ptr<UdpSocket>(new UdpSocket(fd));
  // Zeroed apart from the family, this means the unspecified address and port 0, for which the
  // system picks a free port.
  sockaddr_storage local{};
  local.ss_family = family;
  socklen_t local_len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), local_len) != 0)
    return core::errf("UDP soketi: {}", core::os_error_text(errno));
  // On a UDP socket this sends nothing; it sets the peer and makes the kernel drop datagrams from
  // other addresses.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), server_len) != 0)
    return core::errf("UDP bağlantısı: {}", core::os_error_text(errno));
  return sock;
}

UdpSocket::~UdpSocket() {
  ::close(fd_);
}

core::Status UdpSocket::send(const uint8_t* data, size_t n) const {
  while (::send(fd_, data, n, MSG_NOSIGNAL) < 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return core::os_err(errno);
  }
  return {};
}

core::Result<std::optional<size_t>> UdpSocket::recv(uint8_t* buf, size_t cap,
                                                    std::chrono::milliseconds wait) const {
  // The deadline is fixed once, so interruptions and wakeups without data don't lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // Clamped at 0 because a negative timeout would make poll wait without end.
    int rc = ::poll(&p, 1, int(std::max<int64_t>(left.count(), 0)));
    if (rc < 0 && errno != EINTR) return core::os_err(errno);
    if (rc > 0) {
      // poll can report a datagram that is then discarded, so the read must not block. A datagram
      // longer than `cap` is cut to it.
      ssize_t n = ::recv(fd_, buf, cap, MSG_DONTWAIT);
      if (n >= 0) return std::optional<size_t>(size_t(n));
      if (errno != EAGAIN && errno != EINTR) return core::os_err(errno);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<size_t>();
  }
}

}  // namespace voice
