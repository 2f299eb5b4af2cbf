#pragma once
// The SQL dialect of a session: quoting of names and values for the
// statements the client builds, and the cleaning and classification of the
// user's own statement text.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace db {

using core::Json;

// How the connection that will run a statement reads quotes and backslashes.
struct Dialect {
  bool mysql = false;
  // Backslashes inside '...' start escapes: the MySQL default; PostgreSQL only
  // with standard_conforming_strings off.
  bool backslash_escapes = false;

  // The engine's default reading.
  static Dialect of(bool mysql) { return {mysql, mysql}; }
};

// One quoted identifier: `a``b` on MySQL, "a""b" on PostgreSQL; never trimmed.
std::string ident(std::string_view name, const Dialect& d);

// A JSON value as an SQL literal: NULL, TRUE/FALSE, numbers unquoted, strings
// (and arrays and objects as compact JSON) between single quotes.
std::string lit(const Json& value, const Dialect& d);

// For each entry of the object `map`, in its order: ident(key)=lit(value).
std::vector<std::string> pair_list(const Json& map, const Dialect& d);
// ident of each key of `map`, in its order.
std::vector<std::string> ident_list(const Json& map, const Dialect& d);
// lit of each value of `map`, in the same order as ident_list.
std::vector<std::string> lit_list(const Json& map, const Dialect& d);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

// The user's statement without surrounding white space and trailing semicolons.
std::string clean_statement(std::string_view sql);

// True when the cleaned text begins (ignoring case) with a word that returns rows.
bool returns_rows(std::string_view cleaned);

// Letters, digits, "_", "$", bytes from 0x80, and "@" when `at_sign`: the
// bytes of an unquoted word.
bool is_word_byte(char c, bool at_sign);
// Appends the lower-cased word of `s` that starts at `i` and answers its end.
size_t take_word(std::string_view s, size_t i, bool at_sign, std::vector<std::string>& words);

// True when a MySQL statement would write a file on the server: the word INTO
// followed by OUTFILE or DUMPFILE as the server reads the text. Comments are
// skipped, except that the text of /*! ... */ and /*M! ... */ comments, which
// the server runs, counts; quoted text is passed over both with and without
// backslash escapes, so the answer holds under either sql_mode.
bool writes_server_file(std::string_view sql);

}  // namespace db
