/*
 * Opens and closes voice sessions. Connecting ends the current session, greets the server over UDP
 * until it answers with a token, starts the send, receive and ticker tasks on shared state, and
 * starts the audio engine last. Only then is the session stored under session_mu, and whoever
 * moves it out under that lock is the one that ends it.
 */
#include "voice/engine.h"
#include "voice/tasks.h"
#include "voice/voice.h"

namespace voice {
namespace {

constexpr int kGreetings = 3;
constexpr auto kReplyWait = std::chrono::seconds(3);
constexpr size_t kReplyBuffer = 2048;

core::Result<std::string> greet(const UdpSocket& socket, const Bytes& hello) {
  for (int attempt = 0; attempt < kGreetings; ++attempt) {
    OD_TRY(socket.send(hello));
    std::vector<uint8_t> buf(kReplyBuffer, 0);
    auto got = socket.recv(buf.data(), buf.size(), kReplyWait);
    if (!got) return core::errf("UDP alım hatası: {}", got.error());
    // Nothing arrived in time, so the hello is sent again; a silent server costs 3 x 3 s = 9 s
    // before the final error. A datagram of another type also uses up an attempt.
    if (!*got) continue;
    auto reply = read_auth_reply(buf.data(), **got);
    if (!reply.is_reply) continue;
    if (reply.token) return *reply.token;
    return core::err(reply.error);
  }
  return core::err("Ses sunucusuna ulaşılamadı (UDP portu kapalı olabilir)");
}

// A moved-from optional still counts as engaged, hence the reset. Moving the session out lets
// end_session run without session_mu held.
std::optional<Session> take_session(VoiceState& st) {
  std::lock_guard lock(st.session_mu);
  std::optional<Session> s = std::move(st.session);
  st.session.reset();
  return s;
}

}  // namespace

void disconnect(core::AppHandle& app, VoiceState& st) {
  if (auto s = take_session(st)) end_session(app, std::move(*s), true);
}

core::Result<std::string> connect(core::AppHandle& app, VoiceState& st, const ConnectArgs& a) {
  disconnect(app, st);
  OD_ASSIGN(auto socket, UdpSocket::connect(a.host, a.port));
  OD_ASSIGN(auto token,
            greet(*socket, hello_packet(a.api_key, a.api_secret, a.user_id, a.display_name)));

  auto shared = std::make_shared<Shared>();
  auto [room_tx, room_rx] = RoomWatch::create();
  auto capture = std::make_shared<CaptureChannel>();
  auto table = std::make_shared<const MulawTable>(mulaw_decode_table());
  std::vector<core::TaskHandle> tasks{
      spawn_send_loop(capture, room_rx, socket),
      spawn_recv_loop(app, socket, shared, table, room_tx),
      spawn_ticker(app, socket, shared),
  };

  DevicePair names;
  {
    std::lock_guard lock(st.devices_mu);
    names = st.preferred_devices;
  }
  auto stop = start_audio(shared, CaptureTx(capture), names.input, names.output);
  if (!stop) {
    // No Session owns the tasks yet, so they have to be aborted here or they would outlive the
    // failed connect.
    for (const auto& t : tasks) t.abort();
    emit_quietly(app, "voice:error", error_event(stop.error()));
    return std::move(stop).take_error();
  }

  Session s{std::move(*stop), token,  std::move(tasks), std::nullopt,
            socket,           shared, room_tx,          room_rx};
  emit_state(app, s);
  // Another connect may have stored its session meanwhile, and the receive
  // loop may already have failed: either session ends as a disconnect ends it.
  std::optional<Session> ended;
  {
    std::lock_guard lock(st.session_mu);
    if (shared->receive_failed.load()) {
      ended = std::move(s);
    } else {
      ended = std::move(st.session);
      st.session = std::move(s);
    }
  }
  // Runs after the lock is released, since ending a session need not hold up other users of
  // session_mu.
  if (ended) end_session(app, std::move(*ended), true);
  return token;
}

}  // namespace voice
