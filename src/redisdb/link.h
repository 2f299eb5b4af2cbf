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
  // Connects to host:port, logs in when a password is given and selects the
  // database when it is not 0, all within 10 s; fails with the resolver's or
  // the system's error text, an error reply's text, or "Sunucu 10 saniye
  // içinde yanıt vermedi".
  static core::Result<std::shared_ptr<Link>> open(const std::string& host, uint16_t port,
                                                  const std::optional<std::string>& username,
                                                  const std::optional<std::string>& password,
                                                  int64_t db);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Writes the commands in one go and waits for their replies, in order. A
  // broken connection fails the whole batch with its description; a reply
  // still missing at `deadline` ends the connection.
  core::Result<std::vector<Value>> exec(const std::vector<Command>& commands,
                                        std::optional<core::Clock::time_point> deadline = {});
  core::Result<Value> exec(const Command& command);

  // Ends the connection and fails everything still waiting with `text`.
  void fail(const std::string& text);

  // True once the connection has ended; it is never used again.
  bool broken();

  // The failure text when the server ended the connection; nothing while it
  // is open or when this side ended it.
  std::optional<std::string> ended_by_server();

 private:
  explicit Link(int fd);
  core::Status handshake(const std::optional<std::string>& username,
                         const std::optional<std::string>& password, int64_t db,
                         core::Clock::time_point deadline);
  void read_loop();
  void end(const std::string& text, bool by_server);

  int fd_;
  // Guards everything below. Requests are encoded into `outgoing_` in the order
  // their promises join `waiting_`, so queue order is wire order.
  std::mutex queue_mu_;
  std::deque<std::promise<core::Result<Value>>> waiting_;
  std::string outgoing_;
  bool writing_ = false;
  std::optional<std::string> broken_;
  bool by_server_ = false;
  core::TaskHandle reader_;
};

// `fresh`, unless `closed` holds the text of a close that came while it was
// being opened: then the lock on `closed` is released, `fresh` ended with
// that text and the text answered.
core::Result<std::shared_ptr<Link>> unless_closed(std::unique_lock<std::mutex>& lock,
                                                  const std::optional<std::string>& closed,
                                                  std::shared_ptr<Link> fresh);

// The Redis wire form of one command.
std::string encode(const Command& command);

}  // namespace redisdb
