#pragma once
// Text helpers: lossy UTF-8, Unicode trimming, OS error texts.

#include <string>
#include <string_view>

#include "core/result.h"

namespace core {

// Decodes bytes as UTF-8; each maximal ill-formed subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// The length of the longest well-formed UTF-8 prefix (up to the first ill-formed byte).
size_t utf8_valid_prefix(std::string_view bytes);

// Removes leading and trailing Unicode White_Space characters.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The Turkish description of an errno value; the system's own text for a
// value the table does not know.
std::string os_error_description(int errnum);

// "{description} (os error N)" for an errno value.
std::string os_error_text(int errnum);

// os_error_text(errno) at the moment of the call.
std::string last_os_error();

// The error of a failed system call: os_error_text (or `text`) with errno as its code, of
// kind io, or unreachable or timeout for the errno values of a network peer.
Error os_err(int errnum);
Error os_err(int errnum, std::string text);

// os_err(errno) at the moment of the call.
Error last_os_err();

// os_err with the description alone as its text (no "(os error N)").
Error brief_os_err(int errnum);

// ASCII lower-case copy.
std::string ascii_lower(std::string_view text);

bool starts_with_ci(std::string_view text, std::string_view prefix);

}  // namespace core
