#pragma once
// The loopback test servers of scripts/test-services, read from the environment.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db.h"
#include "lib/commands.h"
#include "support/recording_app.h"

namespace db::testing {

struct Server {
  std::string engine, host, db, user, password;
  uint16_t port;
};

// The server whose PREFIX_TEST_* variables are set, or none.
inline std::optional<Server> server(const char* prefix, const char* engine) {
  auto var = [&](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv((std::string(prefix) + "_TEST_" + name).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto host = var("HOST"), port = var("PORT"), user = var("USER"), pw = var("PASSWORD"),
       db = var("DB");
  if (!host || !port || !user || !pw || !db) return std::nullopt;
  return Server{engine, *host, *db, *user, *pw, static_cast<uint16_t>(std::stoi(*port))};
}

inline core::Status connect(DbState& st, const std::string& id, const Server& s) {
  return db_connect(st, id, s.engine, s.host, s.port, s.db, s.user, s.password);
}

// Runs commands through the full command table on one recording application.
class CommandTest : public ::testing::Test {
 protected:
  core::Result<core::Json> call(const std::string& name, core::Json args) {
    return lib::command_router().call({name, std::move(args)}, app);
  }
  // db_query on `session`, expected to succeed.
  core::Json run(const std::string& sql) {
    auto r = call("db_query", {{"sessionId", session}, {"sql", sql}});
    EXPECT_TRUE(r.ok()) << sql << ": " << r.error();
    return r.ok() ? *r : core::Json();
  }
  // The "v" of each row of `schema`.`table`, paged one row at a time; each page
  // must give `total` as the count, and the page after the last must be empty.
  std::vector<std::string> labels_paged(const std::string& schema, const std::string& table,
                                        size_t total) {
    std::vector<std::string> out;
    for (size_t offset = 0; offset <= total; ++offset) {
      auto page = call("db_table_rows", {{"sessionId", session},
                                         {"schema", schema},
                                         {"table", table},
                                         {"limit", 1},
                                         {"offset", offset}});
      if (!page.ok()) {
        ADD_FAILURE() << page.error();
        break;
      }
      EXPECT_EQ((*page)["total"], total);
      const core::Json& rows = (*page)["rows"];
      EXPECT_EQ(rows.size(), offset < total ? 1u : 0u) << "offset " << offset;
      for (const auto& row : rows) out.push_back(row.value("v", ""));
    }
    return out;
  }
  void TearDown() override { (void)call("db_close", {{"sessionId", session}}); }

  std::string session;
  Server srv;
  testing_support::RecordingApp app;
};

}  // namespace db::testing
