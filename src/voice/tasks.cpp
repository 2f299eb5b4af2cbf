/*
 * Moves voice data between the socket, the shared speaker records and the page's events. The
 * receive loop hands each datagram to handle_datagram, which fills the speakers' rings under
 * speakers_mu and publishes the room; the send loop peeks at that room to decide whether a
 * captured frame goes out. The ticker later ends what received audio began, by clearing speaking
 * flags and forgetting silent speakers. When receiving fails, the receive loop itself ends the
 * session.
 */
#include "voice/tasks.h"

#include <algorithm>
#include <vector>

namespace voice {
namespace {

// The longest single wait of the send and receive loops, so an abort is noticed within about one
// slice, and also the ticker's period: 50 ticks of 100 ms put a ping about every 5 s.
constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kSilence = std::chrono::milliseconds(300);
constexpr auto kForget = std::chrono::seconds(5);
constexpr uint32_t kPingEvery = 50;

void handle_audio(core::AppHandle& app, Shared& shared, const MulawTable& table,
                  const AudioView& a) {
  // Held to the end, through the emit as well, so nothing that runs inside the emit may lock
  // speakers_mu.
  std::lock_guard lock(shared.speakers_mu);
  auto it = shared.speakers.find(a.user_id);
  if (it == shared.speakers.end()) {
    // Only new speakers are turned away; one already in the map keeps playing even after a room
    // state lowers the limit.
    if (shared.speakers.size() >= shared.speaker_limit) return;
    float gain = 1.0f;
    {
      // volumes_mu is taken inside speakers_mu; code that needs both must keep this order or two
      // threads can deadlock.
      std::lock_guard vlock(shared.volumes_mu);
      if (auto v = shared.volumes.find(a.user_id); v != shared.volumes.end()) gain = v->second;
    }
    it = shared.speakers.try_emplace(a.user_id, gain).first;
  }
  Sender& s = it->second;
  // A datagram with no samples still counts as being heard: it creates the speaker, renews
  // last_heard and starts the speaking indication.
  for (size_t i = 0; i < a.count; ++i) s.ring.push_back(table[a.samples[i]]);
  s.last_heard = core::Clock::now();
  if (!s.is_speaking) {
    s.is_speaking = true;
    emit_quietly(app, "voice:speaking", speaking_event(a.user_id, true));
  }
}

// A room of 0 states no capacity.
void take_capacity(Shared& shared, const RoomInfo& room) {
  std::lock_guard lock(shared.speakers_mu);
  // A stated 8 gives 8, 65535 gives 64, and 0 gives 64.
  shared.speaker_limit =
      room.max_users == 0 ? kMaxSpeakers : std::min<size_t>(room.max_users, kMaxSpeakers);
}

// After a receive error the whole session ends: the engine, the send loop and
// the ticker stop with it, and the disconnection was reported once already.
void end_after_receive_error(core::AppHandle& app, const std::shared_ptr<Shared>& shared) {
  auto& st = app.state<VoiceState>();
  shared->receive_failed = true;
  std::optional<Session> ended;
  {
    std::lock_guard lock(st.session_mu);
    // Comparing the Shared pointer tells whether the stored session is still this loop's own; a
    // newer session opened meanwhile is left alone.
    if (st.session && st.session->shared == shared) {
      ended = std::move(st.session);
      // Moving out of an optional leaves it engaged with a moved-from Session, so it must be reset
      // to read as no session.
      st.session.reset();
    }
  }
  // Runs after session_mu is released, and without a report because the receive loop has already
  // emitted the disconnected state.
  if (ended) end_session(app, std::move(*ended), false);
}

}  // namespace

void handle_datagram(core::AppHandle& app, Shared& shared, const MulawTable& table,
                     const RoomWatch::Tx& room, const uint8_t* data, size_t n) {
  // An empty datagram has no type byte to read.
  if (n == 0) return;
  switch (data[0]) {
    case PKT_AUDIO:
      if (auto a = read_audio(data, n)) handle_audio(app, shared, table, *a);
      break;
    case PKT_ROOM_STATE:
      if (auto r = read_room_state(data, n)) {
        take_capacity(shared, *r);
        // A join waiting for this room answers once published: the page has its
        // state event by then.
        emit_quietly(app, "voice:state", state_event(true, *r));
        room.publish(*r);
      }
      break;
    case PKT_PONG:
      if (auto sent = read_pong(data, n))
        emit_quietly(app, "voice:rtt", rtt_event(round_trip_ms(wall_ms(), *sent)));
      break;
    case PKT_ERROR:
      if (auto m = read_error(data, n)) emit_quietly(app, "voice:error", error_event(*m));
      break;
    default:
      break;
  }
}

// Flags are cleared before old speakers are erased, so one who is forgotten while still marked as
// speaking is answered too and gets an end event. The caller emits after the lock is gone.
std::vector<std::string> end_silent_speakers(Shared& shared, core::Clock::time_point now) {
  std::vector<std::string> quiet;
  std::lock_guard lock(shared.speakers_mu);
  for (auto& [id, s] : shared.speakers)
    if (s.is_speaking && now - s.last_heard > kSilence) {
      s.is_speaking = false;
      quiet.push_back(id);
    }
  std::erase_if(shared.speakers,
                [&](const auto& e) { return now - e.second.last_heard > kForget; });
  return quiet;
}

core::TaskHandle spawn_send_loop(std::shared_ptr<CaptureChannel> capture, RoomWatch::Rx room,
                                 std::shared_ptr<UdpSocket> socket) {
  return core::Runtime::get().spawn_task("voice_send_loop",
                                         [capture, room, socket](const core::AbortToken& abort) {
                                           while (!abort.aborted()) {
                                             auto datagram = capture->recv_for(kSlice);
                                             if (!datagram) {
                                               // Checked only when no frame came, so frames queued
                                               // before the closing are still taken.
                                               if (capture->closed()) return;
                                               continue;
                                             }
                                             // Frames captured outside a room are taken and
                                             // dropped, so they don't pile up and go out at the
                                             // next join.
                                             if (room.peek()) (void)socket->send(*datagram);
                                           }
                                         });
}

// The task keeps `app` by reference, so the app must outlive it; the other arguments are shared or
// copied into the task.
core::TaskHandle spawn_recv_loop(core::AppHandle& app, std::shared_ptr<UdpSocket> socket,
                                 std::shared_ptr<Shared> shared,
                                 std::shared_ptr<const MulawTable> table, RoomWatch::Tx room) {
  return core::Runtime::get().spawn_task(
      "voice_recv_loop", [&app, socket, shared, table, room](const core::AbortToken& abort) {
        std::vector<uint8_t> buf(kRecvBuffer, 0);
        while (!abort.aborted()) {
          auto got = socket->recv(buf.data(), buf.size(), kSlice);
          if (!got) {
            // An error that arrives once the task is aborted belongs to a teardown already under
            // way and is not reported.
            if (abort.aborted()) return;
            emit_quietly(app, "voice:state", disconnected_event());
            end_after_receive_error(app, shared);
            return;
          }
          // The outer optional is empty when the slice passed without a datagram; a received
          // length of 0 is still a value.
          if (*got) handle_datagram(app, *shared, *table, room, buf.data(), **got);
        }
      });
}

core::TaskHandle spawn_ticker(core::AppHandle& app, std::shared_ptr<UdpSocket> socket,
                              std::shared_ptr<Shared> shared) {
  return core::Runtime::get().spawn_task(
      "voice_ticker", [&app, socket, shared](const core::AbortToken& abort) {
        uint32_t ticks = 0;
        while (abort.sleep_for(kSlice)) {
          ++ticks;
          // Ticks are counted before the test, so the first ping goes out on the 50th tick and not
          // at the start.
          if (ticks % kPingEvery == 0) (void)socket->send(ping_packet(wall_ms()));
          for (const auto& id : end_silent_speakers(*shared, core::Clock::now()))
            emit_quietly(app, "voice:speaking", speaking_event(id, false));
          emit_quietly(app, "voice:level", level_event(shared->mic_level()));
        }
      });
}

}  // namespace voice
