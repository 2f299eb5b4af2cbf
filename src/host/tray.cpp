/*
 * Exports a tray icon and its menu as two D-Bus objects on the session bus, which the desktop's
 * tray host reads and calls. The constructor registers both objects and then requests a bus name;
 * once that is owned, on_bus starts watching for the tray watcher, and on_watcher registers the
 * item with it whenever it appears. Clicks come back through item_call and menu_call and end in
 * the two callbacks given to the constructor. GDBus delivers these calls in the main context of
 * the constructing thread, so that thread's loop must run.
 */
#include "host/tray.h"

#include <unistd.h>

#include "core/log.h"

namespace host {
namespace {

// GDBus checks incoming calls against this description, so item_call and item_property see only
// members declared here. A property added here needs a branch in item_property.
constexpr const char* kItemXml = R"XML(<node><interface name="org.kde.StatusNotifierItem">
<property name="Category" type="s" access="read"/><property name="Id" type="s" access="read"/>
<property name="Title" type="s" access="read"/><property name="Status" type="s" access="read"/>
<property name="WindowId" type="i" access="read"/><property name="IconName" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/><property name="Menu" type="o" access="read"/>
<method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
<signal name="NewIcon"/><signal name="NewToolTip"/><signal name="NewStatus"><arg type="s"/></signal>
</interface></node>)XML";

// The argument types declared here are checked before menu_call runs, so its g_variant_get formats
// can rely on them. Changing a signature means changing the matching format too.
constexpr const char* kMenuXml = R"XML(<node><interface name="com.canonical.dbusmenu">
<property name="Version" type="u" access="read"/><property name="TextDirection" type="s" access="read"/>
<property name="Status" type="s" access="read"/><property name="IconThemePath" type="as" access="read"/>
<method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/>
<arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
<method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/>
<arg type="a(ia{sv})" direction="out"/></method>
<method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/>
<arg type="v" direction="out"/></method>
<method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/>
<arg type="v" direction="in"/><arg type="u" direction="in"/></method>
<method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
<method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
<method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/>
<arg type="ai" direction="out"/></method>
<signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
</interface></node>)XML";

// The id identifies the entry on the bus, the key is what on_menu_ receives and the label is what
// the user sees. Ids must be unique and not 0, which menu_layout uses for the root.
struct Entry {
  int id;
  const char* key;
  const char* label;
};
constexpr Entry kEntries[] = {{1, "show", "Mirola'yı Aç"}, {2, "quit", "Çıkış"}};

// The result is a floating reference: the caller either places it in another variant, which takes
// it over, or sinks it.
GVariant* entry_props(const Entry& e) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(e.label));
  g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&b);
}

// Null for an unknown id, which includes the root's 0. The pointer refers to the constant table
// and stays valid.
const Entry* entry_by_id(int id) {
  for (const auto& e : kEntries)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

Tray::Tray(std::string tooltip, std::string rgba, std::function<void()> on_left_click,
           std::function<void(const std::string&)> on_menu)
    : tooltip_(std::move(tooltip)),
      on_left_click_(std::move(on_left_click)),
      on_menu_(std::move(on_menu)) {
  // Moves alpha to the front, since the pixmap format wants ARGB: the bytes 10 20 30 FF become FF
  // 10 20 30. An incomplete pixel at the end is dropped, so 10 bytes give two pixels.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb_ += rgba[i + 3];
    argb_.append(rgba, i, 3);
  }
  // The process id keeps two running instances apart: process 1234 asks for
  // "org.kde.StatusNotifierItem-1234-1".
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  item_info_ = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  menu_info_ = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Without a session bus the program goes on without a tray icon. The destructor tests every id
  // and the connection before releasing them, so stopping here is allowed.
  if (!bus_) {
    core::log_warn("app_lib", "tray: {}", error->message);
    g_error_free(error);
    return;
  }
  // The empty third slot is the property setter; every property in both descriptions is read-only.
  static const GDBusInterfaceVTable item_vt = {item_call, item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vt = {menu_call, menu_property, nullptr, {}};
  // Both objects are exported before the name is requested, so whoever sees the name can already
  // read them. They keep the raw this pointer, so the object must stay at its address.
  item_reg_ = g_dbus_connection_register_object(
      bus_, "/StatusNotifierItem", item_info_->interfaces[0], &item_vt, this, nullptr, nullptr);
  menu_reg_ = g_dbus_connection_register_object(bus_, "/MenuBar", menu_info_->interfaces[0],
                                                &menu_vt, this, nullptr, nullptr);
  // on_bus is passed as the handler for the acquired name, so the item is not announced before the
  // name belongs to this process.
  own_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         on_bus, nullptr, this, nullptr);
}

// Everything that could still call back with this object is cancelled before the connection is
// released.
Tray::~Tray() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (own_id_) g_bus_unown_name(own_id_);
  if (item_reg_) g_dbus_connection_unregister_object(bus_, item_reg_);
  if (menu_reg_) g_dbus_connection_unregister_object(bus_, menu_reg_);
  if (bus_) g_object_unref(bus_);
  g_dbus_node_info_unref(item_info_);
  g_dbus_node_info_unref(menu_info_);
}

void Tray::on_bus(GDBusConnection* bus, const char*, gpointer self) {
  auto* t = static_cast<Tray*>(self);
  // The handler can run again if the name is lost and regained; the test keeps it to one watch.
  if (!t->watch_id_)
    t->watch_id_ = g_bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                                  G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher,
                                                  nullptr, self, nullptr);
}

