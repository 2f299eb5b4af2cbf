/*
 * Embeds the icon file in read-only data when the program is assembled; the view and the pixbuf
 * both use those static bytes without a copy.
 */
#include "host/icon.h"

asm(".section .rodata\n.balign 16\nod_window_icon:\n.incbin \"" OMNIDESK_ICON_FILE "\"\n.previous");
extern "C" const char od_window_icon[];

namespace host {

std::string_view window_icon_rgba() {
  return {od_window_icon, 32 * 32 * 4};
}

GdkPixbuf* window_icon() {
  GBytes* bytes = g_bytes_new_static(od_window_icon, 32 * 32 * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace host
