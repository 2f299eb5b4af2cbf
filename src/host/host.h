#pragma once
// The desktop host: one GTK application with the window `main`, its web view
// and the tray; the application handle that command handlers receive.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "host/context.h"

namespace host {

class Tray;

class Host : public core::AppHandle {
 public:
  static Host& get();

  // Runs the application until it quits; a second start hands its arguments
  // to the running one and answers 0.
  int run(int argc, char** argv);

  void emit(const std::string& event, const core::Json& payload) override;
  core::Status open(const std::string& path_or_url) override;
  void show_main() override;
  void exit(int code) override;
  void restart() override;

  // Raises `main` after a hand-over (token file, Wayland or X11 path); any thread.
  void raise_main_from_link();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  GtkApplication* gtk_app() const { return app_; }
  // Drops the single-instance name so a new process becomes the primary one.
  void release_instance_name();

 private:
  Host() = default;
  static int on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer self);
  static gboolean on_delete(GtkWidget* w, GdkEvent* e, gpointer self);
  void on_first_start(const std::vector<std::string>& argv);
  void on_second_start(const std::vector<std::string>& argv);
  void build_window();
  void setup();
  void raise_on_main_thread();
  void flush_events();

  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Tray* tray_ = nullptr;
  bool started_ = false;
  int exit_code_ = 0;
  std::atomic<bool> hide_hint_shown_{false};

  struct PendingEvent {
    std::string event, payload;      // payload as JSON text
    std::optional<std::string> key;  // see superseding_key
  };
  std::mutex events_mu_;
  std::vector<PendingEvent> pending_events_;
  bool flush_scheduled_ = false;  // a flush_events is queued on the main loop
  bool delivering_ = false;       // a delivery script has not finished yet
};

// Sends show, un-minimise, focus, then 60 ms later decorations off, 30 ms later on and focus.
void show_and_refocus(GtkWindow* w);

// The executable's path as it was at start (an update renames over it).
const std::string& program_path();

// Runs `fn` on the main loop, in the order of the calls.
void on_main_thread(std::function<void()> fn);

}  // namespace host
