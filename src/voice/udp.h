#pragma once
// The session's UDP socket, connected to the voice server. Sends may come
// from any thread; one reader receives.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "voice/protocol.h"

namespace voice {

class UdpSocket {
 public:
  // Resolves `host` and connects a socket bound to the family's unspecified address.
  static core::Result<std::shared_ptr<UdpSocket>> connect(const std::string& host, uint16_t port);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Sends one datagram; the error is the system's text.
  core::Status send(const uint8_t* data, size_t n) const;
  core::Status send(const Bytes& b) const { return send(b.data(), b.size()); }
  // Receives one datagram into `buf`; nothing when `wait` passes first. The
  // error is the system's text.
  core::Result<std::optional<size_t>> recv(uint8_t* buf, size_t cap,
                                           std::chrono::milliseconds wait) const;

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace voice
