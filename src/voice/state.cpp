/*
 * Builds the JSON payloads of the voice events, emits them and takes an ended session apart. The
 * builders only make values; emit_quietly logs an emit that throws a std::exception and goes on,
 * so a failed event stops neither a network task nor the teardown in end_session.
 */
#include "voice/state.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/log.h"

namespace voice {
namespace {

// A 32-bit float as JSON, written with its own shortest digits.
double f32_number(float v) {
  // Widening 0.3f directly would give 0.30000001192092896; fmt prints "0.3" and strtod reads that
  // back as the double 0.3.
  return std::strtod(fmt::format("{}", v).c_str(), nullptr);
}

}  // namespace

core::Json state_event(bool connected, const RoomValue& room) {
  core::Json j;
  j["connected"] = connected;
  j["in_room"] = room.has_value();
  j["room_id"] = room ? core::Json(room->id) : core::Json(nullptr);
  j["user_count"] = room ? room->user_count : 0;
  j["max_users"] = room ? room->max_users : 0;
  return j;
}

core::Json disconnected_event() {
  return state_event(false, std::nullopt);
}

core::Json level_event(float mic) {
  return {{"mic", f32_number(mic)}};
}

core::Json rtt_event(double ms) {
  return {{"ms", ms}};
}

core::Json error_event(const std::string& message) {
  return {{"message", message}};
}

core::Json speaking_event(const std::string& user_id, bool speaking) {
  return {{"user_id", user_id}, {"speaking", speaking}};
}

void emit_quietly(core::AppHandle& app, const std::string& event, const core::Json& payload) {
  try {
    app.emit(event, payload);
  } catch (const std::exception& e) {
    core::log_warn("voice", "emit {} failed: {}", event, e.what());
  }
}

void emit_state(core::AppHandle& app, const Session& s) {
  emit_quietly(app, "voice:state", state_event(true, s.room_rx.peek()));
}

void end_session(core::AppHandle& app, Session s, bool report) {
  // The leave packet goes out before the teardown starts, and its result is dropped because the
  // session ends either way.
  if (report && s.room) (void)s.socket->send(leave_packet());
  for (const auto& t : s.tasks) t.abort();
  s.audio_stop.reset();
  if (report) emit_quietly(app, "voice:state", disconnected_event());
}

}  // namespace voice
