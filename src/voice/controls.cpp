#include <algorithm>

#include "voice/engine.h"
#include "voice/tasks.h"
#include "voice/voice.h"

namespace voice {
namespace {

core::Json names(const std::vector<alsa::Device>& devices, alsa::Direction dir) {
  core::Json out = core::Json::array();
  for (const auto& d : devices)
    if ((dir == alsa::Direction::input ? d.input : d.output) && d.name) out.push_back(*d.name);
  return out;
}

}  // namespace

core::Json devices() {
  auto listed = alsa::list_devices();
  core::Json j;
  j["inputs"] = names(listed, alsa::Direction::input);
  j["outputs"] = names(listed, alsa::Direction::output);
  j["default_input"] = core::opt_json(alsa::default_device(alsa::Direction::input));
  j["default_output"] = core::opt_json(alsa::default_device(alsa::Direction::output));
  return j;
}

// How long a change of devices waits for the devices before to stop.
constexpr auto kBeforeEnds = std::chrono::seconds(1);

core::Status set_devices(VoiceState& st, DevicePair names) {
  {
    std::lock_guard lock(st.devices_mu);
    st.preferred_devices = names;
  }
  std::lock_guard lock(st.session_mu);
  if (!st.session) return {};
  Session& s = *st.session;
  // The devices before stop capturing a moment after they are told, and their send loop (the
  // first task, or the last one a change added) ends once it sent what they captured. The new
  // devices start after that: their frames take the next numbers, which the server must never
  // see go back.
  const core::TaskHandle before = s.tasks.size() > kSessionTasks ? s.tasks.back() : s.tasks.front();
  s.audio_stop.reset();
  (void)before.wait_for(kBeforeEnds);
  auto capture = std::make_shared<CaptureChannel>();
  s.tasks.push_back(spawn_send_loop(capture, s.room_rx, s.socket));
  OD_ASSIGN(s.audio_stop, start_audio(s.shared, CaptureTx(capture), names.input, names.output));
  return {};
}

void set_muted(VoiceState& st, bool muted) {
  std::lock_guard lock(st.session_mu);
  if (st.session) st.session->shared->muted = muted;
}

void set_deafened(VoiceState& st, bool deafened) {
  std::lock_guard lock(st.session_mu);
  if (st.session) st.session->shared->deafened = deafened;
}

void set_volume(VoiceState& st, const std::string& user_id, float volume) {
  float gain = std::clamp(volume, 0.0f, 2.0f);
  std::lock_guard lock(st.session_mu);
  if (!st.session) return;
  Shared& sh = *st.session->shared;
  {
    std::lock_guard v(sh.volumes_mu);
    sh.volumes[user_id] = gain;
  }
  std::lock_guard s(sh.speakers_mu);
  if (auto it = sh.speakers.find(user_id); it != sh.speakers.end()) it->second.gain = gain;
}

core::Status mute_player(VoiceState& st, const std::string& user_id, bool mute) {
  std::shared_ptr<UdpSocket> socket;
  {
    std::lock_guard lock(st.session_mu);
    if (!st.session) return core::err("Bağlı değil");
    socket = st.session->socket;
  }
  return socket->send(mute_player_packet(user_id, mute));
}

}  // namespace voice
