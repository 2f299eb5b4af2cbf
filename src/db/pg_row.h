#pragma once
// One row as PostgreSQL's to_json writes it, read into the value that
// Json::parse (without exceptions) gives for the same text.

#include <string_view>

#include "core/json.h"

namespace db {

// A flat object of strings, numbers, booleans and nulls in the server's compact
// form is read directly; any other text (nested values, \u escapes, spaces,
// numbers out of range) goes through Json::parse. Unparsable text, and text
// nested deeper than core::kMaxJsonDepth, is null.
core::Json pg_row(std::string_view text);

}  // namespace db
