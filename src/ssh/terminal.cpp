#include "ssh/terminal.h"

#include <libssh/callbacks.h>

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
};

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int, void* user) {
  auto* t = static_cast<SessionTask*>(user);
  auto bytes = static_cast<const unsigned char*>(data);
  core::Json payload = core::Json::object();
  payload["session_id"] = t->id;
  payload["data"] = std::vector<unsigned>(bytes, bytes + len);
  t->app.emit("ssh://output", payload);
  return static_cast<int>(len);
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

// Reads the connection and emits what libssh holds in the channel's buffer
// instead of handing it to on_data; while that buffer holds anything,
// ssh_channel_poll leaves the connection unread. Answers 0, SSH_EOF or SSH_ERROR.
int emit_buffered(SessionTask& t, int is_stderr) {
  char buf[16384];
  int n;
  while ((n = ssh_channel_read_nonblocking(t.channel->raw(), buf, sizeof buf, is_stderr)) > 0)
    on_data(nullptr, nullptr, buf, static_cast<uint32_t>(n), is_stderr, &t);
  return n;
}

void run_session(SessionTask& t) {
  while (!t.ended) {
    while (auto cmd = t.queue->items.try_recv())
      if (!apply(t, *cmd)) t.ended = true;
    if (t.ended || t.queue->items.closed()) break;
    int rc = emit_buffered(t, 0);
    if (rc == 0) rc = emit_buffered(t, 1);
    if (rc == SSH_ERROR || rc == SSH_EOF || ssh_channel_is_closed(t.channel->raw())) break;
    if (!t.ended) t.queue->wake.wait(t.channel->session(), 250);
  }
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

void ssh_close(SshState& st, const std::string& session_id) {
  std::lock_guard lock(st.sessions->mu);
  auto it = st.sessions->map.find(session_id);
  if (it == st.sessions->map.end()) return;
  it->second->send(CmdClose{});
  st.sessions->map.erase(it);
}

}  // namespace ssh
