#pragma once
// One row as PostgreSQL's to_json writes it, read into the value that
// Json::parse (without exceptions) gives for the same text, except that a
// number a double does not hold (a numeric with more digits than a double
// keeps, an integer beyond 64 bits, a value beyond a double's range) is its
// exact text.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_writer.h"
#include "db/records.h"

namespace db {

// Any JSON text read so; unparsable text, and text nested deeper than
// core::kMaxJsonDepth, is null.
core::Json pg_json(std::string_view text);

// A flat object of strings, numbers, booleans and nulls in the server's compact
// form is read directly; any other text (nested values, \u escapes, spaces)
// goes through pg_json.
core::Json pg_row(std::string_view text);

// The rows of one statement as JSON text: each row the dump of what pg_row reads
// from its text, and the columns the keys of the first row that is an object
// with keys. A row in the server's compact form with distinct keys is copied,
// with only numbers whose dump differs written anew; any other goes through
// pg_row.
class PgRowsText {
 public:
  void add(std::string_view row);
  // The columns and rows written so far.
  QueryText take();

 private:
  // Writes `row` when it is in the compact form; false, with nothing written, otherwise.
  bool copy(std::string_view row);
  bool distinct_keys();

  core::JsonWriter rows_;
  core::JsonWriter scratch_;  // one number's text
  std::string columns_;
  std::vector<std::string_view> keys_;  // of the row being copied, quotes included
  std::vector<std::string> known_;      // keys of a row already found distinct
  size_t count_ = 0;
};

}  // namespace db
