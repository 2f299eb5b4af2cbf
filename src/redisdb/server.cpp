/*
 * Keeps one link to a server and replaces it on demand. link() hands out the current link or opens
 * another, while cancel() and close() end it from other threads. open_mu_ is taken before mu_, and
 * mu_ is free while a link opens, so neither of those two waits for a slow connect.
 */
#include "redisdb/server.h"

namespace redisdb {

core::Result<std::shared_ptr<Server>> Server::open(std::string host, uint16_t port,
                                                   std::optional<std::string> username,
                                                   std::optional<std::string> password,
                                                   int64_t db) {
  std::shared_ptr<Server> server(
      new Server(std::move(host), port, std::move(username), std::move(password), db));
  OD_TRY(server->link());
  return server;
}

core::Result<std::shared_ptr<Link>> Server::link() {
  std::lock_guard opening(open_mu_);
  {
    std::lock_guard lock(mu_);
    if (closed_) return core::err(*closed_);
    if (link_ && !link_->broken()) return link_;
    // A broken link without a text from the server falls through and is replaced.
    if (auto text = link_ ? link_->ended_by_server() : std::nullopt) return core::err(*text);
  }
  OD_ASSIGN(auto fresh, Link::open(host_, port_, username_, password_, db_));
  std::unique_lock lock(mu_);
  // close() may have run during the opening, so closed_ is passed along with the lock before the
  // fresh link is stored.
  OD_ASSIGN(link_, unless_closed(lock, closed_, std::move(fresh)));
  return link_;
}

void Server::cancel(const std::string& text) {
  std::shared_ptr<Link> current;
  {
    std::lock_guard lock(mu_);
    current = link_;
  }
  if (current) current->fail(text);
}

void Server::close(const std::string& text) {
  std::shared_ptr<Link> current;
  {
    std::lock_guard lock(mu_);
    // The first close text stays; a later close() does not change it.
    if (!closed_) closed_ = text;
    current = std::move(link_);
  }
  if (current) current->fail(text);
}

}  // namespace redisdb
