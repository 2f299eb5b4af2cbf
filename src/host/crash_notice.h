#pragma once
// What the window does when the page's web process ends on its own (a crash
// in WebKit, or the memory limit): it says so in a bar over the foot of the
// page (laid over it, so nothing on the page moves under the pointer) and
// loads the page again, while everything native (sync, transfers, terminals)
// goes on in this process and the new page takes up what is open. After kMaxQuickReloads ends
// within a minute the page is not reloaded by itself: the bar offers a button instead, so a page
// that crashes at once cannot keep the machine busy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace host {

inline constexpr int kMaxQuickReloads = 3;

inline constexpr const char* kCrashReloaded =
    "Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi. Eşitleme arka planda sürüyor.";
inline constexpr const char* kMemoryReloaded =
    "Sayfa bellek sınırını aştığı için kapandı ve yeniden yüklendi. Eşitleme arka planda "
    "sürüyor.";
// Follows either text above when something was open: "2 terminal ve 1 aktarım".
inline constexpr const char* kTakenUp = " Açık olanlar sayfaya geri geldi: {}.";
inline constexpr const char* kCrashRepeated =
    "Sayfa art arda kapandı; kendiliğinden yeniden yüklenmiyor. Eşitleme, aktarımlar ve "
    "terminaller arka planda sürüyor.";
inline constexpr const char* kReloadButton = "Yeniden yükle";

// The notice shown after an unplanned end, `reloaded` followed by kTakenUp
// with `open` (what was open, in words) unless it is empty.
std::string reloaded_notice(const char* reloaded, const std::string& open);

// The window's content: `view` under a bar, hidden until the view's web
// process ends; the bar's close button hides it again. `open` answers, in
// words, what is open in this process ("" for nothing).
GtkWidget* with_crash_recovery(WebKitWebView* view, std::function<std::string()> open);

}  // namespace host
