#pragma once
// Deep links of the "mirola" scheme: the current link, the hand-over rule and
// the desktop registration of the scheme handler.

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace host {

// The link when exactly one argument follows the program path and it is a URL
// of `scheme` (scheme compared case-insensitively) that the page may be handed:
// no user part before its host, no "." or ".." segment, backslash or "@" in
// its decoded path, and a share link ("s" as host, or a path under "/s/") that
// holds one share code of letters, digits, "-" and "_"; nothing otherwise.
std::optional<std::string> link_from_args(const std::vector<std::string>& argv,
                                          const std::string& scheme);

// The link the program was last started or handed with; empty list when none.
std::vector<std::string> current_links();
void set_current_link(const std::string& link);
// No current link any more: a page loaded from now on is not sent to it.
void forget_current_link();

// Writes the program's .desktop file with x-scheme-handler/<scheme> under
// $XDG_DATA_HOME/applications and makes it the scheme's default handler.
core::Status register_scheme(const std::string& scheme, const std::string& exe);

}  // namespace host
