/*
 * Opens a socket and multiplexes callers over it. Each exec() appends its encoded requests and
 * their promises under one mutex, one caller at a time drains the buffer to the socket, and a
 * reader task decodes incoming bytes and fulfils promises from the front of the queue. Replies
 * carry no request id, so this order alone pairs them. Failures on either side meet in end(),
 * which records the first reason, shuts the socket down and fails whatever still waits. open()
 * starts the reader before the handshake, because the handshake already waits for replies.
 */
#include "redisdb/link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"
#include "redisdb/resp.h"

namespace redisdb {
namespace {

constexpr auto kConnectLimit = std::chrono::seconds(10);
constexpr const char* kNoAnswer = "Sunucu 10 saniye içinde yanıt vermedi";
constexpr const char* kQuitting = "Program kapanıyor";

// A connected socket to `a`, or the failure text; the attempt gives up at `deadline`.
core::Result<int> connect_one(const addrinfo* a, core::Clock::time_point deadline) {
  // Non-blocking, so that connect() returns at once with EINPROGRESS and poll() can bound the wait
  // by the deadline.
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) return core::last_os_err();
  int rc = connect(fd, a->ai_addr, a->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // Rounding up turns a remainder of 0.4 ms into 1 ms instead of 0, which would give up early. A
    // spent deadline skips poll(), where a negative timeout would mean waiting without limit, and
    // counts as a timeout through rc == 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - core::Clock::now());
    rc = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (rc == 0) {
      close(fd);
      return core::err(kNoAnswer);
    }
    // Becoming writable only says that the attempt has finished; SO_ERROR tells whether it
    // succeeded.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (rc > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (rc < 0) so_error = errno;
    rc = so_error == 0 ? 0 : -1;
    // Puts the late result where an immediate connect() failure leaves its own, so the branch
    // below serves both.
    errno = so_error;
  }
  if (rc != 0) {
    // The text is taken before close(), which may overwrite errno.
    std::string text = core::last_os_error();
    close(fd);
    return core::err(text);
  }
  // The reader's recv and write_all's send rely on a blocking socket: in non-blocking mode an
  // EAGAIN would be taken for a lost connection.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  // Keeps the kernel from holding back a small request until earlier data has been acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

core::Result<int> connect_tcp(const std::string& host, uint16_t port,
                              core::Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return core::err(rc == EAI_SYSTEM ? core::last_os_error() : gai_strerror(rc));
  }
  // Stands only if the address list is empty; otherwise each attempt replaces it, so when all fail
  // the caller gets the last one's error.
  core::Result<int> fd = core::os_err(ECONNREFUSED);
  for (addrinfo* a = found; a; a = a->ai_next) {
    // The addresses share one deadline: time spent on an unresponsive first address is not
    // available to the next.
    fd = connect_one(a, deadline);
    if (fd) break;
  }
  freeaddrinfo(found);
  return fd;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send() may accept only part of the bytes, hence the offset. MSG_NOSIGNAL makes a closed peer
    // an error return instead of a SIGPIPE that could end the process.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// {"GET", "a b"} becomes "*2\r\n$3\r\nGET\r\n$3\r\na b\r\n". Lengths count bytes, so an argument
// may hold spaces, line breaks or zero bytes without escaping.
std::string encode(const Command& command) {
  std::string out = "*" + std::to_string(command.size()) + "\r\n";
  for (const auto& arg : command) {
    out += "$" + std::to_string(arg.size()) + "\r\n";
    out += arg;
    out += "\r\n";
  }
  return out;
}

core::Result<std::shared_ptr<Link>> unless_closed(std::unique_lock<std::mutex>& lock,
                                                  const std::optional<std::string>& closed,
                                                  std::shared_ptr<Link> fresh) {
  if (!closed) return fresh;
  // Copied while the lock is held, since `closed` may change once it is released.
  std::string text = *closed;
  lock.unlock();
  fresh->fail(text);
  return core::err(text);
}

core::Result<std::shared_ptr<Link>> Link::open(const std::string& host, uint16_t port,
                                               const std::optional<std::string>& username,
                                               const std::optional<std::string>& password,
                                               int64_t db) {
  auto deadline = core::Clock::now() + kConnectLimit;
  OD_ASSIGN(int fd, connect_tcp(host, port, deadline));
  // From here the Link owns the descriptor: if the handshake fails, dropping `link` runs the
  // destructor, which closes it.
  std::shared_ptr<Link> link(new Link(fd));
  Link* raw = link.get();
  std::weak_ptr<Link> weak = link;
  // At quit the runtime aborts its tasks: the connection ends as a close ends it,
  // so the reader's recv returns. The link may be gone by then, hence the weak one.
  link->reader_ =
      core::Runtime::get().spawn_task("redis-reader", [raw, weak](const core::AbortToken& abort) {
        abort.on_abort([weak] {
          if (auto alive = weak.lock()) alive->fail(kQuitting);
        });
        raw->read_loop();
      });
  OD_TRY(link->handshake(username, password, db, deadline));
  return link;
}

Link::Link(int fd) : fd_(fd) {}

Link::~Link() {
  // The order matters: shutdown wakes a blocked recv, wait lets the reader finish with the
  // members, and only then is the descriptor closed, so the reader cannot touch a number already
  // reused elsewhere.
  shutdown(fd_, SHUT_RDWR);
  reader_.wait();
  close(fd_);
}

void Link::fail(const std::string& text) {
  end(text, false);
}

void Link::end(const std::string& text, bool by_server) {
  std::deque<std::promise<core::Result<Value>>> waiting;
  {
    std::lock_guard lock(queue_mu_);
    // The first reason wins. After a local fail(), the shutdown makes the reader see an end of
    // stream and call end() again as if by the server; that call must change neither the text nor
    // by_server_.
    if (!broken_) {
      broken_ = text;
      by_server_ = by_server;
    }
    waiting.swap(waiting_);
  }
  // Only shut down, not closed, as the reader or a writer may still be using the descriptor.
  shutdown(fd_, SHUT_RDWR);
  // Promises are fulfilled outside the lock, so woken callers do not run into it. broken_ can be
  // read here without it because it never changes once set.
  for (auto& p : waiting) p.set_value(core::err(*broken_));
}

bool Link::broken() {
  std::lock_guard lock(queue_mu_);
  return broken_.has_value();
}

std::optional<std::string> Link::ended_by_server() {
  std::lock_guard lock(queue_mu_);
  if (!by_server_) return std::nullopt;
  return broken_;
}

void Link::read_loop() {
  RespReader reader;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end(n == 0 ? "Sunucu bağlantıyı kapattı" : core::last_os_error(), true);
      return;
    }
    // One recv may bring several replies or just part of one, so the inner loop takes out what is
    // complete and goes back to recv when next() yields no value.
    reader.feed(buf, static_cast<size_t>(n));
    for (;;) {
      auto reply = reader.next();
      if (!reply) {
        // After a decoding error the start of the next reply is unknown, so later replies could
        // not be matched and the connection ends.
        fail(reply.error());
        return;
      }
      if (!*reply) break;
      std::optional<std::promise<core::Result<Value>>> p;
      {
        std::lock_guard lock(queue_mu_);
        if (!waiting_.empty()) {
          p = std::move(waiting_.front());
          waiting_.pop_front();
        }
      }
      // A reply that finds the queue empty is dropped.
      if (p) p->set_value(std::move(**reply));
    }
  }
}

