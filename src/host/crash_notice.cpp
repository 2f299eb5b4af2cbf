#include "host/crash_notice.h"

#include <chrono>
#include <deque>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "host/context.h"
#include "host/deep_link.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReloadResponse = 1;

struct Recovery {
  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* reload_button = nullptr;
  std::function<std::string()> open;
  std::deque<Clock::time_point> ends;  // the recent unplanned ends of the web process
};

// Loads the page the view showed (the address the page's router last set,
// which a reload of the history entry would miss), or the app's start page.
// The new page is no start of the program: the link it was started or handed
// with was followed already, and following it again would leave that page.
void reload(WebKitWebView* view) {
  forget_current_link();
  const char* uri = webkit_web_view_get_uri(view);
  std::string target = uri && *uri ? uri : app_context().app_origin + "/";
  webkit_web_view_load_uri(view, target.c_str());
}

// True while fewer than kMaxQuickReloads ends fell within the last minute.
bool may_reload(Recovery& r) {
  auto now = Clock::now();
  while (!r.ends.empty() && now - r.ends.front() > std::chrono::minutes(1)) r.ends.pop_front();
  r.ends.push_back(now);
  return int(r.ends.size()) <= kMaxQuickReloads;
}

void show_bar(Recovery& r, const char* text, bool offer_reload) {
  gtk_label_set_text(GTK_LABEL(r.text), text);
  gtk_widget_set_visible(r.reload_button, offer_reload);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(r.bar),
                                offer_reload ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING);
  gtk_widget_show(r.bar);
  gtk_info_bar_set_revealed(GTK_INFO_BAR(r.bar), TRUE);
}

void hide_bar(Recovery& r) {
  gtk_info_bar_set_revealed(GTK_INFO_BAR(r.bar), FALSE);
  gtk_widget_hide(r.bar);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& r = *static_cast<Recovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  core::log_warn("app_lib", "sayfa süreci sona erdi ({})", memory ? "bellek sınırı" : "çökme");
  if (!may_reload(r)) {
    show_bar(r, kCrashRepeated, true);
    return;
  }
  show_bar(r, reloaded_notice(memory ? kMemoryReloaded : kCrashReloaded, r.open()).c_str(), false);
  reload(view);
}

void on_response(GtkInfoBar*, int response, gpointer data) {
  auto& r = *static_cast<Recovery*>(data);
  hide_bar(r);
  if (response == kReloadResponse) {
    r.ends.clear();
    reload(r.view);
  }
}

}  // namespace

std::string reloaded_notice(const char* reloaded, const std::string& open) {
  if (open.empty()) return reloaded;
  return reloaded + fmt::format(fmt::runtime(kTakenUp), open);
}

GtkWidget* with_crash_recovery(WebKitWebView* view, std::function<std::string()> open) {
  auto* r = new Recovery{.view = view, .open = std::move(open)};
  r->bar = gtk_info_bar_new();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(r->bar), TRUE);
  r->text = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(r->text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(r->text), 0);
  gtk_widget_show(r->text);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(r->bar))), r->text);
  r->reload_button = gtk_info_bar_add_button(GTK_INFO_BAR(r->bar), kReloadButton, kReloadResponse);
  gtk_widget_set_no_show_all(r->bar, TRUE);
  g_signal_connect(r->bar, "response", G_CALLBACK(on_response), r);

  GtkWidget* box = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(box), GTK_WIDGET(view));
  gtk_widget_set_valign(r->bar, GTK_ALIGN_END);
  gtk_widget_set_halign(r->bar, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(box), r->bar);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), r);
  g_object_weak_ref(
      G_OBJECT(box), [](gpointer data, GObject*) { delete static_cast<Recovery*>(data); }, r);
  return box;
}

}  // namespace host
