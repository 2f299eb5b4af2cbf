#pragma once
// Which URLs the page's HTTP fetch may reach.

#include <string>

#include "host/context.h"

namespace host {

// https on the API host, or https on the maker's domain or any subdomain of it
// (matched on the parsed host at a dot boundary); plain http only when the host
// is also a loopback one.
bool fetch_allowed(const std::string& url, const AppContext& ctx);

}  // namespace host
