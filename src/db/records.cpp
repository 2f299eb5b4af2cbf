/*
 * Maps catalogue rows to typed records, and records to the JSON that answers a request. Each
 * mapper wraps a row in a RowReader and returns at the first cell of the wrong shape, so its
 * caller gets the full list or one error and no partial list. A query result has two ways to JSON,
 * one from values and one from ready text, and both must write the same keys in the same order.
 */
#include "db/records.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/json_writer.h"

namespace db {
namespace {

constexpr const char* kBadCatalogueRow = "Katalog satırı beklenen biçimde değil";

// Reads the cells of one catalogue row, failing with one text for any shape error.
class RowReader {
 public:
  // Keeps a reference, so the row must outlive the reader; the mappers build one per loop step
  // over rows their caller holds.
  explicit RowReader(const std::vector<Json>& row) : row_(row) {}
  core::Result<std::string> text(size_t i) const {
    if (i >= row_.size() || !row_[i].is_string()) return core::err(kBadCatalogueRow);
    return row_[i].get<std::string>();
  }
  // Only a null cell gives an empty optional. A cell past the end of the row falls through to
  // text() and fails, so a short row is not taken for a null value.
  core::Result<std::optional<std::string>> opt_text(size_t i) const {
    if (i < row_.size() && row_[i].is_null()) return std::optional<std::string>();
    OD_ASSIGN(std::string s, text(i));
    return std::optional<std::string>(std::move(s));
  }
  core::Result<bool> flag(size_t i, bool mysql) const {
    if (i >= row_.size()) return core::err(kBadCatalogueRow);
    const Json& v = row_[i];
    // Any nonzero integer is true. A null flag fails for both engines rather than reading as
    // false.
    if (mysql && v.is_number_integer()) return v.get<int64_t>() != 0;
    if (!mysql && v.is_boolean()) return v.get<bool>();
    return core::err(kBadCatalogueRow);
  }

 private:
  const std::vector<Json>& row_;
};

}  // namespace

std::string cut_note(size_t shown) {
  return fmt::format("Sonuç çok büyük: yalnızca ilk {} satır gösteriliyor", shown);
}

Json to_json(const QueryResult& r) {
  // Copies the record and hands the copy to the moving overload, so the keys are written out in
  // one place.
  return to_json(QueryResult(r));
}

Json to_json(QueryResult&& r) {
  Json out = Json::object();
  out["columns"] = r.columns;
  out["rows"] = Json::array();
  // The rows vector becomes the array's own storage, without copying a row. out["rows"] has to be
  // an array already, since get_ref throws on a value of another type.
  out["rows"].get_ref<Json::array_t&>() = std::move(r.rows);
  out["affected"] = core::opt_json(r.affected);
  out["total"] = core::opt_json(r.total);
  out["note"] = core::opt_json(r.note);
  return out;
}

std::string to_json_text(const QueryText& r) {
  core::JsonWriter w;
  w.raw(R"({"columns":)");
  // Columns and rows are spliced in unchecked, so each must be a complete JSON array; the whole
  // reply is unreadable otherwise.
  w.raw(r.columns);
  w.raw(R"(,"rows":)");
  w.raw(r.rows);
  w.raw(R"(,"affected":)");
  r.affected ? w.integer(*r.affected) : w.null();
  w.raw(R"(,"total":)");
  r.total ? w.integer(*r.total) : w.null();
  w.raw(R"(,"note":)");
  r.note ? w.string(*r.note) : w.null();
  w.raw('}');
  return w.take();
}

// For the names a, b, a the result is {0,0}, {1,1} after two steps; the third name finds the first
// entry and moves its value, giving {0,2}, {1,1}. Names are compared exactly, case included.
std::vector<KeySource> key_sources(const std::vector<std::string_view>& names) {
  std::vector<KeySource> out;
  for (size_t k = 0; k < names.size(); ++k) {
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const KeySource& s) { return names[s.name] == names[k]; });
    if (same == out.end())
      out.push_back({k, k});
    else
      same->value = k;
  }
  return out;
}

Json to_json(const ColumnInfo& c) {
  return Json{{"name", c.name},
              {"data_type", c.data_type},
              {"nullable", c.nullable},
              {"default", core::opt_json(c.default_value)},
              {"is_pk", c.is_pk}};
}

Json to_json(const TableInfo& t) {
  return Json{{"schema", t.schema}, {"name", t.name}};
}

core::Result<ColumnDef> read_column_def(const Json& v) {
  // The order of these names is also the order of the array form: in
  // ["id","integer",false,null,true] the null is the default. The reads below run in turn, so the
  // first bad field decides the error.
  OD_ASSIGN(auto f, core::FieldReader::of(v, {"name", "dataType", "nullable", "default", "isPk"}, 5,
                                          "struct ColumnDef"));
  ColumnDef d;
  OD_ASSIGN(d.name, f.req("name", core::read_text));
  OD_ASSIGN(d.data_type, f.req("dataType", core::read_text));
  OD_ASSIGN(d.nullable, f.req("nullable", core::read_bool));
  OD_ASSIGN(d.default_value, f.opt("default", core::read_text));
  OD_ASSIGN(d.is_pk, f.req("isPk", core::read_bool));
  return d;
}

core::Result<std::vector<std::string>> schema_names(const Cells& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    OD_ASSIGN(auto name, RowReader(row).text(0));
    out.push_back(std::move(name));
  }
  return out;
}

core::Result<std::vector<TableInfo>> table_infos(const Cells& rows) {
  std::vector<TableInfo> out;
  for (const auto& row : rows) {
    RowReader r(row);
    TableInfo t;
    OD_ASSIGN(t.schema, r.text(0));
    OD_ASSIGN(t.name, r.text(1));
    out.push_back(std::move(t));
  }
  return out;
}

core::Result<std::vector<ColumnInfo>> column_infos(const Cells& rows, bool mysql) {
  std::vector<ColumnInfo> out;
  for (const auto& row : rows) {
    RowReader r(row);
    ColumnInfo c;
    OD_ASSIGN(c.name, r.text(0));
    OD_ASSIGN(c.data_type, r.text(1));
    OD_ASSIGN(std::string nullable, r.text(2));
    // An exact match: any other text, "yes" included, counts as not nullable.
    c.nullable = nullable == "YES";
    OD_ASSIGN(c.default_value, r.opt_text(3));
    OD_ASSIGN(c.is_pk, r.flag(4, mysql));
    out.push_back(std::move(c));
  }
  return out;
}

// Walks the rows group by group, so the rows of one key must be adjacent. With (k1,a,NO),
// (k1,b,YES), (k2,c,NO), (k3,d,NO), b rules out k1, and the start of k3 returns {c}.
core::Result<std::vector<std::string>> row_order_key(const Cells& rows) {
  std::vector<std::string> key;
  std::string name;
  bool usable = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    RowReader r(rows[i]);
    OD_ASSIGN(std::string constraint, r.text(0));
    OD_ASSIGN(std::string column, r.text(1));
    OD_ASSIGN(std::string nullable, r.text(2));
    // The test for the first row opens a group even when the first key's name is empty, like the
    // initial `name`.
    if (i == 0 || constraint != name) {
      if (usable) return key;
      name = std::move(constraint);
      key.clear();
      usable = true;
    }
    usable = usable && nullable == "NO";
    key.push_back(std::move(column));
  }
  // The last key has no following row to close it, so it is judged here. Without rows `usable` is
  // still false and the key stays empty.
  if (!usable) key.clear();
  return key;
}

}  // namespace db
