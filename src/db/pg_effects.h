#pragma once
// Statements whose effects on PostgreSQL outlast a read-only transaction that
// is rolled back: calls of functions that act outside it (replication slots,
// server files, WAL and backup control, signals to other sessions,
// configuration reload, statistics reset, other servers) and COPY. The
// database role stays the real boundary; this list only keeps a read-only job
// from reaching the well-known ones.

#include <optional>
#include <string>
#include <string_view>

namespace db {

// The first denied name the statement uses as the server reads its text
// (outside literals and comments, ignoring case, with or without a schema),
// or none. Quoted text is passed over both with and without backslash
// escapes; a Unicode-escaped identifier (U&"...") counts as denied, since its
// name cannot be read without the escapes.
std::optional<std::string> pg_outside_effect(std::string_view sql);

}  // namespace db
