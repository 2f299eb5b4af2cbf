#pragma once
// The web view of `main`: the app scheme serving the page and the IPC
// endpoint, the injected bridge, the navigation rule and, when asked for,
// automation for WebKitWebDriver.

#include <webkit2/webkit2.h>

#include "host/context.h"

namespace host {

// True when OMNIDESK_AUTOMATION is "1".
bool automation_requested();

// Builds the view that loads the page; automation lets WebKitWebDriver drive it.
WebKitWebView* create_web_view(const AppContext& ctx, bool automation);

// Where a navigation away from the app goes: true for http, https, mailto and
// tel (opened by the desktop), false for everything else (refused).
bool opens_externally(const char* uri);

}  // namespace host
