#pragma once
// What the window does when the page's web process ends on its own (a crash
// in WebKit, or the memory limit): it says so in a bar above the page and
// loads the page again, while everything native (sync, transfers, terminals)
// goes on in this process. After kMaxQuickReloads ends within a minute the
// page is not reloaded by itself: the bar offers a button instead, so a page
// that crashes at once cannot keep the machine busy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace host {

inline constexpr int kMaxQuickReloads = 3;

inline constexpr const char* kCrashReloaded =
    "Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi. Eşitleme, aktarımlar ve terminaller "
    "arka planda sürüyor.";
inline constexpr const char* kMemoryReloaded =
    "Sayfa bellek sınırını aştığı için kapandı ve yeniden yüklendi. Eşitleme, aktarımlar ve "
    "terminaller arka planda sürüyor.";
inline constexpr const char* kCrashRepeated =
    "Sayfa art arda kapandı; kendiliğinden yeniden yüklenmiyor. Eşitleme, aktarımlar ve "
    "terminaller arka planda sürüyor.";
inline constexpr const char* kReloadButton = "Yeniden yükle";

// The window's content: `view` below a bar, hidden until the view's web
// process ends; the bar's close button hides it again.
GtkWidget* with_crash_recovery(WebKitWebView* view);

}  // namespace host
