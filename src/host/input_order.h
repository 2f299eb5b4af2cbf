#pragma once
// Clicks on the web view wait for the keys typed before them. WebKit sends a
// key press to the web process only once the one before it is handled there,
// but a mouse button at once: on a busy machine a click overtook the last
// letters typed, which then landed in the field clicked into (a plain WebKitGTK
// view does the same). Here key and button events on the view go through one
// queue: a key passes at once and is counted; a button event passes once the
// page has seen every key passed before it (its own count of trusted keydown
// events, read by a script that the web process runs after them), or once
// the page has counted no more of them for kMaxClickHold (keys typed into a
// frame of its own, which the page never counts); events after a held one
// wait behind it.

#include <webkit2/webkit2.h>

namespace host {

inline constexpr int kMaxClickHold = 1000;  // milliseconds

// The user script that counts the page's trusted keydown events (top frame,
// at document start).
extern const char* const kKeyCountScript;

// Puts the view's key and button events in order; `view` must outlive nothing
// of this: the queue goes with the view.
void keep_input_order(WebKitWebView* view);

}  // namespace host
