/*
 * Runs SQL over one MySQL or MariaDB connection and turns fetched rows into JSON values or JSON
 * text. Single statements share one path that prepares, binds and executes, then hands each row to
 * a callback, which copies what it keeps and says whether to go on. Scripts take the unprepared
 * text protocol instead. A lost or out-of-sync connection sets a poisoned flag that marks it as
 * not reusable. A result has to be read off or closed before the next statement starts.
 */
#include "db/my.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/text.h"
#include "db/bounded_rows.h"

namespace db {
namespace {

// The new modes are appended to the mode already in force, so its other modes stay;
// PIPES_AS_CONCAT makes || join texts instead of meaning OR.
constexpr const char* kSessionSetup =
    "SET sql_mode=(SELECT CONCAT(@@sql_mode,',PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION')),"
    "time_zone='+00:00',NAMES utf8mb4";
constexpr size_t kInitialBuffer = 256;
constexpr auto kStopConnectTime = std::chrono::seconds(5);

void library_init() {
  // mysql_library_init is not thread-safe, so the first open runs it and others arriving meanwhile
  // wait for it.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Owns one statement handle; a copy would close it twice. The handle is null when mysql_stmt_init
// fails, which run checks.
class Stmt {
 public:
  explicit Stmt(MYSQL* m) : s_(mysql_stmt_init(m)) {}
  ~Stmt() {
    if (s_) mysql_stmt_close(s_);
  }
  Stmt(const Stmt&) = delete;
  MYSQL_STMT* get() const { return s_; }

 private:
  MYSQL_STMT* s_;
};

class Meta {
 public:
  explicit Meta(MYSQL_RES* r) : r_(r) {}
  ~Meta() {
    if (r_) mysql_free_result(r_);
  }
  Meta(const Meta&) = delete;
  MYSQL_RES* get() const { return r_; }

 private:
  MYSQL_RES* r_;
};

bool is_time_type(int t) {
  return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_TIME || t == MYSQL_TYPE_DATETIME ||
         t == MYSQL_TYPE_TIMESTAMP;
}

bool is_int_type(int t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_INT24 || t == MYSQL_TYPE_YEAR;
}

// Storage behind one bound result column.
struct Slot {
  // Stays empty for integer, float and time columns; run uses that to tell which columns can need
  // a larger buffer.
  std::vector<char> buf;
  unsigned long length = 0;
  my_bool null = 0;
  my_bool error = 0;
  int64_t i = 0;
  double d = 0;
  float f = 0;
  MYSQL_TIME t{};
};

// Text parameters as the statement's input binds; `lengths` keeps their lengths.
std::vector<MYSQL_BIND> text_binds(const std::vector<std::string>& params,
                                   std::vector<unsigned long>& lengths) {
  std::vector<MYSQL_BIND> in(params.size());
  lengths.assign(params.size(), 0);
  for (size_t k = 0; k < params.size(); ++k) {
    std::memset(&in[k], 0, sizeof(MYSQL_BIND));
    lengths[k] = params[k].size();
    in[k].buffer_type = MYSQL_TYPE_STRING;
    in[k].buffer = const_cast<char*>(params[k].data());
    in[k].buffer_length = lengths[k];
    // The binds point into `params` and `lengths`, so both must stay alive and unresized until the
    // statement has executed.
    in[k].length = &lengths[k];
  }
  return in;
}

// The output bind of a result column of type `f`, reading into `sl`: integers, floats and times
// in their own form, everything else as bytes into a buffer that grows as a value needs.
MYSQL_BIND result_bind(const MYSQL_FIELD& f, Slot& sl) {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof(b));
  b.length = &sl.length;
  b.is_null = &sl.null;
  b.error = &sl.error;
  if (is_int_type(f.type)) {
    b.buffer_type = MYSQL_TYPE_LONGLONG;
    b.buffer = &sl.i;
    b.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
  } else if (f.type == MYSQL_TYPE_FLOAT) {
    b.buffer_type = MYSQL_TYPE_FLOAT;
    b.buffer = &sl.f;
  } else if (f.type == MYSQL_TYPE_DOUBLE) {
    b.buffer_type = MYSQL_TYPE_DOUBLE;
    b.buffer = &sl.d;
  } else if (is_time_type(f.type)) {
    b.buffer_type = f.type;
    b.buffer = &sl.t;
  } else {
    sl.buf.resize(kInitialBuffer);
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = sl.buf.data();
    b.buffer_length = sl.buf.size();
  }
  return b;
}

// The fetched value of `sl` as the cell hands it on.
void fill_cell(const Slot& sl, MyCell& c) {
  c.is_null = sl.null;
  c.i = sl.i;
  // The cast recovers the unsigned value from the same bits: 18446744073709551615 sits in `i` as
  // -1 and comes back whole in `u`.
  c.u = static_cast<uint64_t>(sl.i);
  c.d = c.type == MYSQL_TYPE_FLOAT ? static_cast<double>(sl.f) : sl.d;
  c.t = {sl.t.year,   sl.t.month,  sl.t.day,         sl.t.hour,
         sl.t.minute, sl.t.second, sl.t.second_part, sl.t.neg != 0};
  // The view points into the slot's buffer and holds only until the next fetch, so a sink must
  // copy what it keeps. A column without a buffer gives an empty view whatever its length says.
  c.bytes = std::string_view(sl.buf.data(), std::min<size_t>(sl.length, sl.buf.size()));
}

}  // namespace

OpenAttempt<MyConn> MyConn::open(const ConnectOptions& o, Clock::time_point deadline) {
  library_init();
  MYSQL* m = mysql_init(nullptr);
  if (!m) return {nullptr, "out of memory", false};
  auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
  // Whole seconds, rounded down: 2.9 s left gives 2. The floor of 1 keeps a passed deadline from
  // becoming zero or, as a negative, a huge unsigned timeout.
  unsigned timeout = static_cast<unsigned>(std::max<long long>(left, 1));
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // TLS when the server offers it, plain otherwise.
  mysql_ssl_set(m, nullptr, nullptr, nullptr, nullptr, nullptr);
  mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH,
                 "mysql_native_password,caching_sha2_password,client_ed25519,sha256_password");
  if (!mysql_real_connect(m, o.host.c_str(), o.username.c_str(), o.password.c_str(),
                          o.database.c_str(), o.port, nullptr, CLIENT_MULTI_RESULTS)) {
    // mysql_error points into the handle, so the text is copied before mysql_close frees it.
    std::string msg = mysql_error(m);
    // CR_CONN_HOST_ERROR covers several causes; 111 is ECONNREFUSED on Linux, so the message tells
    // a refused port from, say, an unreachable host.
    bool refused = mysql_errno(m) == CR_CONN_HOST_ERROR && msg.find("(111)") != std::string::npos;
    mysql_close(m);
    return {nullptr, msg, refused};
  }
  if (mysql_real_query(m, kSessionSetup, std::strlen(kSessionSetup))) {
    std::string msg = mysql_error(m);
    mysql_close(m);
    return {nullptr, msg, false};
  }
  return {std::unique_ptr<MyConn>(new MyConn(m, o)), "", false};
}

