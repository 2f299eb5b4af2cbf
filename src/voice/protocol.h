#pragma once
// The voice server's datagrams: builders of what the client sends, readers of
// what the server sends, and the G.711 mu-law code of the audio payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voice {

using Bytes = std::vector<uint8_t>;

enum PacketType : uint8_t {
  PKT_HELLO = 1,
  PKT_AUTH_REPLY = 2,
  PKT_JOIN = 3,
  PKT_LEAVE = 4,
  PKT_AUDIO = 5,
  PKT_MUTE_PLAYER = 8,
  PKT_ROOM_STATE = 10,
  PKT_PING = 11,
  PKT_PONG = 12,
  PKT_ERROR = 255,
};

constexpr size_t kFrameSamples = 960;
constexpr size_t kAudioDatagram = 3 + kFrameSamples;

// Exactly `width` bytes: the text's first bytes, zero-filled when shorter.
std::string pad(std::string_view text, size_t width);

// A fixed-width text field as received: lossy UTF-8 without its trailing NULs.
std::string fixed_text(std::string_view field);

// A room id as the platform makes one from a name, so that two spellings of
// one room compare equal: trimmed, lower-cased, each run of white space one "-".
std::string room_key(std::string_view room_id);

Bytes hello_packet(std::string_view api_key, std::string_view api_secret, std::string_view user_id,
                   std::string_view display_name);
Bytes join_packet(std::string_view room_id, uint16_t max_users, std::string_view password);
Bytes leave_packet();
Bytes mute_player_packet(std::string_view user_id, bool mute);
Bytes ping_packet(double sent_ms);
// Fills `out` (kAudioDatagram bytes) with a client audio datagram of 960 mu-law bytes.
void audio_packet(uint8_t* out, uint16_t seq, const uint8_t* mulaw);

// The answer to a greeting: a token, or the failure text of the status.
struct AuthReply {
  bool is_reply = false;  // false: not an authentication reply at all
  std::optional<std::string> token;
  std::string error;
};
AuthReply read_auth_reply(const uint8_t* data, size_t n);

struct RoomInfo {
  std::string id;
  uint16_t user_count = 0;
  uint16_t max_users = 0;
  bool operator==(const RoomInfo&) const = default;
};

// One server datagram as the receive loop acts on it.
struct AudioView {
  std::string user_id;
  const uint8_t* samples = nullptr;
  size_t count = 0;
};
std::optional<AudioView> read_audio(const uint8_t* data, size_t n);
std::optional<RoomInfo> read_room_state(const uint8_t* data, size_t n);
std::optional<double> read_pong(const uint8_t* data, size_t n);
std::optional<std::string> read_error(const uint8_t* data, size_t n);

// Whole milliseconds since the Unix epoch on the wall clock; 0 before it.
double wall_ms();
// The round trip for an echoed time stamp: now - sent, or 0 when not positive.
double round_trip_ms(double now, double sent);

uint8_t mulaw_encode(float x);
float mulaw_decode(uint8_t b);
using MulawTable = std::array<float, 256>;
MulawTable mulaw_decode_table();

}  // namespace voice
