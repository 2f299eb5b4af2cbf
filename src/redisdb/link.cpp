#include "redisdb/link.h"

#include <hiredis/hiredis.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"

namespace redisdb {
namespace {

Value from_reply(const redisReply* r) {
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      return Value::of_int(r->integer);
    case REDIS_REPLY_STRING:
      return Value::of(Kind::bulk, std::string(r->str, r->len));
    case REDIS_REPLY_STATUS: {
      std::string text(r->str, r->len);
      return text == "OK" ? Value::of(Kind::ok) : Value::of(Kind::simple, std::move(text));
    }
    case REDIS_REPLY_ERROR:
      return Value::of(Kind::error, std::string(r->str, r->len));
    case REDIS_REPLY_ARRAY: {
      std::vector<Value> items;
      items.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) items.push_back(from_reply(r->element[i]));
      return Value::of_items(Kind::array, std::move(items));
    }
    default:
      return Value::of(Kind::nil);
  }
}

core::Result<int> connect_tcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return core::err(rc == EAI_SYSTEM ? core::last_os_error() : gai_strerror(rc));
  }
  std::string last = core::os_error_text(ECONNREFUSED);
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = core::last_os_error();
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      freeaddrinfo(found);
      return fd;
    }
    last = core::last_os_error();
    close(fd);
  }
  freeaddrinfo(found);
  return core::err(last);
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string encode(const Command& command) {
  std::string out = "*" + std::to_string(command.size()) + "\r\n";
  for (const auto& arg : command) {
    out += "$" + std::to_string(arg.size()) + "\r\n";
    out += arg;
    out += "\r\n";
  }
  return out;
}

core::Result<std::shared_ptr<Link>> Link::open(const std::string& host, uint16_t port) {
  OD_ASSIGN(int fd, connect_tcp(host, port));
  std::shared_ptr<Link> link(new Link(fd));
  Link* raw = link.get();
  link->reader_ = core::Runtime::get().spawn_task(
      "redis-reader", [raw](const core::AbortToken&) { raw->read_loop(); });
  return link;
}

Link::Link(int fd) : fd_(fd) {}

Link::~Link() {
  shutdown(fd_, SHUT_RDWR);
  reader_.wait();
  close(fd_);
}

void Link::fail(const std::string& text) {
  std::deque<std::promise<core::Result<Value>>> waiting;
  {
    std::lock_guard lock(queue_mu_);
    if (!broken_) broken_ = text;
    waiting.swap(waiting_);
  }
  shutdown(fd_, SHUT_RDWR);
  for (auto& p : waiting) p.set_value(core::err(*broken_));
}

void Link::read_loop() {
  redisReader* reader = redisReaderCreate();
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n == 0 ? "Server closed the connection" : core::last_os_error());
      break;
    }
    redisReaderFeed(reader, buf, static_cast<size_t>(n));
    void* reply = nullptr;
    bool broken = false;
    while (true) {
      if (redisReaderGetReply(reader, &reply) != REDIS_OK) {
        fail(std::string("Protocol error: ") + reader->errstr);
        broken = true;
        break;
      }
      if (!reply) break;
      Value v = from_reply(static_cast<redisReply*>(reply));
      freeReplyObject(reply);
      std::optional<std::promise<core::Result<Value>>> p;
      {
        std::lock_guard lock(queue_mu_);
        if (!waiting_.empty()) {
          p = std::move(waiting_.front());
          waiting_.pop_front();
        }
      }
      if (p) p->set_value(std::move(v));
    }
    if (broken) break;
  }
  redisReaderFree(reader);
}

core::Result<std::vector<Value>> Link::exec(const std::vector<Command>& commands) {
  std::vector<std::future<core::Result<Value>>> replies;
  replies.reserve(commands.size());
  {
    std::unique_lock lock(queue_mu_);
    if (broken_) return core::err(*broken_);
    for (const auto& c : commands) {
      outgoing_ += encode(c);
      waiting_.emplace_back();
      replies.push_back(waiting_.back().get_future());
    }
    // The first caller to find nobody writing writes for everyone who queues meanwhile.
    if (!writing_) {
      writing_ = true;
      while (!outgoing_.empty()) {
        std::string bytes = std::exchange(outgoing_, {});
        lock.unlock();
        bool written = write_all(fd_, bytes);
        std::string failure = written ? "" : core::last_os_error();
        if (!written) fail(failure);
        lock.lock();
        if (!written) outgoing_.clear();
      }
      writing_ = false;
    }
  }
  std::vector<Value> out;
  out.reserve(replies.size());
  for (auto& f : replies) {
    auto r = f.get();
    if (!r) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

core::Result<Value> Link::exec(const Command& command) {
  OD_ASSIGN(auto replies, exec(std::vector<Command>{command}));
  return std::move(replies.front());
}

core::Status Link::handshake(const std::optional<std::string>& username,
                             const std::optional<std::string>& password, int64_t db) {
  std::vector<Command> steps;
  if (password) {
    steps.push_back(username ? Command{"AUTH", *username, *password} : Command{"AUTH", *password});
  }
  if (db != 0) steps.push_back({"SELECT", std::to_string(db)});
  if (steps.empty()) return {};
  OD_ASSIGN(auto replies, exec(steps));
  for (const auto& r : replies) {
    if (r.kind == Kind::error) return core::err(error_text(r.text));
  }
  return {};
}

}  // namespace redisdb