MyConn::~MyConn() {
  mysql_close(m_);
}

Dialect MyConn::dialect() const {
  unsigned int status = 0;
  // The status word comes with the server's replies, so a statement that changed sql_mode shows
  // here without another query.
  mariadb_get_infov(m_, MARIADB_CONNECTION_SERVER_STATUS, &status);
  return {true, !(status & SERVER_STATUS_NO_BACKSLASH_ESCAPES)};
}

std::function<void()> MyConn::stopper() const {
  // Text and options are copied into the hook, which can thus run after this object is gone. It
  // needs a second connection because this one is busy with the statement to stop; if that cannot
  // be opened, the hook does nothing.
  std::string kill = "KILL QUERY " + std::to_string(mysql_thread_id(m_));
  return [o = options_, kill] {
    auto second = open(o, Clock::now() + kStopConnectTime);
    if (second.conn) (void)second.conn->script(kill);
  };
}

bool MyConn::ping() {
  return !poisoned_ && mysql_ping(m_) == 0;
}

core::Error MyConn::fail(const char* text, unsigned code) {
  // After these codes the protocol state is lost or unknown. Other errors, such as a syntax error,
  // leave the connection usable.
  if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_COMMANDS_OUT_OF_SYNC)
    poisoned_ = true;
  return core::err(text);
}

