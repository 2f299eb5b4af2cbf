#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <algorithm>
#include <thread>

#include "support/recording_app.h"
#include "voice/standin_test_support.h"
#include "voice/voice.h"

namespace voice {
namespace {

using namespace std::chrono_literals;
using testing::StandinServer;
using testing_support::RecordingApp;

// Gives each test its own router, app and server, so logs and events start empty. Test audio
// devices are installed once for the whole suite.
class VoiceSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::use_test_audio_devices(); }

  void SetUp() override {
    // Returns before the server is made. TearDown still runs after a skip, which is why it checks
    // `server` first.
    if (testing::standin_url().empty()) GTEST_SKIP() << "OMNIDESK_VOICE_STANDIN_URL is not set";
    register_commands(router);
    server.emplace();
  }

  void TearDown() override {
    if (server) (void)run("voice_disconnect");
    std::this_thread::sleep_for(150ms);  // aborted tasks let go of the app
  }

  core::Result<core::Json> run(const std::string& name, core::Json args = core::Json::object()) {
    return router.call({name, std::move(args)}, app);
  }

  core::Result<core::Json> connect(const std::string& key = "test-key",
                                   const std::string& user = "me", const char* input = "silence") {
    // A null input leaves the devices unchosen, for the test that needs a connect without a usable
    // output.
    if (input) {
      EXPECT_TRUE(run("voice_set_devices", {{"input", input}, {"output", "nullout"}}));
    }
    return run("voice_connect", {{"host", "127.0.0.1"},
                                 {"port", server->port()},
                                 {"apiKey", key},
                                 {"apiSecret", "test-secret"},
                                 {"userId", user},
                                 {"displayName", "Me"}});
  }

  // The payloads are compared as dumped text, so the order of the keys is pinned along with their
  // values.
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : app.events_named("voice:state")) out.push_back(e.payload.dump());
    return out;
  }

  // Valid only while a session exists, since the holder is dereferenced unchecked; call it after a
  // successful connect.
  Session& session() { return *app.state<VoiceState>().session; }

  // A relayed audio datagram from `user` with `n` samples of `code`.
  static std::string audio_from(const std::string& user, size_t n, char code = '\x80') {
    // The id length is one byte, so `user` must stay below 256 bytes. The default code 0x80
    // decodes to 32124/32768, close to full scale, so the samples count as loud.
    return std::string("\x05\x00\x00", 3) + char(user.size()) + user + std::string(n, code);
  }

  lib::Router router;
  RecordingApp app;
  std::optional<StandinServer> server;
};

const std::string kConnected =
    R"({"connected":true,"in_room":false,"room_id":null,"user_count":0,"max_users":0})";
const std::string kDisconnected =
    R"({"connected":false,"in_room":false,"room_id":null,"user_count":0,"max_users":0})";

