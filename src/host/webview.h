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

// The one rule for links that leave the app: true for http and https, and for
// mailto links whose query names nothing but subject and body (opened by the
// desktop); false for everything else, tel included (refused). A link clicked
// inside a document is opened only after the user agrees to the address.
bool opens_externally(const char* uri);

}  // namespace host