core::Result<std::vector<Value>> Link::exec(const std::vector<Command>& commands,
                                            std::optional<core::Clock::time_point> deadline) {
  std::vector<std::future<core::Result<Value>>> replies;
  replies.reserve(commands.size());
  {
    std::unique_lock lock(queue_mu_);
    // Checked under the same lock that queues the batch: a promise added after end() had emptied
    // the queue would never be fulfilled.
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
        // Read before fail(), whose shutdown may overwrite errno.
        std::string failure = written ? "" : core::last_os_error();
        if (!written) fail(failure);
        lock.lock();
        // Bytes queued during the failed write belong to promises that fail() has already
        // answered, and broken_ now stops new ones, so clearing the buffer ends the loop.
        if (!written) outgoing_.clear();
      }
      writing_ = false;
    }
  }
  std::vector<Value> out;
  out.reserve(replies.size());
  for (auto& f : replies) {
    // The deadline is one point in time for the whole batch, not an allowance per reply. Once
    // fail() has run, the remaining futures hold an error and get() does not keep waiting.
    if (deadline && f.wait_until(*deadline) != std::future_status::ready) fail(kNoAnswer);
    auto r = f.get();
    // Only a connection failure stops the batch here; a server's error reply is an ordinary Value
    // of Kind::error that the caller must check.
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
                             const std::optional<std::string>& password, int64_t db,
                             core::Clock::time_point deadline) {
  // With a password and db 3 the batch is AUTH, then SELECT 3. A username without a password is
  // ignored. Replies are checked in order, so a refused AUTH is reported ahead of the SELECT
  // failure it may cause.
  std::vector<Command> steps;
  if (password) {
    steps.push_back(username ? Command{"AUTH", *username, *password} : Command{"AUTH", *password});
  }
  if (db != 0) steps.push_back({"SELECT", std::to_string(db)});
  if (steps.empty()) return {};
  OD_ASSIGN(auto replies, exec(steps, deadline));
  for (const auto& r : replies) {
    if (r.kind == Kind::error) return core::err(error_text(r.text));
  }
  return {};
}

}  // namespace redisdb
