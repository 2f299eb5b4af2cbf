/*
 * Checks the receive and ticker logic by calling handle_datagram and end_silent_speakers directly,
 * with no socket, thread or waiting. Hand-built datagrams go in, and the tests look at the speaker
 * map, the room watch and the events a RecordingApp kept. Time is controlled by setting last_heard
 * back from a fixed `now`.
 */
#include "voice/tasks.h"

#include <gtest/gtest.h>

#include "support/peak_memory.h"
#include "support/recording_app.h"

namespace voice {
namespace {

using testing_support::RecordingApp;

// Holds what handle_datagram needs for one session, starting with no speakers and no room, so each
// test feeds bytes to a fresh receiver.
struct Loop {
  RecordingApp app;
  Shared shared;
  MulawTable table = mulaw_decode_table();
  std::pair<RoomWatch::Tx, RoomWatch::Rx> watch = RoomWatch::create();
  void feed(const std::string& bytes) {
    handle_datagram(app, shared, table, watch.first, reinterpret_cast<const uint8_t*>(bytes.data()),
                    bytes.size());
  }
};

// Builds an audio datagram: three header bytes, the id's length in one byte, the id, then one byte
// per sample. The explicit length 3 keeps the zero byte in the literal. The default code decodes
// to 32124/32768, close to full scale.
std::string audio(const std::string& id, size_t samples, char code = '\x80') {
  return std::string("\x05\x00\x01", 3) + char(id.size()) + id + std::string(samples, code);
}

TEST(ReceiveLoop, FirstAudioCreatesTheSpeakerWithItsVolume) {
  Loop l;
  l.shared.volumes["ada"] = 0.5f;
  l.feed(audio("ada", 10));
  l.feed(audio("ada", 10));
  // Audio without samples must still create bob, at the default gain of 1.
  l.feed(audio("bob", 0));
  ASSERT_EQ(l.shared.speakers.size(), 2u);
  EXPECT_EQ(l.shared.speakers.at("ada").gain, 0.5f);
  EXPECT_EQ(l.shared.speakers.at("ada").ring.size(), 20u);
  EXPECT_FLOAT_EQ(l.shared.speakers.at("ada").ring.pop_front(), 32124.0f / 32768);
  EXPECT_EQ(l.shared.speakers.at("bob").gain, 1.0f);
  auto ev = l.app.events_named("voice:speaking");
  // Three datagrams give two events, because ada's second one finds her already speaking.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].payload.dump(), R"({"user_id":"ada","speaking":true})");
  EXPECT_EQ(ev[1].payload["user_id"], "bob");
}

TEST(ReceiveLoop, RingKeepsTheNewest16000) {
  Loop l;
  // 17 datagrams of 1000 samples are 1000 more than the ring holds, so exactly the first datagram
  // must go. Its code 0x00 decodes to a negative value, which makes any leftover visible at the
  // front.
  for (int i = 0; i < 17; ++i) l.feed(audio("ada", 1000, i < 1 ? '\x00' : '\x80'));
  auto& ring = l.shared.speakers.at("ada").ring;
  EXPECT_EQ(ring.size(), kRingLimit);
  EXPECT_GT(ring.pop_front(), 0.0f);  // the first datagram's samples went
}

// Builds a 71-byte room state with the id from byte 1, zero-padded, and the capacity at bytes 68
// and 69, high byte first. The user count stays 0.
std::string room_state(const std::string& id, uint16_t max_users) {
  std::string rs(71, '\0');
  rs[0] = 10;
  rs.replace(1, id.size(), id);
  rs[68] = char(max_users >> 8);
  rs[69] = char(max_users & 0xFF);
  return rs;
}

// A join that waits for its room answers on the publication; the page must have
// the room's state event before that answer.
TEST(ReceiveLoop, TheRoomStateEventIsEmittedBeforeTheRoomIsPublished) {
  // Reads the watch's version at the moment of the emit: 0 then and 1 after the call proves the
  // order. `room` must be set before the datagram is handled, since emit dereferences it.
  struct Watching : RecordingApp {
    RoomWatch::Rx* room = nullptr;
    std::optional<uint64_t> version_at_emit;
    void emit(const std::string& event, const core::Json& payload) override {
      if (event == "voice:state") version_at_emit = room->version();
      RecordingApp::emit(event, payload);
    }
  } app;
  Shared shared;
  MulawTable table = mulaw_decode_table();
  auto watch = RoomWatch::create();
  app.room = &watch.second;
  const std::string rs = room_state("lobby", 8);
  handle_datagram(app, shared, table, watch.first, reinterpret_cast<const uint8_t*>(rs.data()),
                  rs.size());
  ASSERT_TRUE(app.version_at_emit);
  EXPECT_EQ(*app.version_at_emit, 0u);
  EXPECT_EQ(watch.second.version(), 1u);
}

TEST(ReceiveLoop, SpeakersBeyondTheRoomsCapacityAreIgnored) {
  struct Case {
    const char* name;
    uint16_t max_users;
    size_t speakers;
  } cases[] = {
      {"no room state", 0, kMaxSpeakers},
      {"a room of 8", 8, 8},
      {"a room that claims 65535", 65535, kMaxSpeakers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop l;
    // The first case feeds no room state at all, so it checks the default limit.
    if (c.max_users) l.feed(room_state("lobby", c.max_users));
    testing_support::reset_peak_memory();
    size_t before = testing_support::peak_memory_mib();
    // 20000 different ids imitate a flood of speakers; neither the map, the events nor peak memory
    // may grow with them.
    for (int i = 0; i < 20000; ++i) l.feed(audio("u" + std::to_string(i), 1, '\xff'));
    if (testing_support::kResidentBoundsHold) {
      EXPECT_LT(testing_support::peak_memory_mib() - before, 16u);
    }
    EXPECT_EQ(l.shared.speakers.size(), c.speakers);
    EXPECT_EQ(l.app.events_named("voice:speaking").size(), c.speakers);
    // A full map must not shut out a known speaker: u0 goes from 1 sample to 11.
    l.feed(audio("u0", 10));
    EXPECT_EQ(l.shared.speakers.at("u0").ring.size(), 11u);
  }
}

TEST(ReceiveLoop, IgnoresShortAndUnknownDatagrams) {
  Loop l;
  // Among these are an audio datagram that states a 5-byte id but carries two bytes, and a room
  // state one byte short of the 71 used elsewhere. Explicit lengths keep the zero bytes.
  for (std::string d : {std::string(),
                        std::string("\x05\x00\x01\x05"
                                    "ab",
                                    6),
                        std::string(70, '\x0A'), std::string(8, '\x0C'),
                        std::string("\x02\x00", 2) + std::string(32, 'x'), std::string("\x07")})
    l.feed(d);
  EXPECT_TRUE(l.app.events().empty());
  EXPECT_TRUE(l.shared.speakers.empty());
  EXPECT_FALSE(l.watch.second.peek());
}

TEST(ReceiveLoop, RoomStatePongAndError) {
  Loop l;
  std::string rs(71, '\0');
  rs[0] = 10;
  rs.replace(1, 5, "lobby");
  rs[67] = 3;
  rs[69] = 16;
  l.feed(rs);
  EXPECT_EQ(l.watch.second.peek(), (RoomInfo{"lobby", 3, 16}));
  auto st = l.app.events_named("voice:state");
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].payload.dump(),
            R"({"connected":true,"in_room":true,"room_id":"lobby","user_count":3,"max_users":16})");

