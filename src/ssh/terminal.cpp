#include "ssh/terminal.h"

#include <libssh/callbacks.h>

#include <algorithm>

#include "ssh/client.h"

namespace ssh {
namespace {

// Everything one session's task owns.
struct SessionTask {
  core::AppHandle& app;
  std::string id;
  std::shared_ptr<SshSessions> sessions;
  std::unique_ptr<Channel> channel;
  std::shared_ptr<CmdQueue> queue;
  std::shared_ptr<Shown> shown;
  ssh_channel_callbacks_struct callbacks{};
  bool ended = false;
  std::string pending;  // read, not yet emitted
  // How much more may be read now.
  size_t room() const {
    std::lock_guard lock(shown->mu);
    uint64_t unacked = shown->emitted - shown->acked;
    return kOutputWindow - std::min<uint64_t>(kOutputWindow, unacked + pending.size());
  }
};

// Keeps the latest kRecentOutput bytes of `out`; a cut in the middle of a
// line moves on to the next line when one starts within a few KiB.
void keep_recent(std::string& out, std::string_view more) {
  constexpr size_t kLineSearch = 4096;
  out.append(more);
  if (out.size() <= kRecentOutput) return;
  size_t cut = out.size() - kRecentOutput;
  size_t line = out.find('\n', cut);
  if (line != std::string::npos && line - cut < kLineSearch) cut = line + 1;
  out.erase(0, cut);
}

// Takes what there is room for; libssh keeps the rest in the channel's buffer.
int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int, void* user) {
  auto* t = static_cast<SessionTask*>(user);
  size_t taken = std::min<size_t>(len, t->room());
  t->pending.append(static_cast<const char*>(data), taken);
  return static_cast<int>(taken);
}

void emit_pending(SessionTask& t) {
  if (t.pending.empty()) return;
  uint64_t offset;
  {
    std::lock_guard lock(t.shown->mu);
    offset = t.shown->emitted;
    t.shown->emitted += t.pending.size();
    keep_recent(t.shown->recent, t.pending);
  }
  for (size_t at = 0; at < t.pending.size(); at += kOutputChunk) {
    auto bytes = reinterpret_cast<const unsigned char*>(t.pending.data()) + at;
    size_t n = std::min(kOutputChunk, t.pending.size() - at);
    core::Json payload = core::Json::object();
    payload["session_id"] = t.id;
    payload["offset"] = offset + at;
    payload["data"] = std::vector<unsigned>(bytes, bytes + n);
    t.app.emit("ssh://output", payload);
  }
  t.pending.clear();
}

void on_end(ssh_session, ssh_channel, void* user) {
  static_cast<SessionTask*>(user)->ended = true;
}

// Carries out one instruction; answers false for the end of the session.
bool apply(SessionTask& t, Cmd& cmd) {
  if (auto* w = std::get_if<CmdWrite>(&cmd)) {
    if (!w->bytes.empty()) ssh_channel_write(t.channel->raw(), w->bytes.data(), w->bytes.size());
    return true;
  }
  if (auto* a = std::get_if<CmdAck>(&cmd)) {
    std::lock_guard lock(t.shown->mu);
    t.shown->acked += std::min<uint64_t>(a->bytes, t.shown->emitted - t.shown->acked);
    return true;
  }
  if (auto* r = std::get_if<CmdResize>(&cmd)) {
    ssh_channel_change_pty_size(t.channel->raw(), static_cast<int>(r->cols),
                                static_cast<int>(r->rows));
    return true;
  }
  return false;
}

// Output goes to the events from the moment the channel is open: libssh keeps
// data that arrives without a callback in the channel's buffer, and while that
// buffer holds anything ssh_channel_poll stops reading the connection.
void listen(SessionTask& t) {
  t.callbacks.userdata = &t;
  t.callbacks.channel_data_function = on_data;
  t.callbacks.channel_eof_function = on_end;
  t.callbacks.channel_close_function = on_end;
  ssh_callbacks_init(&t.callbacks);
  ssh_set_channel_callbacks(t.channel->raw(), &t.callbacks);
}

// libssh waits for the answers to these requests; a refusal is not an error
// here, the user sees what the server does next.
core::Status request_shell(Channel& channel, uint32_t cols, uint32_t rows) {
  if (ssh_channel_request_pty_size(channel.raw(), "xterm-256color", static_cast<int>(cols),
                                   static_cast<int>(rows)) != SSH_OK &&
      !channel.refused())
    return core::errf("PTY isteği başarısız: {}", channel.error_text());
  if (ssh_channel_request_shell(channel.raw()) != SSH_OK && !channel.refused())
    return core::errf("Shell isteği başarısız: {}", channel.error_text());
  return {};
}

// Reads the connection, as far as there is room, and takes what libssh holds
// in the channel's buffer instead of handing it to on_data; while that buffer
// holds anything, ssh_channel_poll leaves the connection unread. A read that
// finds the buffer empty reads the connection first, whose data on_data takes
// as far as there is room, so the read's own bytes may go past it by one read.
// Answers 0, SSH_EOF or SSH_ERROR.
int read_buffered(SessionTask& t, int is_stderr) {
  char buf[kOutputRead];
  int n = 0;
  while (t.room() > 0) {
    uint32_t want = static_cast<uint32_t>(std::min(sizeof buf, t.room()));
    n = ssh_channel_read_nonblocking(t.channel->raw(), buf, want, is_stderr);
    if (n <= 0) break;
    t.pending.append(buf, static_cast<size_t>(n));
  }
  return n;
}

void run_session(SessionTask& t) {
  while (!t.ended) {
    while (auto cmd = t.queue->items.try_recv())
      if (!apply(t, *cmd)) t.ended = true;
    if (t.ended || t.queue->items.closed()) break;
    int rc = read_buffered(t, 0);
    if (rc == 0) rc = read_buffered(t, 1);
    emit_pending(t);
    if (rc == SSH_ERROR || rc == SSH_EOF || ssh_channel_is_closed(t.channel->raw())) break;
    // With no room the socket is not watched: only an instruction wakes the task.
    if (!t.ended) t.queue->wake.wait(t.room() > 0 ? t.channel->session() : nullptr, 250);
  }
  emit_pending(t);
  ssh_remove_channel_callbacks(t.channel->raw(), &t.callbacks);
  t.queue->items.close();
  {
    std::lock_guard lock(t.sessions->mu);
    auto it = t.sessions->map.find(t.id);
    if (it != t.sessions->map.end() && it->second.sender->queue() == t.queue.get())
      t.sessions->map.erase(it);
  }
  t.app.emit("ssh://closed", core::Json(t.id));
}

}  // namespace