// The API key selects the server's answer. With `type10-first` the client is expected to greet
// twice and to end up with the second token.
TEST_F(VoiceSession, GreetingAnswers) {
  struct Case {
    std::string key;
    std::string result;  // the token, or the error text
    size_t greetings;
  } cases[] = {
      {"test-key", "tok-1", 1},
      {"bad-key", "Geçersiz API anahtarı", 1},
      {"status-2", "Geçersiz API secret", 1},
      {"status-4", "Voice hizmeti pasif", 1},
      {"status-5", "Maksimum bağlantı sayısına ulaşıldı", 1},
      {"status-9", "Kimlik doğrulama hatası", 1},
      {"short", "Kimlik doğrulama hatası", 1},
      {"type10-first", "tok-2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The server's log grows across the cases, so greetings are counted as a difference.
    size_t before = server->received(PKT_HELLO).size();
    auto r = connect(c.key);
    EXPECT_EQ(r ? r->get<std::string>() : r.error(), c.result);
    EXPECT_EQ(server->received(PKT_HELLO).size() - before, c.greetings);
    (void)run("voice_disconnect");
  }
  // Each accepted greeting gave one connected state, each disconnect one disconnected state.
  EXPECT_EQ(states(),
            (std::vector<std::string>{kConnected, kDisconnected, kConnected, kDisconnected}));
  auto hello = server->received(PKT_HELLO)[0]["hex"].get<std::string>();
  // 99 fixed bytes (type, 32 of key, 64 of secret, two NULs) plus "me" and "Me" make 103 bytes, at
  // two hex digits each.
  EXPECT_EQ(hello.size(), 2u * (99 + 2 + 2));
}

TEST_F(VoiceSession, SilentServerGivesUpAfterThreeGreetings) {
  auto start = core::Clock::now();
  auto r = connect("silent");
  auto took = core::Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ses sunucusuna ulaşılamadı (UDP portu kapalı olabilir)");
  EXPECT_EQ(server->received(PKT_HELLO).size(), 3u);
  // Three greetings at about three seconds each take some nine seconds; the lower bound leaves a
  // little for timer slack.
  EXPECT_GE(took, 8900ms);
  EXPECT_LT(took, 11s);
  EXPECT_TRUE(app.events().empty());
}

// A closed UDP port answers with a refusal that the system reports on the socket, so the attempt
// can end with an error instead of waiting out the greetings. Both address families must behave
// alike; 111 is ECONNREFUSED on Linux.
TEST_F(VoiceSession, ClosedPortRefusesAtOnce) {
  server->close();
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    auto start = core::Clock::now();
    auto r = run("voice_connect", {{"host", host},
                                   {"port", server->port()},
                                   {"apiKey", "k"},
                                   {"apiSecret", "s"},
                                   {"userId", "u"},
                                   {"displayName", "d"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "UDP alım hatası: Bağlantı reddedildi (os error 111)");
    // Far below the nine or so seconds that a silent server takes.
    EXPECT_LT(core::Clock::now() - start, 2s);
  }
}

TEST_F(VoiceSession, NoOutputDeviceEndsTheAttempt) {
  // No device was set, and the default one cannot play, so the engine finds no output. The failure
  // is both returned and sent as an event, and no connected state may appear.
  auto r = connect("test-key", "me", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ses cihazı bulunamadı");
  auto errors = app.events_named("voice:error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload.dump(), R"({"message":"Ses cihazı bulunamadı"})");
  EXPECT_TRUE(states().empty());
  // The greeting was accepted, yet no session may remain behind.
  EXPECT_EQ(run("voice_leave").error(), "Bağlı değil");
}

// Commands that need the server refuse, while mute, volume and disconnect succeed quietly. The
// connect at the end shows that a mute or volume given without a session is not carried into the
// next one.
TEST_F(VoiceSession, WithoutSessionTheCommandsRefuseOrDoNothing) {
  EXPECT_EQ(run("voice_join", {{"roomId", "lobby"}}).error(), "Bağlı değil");
  EXPECT_EQ(run("voice_leave").error(), "Bağlı değil");
  EXPECT_EQ(run("voice_mute_player", {{"userId", "x"}, {"mute", true}}).error(), "Bağlı değil");
  EXPECT_TRUE(run("voice_set_muted", {{"muted", true}}));
  EXPECT_TRUE(run("voice_set_volume", {{"userId", "x"}, {"volume", 0.5}}));
  EXPECT_EQ(run("voice_disconnect")->dump(), "null");
  EXPECT_TRUE(app.events().empty());
  ASSERT_TRUE(connect());
  EXPECT_FALSE(session().shared->muted);
  EXPECT_TRUE(session().shared->volumes.empty());
}

TEST_F(VoiceSession, JoinLeaveAndDisconnect) {
  ASSERT_TRUE(connect());
  // 70000 does not fit the 16-bit limit, so the command must fail before a datagram goes out.
  EXPECT_FALSE(run("voice_join", {{"roomId", "lobby"}, {"maxUsers", 70000}}));
  EXPECT_TRUE(server->received(PKT_JOIN).empty());

  // Explicit nulls count as absent: the password goes out empty and the limit becomes the default
  // of 16.
  ASSERT_TRUE(
      run("voice_join", {{"roomId", "lobby"}, {"password", nullptr}, {"maxUsers", nullptr}}));
  auto join = server->received(PKT_JOIN);
  ASSERT_EQ(join.size(), 1u);
  EXPECT_EQ(join[0]["len"], 102);
  // Two hex digits per byte, so digit 132 is byte 66. The first four digits are the limit, 0x0010
  // = 16.
  EXPECT_EQ(join[0]["hex"].get<std::string>().substr(132, 8), "001002ff");
  const std::string in_lobby =
      R"({"connected":true,"in_room":true,"room_id":"lobby","user_count":1,"max_users":16})";
  // The join answers on the room's first state; the next may still be on its way.
  ASSERT_TRUE(app.wait_for_events("voice:state", 3, 3s));
  EXPECT_EQ(states(), (std::vector<std::string>{kConnected, in_lobby, in_lobby}));
  EXPECT_EQ(session().room, "lobby");

  ASSERT_TRUE(run("voice_leave"));
  EXPECT_EQ(server->received(PKT_LEAVE).size(), 1u);
  EXPECT_EQ(states().back(), kConnected);
  EXPECT_FALSE(session().room);

  // Zero is a given value, not a missing one, so it is sent as it is instead of the default.
  ASSERT_TRUE(run("voice_join", {{"roomId", "small"}, {"maxUsers", 0}}));
  EXPECT_EQ(server->received(PKT_JOIN).back()["hex"].get<std::string>().substr(132, 4), "0000");
  size_t before = server->log().size();
  ASSERT_TRUE(run("voice_disconnect"));
  auto after = server->log();
  // Disconnecting from inside a room sends exactly one more datagram, the leave.
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back()["hex"], "04");
  EXPECT_EQ(states().back(), kDisconnected);
}

// When the second join starts, the watch cell still holds `first`. The comparison of room keys is
// what keeps the join waiting for the delayed state; the bound of 700 ms sits a little under the
// 800 ms delay.
TEST_F(VoiceSession, JoinWaitsForItsOwnRoomsState) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(run("voice_join", {{"roomId", "first"}}));
  server->fault({{"roomStateDelayMs", 800}});
  auto start = core::Clock::now();
  ASSERT_TRUE(run("voice_join", {{"roomId", "second"}}));
  EXPECT_GE(core::Clock::now() - start, 700ms);  // not answered by the first room's state
  EXPECT_EQ(session().room, "second");
}

// A join of the room the session is in answers although the server sends no
// new state, and a state that spells the room id otherwise names the same room.
TEST_F(VoiceSession, RejoinAndOtherSpellingsOfTheRoomSucceed) {
  ASSERT_TRUE(connect());
  server->fault({{"quietRejoin", true}, {"upperRoomIds", true}});
  ASSERT_TRUE(run("voice_join", {{"roomId", "team-a"}}));
  EXPECT_EQ(session().room, "team-a");
  size_t shown = states().size();
  auto again = run("voice_join", {{"roomId", "team-a"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(session().room, "team-a");
  // With no new room state from the server, the one added event is the join's own. It shows the
  // server's spelling, while the session's `room` keeps the one that was asked for.
  EXPECT_EQ(states().size(), shown + 1);
  EXPECT_NE(states().back().find(R"("room_id":"TEAM-A")"), std::string::npos) << states().back();
}

TEST(RoomKey, Spellings) {
  struct Case {
    const char* id;
    const char* key;
  } cases[] = {{"team-a", "team-a"},
               {"TEAM-A", "team-a"},
               {"  Cuma  Akşamı\t Dizi ", "cuma-akşamı-dizi"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(room_key(c.id), c.key) << c.id;
}

TEST_F(VoiceSession, RefusedJoinFailsAfterFiveSeconds) {
  StandinServer& s = *server;
  ASSERT_TRUE(connect("test-key", "owner"));
  ASSERT_TRUE(run("voice_join", {{"roomId", "locked"}, {"password", "right"}}));
  ASSERT_TRUE(run("voice_leave"));
  ASSERT_TRUE(run("voice_disconnect"));
  // The room is gone once empty; hold it with a second client of the same server.
  RecordingApp other_app;
  // The voice state belongs to the app, so a second app with its own router acts as an independent
  // client in the same process.
  lib::Router other;
  register_commands(other);
  ASSERT_TRUE(
      other.call({"voice_set_devices", {{"input", "silence"}, {"output", "nullout"}}}, other_app));
  ASSERT_TRUE(other.call({"voice_connect",
                          {{"host", "127.0.0.1"},
                           {"port", s.port()},
                           {"apiKey", "k"},
                           {"apiSecret", "s"},
                           {"userId", "holder"},
                           {"displayName", "H"}}},
                         other_app));
  ASSERT_TRUE(other.call({"voice_join", {{"roomId", "locked"}, {"password", "right"}}}, other_app));

  ASSERT_TRUE(connect());
  auto start = core::Clock::now();
  auto r = run("voice_join", {{"roomId", "locked"}, {"password", "wrong"}});
  EXPECT_EQ(r.error(), "Odaya katılınamadı (şifre yanlış olabilir)");
  // The server's refusal arrives as a `voice:error` event and does not end the join. Only the
  // missing room state does, once the five seconds have passed.
  EXPECT_GE(core::Clock::now() - start, 4900ms);
  auto errors = app.events_named("voice:error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload["message"], "Oda şifresi yanlış");
  EXPECT_FALSE(session().room);

  // A disconnect during the wait ends it at once.
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    (void)run("voice_disconnect");
  });
  start = core::Clock::now();
  r = run("voice_join", {{"roomId", "locked"}, {"password", "wrong"}});
  later.join();
  EXPECT_EQ(r.error(), "Odaya katılınamadı (şifre yanlış olabilir)");
  EXPECT_LT(core::Clock::now() - start, 2s);
  (void)other.call({"voice_disconnect", core::Json::object()}, other_app);
  // `other_app` is destroyed at the end of this body, before TearDown, so its aborted tasks need
  // their own pause to let go of it.
  std::this_thread::sleep_for(150ms);
}

TEST_F(VoiceSession, PingOnTheFiftiethTickAndRoundTrip) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(app.wait_for_events("voice:rtt", 1, 8s));
  auto pings = server->received(PKT_PING);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0]["len"], 9);
  // Level events accompany the ticks, so by the time the fiftieth tick's ping is answered at least
  // 49 have been recorded.
  EXPECT_GE(app.events_named("voice:level").size(), 49u);
  double ms = app.events_named("voice:rtt")[0].payload["ms"].get<double>();
  EXPECT_GE(ms, 0.0);
  EXPECT_LT(ms, 1000.0);
  EXPECT_EQ(app.events_named("voice:level")[0].payload.dump(), R"({"mic":0.0})");
}

TEST_F(VoiceSession, SpeakingStartsAndEndsAfterSilence) {
  ASSERT_TRUE(connect());
  server->send_raw("me", audio_from("ada", 960));
  ASSERT_TRUE(app.wait_for_events("voice:speaking", 1, 2s));
  auto heard = core::Clock::now();
  // Sent while the user is already speaking, so it must not raise a second start; the next event
  // is the end.
  server->send_raw("me", audio_from("ada", 960));
  ASSERT_TRUE(app.wait_for_events("voice:speaking", 2, 2s));
  // Measured from before the second datagram, so the value includes its delivery; the wide range
  // absorbs that and the granularity of the check.
  auto quiet = core::Clock::now() - heard;
  EXPECT_GE(quiet, 250ms);
  EXPECT_LT(quiet, 900ms);
  auto ev = app.events_named("voice:speaking");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].payload.dump(), R"({"user_id":"ada","speaking":true})");
  EXPECT_EQ(ev[1].payload.dump(), R"({"user_id":"ada","speaking":false})");
}

// 17 datagrams of 1000 samples make 17000, so the oldest 1000 must go. The exact size also shows
// that playback takes nothing from the ring while deafened. The requested volume of 3.5 is limited
// to a gain of 2.0.
TEST_F(VoiceSession, RingKeepsTheNewest16000WhileDeafened) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(run("voice_set_deafened", {{"deafened", true}}));
  ASSERT_TRUE(run("voice_set_volume", {{"userId", "ada"}, {"volume", 3.5}}));
  for (int i = 0; i < 17; ++i) server->send_raw("me", audio_from("ada", 1000));
  ASSERT_TRUE(app.wait_for_events("voice:speaking", 1, 2s));
  // The speaking event may come with the first datagram; the pause lets the remaining ones arrive.
  std::this_thread::sleep_for(200ms);
  auto& shared = *session().shared;
  // The ring is shared with the session's running threads, so it is read under their lock.
  std::lock_guard lock(shared.speakers_mu);
  EXPECT_EQ(shared.speakers.at("ada").ring.size(), 16000u);
  EXPECT_EQ(shared.speakers.at("ada").gain, 2.0f);
}

