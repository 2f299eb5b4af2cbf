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
  ssh_channel_callbacks_struct callbacks{};
  bool ended = false;
  std::string pending;  // read, not yet emitted
  size_t unacked = 0;   // emitted, not yet acknowledged by the page
  // How much more may be read now.
  size_t room() const { return kOutputWindow - std::min(kOutputWindow, unacked + pending.size()); }
};

// Takes what there is room for; libssh keeps the rest in the channel's buffer.
int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int, void* user) {
  auto* t = static_cast<SessionTask*>(user);
  size_t taken = std::min<size_t>(len, t->room());
  t->pending.append(static_cast<const char*>(data), taken);
  return static_cast<int>(taken);
}

void emit_pending(SessionTask& t) {
  for (size_t at = 0; at < t.pending.size(); at += kOutputChunk) {
    auto bytes = reinterpret_cast<const unsigned char*>(t.pending.data()) + at;
    size_t n = std::min(kOutputChunk, t.pending.size() - at);
    core::Json payload = core::Json::object();
    payload["session_id"] = t.id;
    payload["data"] = std::vector<unsigned>(bytes, bytes + n);
    t.app.emit("ssh://output", payload);
  }
  t.unacked += t.pending.size();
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
    t.unacked -= std::min<uint64_t>(a->bytes, t.unacked);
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
    if (it != t.sessions->map.end() && it->second->queue() == t.queue.get())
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
  auto task = std::make_shared<SessionTask>(SessionTask{
      app, session_id, st.sessions, std::move(opened).value(), std::make_shared<CmdQueue>()});
  listen(*task);
  if (auto sent = request_shell(*task->channel, cols, rows); !sent) {
    ssh_remove_channel_callbacks(task->channel->raw(), &task->callbacks);
    return sent;
  }

  {
    std::lock_guard lock(st.sessions->mu);
    st.sessions->map[session_id] = std::make_unique<CmdSender>(task->queue);
  }
  core::Runtime::get().spawn_task("ssh session",
                                  [task](const core::AbortToken&) { run_session(*task); });
  return {};
}

core::Status ssh_write(SshState& st, const std::string& session_id, const std::string& data) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it == st.sessions->map.end()) return core::err("Oturum bulunamadı");
  if (!it->second->send(CmdWrite{data})) return core::err("Oturum kapalı");
  return {};
}

void ssh_resize(SshState& st, const std::string& session_id, uint32_t cols, uint32_t rows) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it != st.sessions->map.end()) it->second->send(CmdResize{cols, rows});
}

void ssh_ack(SshState& st, const std::string& session_id, uint64_t bytes) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it != st.sessions->map.end()) it->second->send(CmdAck{bytes});
}

void ssh_close(SshState& st, const std::string& session_id) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it == st.sessions->map.end()) return;
  it->second->send(CmdClose{});
  st.sessions->map.erase(it);
}

}  // namespace ssh
