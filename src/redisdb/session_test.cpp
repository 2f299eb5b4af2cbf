/*
 * Runs sessions against real Redis servers and skips where none are set up. Most tests go through
 * redis_command() by way of cmd(), which folds a failure into a JSON string so that replies and
 * errors compare alike. They cover login, replacing and closing sessions, refused commands,
 * sharing by threads and ended connections. Keys live on the server beyond a test, so tests that
 * depend on a starting value delete theirs first.
 */
#include "redisdb/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/json.h"
#include "core/runtime.h"
#include "lib/commands.h"
#include "redisdb/link.h"
#include "redisdb/test_servers.h"
#include "support/recording_app.h"

namespace redisdb {
namespace {

using core::Json;
using namespace redisdb::testing;

using Args = std::vector<std::string>;

// A failure becomes "error: " and its text, so a table can list it beside ordinary replies. A nil
// reply compares equal to nullptr.
Json cmd(RedisState& st, const std::string& id, Args args) {
  auto r = redis_command(st, id, args);
  if (!r) return "error: " + r.error();
  return *r;
}

// The outcome tells where a login fails: connect errors stand as they are, and a failing PING gets
// "ping: " in front. The empty password shows the difference, because connecting succeeds without
// AUTH and the server refuses only the first command.
TEST(RedisConnect, ArgumentTable) {
  REDIS_SERVERS_OR_SKIP();
  using Opt = std::optional<std::string>;
  std::string acl_user = env("REDIS_TEST_ACL_USER"), acl_pass = env("REDIS_TEST_ACL_PASSWORD");
  struct Case {
    const char* name;
    Opt username;
    Opt password;
    const char* outcome;  // "" when connect succeeds and PING answers PONG
  } cases[] = {
      {"default user by password", std::nullopt, password(), ""},
      {"blank user name is no user name", "   ", password(), ""},
      {"ACL user", acl_user, acl_pass, ""},
      {"user name keeps its spaces", " " + acl_user + " ", acl_pass,
       "Bağlantı hatası: WRONGPASS: invalid username-password pair or user is disabled."},
      {"password of one space is sent", std::nullopt, " ",
       "Bağlantı hatası: WRONGPASS: invalid username-password pair or user is disabled."},
      {"empty password sends no AUTH", std::nullopt, "", "ping: NOAUTH: Authentication required."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RedisState st;
    auto r = redis_connect(st, "s", host(), port(), c.username, c.password, std::nullopt,
                           std::nullopt, std::nullopt);
    std::string outcome;
    if (!r) {
      outcome = r.error();
    } else {
      Json pong = cmd(st, "s", {"PING"});
      // The 7 characters cut off are the "error: " that cmd() puts in front.
      if (pong != "PONG") outcome = "ping: " + pong.get<std::string>().substr(7);
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(RedisConnect, DatabaseNumberAndModes) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "db0");
  open_single(st, "db4", 4);
  ASSERT_EQ(cmd(st, "db4", {"SET", "session_test:db", "four"}), "OK");
  // The same key is missing in database 0, which shows that the number given at connect took
  // effect.
  EXPECT_EQ(cmd(st, "db0", {"GET", "session_test:db"}), nullptr);
  EXPECT_EQ(cmd(st, "db4", {"GET", "session_test:db"}), "four");

  // Without the cluster flag the nodes are ignored.
  ASSERT_TRUE(redis_connect(st, "nodes-ignored", host(), port(), std::nullopt, password(),
                            std::nullopt, false, std::vector<std::string>{"no-such-host:1"}));
  EXPECT_EQ(cmd(st, "nodes-ignored", {"PING"}), "PONG");

  // The server answers but is no cluster, so the failure comes from connecting and not from
  // building the client.
  auto no_cluster = redis_connect(st, "c", host(), port(), std::nullopt, password(), std::nullopt,
                                  true, std::nullopt);
  ASSERT_FALSE(no_cluster);
  EXPECT_EQ(
      no_cluster.error(),
      "Bağlantı hatası: An error was signalled by the server - ResponseError: This instance has "
      "cluster support disabled");

  auto bad_url = redis_connect(st, "c", host(), port(), std::nullopt, std::nullopt, std::nullopt,
                               true, std::vector<std::string>{"a:b:c"});
  ASSERT_FALSE(bad_url);
  EXPECT_EQ(bad_url.error(), "Cluster kurulamadı: Redis URL did not parse: redis://a:b:c");

  // Nothing is expected to listen on port 1 of this machine. 111 is the number of "connection
  // refused" on Linux, so the text holds for that platform.
  auto refused = redis_connect(st, "r", "127.0.0.1", 1, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Bağlantı hatası: Bağlantı reddedildi (os error 111)");
}

TEST(RedisConnect, FailureKeepsAndSuccessReplacesTheSession) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s");
  // The name belongs to the connection on the server, so GETNAME later tells which connection a
  // command went through.
  ASSERT_EQ(cmd(st, "s", {"CLIENT", "SETNAME", "first"}), "OK");
  auto failed = redis_connect(st, "s", host(), port(), std::nullopt, "wrong", std::nullopt,
                              std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(cmd(st, "s", {"CLIENT", "GETNAME"}), "first");

  // This copy keeps the first connection alive after the map entry is replaced. Without it the
  // replacement would drop the last handle.
  auto old = get_conn(st, "s");
  ASSERT_TRUE(old);
  open_single(st, "s");
  // A new connection has no name, so null proves that the session now uses another one, while the
  // old handle still answers "first".
  EXPECT_EQ(cmd(st, "s", {"CLIENT", "GETNAME"}), nullptr);
  auto still = run(*old, {"CLIENT", "GETNAME"});
  ASSERT_TRUE(still);
  EXPECT_EQ(rv_to_json(*still), "first");

  redis_close(st, "s");
  // Closing an unknown session does nothing.
  redis_close(st, "never-opened");
  EXPECT_EQ(cmd(st, "s", {"PING"}), "error: Redis oturumu bulunamadı");
}

TEST(RedisCommand, RepliesAndErrorTexts) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  // The session does not exist either, so this pins the order of the two checks.
  EXPECT_EQ(cmd(st, "nobody", {}), "error: Komut yok");
  EXPECT_EQ(cmd(st, "nobody", {"PING"}), "error: Redis oturumu bulunamadı");
  open_single(st, "s", 1);
  // Leftovers of an earlier run would change the answers: INCR gives 1 and RPUSH gives 2 only on
  // missing keys.
  cmd(st, "s", {"DEL", "rc:k", "rc:n", "rc:list"});
  struct Case {
    Args args;
    Json answer;
  } cases[] = {
      {{"PING"}, "PONG"},
      {{"SET", "rc:k", "42"}, "OK"},
      {{"GET", "rc:k"}, "42"},
      {{"GET", "rc:missing"}, nullptr},
      {{"INCR", "rc:n"}, 1},
      {{"SET", "rc:k", ""}, "OK"},
      {{"STRLEN", "rc:k"}, 0},
      {{"RPUSH", "rc:list", "a", "b"}, 2},
      {{"LRANGE", "rc:list", "0", "-1"}, Json::array({"a", "b"})},
      {{"NOSUCHCOMMAND"},
       "error: An error was signalled by the server - ResponseError: unknown command "
       "'NOSUCHCOMMAND', with "
       "args beginning with: "},
      {{"LPUSH", "rc:k", "x"},
       "error: WRONGTYPE: Operation against a key holding the wrong kind of value"},
      {{"subscribe", "ch"}, "error: Bu komut bu bağlantıda desteklenmiyor: subscribe"},
      {{"PSUBSCRIBE", "c*"}, "error: Bu komut bu bağlantıda desteklenmiyor: PSUBSCRIBE"},
      {{"SSUBSCRIBE", "c"}, "error: Bu komut bu bağlantıda desteklenmiyor: SSUBSCRIBE"},
      {{"MONITOR"}, "error: Bu komut bu bağlantıda desteklenmiyor: MONITOR"},
      {{"HELLO", "3"}, "error: Bu komut bu bağlantıda desteklenmiyor: HELLO"},
      {{"CLIENT", "reply", "OFF"}, "error: Bu komut bu bağlantıda desteklenmiyor: CLIENT"},
      {{"CLIENT", "REPLY", "skip"}, "error: Bu komut bu bağlantıda desteklenmiyor: CLIENT"},
      {{"CLIENT", "REPLY", "ON"}, "OK"},
      {{"PING"}, "PONG"},
  };
  // The rows run in order on one connection and build on each other: LPUSH fails because rc:k
  // still holds a string, though an empty one. The PING at the end would get a wrong answer if a
  // refused command had reached the server and shifted the replies.
  for (const auto& c : cases) EXPECT_EQ(cmd(st, "s", c.args), c.answer) << c.args[0];

  // An error inside the EXEC reply fails the whole call.
  EXPECT_EQ(cmd(st, "s", {"MULTI"}), "OK");
  // Inside MULTI the server only queues, so the wrong type of rc:k shows up at EXEC and not here.
  EXPECT_EQ(cmd(st, "s", {"SET", "rc:n", "7"}), "QUEUED");
  EXPECT_EQ(cmd(st, "s", {"LPUSH", "rc:k", "x"}), "QUEUED");
  EXPECT_EQ(cmd(st, "s", {"EXEC"}),
            "error: WRONGTYPE: Operation against a key holding the wrong kind of value");
  // Redis does not roll back a transaction, so the SET beside the failed LPUSH has taken effect.
  EXPECT_EQ(cmd(st, "s", {"GET", "rc:n"}), "7");
}

// SELECT changes the state of the connection, so it reaches later commands only if they use the
// same one. A second session opened on database 2 confirms where the key went.
TEST(RedisCommand, SelectHoldsForTheWholeSession) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s");
  ASSERT_EQ(cmd(st, "s", {"SELECT", "2"}), "OK");
  ASSERT_EQ(cmd(st, "s", {"SET", "select:k", "in two"}), "OK");
  open_single(st, "two", 2);
  EXPECT_EQ(cmd(st, "two", {"GET", "select:k"}), "in two");
}

TEST(RedisCommand, ConcurrentCallersShareOneConnection) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s", 3);
  // The process number keeps the name apart from those of other test runs on the same server,
  // which CLIENT LIST shows as well.
  std::string name = "omnidesk-test-" + std::to_string(::getpid());
  ASSERT_EQ(cmd(st, "s", {"CLIENT", "SETNAME", name}), "OK");
  ASSERT_EQ(cmd(st, "s", {"DEL", "conc:n"}).is_number(), true);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads with 2000 increments each must add up to 16000. A lost command would lower the
  // sum, and a failed one is counted.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!redis_command(st, "s", {"INCR", "conc:n"})) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cmd(st, "s", {"GET", "conc:n"}), "16000");
  std::string list = cmd(st, "s", {"CLIENT", "LIST"}).get<std::string>();
  size_t count = 0;
  // CLIENT LIST has a line for each connection with a "name=" field. The space after the name
  // keeps a longer name with the same beginning from matching. One hit means that the eight
  // threads opened no connections of their own.
  for (size_t at = list.find("name=" + name + " "); at != std::string::npos;
       at = list.find("name=" + name + " ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

TEST(RedisCommand, BrokenConnectionStaysFiledAndFails) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "victim");
  open_single(st, "killer");
  ASSERT_EQ(cmd(st, "victim", {"CLIENT", "SETNAME", "victim-" + std::to_string(::getpid())}), "OK");
  Json id = cmd(st, "victim", {"CLIENT", "ID"});
  ASSERT_TRUE(id.is_number());
  // CLIENT KILL with a filter answers the number of connections it closed.
  EXPECT_EQ(cmd(st, "killer", {"CLIENT", "KILL", "ID", std::to_string(id.get<int64_t>())}), 1);
  EXPECT_EQ(cmd(st, "victim", {"PING"}), "error: Sunucu bağlantıyı kapattı");
  // Asked twice on purpose: a link ended by the server is not opened again, so the second command
  // fails with the same text and does not succeed on a fresh link.
  EXPECT_EQ(cmd(st, "victim", {"PING"}), "error: Sunucu bağlantıyı kapattı");
}

// Quitting the program with a Redis session open: the connection ends with the
// runtime instead of its reader holding the quit until the runtime gives up on
// it. Run in a process of its own, as the runtime does not start again.
TEST(RedisCommand, AQuitEndsAnOpenConnection) {
  REDIS_SERVERS_OR_SKIP();
  // The threadsafe style starts the test program anew for the child instead of only forking, so
  // the child does not inherit a copy of a process whose other threads are gone. Its exit code
  // tells the cases apart: 2 when connecting or PING failed, 1 when the link outlived the
  // shutdown, 0 when it ended.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto link = Link::open(host(), port(), std::nullopt, password(), 0);
        if (!link || !(*link)->exec({"PING"})) std::_Exit(2);
        core::Runtime::shutdown(std::chrono::seconds(30));
        std::_Exit((*link)->broken() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Calls go by name with JSON arguments, as a caller outside C++ makes them. The null arguments
// must read as absent ones, and commands without a result answer null.
TEST(RedisCommands, RouterRowsReadTheirArguments) {
  REDIS_SERVERS_OR_SKIP();
  testing_support::RecordingApp app;
  auto& router = lib::command_router();
  auto call = [&](const char* name, Json args) {
    auto r = router.call({name, std::move(args)}, app);
    return r ? *r : Json("error: " + r.error());
  };
  EXPECT_EQ(call("redis_connect", {{"sessionId", "ui"},
                                   {"host", host()},
                                   {"port", port()},
                                   {"username", nullptr},
                                   {"password", password()},
                                   {"db", nullptr},
                                   {"cluster", nullptr},
                                   {"nodes", nullptr}}),
            nullptr);
  EXPECT_EQ(call("redis_command", {{"sessionId", "ui"}, {"args", {"ECHO", "hi"}}}), "hi");
  EXPECT_EQ(call("redis_set",
                 {{"sessionId", "ui"}, {"key", "router:k"}, {"value", "v"}, {"ttl", nullptr}}),
            nullptr);
  EXPECT_EQ(call("redis_get", {{"sessionId", "ui"}, {"key", "router:k"}}),
            Json::parse(R"({"keyType":"string","ttl":-1,"value":"v"})"));
  EXPECT_EQ(call("redis_cancel", {{"sessionId", "ui"}}), nullptr);
  // The cancel ended the link but not the session, so this command opens a new link and succeeds.
  EXPECT_EQ(call("redis_command", {{"sessionId", "ui"}, {"args", {"ECHO", "again"}}}), "again");
  EXPECT_EQ(call("redis_close", {{"sessionId", "ui"}}), nullptr);
  EXPECT_EQ(call("redis_keys", {{"sessionId", "ui"}, {"pattern", "*"}}),
            "error: Redis oturumu bulunamadı");
  // With no keys to ask about the answer is an empty object, even though the session is already
  // closed.
  EXPECT_EQ(call("redis_types", {{"sessionId", "ui"}, {"keys", Json::array()}}), Json::object());
}

}  // namespace
}  // namespace redisdb
