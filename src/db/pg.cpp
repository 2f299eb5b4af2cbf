#include "db/pg.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "db/pg_row.h"

namespace db {
namespace {

constexpr const char* kCopyUnsupported = "COPY komutu bu istemcide desteklenmiyor";

std::string trimmed_message(const char* m) {
  return std::string(core::trim(m ? m : ""));
}

// Texts of the server's refusals that another try may get past: too many
// connections (53300) and a server that cannot take connections yet (57P03).
bool worth_retrying(const std::string& m) {
  for (const char* s : {"Connection refused", "too many clients", "remaining connection slots",
                        "the database system is starting up", "not yet accepting connections",
                        "the database system is in recovery mode"})
    if (m.find(s) != std::string::npos) return true;
  return false;
}

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(const PgResult&) = delete;
  PGresult* get() const { return r_; }
  ExecStatusType status() const { return PQresultStatus(r_); }

 private:
  PGresult* r_;
};

uint64_t affected(PGresult* r) {
  const char* n = PQcmdTuples(r);
  return n && *n ? std::strtoull(n, nullptr, 10) : 0;
}

}  // namespace

OpenAttempt<PgConn> PgConn::open(const ConnectOptions& o, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
  std::string timeout = std::to_string(std::max<long long>(left, 1));
  std::string port = std::to_string(o.port);
  std::string options;
  if (const char* env = std::getenv("PGOPTIONS")) options = std::string(env) + " ";
  options += "-c DateStyle=ISO,MDY -c TimeZone=UTC -c extra_float_digits=2";
  const char* keys[] = {
      "host", "port", "dbname", "user", "password", "client_encoding", "options", "connect_timeout",
      nullptr};
  const char* vals[] = {o.host.c_str(),     port.c_str(),       o.database.c_str(),
                        o.username.c_str(), o.password.c_str(), "UTF8",
                        options.c_str(),    timeout.c_str(),    nullptr};
  PGconn* c = PQconnectdbParams(keys, vals, 0);
  if (c && PQstatus(c) == CONNECTION_OK) {
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return {std::unique_ptr<PgConn>(new PgConn(c)), "", false};
  }
  std::string msg = c ? trimmed_message(PQerrorMessage(c)) : "out of memory";
  PQfinish(c);
  return {nullptr, msg, worth_retrying(msg)};
}

PgConn::~PgConn() {
  PQfinish(c_);
}

Dialect PgConn::dialect() const {
  const char* scs = PQparameterStatus(c_, "standard_conforming_strings");
  return {false, !(scs && std::strcmp(scs, "on") == 0)};
}

bool PgConn::broken() const {
  return poisoned_ || PQstatus(c_) != CONNECTION_OK;
}

std::function<void()> PgConn::stopper() const {
  std::shared_ptr<PGcancel> handle(PQgetCancel(c_), PQfreeCancel);
  return [handle] {
    char error[256];
    if (handle) PQcancel(handle.get(), error, sizeof error);
  };
}

bool PgConn::ping() {
  PgResult r(PQexec(c_, ""));
  return r.status() == PGRES_EMPTY_QUERY;
}

core::Status PgConn::check(PGresult* r) {
  switch (PQresultStatus(r)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
      return {};
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH:
      poisoned_ = true;
      return core::err(kCopyUnsupported);
    default:
      break;
  }
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  return core::err(primary ? std::string(primary) : trimmed_message(PQerrorMessage(c_)));
}

