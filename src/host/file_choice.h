#pragma once
// The files the user chooses in the window for the page: the file chooser an
// <input type=file> opens, and files dropped onto the view from another
// program. Both are recorded with the chunked sender, which may then send
// such a file from where it lies (src/upload); the page gets its File
// objects as before.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace host {

// The files accepted in the "response" of a native file chooser (none when it
// was cancelled or closed); the chooser is released once that signal is over.
std::vector<std::string> finish_chooser(GtkNativeDialog* dialog, gint response);

// Shows the host's own chooser for the view's file inputs and watches drops.
void watch_file_choice(WebKitWebView* view);

}  // namespace host
