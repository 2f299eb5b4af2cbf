/*
 * Registers extra commands through which a test can drive the running window and look at its
 * state. install_test_hooks needs the main window to exist, since it connects the signal counters
 * to it before adding the commands to the shared router. Commands that touch GTK run on the main
 * thread, while the sleeping and emitting ones run as tasks. Without OMNIDESK_TEST_HOOKS an empty
 * function takes its place, so a caller needs no condition of its own.
 */
#include "host/test_hooks.h"

#ifdef OMNIDESK_TEST_HOOKS
#include <numeric>
#include <thread>

#include "host/host.h"
#include "lib/commands.h"

namespace host {
namespace {

// Running totals since the hooks were installed. They reveal a hide followed by a show, which the
// "visible" flag alone would miss.
int g_hides = 0, g_shows = 0;

}  // namespace

void install_test_hooks() {
  GtkWindow* w = Host::get().window();
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(w, "hide", G_CALLBACK(+[](GtkWidget*, gpointer) { ++g_hides; }), nullptr);
  g_signal_connect(w, "show", G_CALLBACK(+[](GtkWidget*, gpointer) { ++g_shows; }), nullptr);
  install_dialog_test_hooks();
  auto& r = lib::command_router();
  r.add({"test_emit_burst",
         lib::Runs::task,
         {lib::text("event"), lib::integer("count")},
         {"application"},
         [](lib::Call& c) -> core::Result<core::Json> {
           // The payload is the running number, so a count of 3 emits 0, 1 and 2 and a receiver
           // can notice a lost or reordered event. Zero or a negative count emits nothing.
           for (int64_t i = 0; i < c.args.integer("count"); ++i)
             c.app.emit(c.args.text("event"), i);
           return core::Json();
         }});
  r.add({"test_sleep",
         lib::Runs::task,
         {lib::integer("ms")},
         {},
         [](lib::Call& c) -> core::Result<core::Json> {
           std::this_thread::sleep_for(std::chrono::milliseconds(c.args.integer("ms")));
           return c.args.integer("ms");
         }});
  lib::Command echo{
      "test_echo_body", lib::Runs::task, {}, {}, [](lib::Call& c) -> core::Result<core::Json> {
        // char may be signed, so each byte is widened through uint8_t: 0xFF adds 255, not -1.
        auto sum = std::accumulate(c.body.begin(), c.body.end(), uint64_t(0),
                                   [](uint64_t a, char b) { return a + uint8_t(b); });
        return core::Json{{"size", c.body.size()},
                          {"sum", sum},
                          {"uploadId", c.header("x-upload-id").value_or("")}};
      }};
  // Has to be set before the command is moved into the router.
  echo.raw_body = true;
  r.add(std::move(echo));
  r.add({"test_close_main",
         lib::Runs::main_thread,
         {},
         {},
         [](lib::Call&) -> core::Result<core::Json> {
           gtk_window_close(Host::get().window());
           return core::Json();
         }});
  r.add({"test_window_state",
         lib::Runs::main_thread,
         {},
         {},
         [](lib::Call&) -> core::Result<core::Json> {
           GtkWindow* w = Host::get().window();
           int width = 0, height = 0;
           gtk_window_get_size(w, &width, &height);
           return core::Json{{"visible", bool(gtk_widget_get_visible(GTK_WIDGET(w)))},
                             {"urgent", bool(gtk_window_get_urgency_hint(w))},
                             {"title", gtk_window_get_title(w)},
                             {"width", width},
                             {"height", height},
                             {"hides", g_hides},
                             {"shows", g_shows}};
         }});
}

}  // namespace host
#else
namespace host {
void install_test_hooks() {}
}  // namespace host
#endif