core::Result<uint64_t> PgConn::exec(const std::string& sql) {
  PgResult r(PQexecParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  OD_TRY(check(r.get()));
  return affected(r.get());
}

struct PgConn::Columns {
  std::vector<std::string> names;
  std::vector<PgKind> kinds;
  std::vector<KeySource> keys() const {
    return key_sources(std::vector<std::string_view>(names.begin(), names.end()));
  }
};

core::Status PgConn::read_rows(const std::string& sql,
                               const std::function<void(pg_result*, const Columns&)>& use) {
  const std::string all = "SELECT * FROM (" + sql + ") _q";
  {
    PgResult prepared(PQprepare(c_, "", all.c_str(), 0, nullptr));
    OD_TRY(check(prepared.get()));
  }
  PgResult described(PQdescribePrepared(c_, ""));
  OD_TRY(check(described.get()));
  const char* style = PQparameterStatus(c_, "DateStyle");
  const bool iso_dates = style && std::string_view(style).starts_with("ISO");
  Columns cols;
  // The select list and column names in which the server writes to_json of
  // the columns no kind reads.
  std::string list, aliases;
  bool all_read = true;
  for (int j = 0; j < PQnfields(described.get()); ++j) {
    cols.names.push_back(core::lossy_utf8(PQfname(described.get(), j)));
    auto kind = pg_kind(PQftype(described.get(), j), iso_dates);
    cols.kinds.push_back(kind.value_or(PgKind::json));
    all_read = all_read && kind;
    std::string alias = "\"" + std::to_string(j + 1) + "\"";
    list += (j ? "," : "") + (kind ? "_q." + alias : "to_json(_q." + alias + ")::text");
    aliases += (j ? "," : "") + alias;
  }
  PgResult r([&] {
    if (all_read) return PQexecPrepared(c_, "", 0, nullptr, nullptr, nullptr, 0);
    std::string written = "SELECT " + list + " FROM (" + sql + ") _q(" + aliases + ")";
    return PQexecParams(c_, written.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  }());
  OD_TRY(check(r.get()));
  use(r.get(), cols);
  return {};
}

namespace {

Json cell(PGresult* r, int row, int column, PgKind kind) {
  if (PQgetisnull(r, row, column)) return nullptr;
  return pg_cell(kind,
                 {PQgetvalue(r, row, column), static_cast<size_t>(PQgetlength(r, row, column))});
}

}  // namespace

core::Result<Rows> PgConn::select(const std::string& sql) {
  Rows out;
  OD_TRY(read_rows(sql, [&](PGresult* r, const Columns& cols) {
    const int n = PQntuples(r);
    auto keys = cols.keys();
    if (n > 0)
      for (const auto& k : keys) out.columns.push_back(cols.names[k.name]);
    out.rows.reserve(n);
    for (int i = 0; i < n; ++i) {
      Json row = Json::object();
      auto& fields = row.get_ref<Json::object_t&>();
      fields.reserve(keys.size());
      for (const auto& k : keys)
        fields.emplace_back(cols.names[k.name], cell(r, i, k.value, cols.kinds[k.value]));
      out.rows.push_back(std::move(row));
    }
  }));
  return out;
}

core::Result<QueryText> PgConn::select_text(const std::string& sql) {
  QueryText out;
  OD_TRY(read_rows(sql, [&](PGresult* r, const Columns& cols) {
    const int n = PQntuples(r);
    if (n == 0) return;
    auto keys = cols.keys();
    core::JsonWriter names;
    std::vector<std::string> key_texts;  // "name": as written
    names.raw('[');
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k) names.raw(',');
      names.string(cols.names[keys[k].name]);
      core::JsonWriter key;
      key.string(cols.names[keys[k].name]);
      key.raw(':');
      key_texts.push_back(key.take());
    }
    names.raw(']');
    out.columns = names.take();
    core::JsonWriter rows;
    PgCellWriter cells;
    for (int i = 0; i < n; ++i) {
      rows.raw(i ? ",{" : "[{");
      for (size_t k = 0; k < keys.size(); ++k) {
        if (k) rows.raw(',');
        rows.raw(key_texts[k]);
        const int j = static_cast<int>(keys[k].value);
        if (PQgetisnull(r, i, j))
          rows.null();
        else
          cells.write(rows, cols.kinds[j],
                      {PQgetvalue(r, i, j), static_cast<size_t>(PQgetlength(r, i, j))});
      }
      rows.raw('}');
    }
    rows.raw(']');
    out.rows = rows.take();
  }));
  return out;
}

core::Result<Cells> PgConn::cells(const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  PgResult r(PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0));
  OD_TRY(check(r.get()));
  Cells out;
  int rows = PQntuples(r.get()), cols = PQnfields(r.get());
  for (int i = 0; i < rows; ++i) {
    std::vector<Json> row;
    for (int j = 0; j < cols; ++j) {
      if (PQgetisnull(r.get(), i, j)) {
        row.emplace_back(nullptr);
        continue;
      }
      std::string_view v(PQgetvalue(r.get(), i, j), PQgetlength(r.get(), i, j));
      switch (PQftype(r.get(), j)) {
        case 16:
          row.emplace_back(v == "t");
          break;  // bool
        case 20:
        case 21:
        case 23:
          row.emplace_back(std::stoll(std::string(v)));
          break;  // ints
        default:
          row.emplace_back(core::lossy_utf8(v));
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

core::Result<uint64_t> PgConn::script(const std::string& sql) {
  if (!PQsendQuery(c_, sql.c_str())) return core::err(trimmed_message(PQerrorMessage(c_)));
  uint64_t sum = 0;
  core::Status failed;
  // Every result is taken off the connection so that it can be reused; only the
  // ones before the first failure count.
  while (PGresult* raw = PQgetResult(c_)) {
    PgResult r(raw);
    if (!failed.ok()) continue;
    if (auto s = check(r.get()); !s.ok()) {
      failed = std::move(s);
      if (poisoned_) break;
      continue;
    }
    sum += affected(r.get());
  }
  if (!failed.ok()) return std::move(failed).take_error();
  return sum;
}

}  // namespace db
