#pragma once
// The read check of a PostgreSQL statement that a job runs without the write
// permission. The statement is read with the server's own grammar and allowed
// rather than denied: one SELECT, VALUES, TABLE or SHOW, or an EXPLAIN without
// ANALYZE of one, whose every called function the server marks immutable or
// stable (every overload of the name), or that is one of a few harmless
// volatile ones. The read-only transaction stays the boundary for what gets
// past; this keeps out what would outlast it (replication slots, server files,
// signals to other sessions, configuration reload, statistics reset).

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace db {

struct Conn;

// A function or operator name as the statement calls it: the schema when it
// names one, and the name as the server folds it.
struct PgName {
  std::string schema;
  std::string name;
  bool operator==(const PgName&) const = default;
};

// What a statement calls, in the order first met, without repeats.
struct PgCalls {
  std::vector<PgName> functions;
  std::vector<PgName> operators;
};

// The calls of a statement of the allowed kinds, or the refusal text: the
// grammar's error, another kind of statement (anywhere inside it), INTO, a row
// lock, EXPLAIN ANALYZE or more than one statement.
core::Result<PgCalls> pg_read_calls(std::string_view sql);

// Whether the volatile function may be called by a read anyway.
bool pg_harmless_volatile(const PgName& fn);

// Asks the server's catalogue about every called name; the refusal names the
// first one that has a volatile overload (or none at all).
core::Status pg_check_calls(const Conn& c, const PgCalls& calls);

}  // namespace db