CmdSender::~CmdSender() {
  q_->items.close();
  q_->wake.notify();
}

bool CmdSender::send(Cmd cmd) {
  if (!q_->items.send(std::move(cmd))) return false;
  q_->wake.notify();
  return true;
}

core::Status ssh_connect(core::AppHandle& app, SshState& st, const std::string& session_id,
                         const std::string& host, uint16_t port, const std::string& username,
                         const std::optional<std::string>& password,
                         const std::optional<std::string>& private_key, uint32_t cols,
                         uint32_t rows) {
  OD_ASSIGN(Handle conn, connect_handle(app, host, port, username, password, private_key));
  auto opened = open_session_channel(conn);
  if (!opened) return core::errf("Kanal açılamadı: {}", opened.error());
  auto shown = std::make_shared<Shown>();
  shown->host = host;
  shown->port = port;
  shown->username = username;
  auto task = std::make_shared<SessionTask>(SessionTask{app, session_id, st.sessions,
                                                        std::move(opened).value(),
                                                        std::make_shared<CmdQueue>(), shown});
  listen(*task);
  if (auto sent = request_shell(*task->channel, cols, rows); !sent) {
    ssh_remove_channel_callbacks(task->channel->raw(), &task->callbacks);
    return sent;
  }

  {
    std::lock_guard lock(st.sessions->mu);
    st.sessions->map[session_id] = {std::make_unique<CmdSender>(task->queue), shown};
  }
  // At quit the runtime aborts its tasks: the session ends as a close would end it.
  core::Runtime::get().spawn_task("ssh session", [task](const core::AbortToken& abort) {
    abort.on_abort([queue = task->queue] {
      queue->items.close();
      queue->wake.notify();
    });
    run_session(*task);
  });
  return {};
}

core::Status ssh_write(SshState& st, const std::string& session_id, const std::string& data) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it == st.sessions->map.end()) return core::err("Oturum bulunamadı");
  if (!it->second.sender->send(CmdWrite{data})) return core::err("Oturum kapalı");
  return {};
}

void ssh_resize(SshState& st, const std::string& session_id, uint32_t cols, uint32_t rows) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it != st.sessions->map.end()) it->second.sender->send(CmdResize{cols, rows});
}

void ssh_ack(SshState& st, const std::string& session_id, uint64_t bytes) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it != st.sessions->map.end()) it->second.sender->send(CmdAck{bytes});
}

void ssh_close(SshState& st, const std::string& session_id) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it == st.sessions->map.end()) return;
  it->second.sender->send(CmdClose{});
  st.sessions->map.erase(it);
}

core::Json ssh_sessions(SshState& st) {
  core::Json out = core::Json::array();
  std::lock_guard lock(st.sessions->mu);
  for (const auto& [id, open] : st.sessions->map) {
    const Shown& s = *open.shown;
    core::Json one = core::Json::object();
    one["sessionId"] = id;
    one["host"] = s.host;
    one["port"] = s.port;
    one["username"] = s.username;
    {
      std::lock_guard shown_lock(open.shown->mu);
      auto bytes = reinterpret_cast<const unsigned char*>(s.recent.data());
      one["output"] = std::vector<unsigned>(bytes, bytes + s.recent.size());
      one["end"] = s.emitted;
      open.shown->acked = s.emitted;
    }
    out.push_back(std::move(one));
    open.sender->send(CmdAck{0});
  }
  return out;
}

}  // namespace ssh
