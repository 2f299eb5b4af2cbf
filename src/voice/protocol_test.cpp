/*
 * Pins the voice wire format byte by byte. The builders' output is compared at literal offsets,
 * and the readers are fed hand-built datagrams, so both directions are checked without a socket.
 * Input that is too short or of another type must come back as an absent value or a failure text.
 * The mu-law code is held to fixed vectors, to a separate integer formulation over the 16-bit
 * range, and to its own decode table.
 */
#include "voice/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace voice {
namespace {

// The bytes stay owned by `s`, which must outlive the pointer; that is why the tests keep each
// datagram in a named string.
const uint8_t* u8(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(Pad, CutsOrFillsToTheWidth) {
  EXPECT_EQ(pad("", 4), std::string(4, '\0'));
  EXPECT_EQ(pad("abcd", 4), "abcd");
  EXPECT_EQ(pad("ab", 4), std::string("ab\0\0", 4));
  EXPECT_EQ(pad("aé", 2), "a\xC3");  // cut inside the character
}

TEST(Packets, HelloLayout) {
  Bytes b = hello_packet("key", "secret", "u1", "Ada");
  // 1 type byte, 32 of key, 64 of secret, then the two names with a NUL after each: 97 + 3 + 4 =
  // 104.
  ASSERT_EQ(b.size(), 104u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 4), "key");
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[32], 0);
  EXPECT_EQ(std::string(b.begin() + 33, b.begin() + 39), "secret");
  EXPECT_EQ(b[96], 0);
  EXPECT_EQ(std::string(b.begin() + 97, b.begin() + 99), "u1");
  EXPECT_EQ(b[99], 0);
  EXPECT_EQ(std::string(b.begin() + 100, b.begin() + 103), "Ada");
  EXPECT_EQ(b[103], 0);
  // Zero bytes inside the user id go out unchanged.
  EXPECT_EQ(hello_packet("", "", std::string("a\0b", 3), "").size(), 99u + 3u);
}

TEST(Packets, JoinLayout) {
  struct Case {
    uint16_t max;
    uint8_t hi, lo;
  } cases[] = {{16, 0x00, 0x10}, {300, 0x01, 0x2C}, {0, 0, 0}};
  // The limit travels high byte first at 66 and 67, so 300, which is 0x012C, gives 01 then 2C. The
  // password field fills the last 32 bytes even when there is no password.
  for (const auto& c : cases) {
    Bytes b = join_packet("lobby", c.max, "");
    ASSERT_EQ(b.size(), 102u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 6), "lobby");
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[65], 0);
    EXPECT_EQ(b[66], c.hi);
    EXPECT_EQ(b[67], c.lo);
    EXPECT_EQ(b[68], 0x02);
    EXPECT_EQ(b[69], 0xFF);
    EXPECT_EQ(Bytes(b.begin() + 70, b.end()), Bytes(32, 0));
  }
  Bytes p = join_packet("r", 16, "pw");
  EXPECT_EQ(std::string(p.begin() + 70, p.begin() + 72), "pw");
  EXPECT_EQ(p[72], 0);
}

