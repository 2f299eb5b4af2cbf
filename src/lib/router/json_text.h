#pragma once
// Answers whose JSON text the handler wrote itself, for answers large enough
// that building a value and dumping it would cost more than the text. The
// host sends such an answer's text as it is; Router::call hands its callers
// the parsed value, so they see what a plain answer would have given.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace lib {

// The answer of a handler that wrote `text`, the compact JSON text of its value.
core::Json json_text(const std::string& text);

// The text of an answer made by json_text; null for any other value.
const std::vector<uint8_t>* json_text_of(const core::Json& answer);

}  // namespace lib
