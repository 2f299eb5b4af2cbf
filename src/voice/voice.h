/*
 * Declares the voice operations and the function that registers commands on a router. Those that
 * depend on voice state take the VoiceState, which holds at most one session; connect, join,
 * leave, set_devices and mute_player can answer an error, while the others return no failure.
 */
#pragma once
// Voice chat: the `voice_` commands.

#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "lib/router/router.h"
#include "voice/state.h"

namespace voice {

void register_commands(lib::Router& r);

struct ConnectArgs {
  std::string host;
  uint16_t port;
  std::string api_key;
  std::string api_secret;
  std::string user_id;
  std::string display_name;
};

// Opens a session; answers the server's session token.
core::Result<std::string> connect(core::AppHandle& app, VoiceState& st, const ConnectArgs& a);
void disconnect(core::AppHandle& app, VoiceState& st);
core::Status join(core::AppHandle& app, VoiceState& st, const std::string& room_id,
                  const std::optional<std::string>& password, std::optional<uint16_t> max_users);
core::Status leave(core::AppHandle& app, VoiceState& st);

core::Json devices();
// A name left empty in the pair means no device is named for that direction.
core::Status set_devices(VoiceState& st, DevicePair names);
void set_muted(VoiceState& st, bool muted);
void set_deafened(VoiceState& st, bool deafened);
void set_volume(VoiceState& st, const std::string& user_id, float volume);
core::Status mute_player(VoiceState& st, const std::string& user_id, bool mute);

}  // namespace voice
