/*
 * Registers the router commands that restart the application, install the media packages and
 * report what is missing. The install, which waits for a child process to end, is registered as a
 * task, the other two for the main thread.
 */
#include "lib/router/router.h"
#include "sysdeps/sysdeps.h"

namespace sysdeps {

void register_commands(lib::Router& r) {
  using lib::Call;
  using lib::Json;
  r.add({"app_restart",
         lib::Runs::main_thread,
         {},
         {"application"},
         [](Call& c) -> core::Result<Json> {
           c.app.restart();
           return Json();
         }});
  r.add({"sysdeps_install", lib::Runs::task, {}, {}, [](Call&) -> core::Result<Json> {
           OD_ASSIGN(std::string out, install(kOsRelease));
           return out;
         }});
  r.add({"sysdeps_check", lib::Runs::main_thread, {}, {}, [](Call&) -> core::Result<Json> {
           return check(kOsRelease, plugin_dirs());
         }});
}

}  // namespace sysdeps
