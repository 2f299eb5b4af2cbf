#include "host/notify.h"

#include <gio/gio.h>

namespace host {
namespace {

struct Pending {
  std::function<void(core::Result<unsigned>)> done;
};

void on_reply(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  if (p->done) {
    if (v) {
      guint32 id = 0;
      g_variant_get(v, "(u)", &id);
      p->done(unsigned(id));
    } else {
      p->done(core::err(error->message));
    }
  }
  if (v) g_variant_unref(v);
  if (error) g_error_free(error);
  delete p;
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
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* params = g_variant_new("(susssasa{sv}i)", "Mirola Omnidesk", 0u, "", title.c_str(),
                                   body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_reply,
                         new Pending{std::move(done)});
  g_object_unref(bus);
}

}  // namespace host
