#pragma once
// The tray icon: a StatusNotifierItem of our own on the session bus with a
// D-Bus menu ("show" / "Mirola'yı Aç", "quit" / "Çıkış"). It exports itself
// whether or not a StatusNotifierWatcher runs, and registers with one when
// it appears.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace host {

class Tray {
 public:
  // `on_left_click` runs for Activate, `on_menu` with the entry id; both on the main loop.
  Tray(std::string tooltip, std::string rgba_32x32, std::function<void()> on_left_click,
       std::function<void(const std::string&)> on_menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The bus name the item owns ("org.kde.StatusNotifierItem-{pid}-1").
  const std::string& bus_name() const { return bus_name_; }

 private:
  static void on_bus(GDBusConnection* bus, const char* name, gpointer self);
  static void on_watcher(GDBusConnection* bus, const char* name, const char* owner, gpointer self);
  static void item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  static GVariant* item_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char* prop, GError**, gpointer self);
  static void menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  static GVariant* menu_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char* prop, GError**, gpointer self);
  GVariant* icon_pixmap() const;
  GVariant* menu_layout() const;
  void menu_event(int id, const std::string& event);

  std::string tooltip_;
  std::string argb_;  // the icon as ARGB32 in network byte order
  std::function<void()> on_left_click_;
  std::function<void(const std::string&)> on_menu_;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* item_info_ = nullptr;
  GDBusNodeInfo* menu_info_ = nullptr;
  guint item_reg_ = 0, menu_reg_ = 0, own_id_ = 0, watch_id_ = 0;
};

}  // namespace host
