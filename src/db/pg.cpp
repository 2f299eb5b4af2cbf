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

core::Status PgConn::each_row(const std::string& sql,
                              const std::function<void(std::string_view)>& row) {
  std::string wrapped = "SELECT to_json(_q)::text AS _row FROM (" + sql + ") _q";
  PgResult r(PQexecParams(c_, wrapped.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  OD_TRY(check(r.get()));
  int n = PQntuples(r.get());
  for (int i = 0; i < n; ++i)
    row({PQgetvalue(r.get(), i, 0), static_cast<size_t>(PQgetlength(r.get(), i, 0))});
  return {};
}

core::Result<Rows> PgConn::select(const std::string& sql) {
  Rows out;
  OD_TRY(each_row(sql, [&](std::string_view text) {
    Json row = pg_row(text);
    if (out.columns.empty() && row.is_object())
      for (const auto& [k, v] : row.items()) out.columns.push_back(k);
    out.rows.push_back(std::move(row));
  }));
  return out;
}

core::Result<QueryText> PgConn::select_text(const std::string& sql) {
  PgRowsText rows;
  OD_TRY(each_row(sql, [&](std::string_view text) { rows.add(text); }));
  return rows.take();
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
