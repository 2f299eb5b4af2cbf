#pragma once
// PostgreSQL cells in the text form, read as the JSON values that the
// server's to_json gives for them, except that a number a double does not
// hold (a numeric with more digits or a longer scale than a double keeps, an
// integer beyond 64 bits, a value beyond a double's range) is its exact text.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_writer.h"

namespace db {

// How the text of a column is read, as to_json writes the column's type.
enum class PgKind {
  boolean,      // t or f
  number,       // integers, floats and numerics; NaN and the infinities as text
  timestamp,    // the ISO text with T between the date and the time
  timestamptz,  // the same, with the minutes of the offset always written
  json,         // json, jsonb, and the text of the server's to_json of a value
  text,         // the output text of the value
};

// The kind of a column of type `oid` on a connection whose DateStyle is ISO
// (`iso_dates`) or another; none for a type that only the server's to_json
// writes as it should (arrays, composites, dates in another style, types of
// extensions and any other type not known here).
std::optional<PgKind> pg_kind(unsigned oid, bool iso_dates);

// One cell's text read as `kind` says; text that is not UTF-8 gets U+FFFD for
// each ill-formed run, and a json text that the JSON reading refuses (nested
// deeper than core::kMaxJsonDepth, a number beyond a double's range, a key
// repeated in one object, which a json value keeps as written) is its text.
// A float's "-0" is the double -0.
core::Json pg_cell(PgKind kind, std::string_view text);

// Cells written as core::dump writes the value pg_cell reads from them.
class PgCellWriter {
 public:
  void write(core::JsonWriter& out, PgKind kind, std::string_view text);

 private:
  std::string scratch_;
};

// What a JSON reading does with a key repeated in one object.
enum class RepeatedKeys {
  refused,   // the text is no value
  last_wins  // as a row's to_json text with two columns of one name is read
};

// Any JSON text read so; none for text that does not parse, is nested deeper
// than core::kMaxJsonDepth or repeats a key in one object that `repeats` refuses.
std::optional<core::Json> pg_json(std::string_view text,
                                  RepeatedKeys repeats = RepeatedKeys::refused);

}  // namespace db
