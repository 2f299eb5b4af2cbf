/*
 * Runs the GTK application as a single instance: the first process builds the window and web view,
 * and a later start passes its arguments to it through the command-line signal. Calls such as
 * show_main, exit and restart post their work on the window to the main loop with on_main_thread.
 * Events for the page go from emit into a mutex-guarded list, which flush_events empties in
 * batches, each sent as one script. Closing the window hides it; exit and restart end the loop,
 * and run then returns their code.
 */
#include "host/host.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "core/text.h"
#include "host/crash_notice.h"
#include "host/deep_link.h"
#include "host/icon.h"
#include "host/notify.h"
#include "host/startup.h"
#include "host/states.h"
#include "host/test_hooks.h"
#include "host/tray.h"
#include "host/webview.h"
#include "lib/open_sessions.h"

namespace host {
namespace {

constexpr const char* kHideTitle = "Mirola arka planda çalışıyor";
constexpr const char* kHideBody =
    "Uygulama simge durumunda kalmaya devam ediyor. Açmak için tepsideki simgeye tıkla; tamamen "
    "kapatmak için simge menüsünden Çıkış.";

std::vector<std::string> command_line_args(GApplicationCommandLine* cl) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

std::string exe_path() {
  char* p = g_file_read_link("/proc/self/exe", nullptr);
  std::string out = p ? p : "";
  g_free(p);
  return out;
}

}  // namespace

// Read on the first call and then kept. run makes that call before anything else, so restart still
// gets the start-up path after another file was renamed over the executable.
const std::string& program_path() {
  static const std::string path = exe_path();
  return path;
}

// GLib runs fn inside this call when the caller already owns the main context, as code called from
// the main loop does; from another thread it is queued. A caller must therefore hold no lock that
// fn takes.
void on_main_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void show_and_refocus(GtkWindow* w) {
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_deiconify(w);
  gtk_window_present(w);
  // The reference carries the window over both timers, about 90 ms in all, and is dropped in the
  // second; without it, a window destroyed in between would leave them a dangling pointer.
  g_object_ref(w);
  g_timeout_add(
      60,
      [](gpointer data) -> gboolean {
        gtk_window_set_decorated(GTK_WINDOW(data), FALSE);
        g_timeout_add(
            30,
            [](gpointer data) -> gboolean {
              gtk_window_set_decorated(GTK_WINDOW(data), TRUE);
              gtk_window_present(GTK_WINDOW(data));
              g_object_unref(data);
              return G_SOURCE_REMOVE;
            },
            data);
        return G_SOURCE_REMOVE;
      },
      w);
}

Host& Host::get() {
  // Never deleted, so the raw pointers held by signals, queued functions and script callbacks stay
  // valid until the process ends.
  static Host* host = new Host();
  return *host;
}

int Host::run(int argc, char** argv) {
  (void)program_path();
  app_ = gtk_application_new(app_context().identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  // Registering starts GTK, which ends the process with status 1 when there
  // is no display: the window system is checked first.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    return 101;
  }
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::fprintf(stderr, "error while running the application: %s\n", error->message);
    g_error_free(error);
    return 101;
  }
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  // started_ is set in the first instance alone, which answers with the code given to exit. A
  // second start returns the status sent back by the running instance, the 0 of on_command_line.
  return started_ ? exit_code_ : status;
}

int Host::on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self) {
  auto* host = static_cast<Host*>(self);
  auto argv = command_line_args(cl);
  if (g_application_command_line_get_is_remote(cl))
    host->on_second_start(argv);
  else
    host->on_first_start(argv);
  return 0;
}

void Host::on_first_start(const std::vector<std::string>& argv) {
  if (started_) return;
  started_ = true;
  // Keeps the application running while no window is shown; g_application_quit ends the loop
  // whatever holds remain.
  g_application_hold(G_APPLICATION(app_));
  if (auto link = link_from_args(argv, app_context().deep_link_scheme)) set_current_link(*link);
  build_window();
  setup();
}

