#pragma once
// The program's 32×32 RGBA icon, used for the window and the tray.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace host {

// 4,096 bytes, four a pixel, rows top to bottom.
std::string_view window_icon_rgba();

// A new pixbuf of the icon (the caller unrefs it), or null.
GdkPixbuf* window_icon();

}  // namespace host
