#pragma once
// The loopback test servers of scripts/test-services, read from the environment.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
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

// The benchmark's table "bench_rows": `rows` rows of an integer, a text, a
// decimal (PostgreSQL) or double (MariaDB), a big integer and a timestamp.
inline std::string bench_table_sql(bool mysql, int rows) {
  std::string n = std::to_string(rows);
  return mysql ? "CREATE TABLE bench_rows AS SELECT seq AS id, md5(seq) AS name, seq * 0.5e0 AS "
                 "score, seq * 1000 AS big, TIMESTAMP '2024-01-01 00:00:00' + INTERVAL seq SECOND "
                 "AS at FROM seq_1_to_" +
                     n
               : "CREATE TABLE bench_rows AS SELECT g AS id, md5(g::text) AS name, g * 0.5 AS "
                 "score, g::bigint * 1000 AS big, timestamp '2024-01-01' + g * interval '1 second' "
                 "AS at FROM generate_series(1, " +
                     n + ") g";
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

  // Results cut at their bound, on the engine whose `series(n, width)` is a
  // statement of n rows of one column "v" holding `width` x's: exactly under,
  // at and over the bound of rows and of bytes, with the note; the session
  // answers its next statement after every cut.
  void check_result_bounds(const std::function<std::string(int, int)>& series) {
    const ResultBound defaults;
    const auto rows = static_cast<int>(defaults.rows);
    for (int n : {rows - 1, rows, rows + 1}) {
      Json r = run(series(n, 1));
      EXPECT_EQ(r["rows"].size(), static_cast<size_t>(std::min(n, rows))) << n;
      EXPECT_EQ(r["note"], n > rows ? Json(cut_note(defaults.rows)) : Json()) << n;
      EXPECT_EQ(run("SELECT 7 AS n")["rows"], Json::parse(R"([{"n":7}])"));
    }
    // {"v":"x…x"} of 1 MiB of x's and a comma each: 15 such rows fit in 16 MiB, 16 do not.
    Json big = run(series(100, 1 << 20));
    EXPECT_EQ(big["rows"].size(), 15u);
    EXPECT_EQ(big["note"], cut_note(15));
    EXPECT_EQ(run("SELECT 7 AS n")["rows"], Json::parse(R"([{"n":7}])"));

    // Rows of {"v":"xx"}: n of them are 11n+1 bytes of text.
    struct Case {
      size_t rows, bytes;
      size_t shown;
      bool cut;
    } cases[] = {{10, 34, 3, false},  {10, 35, 3, false}, {10, 33, 2, true}, {3, 1000, 3, false},
                 {4, 1000, 3, false}, {2, 1000, 2, true}, {10, 11, 0, true}};
    auto conn = get_conn(app.state<DbState>(), session);
    ASSERT_TRUE(conn.ok()) << conn.error();
    for (const auto& c : cases) {
      std::string where = fmt::format("bound {} rows, {} bytes", c.rows, c.bytes);
      auto text = run_select_text(*conn, series(3, 2), {c.rows, c.bytes});
      ASSERT_TRUE(text.ok()) << where << ": " << text.error();
      EXPECT_EQ(Json::parse(text->rows).size(), c.shown) << where;
      EXPECT_LE(text->rows.size(), c.bytes) << where;
      EXPECT_EQ(text->note, c.cut ? std::optional(cut_note(c.shown)) : std::nullopt) << where;
      if (c.bytes != 1000) continue;
      auto values = run_select(*conn, series(3, 2), {c.rows, c.bytes});
      ASSERT_TRUE(values.ok()) << where << ": " << values.error();
      EXPECT_EQ(values->rows.size(), c.shown) << where;
      EXPECT_EQ(values->cut, c.cut) << where;
    }
    EXPECT_EQ(run("SELECT 7 AS n")["rows"], Json::parse(R"([{"n":7}])"));
  }

  std::string session;
  Server srv;
  testing_support::RecordingApp app;
};

}  // namespace db::testing
