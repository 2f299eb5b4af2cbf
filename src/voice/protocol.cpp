/*
 * Builds and reads the datagrams exchanged with the voice server and converts samples to and from
 * mu-law. The first byte of a packet is its type; the builders write fixed fields padded with zero
 * bytes and 16-bit numbers high byte first. Each reader checks type and length before it touches a
 * field and answers an empty result for anything else, so a caller can try readers in turn on one
 * buffer. The functions keep no state.
 */
#include "voice/protocol.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "core/text.h"

namespace voice {
namespace {

void append(Bytes& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

void put_u16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

uint16_t get_u16(const uint8_t* p) {
  return uint16_t((p[0] << 8) | p[1]);
}

std::string_view chars(const uint8_t* p, size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

// Counts bytes, so longer text is cut at `width` and may end inside a multi-byte character.
std::string pad(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, '\0');
  return out;
}

// Strips only the padding at the end; a zero byte between other characters stays.
std::string fixed_text(std::string_view field) {
  std::string s = core::lossy_utf8(field);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string room_key(std::string_view room_id) {
  std::string out;
  bool space = false;
  for (char c : core::ascii_lower(core::trim(room_id))) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      space = true;
      continue;
    }
    // A run of whitespace is held back until the next visible character, so it becomes one hyphen:
    // " My   Room " gives "my-room".
    if (space) out += '-';
    space = false;
    out += c;
  }
  return out;
}

Bytes hello_packet(std::string_view api_key, std::string_view api_secret, std::string_view user_id,
                   std::string_view display_name) {
  Bytes out{PKT_HELLO};
  append(out, pad(api_key, 32));
  append(out, pad(api_secret, 64));
  append(out, user_id);
  out.push_back(0);
  append(out, display_name);
  out.push_back(0);
  return out;
}

Bytes join_packet(std::string_view room_id, uint16_t max_users, std::string_view password) {
  Bytes out{PKT_JOIN};
  append(out, pad(room_id, 64));
  out.push_back(0);
  put_u16(out, max_users);
  out.push_back(0x02);
  out.push_back(0xFF);
  append(out, pad(password, 32));
  return out;
}

Bytes leave_packet() {
  return {PKT_LEAVE};
}

Bytes mute_player_packet(std::string_view user_id, bool mute) {
  // The length travels in one byte, so an id of 300 bytes is cut to 255 to keep the length and the
  // text in agreement.
  std::string_view id = user_id.substr(0, 255);
  Bytes out{PKT_MUTE_PLAYER, uint8_t(id.size())};
  append(out, id);
  out.push_back(mute ? 1 : 0);
  return out;
}

Bytes ping_packet(double sent_ms) {
  uint64_t bits;
  std::memcpy(&bits, &sent_ms, 8);
  Bytes out{PKT_PING};
  // Shifting sends the highest byte first whatever the host's byte order, and read_pong
  // reassembles it the same way.
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(bits >> shift));
  return out;
}

// `out` needs room for 3 + kFrameSamples bytes and `mulaw` must hold kFrameSamples.
void audio_packet(uint8_t* out, uint16_t seq, const uint8_t* mulaw) {
  out[0] = PKT_AUDIO;
  out[1] = uint8_t(seq >> 8);
  out[2] = uint8_t(seq);
  std::memcpy(out + 3, mulaw, kFrameSamples);
}

AuthReply read_auth_reply(const uint8_t* data, size_t n) {
  AuthReply r;
  if (n < 2 || data[0] != PKT_AUTH_REPLY) return r;
  r.is_reply = true;
  switch (data[1]) {
    case 0:
      // The token fills bytes 2 to 33, hence the minimum of 34; a shorter success reply is
      // reported as an error.
      if (n >= 34)
        r.token = fixed_text(chars(data + 2, 32));
      else
        r.error = "Kimlik doğrulama hatası";
      break;
    case 1:
      r.error = "Geçersiz API anahtarı";
      break;
    case 2:
      r.error = "Geçersiz API secret";
      break;
    case 4:
      r.error = "Voice hizmeti pasif";
      break;
    case 5:
      r.error = "Maksimum bağlantı sayısına ulaşıldı";
      break;
    default:
      r.error = "Kimlik doğrulama hatası";
      break;
  }
  return r;
}

std::optional<AudioView> read_audio(const uint8_t* data, size_t n) {
  if (n < 4 || data[0] != PKT_AUDIO) return std::nullopt;
  size_t len = data[3];
  // The id length comes from the packet, so it is checked against the bytes received. With a
  // length of 5 the audio starts at offset 9; it points into `data` and is valid only as long as
  // that buffer.
  if (4 + len > n) return std::nullopt;
  return AudioView{core::lossy_utf8(chars(data + 4, len)), data + 4 + len, n - 4 - len};
}

std::optional<RoomInfo> read_room_state(const uint8_t* data, size_t n) {
  if (n < 71 || data[0] != PKT_ROOM_STATE) return std::nullopt;
  return RoomInfo{fixed_text(chars(data + 1, 64)), get_u16(data + 66), get_u16(data + 68)};
}

std::optional<double> read_pong(const uint8_t* data, size_t n) {
  if (n < 9 || data[0] != PKT_PONG) return std::nullopt;
  uint64_t bits = 0;
  for (int i = 1; i <= 8; ++i) bits = (bits << 8) | data[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::optional<std::string> read_error(const uint8_t* data, size_t n) {
  if (n < 1 || data[0] != PKT_ERROR) return std::nullopt;
  return core::lossy_utf8(chars(data + 1, n - 1));
}

double wall_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  return double(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

double round_trip_ms(double now, double sent) {
  // The wall clock can be set back between ping and pong, which would make the difference
  // negative; that counts as 0.
  double d = now - sent;
  return d > 0 ? d : 0.0;
}

uint8_t mulaw_encode(float x) {
  float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);  // NaN stays NaN
  float scaled = std::fabs(c) * 32768.0f;
  int m = std::isnan(scaled) ? 0 : int(std::round(scaled));
  // 32635 + 132 = 32767 still fits below bit 15, so bit 14 is the highest the search has to test.
  if (m > 32635) m = 32635;
  m += 132;
  int exponent = 0;
  // The added 132 keeps the value at 128 or more, so when none of these bits is set exponent 0 is
  // right. For 0.5, 16384 + 132 = 16516 has bit 14 set: exponent 7, mantissa 0, and the inverted
  // byte is 0x8F.
  for (int bit = 14; bit >= 8; --bit)
    if (m & (1 << bit)) {
      exponent = bit - 7;
      break;
    }
  int mantissa = (m >> (exponent + 3)) & 0x0F;
  int sign = c < 0 ? 0x80 : 0;
  return uint8_t(~(sign | (exponent << 4) | mantissa));
}

float mulaw_decode(uint8_t b) {
  int u = ~b & 0xFF;
  int exponent = (u >> 4) & 0x07;
  // Undoes the encoder to the nearest step below its precision: 0x8F inverts to 0x70, so 132 << 7
  // = 16896, less 132 is 16764, about 0.512 for an original 0.5.
  int magnitude = (((u & 0x0F) << 3) + 132) << exponent;
  int v = (u & 0x80) ? 132 - magnitude : magnitude - 132;
  return float(v) / 32768.0f;
}

MulawTable mulaw_decode_table() {
  MulawTable t;
  for (int b = 0; b < 256; ++b) t[b] = mulaw_decode(uint8_t(b));
  return t;
}

}  // namespace voice
