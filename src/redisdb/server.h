#pragma once
// One Redis server of a single-server session. When this side ended the
// link (a reply over the limits, an unreadable reply, no answer in time, a
// cancellation), the next command opens it again with the session's login,
// so the command that broke it fails alone and the session goes on. A link
// that the server ended stays ended: its commands fail with its text.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "redisdb/link.h"

namespace redisdb {

class Server {
 public:
  // Connects and logs in as Link::open does.
  static core::Result<std::shared_ptr<Server>> open(std::string host, uint16_t port,
                                                    std::optional<std::string> username,
                                                    std::optional<std::string> password,
                                                    int64_t db);

  // The live link, opened again when this side ended the last one; the
  // failure text when the server ended it or after close().
  core::Result<std::shared_ptr<Link>> link();

  // Ends the current link, failing what waits on it with `text`; the next
  // command opens a new one.
  void cancel(const std::string& text);

  // Ends the current link as cancel() does, and opens none afterwards.
  void close(const std::string& text);

 private:
  Server(std::string host, uint16_t port, std::optional<std::string> username,
         std::optional<std::string> password, int64_t db)
      : host_(std::move(host)),
        port_(port),
        username_(std::move(username)),
        password_(std::move(password)),
        db_(db) {}

  const std::string host_;
  const uint16_t port_;
  const std::optional<std::string> username_;
  const std::optional<std::string> password_;
  const int64_t db_;

  std::mutex open_mu_;  // one link is opened at a time
  std::mutex mu_;       // guards what follows; never held across a request
  std::shared_ptr<Link> link_;
  std::optional<std::string> closed_;
};

}  // namespace redisdb
