// The window service on `main`: the read-only queries the page uses, and
// show, hide, set_focus, unminimize, set_fullscreen and the maximise toggle.

#include <gtk/gtk.h>

#include "host/host.h"
#include "host/services/services.h"

namespace host {
namespace {

using core::Json;

// Called inside on_window, which has already ruled out a missing window. A widget not yet realized
// has no GdkWindow and so answers false for any flag.
bool state(GdkWindowState flag) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(Host::get().window()));
  return w && (gdk_window_get_state(w) & flag);
}

// Looks the window up at each call, not at registration, so the operations can be added before the
// window exists. `fn` never receives null; a missing window becomes an error.
ServiceOp on_window(std::function<Json(GtkWindow*)> fn) {
  return {true, [fn = std::move(fn)](const Json&, core::AppHandle&) -> core::Result<Json> {
            GtkWindow* w = Host::get().window();
            if (!w) return core::err("window not found");
            return fn(w);
          }};
}

// GTK counts in logical pixels and the page gets device pixels: 1280x720 at scale 2 answers
// 2560x1440. The outer size includes the window manager's frame, but falls back to the inner size
// while there is no GdkWindow to measure.
Json size_of(GtkWindow* w, bool outer) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  int width = 0, height = 0;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (outer && gw) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    width = r.width, height = r.height;
  } else {
    gtk_window_get_size(w, &width, &height);
  }
  return {{"width", width * scale}, {"height", height * scale}};
}

// Scaled like the sizes: (100, 40) at scale 2 answers (200, 80).
Json position_of(GtkWindow* w) {
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  return {{"x", x * scale}, {"y", y * scale}};
}

}  // namespace

void add_window_ops(ServiceOps& ops) {
  ops["plugin:window|get_all_windows"] =
      on_window([](GtkWindow*) { return Json::array({"main"}); });
  ops["plugin:window|title"] =
      on_window([](GtkWindow* w) { return Json(gtk_window_get_title(w)); });
  ops["plugin:window|scale_factor"] =
      on_window([](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
  ops["plugin:window|inner_size"] = on_window([](GtkWindow* w) { return size_of(w, false); });
  ops["plugin:window|outer_size"] = on_window([](GtkWindow* w) { return size_of(w, true); });
  ops["plugin:window|inner_position"] = on_window(position_of);
  ops["plugin:window|outer_position"] = on_window(position_of);
  // The state flags are those GDK last recorded, so a change just requested may not show here
  // until the window system has carried it out.
  ops["plugin:window|is_fullscreen"] =
      on_window([](GtkWindow*) { return Json(state(GDK_WINDOW_STATE_FULLSCREEN)); });
  ops["plugin:window|is_minimized"] =
      on_window([](GtkWindow*) { return Json(state(GDK_WINDOW_STATE_ICONIFIED)); });
  ops["plugin:window|is_maximized"] =
      on_window([](GtkWindow*) { return Json(state(GDK_WINDOW_STATE_MAXIMIZED)); });
  // gboolean is an integer type; the conversion makes the answer true or false in JSON instead of
  // 1 or 0.
  ops["plugin:window|is_focused"] =
      on_window([](GtkWindow* w) { return Json(bool(gtk_window_is_active(w))); });
  ops["plugin:window|is_decorated"] =
      on_window([](GtkWindow* w) { return Json(bool(gtk_window_get_decorated(w))); });
  ops["plugin:window|is_resizable"] =
      on_window([](GtkWindow* w) { return Json(bool(gtk_window_get_resizable(w))); });
  ops["plugin:window|is_visible"] =
      on_window([](GtkWindow* w) { return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); });
  // Fixed answers that do not consult GTK.
  for (const char* yes : {"is_maximizable", "is_minimizable", "is_closable", "is_enabled"})
    ops[std::string("plugin:window|") + yes] = on_window([](GtkWindow*) { return Json(true); });
  ops["plugin:window|is_always_on_top"] = on_window([](GtkWindow*) { return Json(false); });
  ops["plugin:window|theme"] = on_window([](GtkWindow*) { return Json("dark"); });
  ops["plugin:window|show"] = on_window([](GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    return Json();
  });
  ops["plugin:window|hide"] = on_window([](GtkWindow* w) {
    gtk_widget_hide(GTK_WIDGET(w));
    return Json();
  });
  // Presenting also shows a hidden window and restores a minimized one, besides asking for focus.
  ops["plugin:window|set_focus"] = on_window([](GtkWindow* w) {
    gtk_window_present(w);
    return Json();
  });
  ops["plugin:window|unminimize"] = on_window([](GtkWindow* w) {
    gtk_window_deiconify(w);
    return Json();
  });
  // Asks GTK for the current state instead of keeping a flag, so a maximise done through the
  // window manager is toggled correctly too.
  ops["plugin:window|internal_toggle_maximize"] = on_window([](GtkWindow* w) {
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
    return Json();
  });
  // Written out because on_window does not pass the arguments on, so the window check is repeated
  // here.
  ops["plugin:window|set_fullscreen"] = {
      true, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
        GtkWindow* w = Host::get().window();
        if (!w) return core::err("window not found");
        // The presence test comes first because indexing a const Json with a missing key is
        // undefined. A string "true" or the number 1 is refused, as get<bool> would throw on it.
        if (!a.contains("value") || !a["value"].is_boolean())
          return core::err("invalid args `value`: expected a boolean");
        if (a["value"].get<bool>())
          gtk_window_fullscreen(w);
        else
          gtk_window_unfullscreen(w);
        return Json();
      }};
}

}  // namespace host