core::Result<uint64_t> MyConn::run(const std::string& sql, const std::vector<std::string>& params,
                                   const RowSink& sink) {
  Stmt stmt(m_);
  MYSQL_STMT* s = stmt.get();
  if (!s) return fail(mysql_error(m_), mysql_errno(m_));
  // A statement whose connection was lost holds no error of its own: the
  // connection's says why.
  auto stmt_fail = [&] {
    if (*mysql_stmt_error(s) == '\0') return fail(mysql_error(m_), mysql_errno(m_));
    return fail(mysql_stmt_error(s), mysql_stmt_errno(s));
  };
  if (mysql_stmt_prepare(s, sql.data(), sql.size())) return stmt_fail();
  std::vector<unsigned long> in_len;
  std::vector<MYSQL_BIND> in = text_binds(params, in_len);
  if (!params.empty() && mysql_stmt_bind_param(s, in.data())) return stmt_fail();
  if (mysql_stmt_execute(s)) return stmt_fail();
  Meta meta(mysql_stmt_result_metadata(s));
  // Without metadata there is no result set to read: an UPDATE that changed 3 rows answers 3.
  if (!meta.get()) return static_cast<uint64_t>(mysql_stmt_affected_rows(s));
  if (!sink) {
    if (mysql_stmt_store_result(s)) return stmt_fail();
    return static_cast<uint64_t>(mysql_stmt_affected_rows(s));
  }

  unsigned n = mysql_num_fields(meta.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  std::vector<Column> columns(n);
  // Sized once and not resized later, since `out` holds pointers into these slots.
  std::vector<Slot> slots(n);
  std::vector<MYSQL_BIND> out(n);
  std::vector<MyCell> cells(n);
  for (unsigned k = 0; k < n; ++k) {
    const MYSQL_FIELD& f = fields[k];
    columns[k] = {core::lossy_utf8(std::string_view(f.name, f.name_length)), f.type, f.flags};
    cells[k].type = f.type;
    cells[k].flags = f.flags;
    cells[k].bits = f.length;
    out[k] = result_bind(f, slots[k]);
  }
  if (mysql_stmt_bind_result(s, out.data())) return stmt_fail();
  for (;;) {
    int rc = mysql_stmt_fetch(s);
    if (rc == MYSQL_NO_DATA) break;
    // Only 1 is an error. MYSQL_DATA_TRUNCATED passes through, because the length check below
    // finds the columns that were cut.
    if (rc == 1) return stmt_fail();
    bool rebind = false;
    for (unsigned k = 0; k < n; ++k) {
      Slot& sl = slots[k];
      if (sl.null || sl.buf.empty() || sl.length <= sl.buf.size()) continue;
      // When a 1000-byte value meets a 256-byte buffer, the fetch reports length 1000, the buffer
      // grows to that and the column is read again from offset 0. Later rows keep the larger
      // buffer.
      sl.buf.resize(sl.length);
      out[k].buffer = sl.buf.data();
      out[k].buffer_length = sl.buf.size();
      if (mysql_stmt_fetch_column(s, &out[k], k, 0)) return stmt_fail();
      rebind = true;
    }
    // The library works from its own copy of the binds, so without this the next fetch would write
    // to the old, freed buffers.
    if (rebind && mysql_stmt_bind_result(s, out.data())) return stmt_fail();
    for (unsigned k = 0; k < n; ++k) fill_cell(slots[k], cells[k]);
    // Closing the statement reads off the connection what the server still sends.
    if (!sink(columns, cells)) break;
  }
  // Callers with a sink look only at success or error, so the count is a plain 0.
  return static_cast<uint64_t>(0);
}

core::Result<uint64_t> MyConn::exec(const std::string& sql) {
  return run(sql, {}, nullptr);
}

std::vector<KeySource> MyConn::key_sources(const std::vector<Column>& cols) {
  std::vector<std::string_view> names;
  for (const auto& c : cols) names.push_back(c.name);
  return db::key_sources(names);
}

core::Result<Rows> MyConn::select(const std::string& sql, const ResultBound& bound) {
  Rows out;
  std::vector<KeySource> keys;
  size_t bytes = 0;
  auto r = run(sql, {}, [&](const std::vector<Column>& cols, const std::vector<MyCell>& cells) {
    // True until a row is kept, and a first row that is cut ends the reading, so columns and keys
    // are set at most once. A statement without rows leaves them empty.
    if (out.rows.empty()) {
      for (const auto& c : cols) out.columns.push_back(c.name);
      keys = key_sources(cols);
    }
    for (const auto& k : keys) bytes += cols[k.name].name.size() + cells[k.value].bytes.size();
    // The row in hand is measured before it is stored: with bound.rows 100 the 101st row sets
    // `cut` and is dropped, while exactly 100 rows leave it false. A byte sum equal to the bound
    // still fits.
    out.cut = out.rows.size() == bound.rows || bytes > bound.bytes;
    if (out.cut) return false;
    Json row = Json::object();
    auto& fields = row.get_ref<Json::object_t&>();
    fields.reserve(keys.size());
    for (const auto& k : keys) fields.emplace_back(cols[k.name].name, my_cell(cells, k.value));
    out.rows.push_back(std::move(row));
    return true;
  });
  if (!r) return std::move(r).take_error();
  return out;
}

core::Result<QueryText> MyConn::select_text(const std::string& sql, const ResultBound& bound) {
  QueryText out;
  std::vector<KeySource> keys;
  std::vector<std::string> keys_written;
  BoundedRows rows(bound);
  auto r = run(sql, {}, [&](const std::vector<Column>& cols, const std::vector<MyCell>& cells) {
    if (!rows.count()) {
      std::vector<std::string> all;
      for (const auto& c : cols) all.push_back(c.name);
      core::JsonWriter list;
      list.value(Json(all));
      out.columns = list.take();
      keys = key_sources(cols);
      std::vector<std::string_view> names;
      for (const auto& k : keys) names.push_back(cols[k.name].name);
      // Key texts are made once here and reused for each row.
      keys_written = key_texts(names);
    }
    return rows.add([&](core::JsonWriter& w) {
      for (size_t k = 0; k < keys.size(); ++k) {
        if (k) w.raw(',');
        w.raw(keys_written[k]);
        write_cell(w, cells[keys[k].value]);
      }
    });
  });
  if (!r) return std::move(r).take_error();
  rows.finish(out);
  return out;
}

core::Result<Cells> MyConn::cells(const std::string& sql, const std::vector<std::string>& params) {
  Cells out;
  auto r = run(sql, params, [&](const std::vector<Column>& cols, const std::vector<MyCell>& cells) {
    std::vector<Json> row;
    // my_cell copies the value out of the fetch buffers, so the row outlives the next fetch.
    for (size_t k = 0; k < cols.size(); ++k) row.push_back(my_cell(cells, k));
    out.push_back(std::move(row));
    return true;
  });
  if (!r) return std::move(r).take_error();
  return out;
}

// Sums the affected rows over the whole text: 3 updated, then 2 deleted gives 5. On an error the
// sum is discarded, though the earlier statements have already run.
core::Result<uint64_t> MyConn::script(const std::string& sql) {
  if (mysql_set_server_option(m_, MYSQL_OPTION_MULTI_STATEMENTS_ON)) {
    poisoned_ = true;
    return core::err(mysql_error(m_));
  }
  uint64_t sum = 0;
  std::optional<core::Error> failed;
  if (mysql_real_query(m_, sql.data(), sql.size())) {
    failed = fail(mysql_error(m_), mysql_errno(m_));
  } else {
    for (;;) {
      // A null result with no fields is a statement without a result set; a null with fields is a
      // failed read. Each result must be taken before mysql_next_result.
      if (MYSQL_RES* res = mysql_store_result(m_)) {
        mysql_free_result(res);
      } else if (mysql_field_count(m_) == 0) {
        sum += mysql_affected_rows(m_);
      } else {
        failed = fail(mysql_error(m_), mysql_errno(m_));
        break;
      }
      int next = mysql_next_result(m_);
      // -1 means no further result, 0 another one and a positive value an error.
      if (next == -1) break;
      if (next > 0) {
        failed = fail(mysql_error(m_), mysql_errno(m_));
        break;
      }
    }
  }
  // Multi-statement mode lasts only for the script, after a failure as well; a connection where it
  // cannot be switched off is not to be reused.
  if (!poisoned_ && mysql_set_server_option(m_, MYSQL_OPTION_MULTI_STATEMENTS_OFF))
    poisoned_ = true;
  if (failed) return std::move(*failed);
  return sum;
}

}  // namespace db
