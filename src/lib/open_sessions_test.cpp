/*
 * Checks the session listing twice on one recording app: first with nothing open, through the
 * registered command, then after entries are put straight into the database and Redis states. The
 * second half calls open_sessions and open_sessions_text directly, so both read the same maps.
 */
#include "lib/open_sessions.h"

#include <gtest/gtest.h>

#include "db/db.h"
#include "lib/commands.h"
#include "redisdb/session.h"
#include "support/recording_app.h"

namespace {

using lib::Json;

// What app_sessions lists of the database and Redis sessions, and the words
// of the window's notice; the terminal and SFTP lists have tests of their own
// against the real SSH server.
TEST(OpenSessions, ListsThePageSessionsWithWhatTheyWereOpenedOn) {
  testing_support::RecordingApp app;
  auto r = lib::command_router().call({"app_sessions", Json::object()}, app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(core::dump(*r),
            R"({"terminals":[],"sftp":[],"transfers":[],"databases":[],"redis":[]})");
  EXPECT_EQ(lib::open_sessions_text(app), "");

  auto about = [](const char* text) { return std::make_shared<const Json>(Json::parse(text)); };
  auto& dbs = app.state<db::DbState>();
  dbs.sessions["page-1"].about =
      about(R"({"dbType":"postgresql","host":"h","port":5432,"database":"app","username":"u"})");
  // The `agent-` prefix keeps this entry out of the list and out of the count, so two database
  // entries give "1 veritabanı oturumu".
  dbs.sessions["agent-7#1"].about =
      about(R"({"dbType":"postgresql","host":"h","port":5432,"database":"app","username":"u"})");
  auto& redis = app.state<redisdb::RedisState>();
  redis.sessions["r-1"].about =
      about(R"({"host":"r","port":6379,"username":null,"db":2,"cluster":false})");
  redis.sessions["r-2"].about =
      about(R"({"host":"r","port":6380,"username":null,"db":0,"cluster":true})");

  Json listed = lib::open_sessions(app);
  EXPECT_EQ(
      core::dump(listed["databases"]),
      R"([{"sessionId":"page-1","dbType":"postgresql","host":"h","port":5432,"database":"app","username":"u"}])");
  EXPECT_EQ(listed["redis"].size(), 2u);
  // Sessions come sorted by identifier, so index 0 is r-1, opened on db 2.
  EXPECT_EQ(listed["redis"][0]["db"], 2);
  // Kinds with a count of zero add no words; the last two parts are joined by " ve ".
  EXPECT_EQ(lib::open_sessions_text(app), "1 veritabanı oturumu ve 2 Redis oturumu");
}

}  // namespace
