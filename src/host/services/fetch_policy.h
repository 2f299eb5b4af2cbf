#pragma once
// Which URLs the page's HTTP fetch may reach.

#include <string>

#include "core/result.h"
#include "host/context.h"

namespace host {

// https on the API host, or https on the maker's domain or any subdomain of it
// (matched on the parsed host at a dot boundary); plain http only when the host
// is also a loopback one.
bool fetch_allowed(const std::string& url, const AppContext& ctx);

// The check of every redirect hop (HttpRequest::check_redirect): a target that
// fetch_allowed refuses under the running context ends the exchange.
core::Status allowed_redirect(const std::string& url);

}  // namespace host
