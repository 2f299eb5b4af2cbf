#include "agent/ssh_jobs.h"

#include <libssh/callbacks.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

#include "agent/sftp_jobs.h"
#include "core/text.h"
#include "sftp/session.h"

namespace agent {
namespace {

constexpr size_t kOutputCap = 524288;
constexpr int kPollMillis = 200;

// Forgets the job's cancel hook when the work it stops has ended.
struct HookGuard {
  Cancel& cancel;
  ~HookGuard() { cancel.clear(); }
};

// What the channel has sent so far.
struct ExecOutput {
  std::string out, err;
  std::optional<uint32_t> status;
  bool closed = false;
};

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto* o = static_cast<ExecOutput*>(user);
  std::string& buf = is_stderr ? o->err : o->out;
  if (buf.size() < kOutputCap) buf.append(static_cast<const char*>(data), len);
  return static_cast<int>(len);
}

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  static_cast<ExecOutput*>(user)->status = static_cast<uint32_t>(status);
}

void on_close(ssh_session, ssh_channel, void* user) {
  static_cast<ExecOutput*>(user)->closed = true;
}

// Gathers standard output, standard error and the exit status of a channel.
// It listens from before the command is started: what the server sends along
// with its answer to the request is read within that request, and output that
// found no listener would wait in the channel's buffer and hold its close back.
class ExecReceiver {
 public:
  explicit ExecReceiver(ssh::Channel& channel) : channel_(channel) {
    cb_.userdata = &out;
    cb_.channel_data_function = on_data;
    cb_.channel_exit_status_function = on_exit_status;
    cb_.channel_close_function = on_close;
    ssh_callbacks_init(&cb_);
    ssh_set_channel_callbacks(channel_.raw(), &cb_);
  }
  ~ExecReceiver() { ssh_remove_channel_callbacks(channel_.raw(), &cb_); }
  ExecReceiver(const ExecReceiver&) = delete;
  ExecReceiver& operator=(const ExecReceiver&) = delete;

  // Reads until the channel closes, the connection ends or `stop` is set.
  void run(const std::atomic<bool>& stop) {
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, channel_.session());
    while (!out.closed && !stop && !ssh_channel_is_closed(channel_.raw())) {
      if (ssh_event_dopoll(event, kPollMillis) == SSH_ERROR ||
          !ssh_is_connected(channel_.session()))
        break;
    }
    ssh_event_remove_session(event, channel_.session());
    ssh_event_free(event);
  }

  ExecOutput out;

 private:
  ssh::Channel& channel_;
  ssh_channel_callbacks_struct cb_{};
};

}  // namespace

core::Result<ssh::Handle> ssh_handle(core::AppHandle& app, const Conn& conn) {
  auto host = conn.s("host");
  if (!host) return core::err("Bağlantıda host yok");
  auto port = static_cast<uint16_t>(conn.n("port").value_or(22));
  return ssh::connect_handle(app, *host, port, conn.s("username").value_or(""), conn.s("password"),
                             conn.s("privateKey"));
}

core::Result<core::Json> ssh_exec(core::AppHandle& app, const Conn& conn,
                                  const std::string& command, Cancel& cancel) {
  OD_ASSIGN(ssh::Handle h, ssh_handle(app, conn));
  // The receiving loop sees the flag within one poll and stops the command itself,
  // since the session may be used by one thread only.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  HookGuard guard{cancel};
  cancel.on_cancel([stop] { *stop = true; });
  if (*stop) return core::err(kStopped);
  auto opened = ssh::open_session_channel(h);
  if (!opened) return core::errf("Kanal açılamadı: {}", opened.error());
  std::unique_ptr<ssh::Channel> channel = std::move(opened).value();
  if (*stop) return core::err(kStopped);
  ExecOutput o;
  {
    ExecReceiver receiver(*channel);
    if (ssh_channel_request_exec(channel->raw(), command.c_str()) != SSH_OK)
      return core::errf("Komut başlatılamadı: {}", channel->error_text());
    receiver.run(*stop);
    o = std::move(receiver.out);
  }
  if (*stop) ssh_channel_request_send_signal(channel->raw(), "KILL");
  channel.reset();
  ssh_disconnect(h->raw());
  if (*stop) return core::err(kStopped);
  core::Json r = core::Json::object();
  r["exitCode"] = o.status ? core::Json(*o.status) : core::Json(-1);
  r["stdout"] = core::lossy_utf8(o.out);
  r["stderr"] = core::lossy_utf8(o.err);
  return r;
}

core::Result<core::Json> run_ssh(core::AppHandle& app, const AgentJob& job, const Conn& conn,
                                 Cancel& cancel) {
  if (job.kind == "ssh_exec") {
    auto command = arg_s(job.args, "command");
    if (!command) return core::err("command yok");
    return ssh_exec(app, conn, *command, cancel);
  }
  // An unknown kind fails only after the login and the SFTP start, so that it
  // reports a login error first and known hosts learn the server's key.
  OD_ASSIGN(ssh::Handle h, ssh_handle(app, conn));
  // Cutting the socket makes the server end the session and every request
  // waiting on it fail at once; a platform request in flight is aborted.
  core::AbortHandle stop;
  HookGuard guard{cancel};
  cancel.on_cancel([h, stop] {
    ::shutdown(ssh_get_fd(h->raw()), SHUT_RDWR);
    stop.abort();
  });
  if (cancel.cancelled()) return core::err(kStopped);
  OD_ASSIGN(std::shared_ptr<sftp::Client> client, sftp::open_client(h));
  std::string path = arg_s(job.args, "path").value_or(".");
  SftpJob handler = sftp_job(job.kind);
  if (!handler) return unknown_kind(job.kind);
  core::AbortToken token = stop.token();
  if (token.aborted()) return core::err(kStopped);
  return handler({app, *client, path, job.args, token});
}

}  // namespace agent
