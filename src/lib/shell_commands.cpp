/*
 * Registers the shell's own commands: showing and quitting the app, naming the platform and host,
 * writing a page message to stderr, and the android_ rows. Those last ones do no work here: each
 * is built by `fixed` and returns a constant. All rows run on the main thread, so their handlers
 * should stay short.
 */
#include <sys/utsname.h>

#include <cstdio>

#include "core/text.h"
#include "lib/commands.h"

namespace lib {
namespace {

// The architecture is chosen when compiling, not asked of the running system: an x86_64 build
// answers "linux-x86_64".
std::string platform_text() {
#if defined(__x86_64__)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* arch = "aarch64";
#else
  constexpr const char* arch = "unknown";
#endif
  return std::string("linux-") + arch;
}

// Gives an empty string if uname fails. A host name is just bytes, so it is made valid UTF-8
// before going into JSON.
std::string hostname_text() {
  utsname u{};
  if (uname(&u) != 0) return "";
  return core::lossy_utf8(u.nodename);
}

// The handler keeps the answer and returns a copy on each call, so repeated calls give the same
// value.
Command fixed(std::string name, Json answer) {
  return {std::move(name), Runs::main_thread, {}, {"application"},
          [answer = std::move(answer)](Call&) -> core::Result<Json> { return answer; }};
}

}  // namespace

void register_shell_commands(Router& r) {
  r.add({"app_show", Runs::main_thread, {}, {"application"}, [](Call& c) -> core::Result<Json> {
           c.app.show_main();
           return Json();
         }});
  r.add({"app_quit", Runs::main_thread, {}, {"application"}, [](Call& c) -> core::Result<Json> {
           c.app.exit(0);
           return Json();
         }});
  r.add({"app_platform", Runs::main_thread, {}, {}, [](Call&) -> core::Result<Json> {
           return platform_text();
         }});
  r.add({"app_hostname", Runs::main_thread, {}, {}, [](Call&) -> core::Result<Json> {
           return hostname_text();
         }});
  r.add({"dbg_log", Runs::main_thread, {text("msg")}, {}, [](Call& c) -> core::Result<Json> {
           std::string line = "[mirola-js] " + c.args.text("msg") + "\n";
           // Written by length, not as a format string, so percent signs and zero bytes in the
           // message pass through unchanged.
           std::fwrite(line.data(), 1, line.size(), stderr);
           return Json();
         }});

  r.add(fixed("android_move_to_back", nullptr));
  r.add(fixed("android_manufacturer", ""));
  r.add(fixed("android_open_app_settings", nullptr));
  r.add(fixed("android_notif_request", nullptr));
  r.add(fixed("android_notif_granted", true));
  r.add(fixed("android_battery_status", true));
  r.add(fixed("android_battery_exempt", nullptr));
  Command bg = fixed("android_bg_service", nullptr);
  // Declared so that a missing or non-boolean `enable` is rejected; the handler itself does not
  // read it.
  bg.args = {boolean("enable")};
  r.add(std::move(bg));
  r.add(fixed("android_storage_request", nullptr));
  r.add(fixed("android_storage_granted", true));
}

}  // namespace lib
