#pragma once
// The voice state: the one open session, its records shared with the session
// tasks and the audio callbacks, and the events that report it.

#include <atomic>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/runtime.h"
#include "voice/handles.h"
#include "voice/ring.h"
#include "voice/room_watch.h"
#include "voice/udp.h"

namespace voice {

// A speaker's jitter buffer holds the newest kRingLimit samples.
constexpr size_t kRingLimit = 16000;
// No room, whatever capacity it states, plays more speakers than this.
constexpr size_t kMaxSpeakers = 64;

// One remote speaker's playback state, made on the speaker's first audio.
struct Sender {
  explicit Sender(float g) : gain(g) {}
  SampleRing ring{kRingLimit};
  core::Clock::time_point last_heard = core::Clock::now();
  float gain;
  bool playing = false;
  bool is_speaking = false;
};

// What the network tasks and the audio callbacks of one session share.
struct Shared {
  std::mutex speakers_mu;
  std::map<std::string, Sender> speakers;
  // Guarded by speakers_mu: the room's capacity, at most kMaxSpeakers; audio
  // of a new speaker beyond it is ignored.
  size_t speaker_limit = kMaxSpeakers;
  std::mutex volumes_mu;
  std::map<std::string, float> volumes;
  std::atomic<uint32_t> mic_level_bits{0};
  std::atomic<uint16_t> next_seq{0};
  std::atomic<bool> muted{false};
  std::atomic<bool> deafened{false};
  std::atomic<bool> receive_failed{false};  // set by the receive loop before it ends the session

  float mic_level() const {
    return std::bit_cast<float>(mic_level_bits.load(std::memory_order_relaxed));
  }
  void set_mic_level(float v) {
    mic_level_bits.store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed);
  }
};

struct Session {
  std::optional<AudioStop> audio_stop;
  std::string session_token;
  std::vector<core::TaskHandle> tasks;
  std::optional<std::string> room;
  std::shared_ptr<UdpSocket> socket;
  std::shared_ptr<Shared> shared;
  RoomWatch::Tx room_tx;
  RoomWatch::Rx room_rx;
};

struct DevicePair {
  std::optional<std::string> input;
  std::optional<std::string> output;
};

struct VoiceState {
  std::mutex session_mu;
  std::optional<Session> session;
  std::mutex devices_mu;
  DevicePair preferred_devices;
};

core::Json state_event(bool connected, const RoomValue& room);
core::Json disconnected_event();
core::Json level_event(float mic);
core::Json rtt_event(double ms);
core::Json error_event(const std::string& message);
core::Json speaking_event(const std::string& user_id, bool speaking);

// Emits "voice:state" for a connected session from its room watch.
void emit_state(core::AppHandle& app, const Session& s);

// A send failure or emit failure of these is never reported.
void emit_quietly(core::AppHandle& app, const std::string& event, const core::Json& payload);

// Ends a session taken out of the state: optionally leaves its room, aborts its
// tasks, stops its audio, and optionally reports the disconnected state.
void end_session(core::AppHandle& app, Session s, bool report);

}  // namespace voice
