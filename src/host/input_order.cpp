#include "host/input_order.h"

#include <cstdint>
#include <deque>

namespace host {

const char* const kKeyCountScript =
    "(() => { let seen = 0;"
    " addEventListener('keydown', (e) => { if (e.isTrusted) seen++; }, true);"
    " Object.defineProperty(window, '__omnideskKeysSeen', { get: () => seen }); })();";

namespace {

constexpr int kAskEvery = 15;  // milliseconds between looks at the page's count

// The keys in flight are counted from the first one passed after the page had
// seen all before: `base` is the page's count just before it (asked before
// the key went to WebKit, so the web process answers before it takes the
// key), `pending` the keys passed since. Keys that reach the page another
// way (automation) only make it catch up sooner.
struct Order {
  WebKitWebView* view = nullptr;
  std::deque<GdkEvent*> held;
  uint64_t pending = 0;
  bool base_known = false;
  uint64_t base = 0;
  uint64_t seen = 0;  // the page's count, as it last answered
  gint64 waiting_since = 0;
  bool delivering = false;
  bool asking = false;
  guint timer = 0;
  bool caught_up() const { return pending == 0 || (base_known && seen >= base + pending); }
};

bool is_button(const GdkEvent* e) {
  switch (e->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      return true;
    default:
      return false;
  }
}

void pump(Order& o);

// Reads the page's count of keys into `on_count`.
void read_count(Order& o, void (*on_count)(Order&, uint64_t)) {
  struct Asked {
    Order* order;
    void (*on_count)(Order&, uint64_t);
  };
  g_object_ref(o.view);
  webkit_web_view_evaluate_javascript(
      o.view, "window.__omnideskKeysSeen | 0", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* asked = static_cast<Asked*>(data);
        uint64_t count = 0;
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                     nullptr)) {
          if (jsc_value_is_number(v)) count = static_cast<uint64_t>(jsc_value_to_double(v));
          g_object_unref(v);
        }
        asked->on_count(*asked->order, count);
        delete asked;
        g_object_unref(view);
      },
      new Asked{&o, on_count});
}

// Counts a key press about to go to WebKit.
void passing_key(Order& o) {
  if (o.pending++ == 0) {
    o.base_known = false;
    read_count(o, [](Order& o, uint64_t count) {
      o.base = count;
      o.base_known = true;
      pump(o);
    });
  }
}

void ask(Order& o) {
  if (o.asking) return;
  o.asking = true;
  read_count(o, [](Order& o, uint64_t count) {
    o.asking = false;
    // The page is taking the keys in: the wait starts again.
    if (count > o.seen && o.waiting_since) o.waiting_since = g_get_monotonic_time();
    o.seen = count;
    if (o.caught_up()) o.pending = 0;
    pump(o);
  });
}

void deliver(Order& o, GdkEvent* e) {
  if (e->type == GDK_KEY_PRESS) passing_key(o);
  o.delivering = true;
  gtk_widget_event(GTK_WIDGET(o.view), e);
  o.delivering = false;
  gdk_event_free(e);
}

// Passes on what may go now; a button event before the page has seen every
// key passed before it waits (asking again shortly), for as long as the page
// counts more keys within kMaxClickHold.
void pump(Order& o) {
  while (!o.held.empty()) {
    GdkEvent* head = o.held.front();
    if (is_button(head) && !o.caught_up()) {
      gint64 now = g_get_monotonic_time();
      if (!o.waiting_since) o.waiting_since = now;
      if (now - o.waiting_since < gint64{kMaxClickHold} * 1000) {
        if (!o.timer)
          o.timer = g_timeout_add(
              kAskEvery,
              [](gpointer data) -> gboolean {
                auto& o = *static_cast<Order*>(data);
                o.timer = 0;
                ask(o);
                return G_SOURCE_REMOVE;
              },
              &o);
        return;
      }
      // Keys the page never counts (typed into a frame of its own) end the wait.
      o.pending = 0;
    }
    o.held.pop_front();
    if (is_button(head)) o.waiting_since = 0;
    deliver(o, head);
  }
}

gboolean on_input(GtkWidget*, GdkEvent* e, gpointer data) {
  auto& o = *static_cast<Order*>(data);
  if (o.delivering) return FALSE;
  bool button = is_button(e);
  if (o.held.empty() && (!button || o.caught_up())) {
    if (e->type == GDK_KEY_PRESS) passing_key(o);
    return FALSE;
  }
  o.held.push_back(gdk_event_copy(e));
  if (button && o.held.size() == 1) ask(o);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& o = *static_cast<Order*>(data);
  o.pending = 0;
  o.seen = 0;
  pump(o);
}

}  // namespace

void keep_input_order(WebKitWebView* view) {
  auto* o = new Order{.view = view};
  for (const char* signal :
       {"key-press-event", "key-release-event", "button-press-event", "button-release-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), o);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
  g_object_weak_ref(
      G_OBJECT(view),
      [](gpointer data, GObject*) {
        auto* o = static_cast<Order*>(data);
        if (o->timer) g_source_remove(o->timer);
        for (GdkEvent* e : o->held) gdk_event_free(e);
        delete o;
      },
      o);
}

}  // namespace host
