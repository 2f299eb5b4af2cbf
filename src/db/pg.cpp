/*
 * Runs statements over one libpq connection and hands back affected-row counts, JSON rows, JSON
 * text or plain cells. select and select_text both go through read_rows, which prepares the
 * statement under a row limit, learns the column types from its description and streams the rows
 * one by one to a callback that decides when to stop. exec, cells and script use whole results
 * with no row bound. Failures become text in check, which also marks the connection as poisoned
 * when a COPY starts; broken() reports that mark together with libpq's own status.
 */
#include "db/pg.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/text.h"
#include "db/bounded_rows.h"
#include "db/pg_row.h"

namespace db {
namespace {

constexpr const char* kCopyUnsupported = "COPY komutu bu istemcide desteklenmiyor";

// libpq ends its messages with a newline, which the trim takes off; a null pointer gives an empty
// text.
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

// Sole owner of one libpq result. Copy construction is deleted because two owners would clear the
// same result twice. A null result needs no special care: PQclear ignores it and PQresultStatus
// reports it as a fatal error.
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

// libpq gives the count as text: "3" after an UPDATE of three rows, and an empty string after a
// command without a count, such as CREATE TABLE, which becomes 0. For a SELECT it is the number of
// rows returned.
uint64_t affected(PGresult* r) {
  const char* n = PQcmdTuples(r);
  return n && *n ? std::strtoull(n, nullptr, 10) : 0;
}

}  // namespace

OpenAttempt<PgConn> PgConn::open(const ConnectOptions& o, Clock::time_point deadline) {
  // Whole seconds, rounded down: 2.9 s left gives 2, while 0.4 s or a deadline already past is
  // raised to 1, because libpq takes zero or a negative timeout as waiting without end.
  auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
  std::string timeout = std::to_string(std::max<long long>(left, 1));
  std::string port = std::to_string(o.port);
  std::string options;
  // An explicit options parameter makes libpq ignore PGOPTIONS, so the variable is joined in by
  // hand. It goes first because the server lets the later of two settings of the same name win.
  if (const char* env = std::getenv("PGOPTIONS")) options = std::string(env) + " ";
  options += "-c DateStyle=ISO,MDY -c TimeZone=UTC -c extra_float_digits=2";
  const char* keys[] = {
      "host", "port", "dbname", "user", "password", "client_encoding", "options", "connect_timeout",
      nullptr};
  // Matched to keys by position, and both arrays end with a null pointer. port, options and
  // timeout are named locals so that their buffers outlive the connect call.
  const char* vals[] = {o.host.c_str(),     port.c_str(),       o.database.c_str(),
                        o.username.c_str(), o.password.c_str(), "UTF8",
                        options.c_str(),    timeout.c_str(),    nullptr};
  // The last argument, 0, keeps a database name that contains "=" or looks like a URI from being
  // expanded as a connection string.
  PGconn* c = PQconnectdbParams(keys, vals, 0);
  if (c && PQstatus(c) == CONNECTION_OK) {
    // Without a processor of its own, libpq prints the server's notices to stderr.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return {std::unique_ptr<PgConn>(new PgConn(c)), "", false};
  }
  // The message is copied before PQfinish, which frees the connection that owns it. PQfinish
  // accepts the null of a failed allocation.
  std::string msg = c ? trimmed_message(PQerrorMessage(c)) : "out of memory";
  PQfinish(c);
  return {nullptr, msg, worth_retrying(msg)};
}

PgConn::~PgConn() {
  PQfinish(c_);
}

Dialect PgConn::dialect() const {
  // libpq keeps this value from what the server reports, so no query is sent. A missing report
  // counts like "off", under which a backslash in a plain quoted string is an escape.
  const char* scs = PQparameterStatus(c_, "standard_conforming_strings");
  return {false, !(scs && std::strcmp(scs, "on") == 0)};
}

bool PgConn::broken() const {
  return poisoned_ || PQstatus(c_) != CONNECTION_OK;
}

std::function<void()> PgConn::stopper() const {
  // The cancel handle is separate from the connection, so the returned function can be called from
  // another thread while a statement runs. std::function needs a copyable target, hence the shared
  // pointer, which frees the handle with the last copy. The request hits whatever the session is
  // running when it arrives, not one particular statement.
  std::shared_ptr<PGcancel> handle(PQgetCancel(c_), PQfreeCancel);
  return [handle] {
    char error[256];
    if (handle) PQcancel(handle.get(), error, sizeof error);
  };
}

bool PgConn::ping() {
  // An empty query makes a full round trip to the server without running anything; a lost
  // connection gives another status and so false.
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
  // The primary message comes without severity, detail or hint. Errors that libpq raises itself
  // have no such field, so the connection's message stands in.
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  return core::err(primary ? std::string(primary) : trimmed_message(PQerrorMessage(c_)));
}

core::Result<uint64_t> PgConn::exec(const std::string& sql) {
  // The extended protocol used here takes exactly one statement; a text with several is refused by
  // the server, and script() is the way to run those.
  PgResult r(PQexecParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  OD_TRY(check(r.get()));
  return affected(r.get());
}

// names and kinds run in parallel by server column. Each entry of keys() holds two column indexes,
// one for the name and one for the value, and callers must not take them for equal.
struct PgConn::Columns {
  std::vector<std::string> names;
  std::vector<PgKind> kinds;
  std::vector<KeySource> keys() const {
    return key_sources(std::vector<std::string_view>(names.begin(), names.end()));
  }
};

core::Status PgConn::read_rows(const std::string& sql, const ResultBound& bound,
                               const std::function<bool(pg_result*, const Columns&)>& row) {
  // One row beyond the bound tells that the result was cut, and the server
  // never makes more.
  const std::string limit = fmt::format(" LIMIT {}", bound.rows + 1);
  // SHOW, and what a subquery cannot hold (a WITH that changes data), runs as
  // written. A refused wrapping outside a transaction leaves nothing behind,
  // and the statement alone then tells whether it is wrong; inside one it has
  // already ended the transaction.
  bool wrapped = !core::starts_with_ci(sql, "show");
  if (wrapped) {
    const std::string all = "SELECT * FROM (" + sql + ") _q" + limit;
    // Preparing only parses and analyses, so nothing has run yet if this is refused. The unnamed
    // statement is replaced by the next unnamed prepare and needs no clean-up.
    PgResult prepared(PQprepare(c_, "", all.c_str(), 0, nullptr));
    auto status = check(prepared.get());
    // A lost connection reports an unknown state rather than idle, so it returns here too instead
    // of trying again.
    if (!status.ok() && PQtransactionStatus(c_) != PQTRANS_IDLE) return status;
    wrapped = status.ok();
  }
  if (!wrapped) {
    PgResult prepared(PQprepare(c_, "", sql.c_str(), 0, nullptr));
    OD_TRY(check(prepared.get()));
  }
  PgResult described(PQdescribePrepared(c_, ""));
  OD_TRY(check(described.get()));
  const char* style = PQparameterStatus(c_, "DateStyle");
  const bool iso_dates = style && std::string_view(style).starts_with("ISO");
  Columns cols;
  // The select list and column names in which the server writes to_json of
  // the columns no kind reads; a statement run as written shows their text.
  std::string list, aliases;
  bool all_read = true;
  for (int j = 0; j < PQnfields(described.get()); ++j) {
    cols.names.push_back(core::lossy_utf8(PQfname(described.get(), j)));
    auto kind = pg_kind(PQftype(described.get(), j), iso_dates);
    cols.kinds.push_back(kind.value_or(wrapped ? PgKind::json : PgKind::text));
    all_read = all_read && kind;
    // Numbered aliases keep columns apart even when two share a name. With three columns of which
    // the second has no kind, list becomes _q."1",to_json(_q."2")::text,_q."3" and aliases
    // "1","2","3"; the order stays, so the indexes in cols still fit.
    std::string alias = "\"" + std::to_string(j + 1) + "\"";
    list += (j ? "," : "") + (kind ? "_q." + alias : "to_json(_q." + alias + ")::text");
    aliases += (j ? "," : "") + alias;
  }
  const int sent = [&] {
    if (all_read || !wrapped) return PQsendQueryPrepared(c_, "", 0, nullptr, nullptr, nullptr, 0);
    std::string written = "SELECT " + list + " FROM (" + sql + ") _q(" + aliases + ")" + limit;
    return PQsendQueryParams(c_, written.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  }();
  if (!sent) return core::err(trimmed_message(PQerrorMessage(c_)));
  // This must come after the send and before the first PQgetResult; otherwise libpq collects the
  // entire result in memory before handing any of it over.
  PQsetSingleRowMode(c_);
  core::Status failed;
  bool wanted = true;
  size_t seen = 0;
  // Every result is taken off the connection so that it can be reused.
  while (PGresult* raw = PQgetResult(c_)) {
    PgResult r(raw);
    if (r.status() == PGRES_SINGLE_TUPLE) {
      ++seen;
      // With a bound of 100 rows the server sends at most 101. A stop at row 40 because of size
      // sends a cancel; a stop at row 101 does not, as nothing follows it.
      if (wanted && !row(raw, cols)) {
        wanted = false;
        // The row past the bound is the server's last; before it, rows may be
        // many. A statement run as written may change data, which a cancel
        // would take back: its rows are read and dropped.
        if (wrapped && seen <= bound.rows) stopper()();
      }
      continue;
    }
    // The cancel's own refusal of the statement is no failure: the rows were cut.
    if ((wanted || !wrapped) && failed.ok()) failed = check(raw);
  }
  return failed;
}

namespace {

// Each streamed result holds one row, hence row 0. Null is asked for first because PQgetvalue
// gives an empty string for it, just as for an empty text.
Json cell(PGresult* r, int column, PgKind kind) {
  if (PQgetisnull(r, 0, column)) return nullptr;
  return pg_cell(kind, {PQgetvalue(r, 0, column), static_cast<size_t>(PQgetlength(r, 0, column))});
}

}  // namespace

core::Result<Rows> PgConn::select(const std::string& sql, const ResultBound& bound) {
  Rows out;
  std::vector<KeySource> keys;
  size_t bytes = 0;
  OD_TRY(read_rows(sql, bound, [&](PGresult* r, const Columns& cols) {
    if (out.rows.empty()) {
      keys = cols.keys();
      for (const auto& k : keys) out.columns.push_back(cols.names[k.name]);
    }
    for (const auto& k : keys)
      bytes += cols.names[k.name].size() + PQgetlength(r, 0, static_cast<int>(k.value));
    // The row is measured before it is added, names included, as JSON repeats them: id 7 and name
    // Ada cost 2+1+4+3 = 10 bytes. With a bound of 2 rows the third one sets cut and is left out;
    // a first row over the byte bound leaves rows empty but columns filled.
    out.cut = out.rows.size() == bound.rows || bytes > bound.bytes;
    if (out.cut) return false;
    Json row = Json::object();
    // Appending straight to the object's storage skips the check for duplicate keys, so keys must
    // hold each name once.
    auto& fields = row.get_ref<Json::object_t&>();
    fields.reserve(keys.size());
    for (const auto& k : keys)
      fields.emplace_back(cols.names[k.name],
                          cell(r, static_cast<int>(k.value), cols.kinds[k.value]));
    out.rows.push_back(std::move(row));
    return true;
  }));
  return out;
}

core::Result<QueryText> PgConn::select_text(const std::string& sql, const ResultBound& bound) {
  QueryText out;
  std::vector<KeySource> keys;
  std::vector<std::string> keys_written;
  BoundedRows rows(bound);
  PgCellWriter cells;
  OD_TRY(read_rows(sql, bound, [&](PGresult* r, const Columns& cols) {
    if (!rows.count()) {
      keys = cols.keys();
      std::vector<std::string_view> names;
      for (const auto& k : keys) names.push_back(cols.names[k.name]);
      core::JsonWriter list;
      list.value(Json(std::vector<std::string>(names.begin(), names.end())));
      out.columns = list.take();
      keys_written = key_texts(names);
    }
    // Writes only the fields and the commas between them. The answer of add goes back to
    // read_rows, where false ends the reading.
    return rows.add([&](core::JsonWriter& w) {
      for (size_t k = 0; k < keys.size(); ++k) {
        if (k) w.raw(',');
        w.raw(keys_written[k]);
        const int j = static_cast<int>(keys[k].value);
        if (PQgetisnull(r, 0, j))
          w.null();
        else
          cells.write(w, cols.kinds[j],
                      {PQgetvalue(r, 0, j), static_cast<size_t>(PQgetlength(r, 0, j))});
      }
    });
  }));
  rows.finish(out);
  return out;
}

core::Result<Cells> PgConn::cells(const std::string& sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  // The pointers refer to the strings in params, which outlive the call. No types are passed, so
  // the server infers each one from its place in the statement.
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
      // Built-in types have fixed oids. "t" becomes true and "42" the number 42; other types,
      // numeric and floating point among them, stay text.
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
  // The simple protocol accepts several statements in one text and answers with one result for
  // each. After an error the server skips the rest.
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
      // After a COPY, PQgetResult keeps returning the copy state until the copy is ended, so
      // draining would never finish.
      if (poisoned_) break;
      continue;
    }
    sum += affected(r.get());
  }
  if (!failed.ok()) return std::move(failed).take_error();
  return sum;
}

}  // namespace db
