#pragma once
// Interactive terminal sessions: one SSH connection with a pseudo-terminal and
// a shell per session, run by its own task. Output reaches the page as
// "ssh://output" events in arrival order, merged into events of at most
// kOutputChunk bytes; the end as one "ssh://closed", emitted after the
// session's entry is gone.
//
// The page acknowledges with ssh_ack the output it has written. While
// kOutputWindow bytes are sent and unacknowledged (one read of at most
// kOutputRead may go past it), the channel is left unread:
// the server's SSH window fills and it stops sending, so a flood of output
// holds no more than the window anywhere between the server and the screen.
//
// A session outlives the page: ssh_sessions lists the open ones with their
// recent output, so a page loaded again takes them up where they are.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/runtime.h"
#include "ssh/waker.h"

namespace ssh {

struct CmdWrite {
  std::string bytes;
};
struct CmdResize {
  uint32_t cols, rows;
};
struct CmdAck {
  uint64_t bytes;
};
struct CmdClose {};
using Cmd = std::variant<CmdWrite, CmdResize, CmdAck, CmdClose>;

inline constexpr size_t kOutputWindow = 1 << 20;
inline constexpr size_t kOutputRead = 16 << 10;
inline constexpr size_t kOutputChunk = 64 << 10;
// How much of its latest output a session keeps for a page that takes it up.
inline constexpr size_t kRecentOutput = 128 << 10;

// A session's instruction queue; its task sleeps on `wake`.
struct CmdQueue {
  core::Channel<Cmd> items;
  Waker wake;
};

// The only sending end of a queue: destroying it ends the queue.
class CmdSender {
 public:
  explicit CmdSender(std::shared_ptr<CmdQueue> q) : q_(std::move(q)) {}
  ~CmdSender();
  CmdSender(const CmdSender&) = delete;
  CmdSender& operator=(const CmdSender&) = delete;
  // False when the session's task has ended.
  bool send(Cmd cmd);
  const CmdQueue* queue() const { return q_.get(); }

 private:
  std::shared_ptr<CmdQueue> q_;
};

// What one session has shown, shared by its task and ssh_sessions: the host it
// is logged in to, its latest output (at most kRecentOutput bytes, from the
// start of a line where one starts near the front), and how many bytes it has
// emitted and the page has acknowledged.
struct Shown {
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::mutex mu;
  std::string recent;
  uint64_t emitted = 0;
  uint64_t acked = 0;
};

struct OpenSession {
  std::unique_ptr<CmdSender> sender;
  std::shared_ptr<Shown> shown;
};

// The open terminal sessions by identifier. The lock is held only for one
// insertion, lookup with queueing, or removal.
struct SshSessions {
  std::mutex mu;
  std::map<std::string, OpenSession> map;
};

struct SshState {
  std::shared_ptr<SshSessions> sessions = std::make_shared<SshSessions>();
};

core::Status ssh_connect(core::AppHandle& app, SshState& st, const std::string& session_id,
                         const std::string& host, uint16_t port, const std::string& username,
                         const std::optional<std::string>& password,
                         const std::optional<std::string>& private_key, uint32_t cols,
                         uint32_t rows);
core::Status ssh_write(SshState& st, const std::string& session_id, const std::string& data);
void ssh_resize(SshState& st, const std::string& session_id, uint32_t cols, uint32_t rows);
// `bytes` more of the session's output are written on the page; nothing for a
// session that is gone.
void ssh_ack(SshState& st, const std::string& session_id, uint64_t bytes);
void ssh_close(SshState& st, const std::string& session_id);

// The open sessions, for a page that takes them up: per session its
// `sessionId`, `host`, `port`, `username`, its recent output as `output` (a
// byte list) and `end`, the offset after it. "ssh://output" events carry the
// `offset` of their first byte, so the page writes only what follows `end`.
// The output the page that is gone never acknowledged counts as acknowledged:
// the one that asked acknowledges from `end` on.
core::Json ssh_sessions(SshState& st);

// The text of a private-key file of at most 64 KiB that holds "PRIVATE KEY".
core::Result<std::string> ssh_read_key_file(const std::string& path);

}  // namespace ssh