TEST_F(VoiceSession, ReceiveErrorEndsTheSessionOnce) {
  ASSERT_TRUE(connect());
  server->close();
  // The next datagram meets the closed port; its refusal fails the receive.
  ASSERT_TRUE(run("voice_mute_player", {{"userId", "x"}, {"mute", true}}));
  ASSERT_TRUE(app.wait_for_events("voice:state", 2, 3s));
  EXPECT_EQ(states(), (std::vector<std::string>{kConnected, kDisconnected}));
  size_t levels = app.events_named("voice:level").size();
  std::this_thread::sleep_for(400ms);
  // An unchanged count shows that the periodic level task ended with the session.
  EXPECT_EQ(app.events_named("voice:level").size(), levels);
  EXPECT_EQ(run("voice_leave").error(), "Bağlı değil");
  (void)run("voice_disconnect");
  // The failed receive already reported the end, so a later disconnect has nothing to add.
  EXPECT_EQ(states().size(), 2u);
}

// Sequence numbers of the audio the server received, in order.
std::vector<int> audio_seqs(const StandinServer& s) {
  std::vector<int> out;
  for (const auto& d : s.received(PKT_AUDIO)) {
    EXPECT_EQ(d["len"], kAudioDatagram);
    out.push_back(d["seq"].get<int>());
  }
  return out;
}

