#include "db/pg_effects.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(PgEffects, DeniedCallsAreFoundWhereverTheServerReadsThem) {
  struct Case {
    const char* sql;
    const char* want;  // nullptr: nothing denied
  } cases[] = {
      {"SELECT pg_create_physical_replication_slot('x', true)",
       "pg_create_physical_replication_slot"},
      {"select LO_EXPORT(16384, '/tmp/x')", "lo_export"},
      {"SELECT pg_catalog.pg_terminate_backend(42)", "pg_terminate_backend"},
      {"SELECT \"pg_catalog\".\"pg_switch_wal\"()", "pg_switch_wal"},
      {"SELECT pg_catalog . pg_reload_conf ()", "pg_reload_conf"},
      {"WITH s AS (SELECT pg_stat_reset()) SELECT * FROM s", "pg_stat_reset"},
      {"SELECT pg_stat_reset_shared('bgwriter')", "pg_stat_reset_shared"},
      {"SELECT * FROM dblink('host=x', 'DELETE FROM t') AS t(a int)", "dblink"},
      {"SELECT public.dblink_exec('x')", "dblink_exec"},
      {"SELECT postgres_fdw_disconnect_all()", "postgres_fdw_disconnect_all"},
      {"SELECT query_to_xml('SELECT pg_switch_wal()', true, true, '')", "query_to_xml"},
      {"SELECT pg_file_write('f', 'x', false)", "pg_file_write"},
      {"SELECT/**/pg_create_restore_point('r')", "pg_create_restore_point"},
      {"EXPLAIN ANALYZE SELECT lo_import('/etc/passwd')", "lo_import"},
      {"COPY t TO PROGRAM 'id'", "copy"},
      {"  copy t FROM '/etc/passwd'", "copy"},
      {"SELECT U&\"lo\\005fexport\"(1, '/tmp/x')", "u&"},
      // Under either reading of backslashes the call counts.
      {"SELECT 'a\\', pg_reload_conf(), 'b'", "pg_reload_conf"},
      {"SELECT E'a\\'', pg_reload_conf()", "pg_reload_conf"},
      // Comments end where the server ends them, nested ones included.
      {"SELECT /* a /* b */ pg_reload_conf() */ 1", nullptr},
      {"SELECT 1 -- pg_reload_conf()\n, pg_switch_wal()", "pg_switch_wal"},
      {"SELECT 1 -- pg_reload_conf()", nullptr},
      {"SELECT 'pg_reload_conf()' AS s", nullptr},
      {"SELECT $$pg_switch_wal()$$, $q$ lo_export $q$", nullptr},
      {"SELECT $q$ x $$ pg_switch_wal() $q$", nullptr},
      {"SELECT $1::int, pg_reload_conf()", "pg_reload_conf"},
      {"SELECT now(), count(*) FROM pg_replication_slots", nullptr},
      {"SELECT * FROM pg_stat_activity", nullptr},
      {"WITH a AS (SELECT 1 AS copy) SELECT copy FROM a", nullptr},
      {"SELECT current_setting('statement_timeout')", nullptr},
  };
  for (const auto& c : cases) {
    auto got = pg_outside_effect(c.sql);
    if (c.want)
      EXPECT_EQ(got.value_or("(none)"), c.want) << c.sql;
    else
      EXPECT_FALSE(got) << c.sql << " gave " << *got;
  }
}

}  // namespace
}  // namespace db
