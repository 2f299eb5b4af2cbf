#pragma once
// One TCP connection to one Redis server that many threads share: requests
// are written in turn and each reply goes back to the request it answers.

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "redisdb/reply.h"

namespace redisdb {

// A command name and its arguments, each sent as its bytes.
using Command = std::vector<std::string>;

class Link {
 public:
  // Connects to host:port; fails with the resolver's or the system's error text.
  static core::Result<std::shared_ptr<Link>> open(const std::string& host, uint16_t port);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Writes the commands in one go and waits for their replies, in order. A
  // broken connection fails the whole batch with its description.
  core::Result<std::vector<Value>> exec(const std::vector<Command>& commands);
  core::Result<Value> exec(const Command& command);

  // Logs in when a password is given and selects the database when it is not 0;
  // an error reply fails with its text.
  core::Status handshake(const std::optional<std::string>& username,
                         const std::optional<std::string>& password, int64_t db);

  // Ends the connection and fails everything still waiting with `text`.
  void fail(const std::string& text);

 private:
  explicit Link(int fd);
  void read_loop();

  int fd_;
  // Guards everything below. Requests are encoded into `outgoing_` in the order
  // their promises join `waiting_`, so queue order is wire order.
  std::mutex queue_mu_;
  std::deque<std::promise<core::Result<Value>>> waiting_;
  std::string outgoing_;
  bool writing_ = false;
  std::optional<std::string> broken_;
  core::TaskHandle reader_;
};

// The Redis wire form of one command.
std::string encode(const Command& command);

}  // namespace redisdb