// How many times the numbers skip ahead; -1 when one goes back or repeats.
int gaps(const std::vector<int>& seqs) {
  int n = 0;
  for (size_t i = 1; i < seqs.size(); ++i) {
    // Differences are taken modulo 65536 so that the wrap counts as one step: 65535 to 0 gives 1.
    // Going back from 10 to 9 gives 65535, which is above 32768 and reads as backwards.
    int step = (seqs[i] - seqs[i - 1] + 65536) % 65536;
    if (step == 0 || step > 32768) return -1;
    // A jump counts once, however many numbers it leaves out.
    n += step != 1;
  }
  return n;
}

bool consecutive(const std::vector<int>& seqs) { return gaps(seqs) == 0; }

// Follows the sequence numbers of a tone through joining, muting and a device change. A frame that
// is not sent may still use up its number, so the tests look for order and for gaps instead of
// fixed values.
TEST_F(VoiceSession, ToneReachesTheServerFrameByFrame) {
  ASSERT_TRUE(connect("test-key", "me", "tone"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(audio_seqs(*server).empty());  // outside a room nothing goes out
  ASSERT_TRUE(run("voice_join", {{"roomId", "tone"}}));
  std::this_thread::sleep_for(500ms);
  auto seqs = audio_seqs(*server);
  ASSERT_GT(seqs.size(), 5u);
  EXPECT_TRUE(consecutive(seqs));
  EXPECT_GT(seqs.front(), 0);  // frames captured outside the room took their numbers

  ASSERT_TRUE(run("voice_set_muted", {{"muted", true}}));
  // Lets frames already on their way arrive before the muted count is taken.
  std::this_thread::sleep_for(200ms);
  size_t muted_at = audio_seqs(*server).size();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(audio_seqs(*server).size(), muted_at);
  // Muting stops the sending, not the metering, so the tone still shows in the level.
  EXPECT_GT(app.events_named("voice:level").back().payload["mic"].get<double>(), 0.1);
  ASSERT_TRUE(run("voice_set_muted", {{"muted", false}}));

  // A device change: the old send loop ends with the old engine, the new one
  // carries on. A frame the old loop had queued may go unsent at the switch,
  // so the numbers may skip once there, but never go back.
  ASSERT_TRUE(run("voice_set_devices", {{"input", "tone"}, {"output", "nullout"}}));
  for (auto end = core::Clock::now() + 5s;
       audio_seqs(*server).size() <= muted_at + 10 && core::Clock::now() < end;)
    std::this_thread::sleep_for(50ms);
  seqs = audio_seqs(*server);
  EXPECT_GT(seqs.size(), muted_at + 10);
  // The slice starts at the first frame received after unmuting, so the numbers that passed during
  // the mute lie before it and are not counted as a gap.
  int skipped = gaps(std::vector<int>(seqs.begin() + long(muted_at), seqs.end()));
  EXPECT_GE(skipped, 0) << "numbers never go back";
  EXPECT_LE(skipped, 1) << "at most the one frame of the switch is lost";
  auto& tasks = session().tasks;
  // Connecting starts three tasks, with the send loop at index 0; the device change appends the
  // new send loop at index 3.
  ASSERT_EQ(tasks.size(), 4u);
  // The old loop ends once it sees its channel closed: on a busy machine a moment later.
  for (auto end = core::Clock::now() + 5s; !tasks[0].finished() && core::Clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(tasks[0].finished());
  EXPECT_FALSE(tasks[3].finished());
}

TEST_F(VoiceSession, DevicesListTheMachinesPcms) {
  auto d = run("voice_devices");
  ASSERT_TRUE(d);
  auto has = [](const core::Json& list, const char* name) {
    return std::find(list.begin(), list.end(), core::Json(name)) != list.end();
  };
  for (const char* name : {"nullout", "silence", "tone"}) {
    EXPECT_TRUE(has((*d)["inputs"], name)) << name;
    EXPECT_TRUE(has((*d)["outputs"], name)) << name;
  }
  // The default device captures but cannot play.
  EXPECT_EQ((*d)["default_input"], "default");
  EXPECT_TRUE((*d)["default_output"].is_null());
  // Sorted keys would put `default_input` first, so this pins the order in which the keys were
  // inserted.
  EXPECT_EQ(d->begin().key(), "inputs");
}

TEST_F(VoiceSession, ReconnectReportsTheEndOfTheOldSessionFirst) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(run("voice_leave"));  // outside a room a leave still goes out
  EXPECT_EQ(server->received(PKT_LEAVE).size(), 1u);
  // Holding the old object keeps its address in use, so the pointer comparison below cannot match
  // by reuse of the memory.
  auto old_shared = session().shared;
  ASSERT_TRUE(connect());
  EXPECT_NE(session().shared, old_shared);
  // The second connected state comes from the leave, which reports the state even outside a room.
  // The disconnected state of the old session must come before the connected state of the new one.
  EXPECT_EQ(states(),
            (std::vector<std::string>{kConnected, kConnected, kDisconnected, kConnected}));
  EXPECT_EQ(server->received(PKT_LEAVE).size(), 1u);  // the old session was in no room
}

// A null output falls back to the default, which cannot play, so no engine starts. The session
// stays connected with its audio stopped, and the null choice replaces the earlier `nullout` even
// though the command failed.
TEST_F(VoiceSession, FailedDeviceChangeKeepsTheSessionWithoutAudio) {
  ASSERT_TRUE(connect());
  auto r = run("voice_set_devices", {{"input", "silence"}, {"output", nullptr}});
  EXPECT_EQ(r.error(), "Ses cihazı bulunamadı");
  EXPECT_FALSE(session().audio_stop);
  EXPECT_EQ(app.state<VoiceState>().preferred_devices.output, std::nullopt);
  EXPECT_EQ(states(), std::vector<std::string>{kConnected});
}

}  // namespace
}  // namespace voice