void Host::on_second_start(const std::vector<std::string>& argv) {
  if (auto link = link_from_args(argv, app_context().deep_link_scheme)) {
    set_current_link(*link);
    emit("deep-link://new-url", core::Json::array({*link}));
  }
  raise_main_from_link();
}

void Host::build_window() {
  const AppContext& ctx = app_context();
  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window_, ctx.window.title.c_str());
  gtk_window_set_default_size(window_, ctx.window.width, ctx.window.height);
  GdkGeometry hints{};
  hints.min_width = ctx.window.min_width;
  hints.min_height = ctx.window.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  view_ = create_web_view(ctx, automation_requested());
  gtk_container_add(GTK_CONTAINER(window_),
                    with_crash_recovery(view_, [this] { return lib::open_sessions_text(*this); }));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Host::setup() {
  tray_ = new Tray(
      "Mirola Omnidesk", std::string(window_icon_rgba()),
      [this] {
        // Hides the window only if it is both visible and active; one that lies behind another is
        // brought forward instead.
        if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_)) ||
            !gtk_window_is_active(window_))
          show_main();
        else
          gtk_widget_hide(GTK_WIDGET(window_));
      },
      [this](const std::string& id) {
        if (id == "show")
          show_main();
        else if (id == "quit")
          exit(0);
      });
  register_states(*this);
  install_test_hooks();
  // The desktop file is written with fsync and xdg-mime runs for a while:
  // neither may hold up the main loop, which serves the page's first requests.
  std::thread([scheme = app_context().deep_link_scheme, exe = program_path()] {
    auto registered = register_scheme(scheme, exe);
    if (!registered) core::log_warn("app_lib", "deep-link kaydı: {}", registered.error());
  }).detach();
}

gboolean Host::on_delete(GtkWidget* w, GdkEvent*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  gtk_widget_hide(w);
  // exchange returns the old value, so the notice goes out on the first close and not on later
  // ones in this run.
  if (!host->hide_hint_shown_.exchange(true)) notify(kHideTitle, kHideBody);
  // TRUE stops the default handler, which would destroy the window and leave window_ and view_
  // dangling.
  return TRUE;
}

namespace {

// The key under which a newer event makes an older, still undelivered one of
// the same key worthless: the progress of one upload.
std::optional<std::string> superseding_key(const std::string& event, const core::Json& payload) {
  // The id is compared as JSON text: the number 7 and the string "7" give different keys, since
  // the string keeps its quotes.
  if (event == "upload://progress" && payload.is_object() && payload.contains("id"))
    return event + '\n' + core::dump(payload["id"]);
  return std::nullopt;
}

}  // namespace

void Host::emit(const std::string& event, const core::Json& payload) {
  bool start;
  {
    std::lock_guard lock(events_mu_);
    auto key = superseding_key(event, payload);
    auto same = key ? std::find_if(pending_events_.begin(), pending_events_.end(),
                                   [&](const PendingEvent& e) { return e.key == key; })
                    : pending_events_.end();
    // The newer payload takes the older one's place: 10 and then 40 percent for one id, emitted
    // before a flush, reach the page as a single event with 40, at the queue position of the
    // first.
    if (same != pending_events_.end())
      same->payload = core::dump(payload);
    else
      pending_events_.push_back({event, core::dump(payload), std::move(key)});
    // A run of emits requests one flush: the first sets flush_scheduled_, the next ones find it
    // set and just queue. While a script is out no flush is requested, since its completion
    // callback calls flush_events itself.
    start = !flush_scheduled_ && !delivering_;
    flush_scheduled_ = flush_scheduled_ || start;
  }
  // Outside the lock, because on the main loop flush_events runs inside this call and locks
  // events_mu_, which is not recursive.
  if (start) on_main_thread([this] { flush_events(); });
}