void Tray::on_watcher(GDBusConnection* bus, const char*, const char*, gpointer self) {
  auto* t = static_cast<Tray*>(self);
  // Runs each time the watcher gains an owner, so the icon returns after the desktop's panel
  // restarts. The call does not block, and its reply is ignored.
  g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", t->bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
}

GVariant* Tray::icon_pixmap() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  // Only a 32 by 32 icon of 4 bytes per pixel, 4096 bytes in all, is sent. Any other size gives an
  // empty list, which is still a valid value of this type.
  if (argb_.size() == 32 * 32 * 4) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", 32, 32, bytes);
  }
  return g_variant_builder_end(&b);
}

GVariant* Tray::item_property(GDBusConnection*, const char*, const char*, const char*,
                              const char* prop, GError**, gpointer self) {
  auto* t = static_cast<Tray*>(self);
  std::string p = prop;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("main");
  if (p == "Title") return g_variant_new_string(t->tooltip_.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string("");
  if (p == "IconPixmap") return t->icon_pixmap();
  // The fields are icon name, pixmap, title and text; the tooltip string goes into the title.
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", t->icon_pixmap(), t->tooltip_.c_str(), "");
  // False tells the host that a left click should call Activate instead of opening the menu.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // Must be the path under which the constructor registers the menu object.
  if (p == "Menu") return g_variant_new_object_path("/MenuBar");
  return nullptr;
}

void Tray::item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* inv, gpointer self) {
  auto* t = static_cast<Tray*>(self);
  // The reply goes out before the callback, so the host does not wait while the window is being
  // opened. The other declared methods are only acknowledged.
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (std::string(method) == "Activate") t->on_left_click_();
}

// Builds the whole tree whatever part was asked for: a root with id 0 whose children are the
// entries 1 and 2. Children are wrapped in variants because the type cannot refer to itself, and
// each entry carries an empty child list of its own.
GVariant* Tray::menu_layout() const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const auto& e : kEntries) {
    GVariant* item = g_variant_new("(i@a{sv}@av)", e.id, entry_props(e),
                                   g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    g_variant_builder_add(&children, "v", item);
  }
  GVariantBuilder root;
  g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
  // Passing the builders by address ends them and takes over their contents, so they need no
  // separate release.
  return g_variant_new("(ia{sv}av)", 0, &root, &children);
}

void Tray::menu_event(int id, const std::string& event) {
  const Entry* e = entry_by_id(id);
  // Hosts also report events such as hovering or opening; these and unknown ids are ignored. A
  // click on id 2 calls on_menu_ with "quit".
  if (e && event == "clicked") on_menu_(e->key);
}

void Tray::menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
  auto* t = static_cast<Tray*>(self);
  std::string m = method;
  if (m == "GetLayout") {
    // The revision stays at 1 because the entries never change while the program runs.
    g_dbus_method_invocation_return_value(inv,
                                          g_variant_new("(u@(ia{sv}av))", 1u, t->menu_layout()));
  } else if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    // The list of wanted property names is skipped, and each entry is returned with all its
    // properties. Of the ids 0, 1 and 9 only 1 gets an answer.
    g_variant_get(params, "(aias)", &ids, nullptr);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id;
    while (g_variant_iter_next(ids, "i", &id))
      if (const Entry* e = entry_by_id(id))
        g_variant_builder_add(&b, "(i@a{sv})", id, entry_props(*e));
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
  } else if (m == "GetProperty") {
    gint32 id;
    const char* name;
    g_variant_get(params, "(i&s)", &id, &name);
    const Entry* e = entry_by_id(id);
    // The floating reference is sunk so that the unref below really frees the dictionary. The
    // looked-up value has a reference of its own and outlives it.
    GVariant* props = e ? g_variant_ref_sink(entry_props(*e)) : nullptr;
    GVariant* v = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    if (props) g_variant_unref(props);
    // Null stands for an unknown id as well as for an unknown property name, and both get the same
    // error.
    if (v)
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
    else
      g_dbus_method_invocation_return_dbus_error(inv, "com.canonical.dbusmenu.Error",
                                                 "no such property");
  } else if (m == "Event") {
    gint32 id;
    const char* event;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Copied because the text points into the parameters, which the reply may free along with the
    // invocation.
    std::string ev = event;
    g_dbus_method_invocation_return_value(inv, nullptr);
    t->menu_event(id, ev);
  } else if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    gint32 id;
    const char* event;
    // The events are collected first, since their texts also belong to the parameters; the reply
    // then goes out before any callback runs.
    std::vector<std::pair<int, std::string>> todo;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr))
      todo.emplace_back(id, event);
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(
        inv, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    for (const auto& [i, ev] : todo) t->menu_event(i, ev);
  } else if (m == "AboutToShow") {
    // False means that the menu has not changed and need not be fetched again.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
  } else {
    // AboutToShowGroup is the only declared method left for this branch. It answers with two empty
    // lists: no menus to update and no ids in error.
    GVariant* empty = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    GVariant* empty2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", empty, empty2));
  }
}

// Needs no Tray object, since all four declared properties are constants.
GVariant* Tray::menu_property(GDBusConnection*, const char*, const char*, const char*,
                              const char* prop, GError**, gpointer) {
  std::string p = prop;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace host
