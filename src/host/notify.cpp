/*
 * Sends a notification in two calls to the daemon whose replies arrive later: notify asks for the
 * capabilities, on_capabilities prepares the body and sends Notify, and on_reply passes the id or
 * the error to done. A single heap Pending travels along as user data and is deleted in finish.
 */
#include "host/notify.h"

#include <gio/gio.h>

namespace host {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Owns the reference from g_bus_get_sync, so the connection lasts through both calls.
struct Pending {
  GDBusConnection* bus;
  std::string title, body;
  std::function<void(core::Result<unsigned>)> done;
  ~Pending() { g_object_unref(bus); }
};

// Ends the chain and frees p, so it must be reached once for each Pending and nothing may touch p
// afterwards.
void finish(Pending* p, core::Result<unsigned> r) {
  if (p->done) p->done(std::move(r));
  delete p;
}

void on_reply(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  if (!v) {
    finish(p, core::err(error->message));
    g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(v, "(u)", &id);
  g_variant_unref(v);
  finish(p, unsigned(id));
}

// Whether the daemon's capabilities (an "(as)" answer) include "body-markup".
bool reads_markup(GVariant* caps) {
  GVariantIter* it = nullptr;
  g_variant_get(caps, "(as)", &it);
  bool found = false;
  // Borrowed from caps by the &s format, so it is not freed.
  const char* cap;
  while (g_variant_iter_next(it, "&s", &cap)) found = found || g_strcmp0(cap, "body-markup") == 0;
  g_variant_iter_free(it);
  return found;
}

// Sends the notification once the daemon has named its capabilities: a daemon
// that reads markup in the body gets the body escaped, so it shows as written.
void on_capabilities(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  // A failed or timed-out call leaves caps null: the body then goes out as written and Notify is
  // tried all the same.
  GVariant* caps = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  std::string body = p->body;
  if (caps && reads_markup(caps)) {
    // For example, "a & b" becomes "a &amp; b".
    char* escaped = g_markup_escape_text(body.c_str(), gssize(body.size()));
    body = escaped;
    g_free(escaped);
  }
  if (caps) g_variant_unref(caps);
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // g_variant_new ends both builders, which are empty here, and the D-Bus call takes over the
  // floating result.
  GVariant* params = g_variant_new("(susssasa{sv}i)", "Mirola Omnidesk", 0u, "", p->title.c_str(),
                                   body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(p->bus, kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_reply, p);
}

}  // namespace

void notify(const std::string& title, const std::string& body,
            std::function<void(core::Result<unsigned>)> done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (done) done(core::err(error->message));
    g_error_free(error);
    return;
  }
  auto* p = new Pending{bus, title, body, std::move(done)};
  g_dbus_connection_call(bus, kName, kPath, kName, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                         on_capabilities, p);
}

}  // namespace host