// One delivery script is in the web process at a time: events that come
// meanwhile wait here and go in the next one, so a page that falls behind
// receives fewer, larger batches instead of a growing queue of scripts.
void Host::flush_events() {
  std::vector<PendingEvent> batch;
  {
    std::lock_guard lock(events_mu_);
    flush_scheduled_ = false;
    batch.swap(pending_events_);
    // Without a view the batch just taken is dropped. An empty batch ends the chain of deliveries;
    // delivering_ is not set, so the next emit requests a new flush.
    if (!view_ || batch.empty()) return;
    delivering_ = true;
  }
  std::string js = "window.__OMNIDESK__&&window.__OMNIDESK__.__deliver([";
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i) js += ',';
    // The payload is JSON text already and is dumped again as a string, so the page receives a
    // quoted literal to parse, not an object.
    js += '[' + core::dump(core::Json(batch[i].event)) + ',' +
          core::dump(core::Json(batch[i].payload)) + ']';
  }
  js += "]);";
  webkit_web_view_evaluate_javascript(
      view_, js.c_str(), gssize(js.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        // A failed script also ends here, with a null value: delivering_ must be cleared either
        // way, or later events would stay in the queue.
        if (JSCValue* v =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(v);
        auto* host = static_cast<Host*>(self);
        {
          std::lock_guard lock(host->events_mu_);
          host->delivering_ = false;
        }
        host->flush_events();
      },
      this);
}

core::Status Host::open(const std::string& target) {
  std::string uri = target;
  if (char* scheme = g_uri_parse_scheme(target.c_str())) {
    g_free(scheme);
  } else {
    GError* error = nullptr;
    char* file_uri = g_filename_to_uri(target.c_str(), nullptr, &error);
    if (!file_uri) {
      std::string text = error->message;
      g_error_free(error);
      return core::err(text);
    }
    uri = file_uri;
    g_free(file_uri);
  }
  on_main_thread([uri] {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* res, gpointer) {
          GError* error = nullptr;
          // open has already returned success by now, so a failed launch is only logged.
          if (!g_app_info_launch_default_for_uri_finish(res, &error)) {
            core::log_warn("app_lib", "open: {}", error->message);
            g_error_free(error);
          }
        },
        nullptr);
  });
  return {};
}

void Host::show_main() {
  on_main_thread([this] {
    if (window_) show_and_refocus(window_);
  });
}

void Host::exit(int code) {
  on_main_thread([this, code] {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(app_));
  });
}

void Host::release_instance_name() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (!bus) return;
  // Synchronous, with a limit of 5000 ms, so that the bus has handled the release before the
  // caller goes on; a failed call gives null and is passed over.
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", app_context().identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (r) g_variant_unref(r);
}

void Host::restart() {
  on_main_thread([this] {
    // Must come before the spawn: a new process that found the name still taken would act as a
    // second start, hand its arguments to this one and end.
    release_instance_name();
    const char* argv[] = {program_path().c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, nullptr, &error)) {
      core::log_warn("app_lib", "restart: {}", error->message);
      g_error_free(error);
    }
    exit_code_ = 0;
    g_application_quit(G_APPLICATION(app_));
  });
}

void Host::raise_main_from_link() {
  on_main_thread([this] { raise_on_main_thread(); });
}

void Host::raise_on_main_thread() {
  auto path = activation_token_path();
  std::string token = path ? take_activation_token(*path) : std::string();
  if (!window_) return;
  bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  bool visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  bool presented = false;
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  // WAYLAND_DISPLAY can be set while GTK runs on X11, hence the check of the display type; native
  // is null until the window is realized. A token with a NUL inside is refused because c_str would
  // cut it short.
  if (!token.empty() && wayland && display && native && GDK_IS_WAYLAND_DISPLAY(display) &&
      token.find('\0') == std::string::npos) {
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    if (!visible) gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
    core::log_info("app_lib", "deep-link: pencere etkinleştirme jetonuyla öne getirildi");
    presented = true;
  }
#endif
  if (!presented) {
    core::log_info("app_lib", "deep-link: jeton yok (wayland={}); gizle/göster + dikkat isteği",
                   wayland);
    // Without a usable token the window is mapped anew, and the urgency hint asks for attention in
    // case focus is withheld.
    if (visible) gtk_widget_hide(GTK_WIDGET(window_));
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_set_urgency_hint(window_, TRUE);
  }
  show_and_refocus(window_);
}

}  // namespace host
