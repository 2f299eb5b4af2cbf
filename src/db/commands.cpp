// The db_ rows of the command table.

#include "core/text.h"
#include "db/db.h"
#include "lib/router/json_text.h"
#include "lib/router/router.h"

namespace db {
namespace {

using lib::Call;
using lib::Runs;

// Refusals answered before any statement is sent: no values to insert, no primary key for an
// update or a delete, no columns, and a column without a name or type.
constexpr const char* kNoValues = "Değer yok";
constexpr const char* kNoPkUpdate = "Birincil anahtar yok (güncelleme güvenli değil)";
constexpr const char* kNoPkDelete = "Birincil anahtar yok (silme güvenli değil)";
constexpr const char* kNoColumns = "En az bir kolon gerekli";
constexpr const char* kColumnNameType = "Kolon adı ve tipi gerekli";

DbState& state(Call& c) {
  return c.app.state<DbState>();
}
const std::string& arg(Call& c, const char* key) {
  return c.args.text(key);
}

// Schema and table are quoted one by one, so a dot inside a name stays part of that name. On MySQL
// the schema is the database, which gives `shop`.`items` where PostgreSQL gets "shop"."items".
std::string qualified(const Call& c, const Dialect& d) {
  return ident(c.args.text("schema"), d) + "." + ident(c.args.text("table"), d);
}

// Takes a builder and not finished SQL, because exec_built calls it with the dialect of the
// connection that has been lent for the statement. The answer is the count of rows affected, 0
// when none matched.
core::Result<Json> affected_rows(Call& c, const Builder& build) {
  OD_ASSIGN(Conn conn, get_conn(state(c), arg(c, "sessionId")));
  OD_ASSIGN(uint64_t n, exec_built(conn, build));
  return Json(n);
}

// Runs one statement of quoted names and answers null.
core::Result<Json> run_null(Call& c, const std::function<std::string(const Dialect&)>& build) {
  OD_ASSIGN(Conn conn, get_conn(state(c), arg(c, "sessionId")));
  // Quoting names needs only the kind of engine, so the text is built before a connection is lent.
  // A server error is returned as the command's error.
  OD_TRY(exec(conn, build(Dialect::of(conn.mysql()))));
  return Json();
}

// Builds the list between the parentheses of CREATE TABLE. A key column id of type integer that is
// not nullable, and a nullable column n of type text with default 'x', give on PostgreSQL: "id"
// integer NOT NULL, "n" text DEFAULT 'x', PRIMARY KEY ("id").
core::Result<std::string> table_items(const std::vector<ColumnDef>& cols, const Dialect& d) {
  std::vector<std::string> items, keys;
  for (const auto& col : cols) {
    // Trimming serves the check alone; the name is then quoted as it was given, blanks included.
    if (core::trim(col.name).empty() || core::trim(col.data_type).empty())
      return core::err(kColumnNameType);
    // Only the name is quoted. The type goes in as SQL text, since varchar(10) in quotes would be
    // read as the name of a type.
    std::string item = ident(col.name, d) + " " + col.data_type;
    if (!col.nullable) item += " NOT NULL";
    // A default made only of blanks counts as none. Any other is copied as an SQL expression, so
    // now() stays a call and a string must bring its own quotes.
    if (col.default_value && !core::trim(*col.default_value).empty())
      item += " DEFAULT " + *col.default_value;
    if (col.is_pk) keys.push_back(ident(col.name, d));
    items.push_back(std::move(item));
  }
  // The key is one item of its own at the end, because a key over several columns can't be
  // declared on each of them. Its columns keep the order of the list.
  if (!keys.empty()) items.push_back("PRIMARY KEY (" + join(keys, ", ") + ")");
  return join(items, ", ");
}

core::Result<Json> create_table(Call& c) {
  // An empty list is refused before the session is looked up, so it gives this error even when the
  // session id is unknown.
  const auto& cols = c.args.record<std::vector<ColumnDef>>("columns");
  if (cols.empty()) return core::err(kNoColumns);
  OD_ASSIGN(Conn conn, get_conn(state(c), arg(c, "sessionId")));
  Dialect d = Dialect::of(conn.mysql());
  OD_ASSIGN(std::string items, table_items(cols, d));
  OD_TRY(exec(conn, "CREATE TABLE " + qualified(c, d) + " (" + items + ")"));
  return Json();
}

// Answers one page of a table with the row count of the whole table. The key lookup, the page and
// the count are separate statements, and each borrows a connection for itself.
core::Result<Json> table_rows(Call& c) {
  OD_ASSIGN(Conn conn, get_conn(state(c), arg(c, "sessionId")));
  Dialect d = Dialect::of(conn.mysql());
  std::string name = qualified(c, d);
  // Without an order the engine may hand out rows differently from one page to
  // the next; a table without a key that tells rows apart keeps the engine's own.
  OD_ASSIGN(auto key, row_order(conn, arg(c, "schema"), arg(c, "table")));
  std::vector<std::string> order;
  for (const auto& column : key) order.push_back(ident(column, d));
  // A key of columns a and b gives ORDER BY "a", "b" on PostgreSQL. With no key the text is empty
  // and LIMIT follows the table name directly.
  std::string order_by = order.empty() ? "" : " ORDER BY " + join(order, ", ");
  OD_ASSIGN(
      QueryText page,
      run_select_text(conn, fmt::format("SELECT * FROM {}{} LIMIT {} OFFSET {}", name, order_by,
                                        c.args.integer("limit"), c.args.integer("offset"))));
  OD_ASSIGN(Cells count, fetch_cells(conn, "SELECT count(*) FROM " + name));
  // The shape is checked before the cell is read, so an empty or non-integer count becomes an
  // error instead of an access out of range.
  if (count.empty() || count[0].empty() || !count[0][0].is_number_integer())
    return core::err("count(*) okunamadı");
  page.total = count[0][0].get<int64_t>();
  return lib::json_text(to_json_text(page));
}

core::Result<Json> schemas(Call& c) {
  OD_ASSIGN(Conn conn, get_conn(state(c), arg(c, "sessionId")));
  // The engines' own schemas are left out. On PostgreSQL the name pattern also covers the toast
  // and temporary schemas, whose names end in varying numbers.
  const char* sql = conn.mysql()
                        ? "SELECT schema_name FROM information_schema.schemata WHERE schema_name "
                          "NOT IN ('information_schema','mysql','performance_schema','sys') ORDER "
                          "BY schema_name"
                        : "SELECT schema_name FROM information_schema.schemata WHERE schema_name "
                          "NOT IN ('pg_catalog','information_schema') AND schema_name NOT LIKE "
                          "'pg_%' ORDER BY schema_name";
  OD_ASSIGN(Cells rows, fetch_cells(conn, sql));
  OD_ASSIGN(auto names, schema_names(rows));
  return Json(names);
}

// Gives each db_ command the same two settings, to run as a task and to depend on DbState, which
// state then fetches for the handlers.
void row(lib::Router& r, std::string name, std::vector<lib::ArgSpec> args, lib::Handler h) {
  r.add({std::move(name), Runs::task, std::move(args), {"DbState"}, std::move(h)});
}

// The argument every row names its session by.
lib::ArgSpec sid() {
  return lib::text("sessionId");
}

// The statements that change the structure: schemas, tables, databases.
void register_structure_commands(lib::Router& r) {
  using lib::text;
  row(r, "db_drop_schema", {sid(), text("name"), lib::boolean("cascade")}, [](Call& c) {
    return run_null(c, [&](const Dialect& d) {
      // MySQL has no CASCADE here and drops the schema with its tables in any case. PostgreSQL
      // refuses to drop a schema that still holds objects unless CASCADE is given.
      bool cascade = c.args.boolean("cascade") && !d.mysql;
      return "DROP SCHEMA " + ident(arg(c, "name"), d) + (cascade ? " CASCADE" : "");
    });
  });
  row(r, "db_drop_table", {sid(), text("schema"), text("table")}, [](Call& c) {
    return run_null(c, [&](const Dialect& d) { return "DROP TABLE " + qualified(c, d); });
  });
  row(r, "db_create_table",
      {sid(), text("schema"), text("table"),
       lib::record_list<ColumnDef>("columns", "ColumnDef", read_column_def)},
      create_table);
  row(r, "db_create_schema", {sid(), text("name")}, [](Call& c) {
    return run_null(c,
                    [&](const Dialect& d) { return "CREATE SCHEMA " + ident(arg(c, "name"), d); });
  });
  // PostgreSQL refuses CREATE DATABASE inside a transaction block, so this has to stay a single
  // statement outside one.
  row(r, "db_create_database", {sid(), text("name")}, [](Call& c) {
    return run_null(
        c, [&](const Dialect& d) { return "CREATE DATABASE " + ident(arg(c, "name"), d); });
  });
}

// The row editor's statements: one row deleted, updated or inserted by its key.
void register_row_commands(lib::Router& r) {
  using lib::text;
  // The pairs are joined with AND, so pk must name every column of the key. With a key of a and b
  // and only a given, every row with that a would be deleted.
  row(r, "db_delete", {sid(), text("schema"), text("table"), lib::column_map("pk")},
      [](Call& c) -> core::Result<Json> {
        const Json& pk = c.args.json("pk");
        // An empty map would leave WHERE without a condition, so it is refused before a connection
        // is used.
        if (pk.empty()) return core::err(kNoPkDelete);
        return affected_rows(c, [&](const Dialect& d) {
          return "DELETE FROM " + qualified(c, d) + " WHERE " + join(pair_list(pk, d), " AND ");
        });
      });
  // The old key goes into WHERE and the new values into SET from two separate maps, so a key
  // column can itself be given a new value.
  row(r, "db_update",
      {sid(), text("schema"), text("table"), lib::column_map("pk"), lib::column_map("values")},
      [](Call& c) -> core::Result<Json> {
        const Json& pk = c.args.json("pk");
        const Json& values = c.args.json("values");
        if (pk.empty()) return core::err(kNoPkUpdate);
        return affected_rows(c, [&](const Dialect& d) {
          return "UPDATE " + qualified(c, d) + " SET " + join(pair_list(values, d), ", ") +
                 " WHERE " + join(pair_list(pk, d), " AND ");
        });
      });
  row(r, "db_insert", {sid(), text("schema"), text("table"), lib::column_map("values")},
      [](Call& c) -> core::Result<Json> {
        const Json& values = c.args.json("values");
        // With no values both lists in the statement would be empty.
        if (values.empty()) return core::err(kNoValues);
        return affected_rows(c, [&](const Dialect& d) {
          // Both lists come from the same map, so each literal must stand at the place of its
          // column. Columns not named are left to the server's defaults.
          return "INSERT INTO " + qualified(c, d) + " (" + join(ident_list(values, d), ", ") +
                 ") VALUES (" + join(lit_list(values, d), ", ") + ")";
        });
      });
}

}  // namespace

void register_commands(lib::Router& r) {
  using lib::text;
  // Answers the affected rows of all the script's statements as one sum.
  row(r, "db_run_script", {sid(), text("sql")}, [](Call& c) -> core::Result<Json> {
    OD_ASSIGN(Conn conn, get_conn(state(c), arg(c, "sessionId")));
    OD_ASSIGN(uint64_t n, exec_script(conn, arg(c, "sql")));
    return Json(n);
  });
  register_structure_commands(r);
  row(r, "db_schemas", {sid()}, schemas);
  // Answers null for an unknown session too, because db_close does nothing then.
  row(r, "db_close", {sid()}, [](Call& c) -> core::Result<Json> {
    db_close(state(c), arg(c, "sessionId"));
    return Json();
  });
  register_row_commands(r);
  row(r, "db_table_rows",
      {sid(), text("schema"), text("table"), lib::integer("limit"), lib::integer("offset")},
      table_rows);
  // The text is already complete JSON, so it is wrapped as it is and not parsed into a value
  // again.
  row(r, "db_query", {sid(), text("sql")}, [](Call& c) -> core::Result<Json> {
    OD_ASSIGN(std::string text, db_query_text(state(c), arg(c, "sessionId"), arg(c, "sql")));
    return lib::json_text(text);
  });
  row(r, "db_columns", {sid(), text("schema"), text("table")}, [](Call& c) -> core::Result<Json> {
    OD_ASSIGN(auto cols,
              db_columns(state(c), arg(c, "sessionId"), arg(c, "schema"), arg(c, "table")));
    return to_json(cols);
  });
  row(r, "db_tables", {sid()}, [](Call& c) -> core::Result<Json> {
    OD_ASSIGN(auto tables, db_tables(state(c), arg(c, "sessionId")));
    return to_json(tables);
  });
  // Without dbType the session is PostgreSQL, and without a password an empty one is used. The
  // first connection is opened before the answer, so a wrong host or login is reported here.
  row(r, "db_connect",
      {sid(), lib::optional(text("dbType")), text("host"), lib::u16("port"), text("database"),
       text("username"), lib::optional(text("password"))},
      [](Call& c) -> core::Result<Json> {
        OD_TRY(db_connect(state(c), arg(c, "sessionId"), c.args.opt_text("dbType"), arg(c, "host"),
                          c.args.u16("port"), arg(c, "database"), arg(c, "username"),
                          c.args.opt_text("password")));
        return Json();
      });
}

}  // namespace db