TEST(Packets, LeaveMuteAndPing) {
  EXPECT_EQ(leave_packet(), Bytes{4});
  EXPECT_EQ(mute_player_packet("ab", true), (Bytes{8, 2, 'a', 'b', 1}));
  EXPECT_EQ(mute_player_packet("", false), (Bytes{8, 0, 0}));
  // The id length is a single byte, so 300 characters are cut to 255 and the datagram is 1 + 1 +
  // 255 + 1 = 258 bytes, with the mute flag still last.
  Bytes m = mute_player_packet(std::string(300, 'x'), true);
  ASSERT_EQ(m.size(), 258u);
  EXPECT_EQ(m[1], 255);
  EXPECT_EQ(m[256], 'x');
  EXPECT_EQ(m[257], 1);
  // 1000.0 is 0x408F400000000000.
  EXPECT_EQ(ping_packet(1000.0), (Bytes{11, 0x40, 0x8F, 0x40, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ping_packet(0.0), Bytes({11, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Packets, ClientAudioLayout) {
  uint8_t mulaw[kFrameSamples];
  // The pattern wraps every 256 samples, so the last one is 959 - 768 = 191; a payload that is cut
  // or shifted would show there.
  for (size_t i = 0; i < kFrameSamples; ++i) mulaw[i] = uint8_t(i);
  uint8_t out[kAudioDatagram];
  audio_packet(out, 0x1234, mulaw);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 0x34);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[3 + 959], uint8_t(959));
}

// Status 0 needs a full 32-byte token field: 31 bytes give the general failure text, not a
// shortened token. Statuses without a text of their own, such as 9, fall back to that same text.
TEST(Readers, AuthReply) {
  struct Case {
    std::string bytes;
    bool is_reply;
    std::optional<std::string> token;
    std::string error;
  } cases[] = {
      {"", false, {}, ""},
      {"\x02", false, {}, ""},
      {std::string("\x0A\x00", 2), false, {}, ""},
      {std::string("\x02\x00", 2) + std::string(31, 'x'), true, {}, "Kimlik doğrulama hatası"},
      {std::string("\x02\x00", 2) + "abc" + std::string(29, '\0'), true, "abc", ""},
      {"\x02\x01", true, {}, "Geçersiz API anahtarı"},
      {"\x02\x02", true, {}, "Geçersiz API secret"},
      {"\x02\x03", true, {}, "Kimlik doğrulama hatası"},
      {"\x02\x04", true, {}, "Voice hizmeti pasif"},
      {"\x02\x05", true, {}, "Maksimum bağlantı sayısına ulaşıldı"},
      {"\x02\x09", true, {}, "Kimlik doğrulama hatası"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    auto r = read_auth_reply(u8(c.bytes), c.bytes.size());
    EXPECT_EQ(r.is_reply, c.is_reply);
    EXPECT_EQ(r.token, c.token);
    EXPECT_EQ(r.error, c.error);
  }
}

// Replaces as many bytes as it inserts, so the datagram keeps its length; the id must end before
// offset 66, where the counts are written, high byte first.
std::string room_state(const std::string& id, uint16_t users, uint16_t max, size_t len = 71) {
  std::string s(len, '\0');
  s[0] = 10;
  s.replace(1, id.size(), id);
  s[66] = char(users >> 8);
  s[67] = char(users);
  s[68] = char(max >> 8);
  s[69] = char(max);
  return s;
}

TEST(Readers, RoomState) {
  auto s = room_state("lobby", 3, 16);
  EXPECT_EQ(read_room_state(u8(s), s.size()), (RoomInfo{"lobby", 3, 16}));
  // One byte short of 71 is refused, although the counts themselves end at offset 69.
  EXPECT_FALSE(read_room_state(u8(s), 70));
  // NULs inside the id stay, trailing ones go; invalid bytes are replaced.
  auto inner = room_state(std::string("a\0b\xFF", 4), 1, 2);
  EXPECT_EQ(read_room_state(u8(inner), inner.size())->id, std::string("a\0b\xEF\xBF\xBD", 6));
}

TEST(Readers, AudioPongAndError) {
  // The id length is the fourth byte. Zero is valid, and so is a datagram with no samples behind
  // it.
  std::string empty_id("\x05\x00\x01\x00", 4);
  auto a = read_audio(u8(empty_id), 4);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->user_id, "");
  EXPECT_EQ(a->count, 0u);
  // The id claims three bytes but two follow. The literal is split because a and b are hex digits
  // and would otherwise be read as part of the \x03 escape.
  std::string past(
      "\x05\x00\x01\x03"
      "ab",
      6);
  EXPECT_FALSE(read_audio(u8(past), past.size()));
  std::string two(
      "\x05\x00\x01\x02"
      "ab\x7F\x80",
      8);
  a = read_audio(u8(two), two.size());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->user_id, "ab");
  EXPECT_EQ(a->count, 2u);
  EXPECT_EQ(a->samples[1], 0x80);

  std::string pong("\x0C\x40\x8F\x40\x00\x00\x00\x00\x00", 9);
  EXPECT_EQ(read_pong(u8(pong), 9), 1000.0);
  EXPECT_FALSE(read_pong(u8(pong), 8));

  std::string err1("\xFF", 1);
  // An error without text is present but empty, unlike a datagram that is no error.
  EXPECT_EQ(read_error(u8(err1), 1), "");
  std::string err2("\xFFno\xC3", 4);
  EXPECT_EQ(read_error(u8(err2), 4), "no\xEF\xBF\xBD");
}

TEST(RoundTrip, NeverNegative) {
  EXPECT_EQ(round_trip_ms(1500, 1000), 500);
  EXPECT_EQ(round_trip_ms(1000, 1500), 0);
  // A NaN difference is not greater than zero, so it counts as not positive.
  EXPECT_EQ(round_trip_ms(1000, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Mulaw, EncoderVectors) {
  struct Case {
    float x;
    uint8_t code;
  } cases[] = {{0.0f, 0xFF},  {-0.0f, 0xFF}, {1.0f, 0x80},
               {2.0f, 0x80},  {-1.0f, 0x00}, {0.5f, 0x8F},
               {-0.5f, 0x0F}, {0.25f, 0x9F}, {std::numeric_limits<float>::quiet_NaN(), 0xFF}};
  for (const auto& c : cases) EXPECT_EQ(mulaw_encode(c.x), c.code) << c.x;
}

// The 16-bit formulation the encoder must agree with for every 16-bit value.
uint8_t reference_encode(int v) {
  int sign = v < 0 ? 0x80 : 0;
  // Clipping at 32635 keeps the biased value at 32767 or below, within 15 bits.
  int m = std::min(std::abs(v), 32635) + 132;
  int exponent = 7;
  // Finds the highest set bit. The bias of 132 guarantees that bit 7 or a higher one is set, so
  // the search ends at exponent 0 at the latest.
  for (int mask = 0x4000; (m & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (m >> (exponent + 3)) & 0x0F;
  // For 1000: m is 1132, its top bit 0x400 gives exponent 3, 1132 >> 6 is 17 and leaves mantissa
  // 1, and the complement of 0x31 is 0xCE.
  return uint8_t(~(sign | (exponent << 4) | mantissa));
}

TEST(Mulaw, MatchesSixteenBitFormulation) {
  // Dividing by 32768 is exact in a float, so a mismatch comes from the encoder and not from
  // rounding of the input.
  for (int v = -32768; v <= 32767; ++v)
    ASSERT_EQ(mulaw_encode(float(v) / 32768.0f), reference_encode(v)) << v;
}

TEST(Mulaw, DecodeTable) {
  auto t = mulaw_decode_table();
  EXPECT_FLOAT_EQ(t[0x00], -32124.0f / 32768);
  EXPECT_EQ(t[0x7F], 0.0f);
  EXPECT_EQ(t[0xFF], 0.0f);
  EXPECT_FLOAT_EQ(t[0x80], 32124.0f / 32768);
  EXPECT_FLOAT_EQ(t[0xFE], 8.0f / 32768);
  for (int b = 0; b < 256; ++b) {
    if (t[b] == 0.0f) continue;  // 0x7F and 0xFF both decode to zero
    EXPECT_EQ(mulaw_encode(t[b]), b) << b;
  }
}

}  // namespace
}  // namespace voice