  // A ping with its type byte changed serves as the pong. One stamped a minute ahead must give 0
  // and not a negative time; one stamped 40 ms back gives at least 40, as the clock runs on before
  // it is handled.
  Bytes future = ping_packet(wall_ms() + 60000);
  future[0] = PKT_PONG;
  l.feed(std::string(future.begin(), future.end()));
  Bytes past = ping_packet(wall_ms() - 40);
  past[0] = PKT_PONG;
  l.feed(std::string(past.begin(), past.end()));
  auto rtt = l.app.events_named("voice:rtt");
  ASSERT_EQ(rtt.size(), 2u);
  EXPECT_EQ(rtt[0].payload["ms"], 0.0);
  EXPECT_GE(rtt[1].payload["ms"].get<double>(), 40.0);

  // An error datagram with nothing after its type byte is still reported, with an empty message.
  l.feed("\xFF");
  auto er = l.app.events_named("voice:error");
  ASSERT_EQ(er.size(), 1u);
  EXPECT_EQ(er[0].payload.dump(), R"({"message":""})");
}

TEST(Ticker, SpeakingEndsStrictlyAfter300ms) {
  Shared shared;
  auto now = core::Clock::now();
  // Both ages are taken from the same `now` that is passed to the check, so 300 ms is exactly on
  // the limit and must not count as silent.
  for (auto [id, ago] : {std::pair{"exact", 300}, std::pair{"late", 301}}) {
    auto& s = shared.speakers.try_emplace(id, 1.0f).first->second;
    s.is_speaking = true;
    s.last_heard = now - std::chrono::milliseconds(ago);
  }
  EXPECT_EQ(end_silent_speakers(shared, now), std::vector<std::string>{"late"});
  EXPECT_FALSE(shared.speakers.at("late").is_speaking);
  EXPECT_TRUE(shared.speakers.at("exact").is_speaking);
  // The first call cleared late's flag, so its silence is answered only once.
  EXPECT_TRUE(end_silent_speakers(shared, now).empty());
}

TEST(Ticker, SpeakersSilentForMoreThan5sMakeRoomForOthers) {
  Loop l;
  l.feed(room_state("pair", 2));
  l.feed(audio("ada", 10));
  l.feed(audio("bob", 10));
  l.feed(audio("eve", 10));
  EXPECT_FALSE(l.shared.speakers.contains("eve"));
  auto now = core::Clock::now();
  l.shared.speakers.at("ada").last_heard = now - std::chrono::milliseconds(5001);
  l.shared.speakers.at("bob").last_heard = now - std::chrono::milliseconds(5000);
  // Both are past 300 ms and stop speaking, but only ada, at 5001 ms, is forgotten; bob, at
  // exactly 5000, keeps his place. That frees one of the two places for eve.
  EXPECT_EQ(end_silent_speakers(l.shared, now), (std::vector<std::string>{"ada", "bob"}));
  EXPECT_FALSE(l.shared.speakers.contains("ada"));
  EXPECT_TRUE(l.shared.speakers.contains("bob"));
  l.feed(audio("eve", 10));
  EXPECT_TRUE(l.shared.speakers.contains("eve"));
}

TEST(Events, PayloadsInTheirOrder) {
  EXPECT_EQ(disconnected_event().dump(),
            R"({"connected":false,"in_room":false,"room_id":null,"user_count":0,"max_users":0})");
  // A plain widening of the float would print 0.30000001192092896 here.
  EXPECT_EQ(level_event(0.3f).dump(), R"({"mic":0.3})");
  EXPECT_EQ(rtt_event(12.5).dump(), R"({"ms":12.5})");
}

}  // namespace
}  // namespace voice
