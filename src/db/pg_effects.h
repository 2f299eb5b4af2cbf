#pragma once
// The read check of a PostgreSQL statement that a job runs without the write
// permission. The statement is read with the server's own grammar and allowed
// rather than denied: one SELECT, VALUES, TABLE or SHOW, or an EXPLAIN without
// ANALYZE of one, whose every called function the server marks immutable or
// stable (every overload of the name, and every function the server resolves
// the query to), or that is one of a few harmless volatile built-ins. The read-only transaction
// stays the boundary for what gets past; this keeps out what would outlast it (replication slots,
// server files, signals to other sessions, configuration reload, statistics reset).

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

// What a statement calls, in the order first met, without repeats, and the
// text of the statement when it is a query (SELECT, VALUES, TABLE) to resolve.
struct PgCalls {
  std::vector<PgName> functions;
  std::vector<PgName> operators;
  std::string query;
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

// Resolves the query as the server does, within a transaction of the caller's
// that is rolled back after: its text becomes a temporary view, whose stored
// query tree names the very functions and operators the server picked
// (overloads, casts, aggregates' support functions), as do the trees of the
// views and row policies it reads and of the domain checks it casts to,
// however deep. The refusal names the first one
// that is volatile, unless it is one of the harmless built-ins (by oid), or
// that is a built-in reading tables it is given by name (table_to_xml and its kin).
core::Status pg_check_resolved(const Conn& c, const PgCalls& calls);

}  // namespace db
