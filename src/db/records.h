#pragma once
// The records the SQL client answers in, the column definition it reads, and
// the mappers from catalogue rows to records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace db {

using core::Json;

// How much of a row-returning statement's result is read and answered: at
// most `rows` rows and `bytes` bytes of the rows' JSON text. What lies beyond
// is never held: the rest is left unread and the answer says it was cut.
struct ResultBound {
  size_t rows = 100000;
  size_t bytes = 16 * 1024 * 1024;
};

// The answer's note when only the first `shown` rows of a result are in it.
std::string cut_note(size_t shown);

// The reply of a statement or a table page; `note` says that the rows were cut.
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<Json> rows;
  std::optional<uint64_t> affected;
  std::optional<int64_t> total;
  std::optional<std::string> note;
};

// A QueryResult whose column names and rows are already JSON text: each an
// array as core::dump writes it.
struct QueryText {
  std::string columns = "[]";
  std::string rows = "[]";
  std::optional<uint64_t> affected;
  std::optional<int64_t> total;
  std::optional<std::string> note;
};

// Where each key of a row object comes from, for result columns of these
// names: the first column of a name places the key, the last one gives its value.
struct KeySource {
  size_t name, value;
};
std::vector<KeySource> key_sources(const std::vector<std::string_view>& names);

struct ColumnInfo {
  std::string name;
  std::string data_type;
  bool nullable = false;
  std::optional<std::string> default_value;
  bool is_pk = false;
};

struct TableInfo {
  std::string schema;
  std::string name;
};

// One column of a table to create, as the page sends it.
struct ColumnDef {
  std::string name;
  std::string data_type;
  bool nullable = false;
  std::optional<std::string> default_value;
  bool is_pk = false;
};

// {columns, rows, affected, total, note}: every key present, absent counts as null.
Json to_json(const QueryResult& r);
// The same, with the rows moved in rather than copied.
Json to_json(QueryResult&& r);
// The text core::dump gives for to_json of the same QueryResult.
std::string to_json_text(const QueryText& r);
// {name, data_type, nullable, default, is_pk}.
Json to_json(const ColumnInfo& c);
// {schema, name}.
Json to_json(const TableInfo& t);

template <class T>
Json to_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(to_json(i));
  return out;
}

// A ColumnDef from an object (by key) or a five-element array (by position),
// with the JSON reader's error texts.
core::Result<ColumnDef> read_column_def(const Json& v);

// Catalogue rows, one JSON value per cell, as fetched by the session's engine.
using Cells = std::vector<std::vector<Json>>;

core::Result<std::vector<std::string>> schema_names(const Cells& rows);
core::Result<std::vector<TableInfo>> table_infos(const Cells& rows);
// Column 4 is an integer flag on MySQL and a boolean on PostgreSQL.
core::Result<std::vector<ColumnInfo>> column_infos(const Cells& rows, bool mysql);
// Rows of (key name, column, is_nullable), the primary key first and each key's
// columns in key order: the columns of the first key none of whose columns may
// be null (its values then tell every row apart), or none.
core::Result<std::vector<std::string>> row_order_key(const Cells& rows);

}  // namespace db
