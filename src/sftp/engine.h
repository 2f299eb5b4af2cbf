#pragma once
// The I/O side of the SFTP client: the thread that owns the channel, the queue
// of packets to send and the requests waiting for their answers.

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "sftp/client.h"
#include "ssh/waker.h"

namespace sftp {

// An answer: its packet type and the bytes after the request id.
struct Reply {
  uint8_t type;
  std::string body;
};

// One request in flight.
struct Pending {
  uint32_t id;
  std::future<core::Result<Reply>> answer;
};

struct Client::Engine {
  explicit Engine(std::unique_ptr<ssh::Channel> ch) : channel(std::move(ch)) {}

  // Queues a request of `type`; `fill` writes the fields after the id.
  Pending submit(uint8_t type, const std::function<void(Writer&)>& fill);
  // Waits for the answer within the request time limit.
  core::Result<Reply> wait(Pending& p);
  // Loops until stop(): sends queued packets as the channel window allows and
  // hands every answer to its request.
  void run();
  void stop();

  std::unique_ptr<ssh::Channel> channel;
  bool has_fsync = false;
  bool has_limits = false;
  // The largest write the server takes, from limits@openssh.com.
  uint32_t write_size = 32 * 1024;

 private:
  void dispatch(std::string_view packet);
  void fail_all(const std::string& why);

  ssh::Waker wake_;
  std::mutex mu_;
  std::deque<std::string> outgoing_;
  std::unordered_map<uint32_t, std::promise<core::Result<Reply>>> pending_;
  std::atomic<uint32_t> next_id_ = 1;
  bool stopping_ = false;
  std::optional<std::string> failure_;
};

// The most any packet from the server may carry.
inline constexpr uint32_t kMaxPacket = 1024 * 1024;

// The whole packet (without its length) at `pos` in `in`, if there is one;
// `pos` then moves past it.
std::optional<std::string_view> next_packet(std::string_view in, size_t& pos);

// True when the packet that `in` begins with declares more than kMaxPacket bytes.
bool oversized(std::string_view in);

// The readers of answers, each refusing any other packet ("Unexpected packet")
// and giving a failed status as its status_text.
// A STATUS of OK.
core::Status expect_ok(const Reply& r);
// The bytes of a read's answer (a view into `r`), or nothing at the end of the
// file. An answer longer than the `asked` bytes is refused: taking it would
// move every later offset.
core::Result<std::optional<std::string_view>> expect_data(const Reply& r, uint32_t asked);
core::Result<std::string> expect_handle(const Reply& r);
core::Result<std::vector<Name>> expect_names(const Reply& r);

}  // namespace sftp
