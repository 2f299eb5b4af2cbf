/*
 * Joins and leaves a room on the current session. Both copy what they need under `session_mu`, do
 * the network work without it, then lock again to report the state.
 */
#include "voice/voice.h"

namespace voice {
namespace {

constexpr auto kJoinWait = std::chrono::seconds(5);
constexpr uint16_t kDefaultRoomSize = 16;

}  // namespace

core::Status join(core::AppHandle& app, VoiceState& st, const std::string& room_id,
                  const std::optional<std::string>& password, std::optional<uint16_t> max_users) {
  std::shared_ptr<UdpSocket> socket;
  std::optional<RoomWatch::Rx> rx;
  {
    std::lock_guard lock(st.session_mu);
    if (!st.session) return core::err("Bağlı değil");
    // Copies keep the socket and the watch cell alive after unlocking, so a disconnect can run
    // during the wait.
    socket = st.session->socket;
    rx = st.session->room_rx;
  }
  // A room state for this room answers the request: one published after it, or
  // the one already held when nothing was published since.
  uint64_t before = rx->version();
  OD_TRY(socket->send(
      join_packet(room_id, max_users.value_or(kDefaultRoomSize), password.value_or(""))));
  // Compares the id as it was sent, cut to 64 bytes; a longer id would otherwise never match the
  // server's state.
  std::string expected = room_key(fixed_text(pad(room_id, 64)));
  if (!rx->wait_for_room(expected, before, core::Clock::now() + kJoinWait))
    return core::err("Odaya katılınamadı (şifre yanlış olabilir)");

  std::lock_guard lock(st.session_mu);
  // The session may have ended during the wait, so it is looked up again.
  if (st.session) {
    st.session->room = room_id;
    emit_state(app, *st.session);
  }
  return {};
}

core::Status leave(core::AppHandle& app, VoiceState& st) {
  std::shared_ptr<UdpSocket> socket;
  {
    std::lock_guard lock(st.session_mu);
    if (!st.session) return core::err("Bağlı değil");
    st.session->room.reset();
    st.session->room_tx.publish(std::nullopt);
    {
      // Taken while `session_mu` is held; taking the two in the opposite order elsewhere could
      // deadlock.
      std::lock_guard speakers(st.session->shared->speakers_mu);
      st.session->shared->speakers.clear();
    }
    socket = st.session->socket;
  }
  (void)socket->send(leave_packet());
  std::lock_guard lock(st.session_mu);
  if (st.session) emit_state(app, *st.session);
  return {};
}

}  // namespace voice
