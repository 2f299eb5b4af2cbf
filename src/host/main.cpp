// The program's entry: the private folders, the activation-token hand-over,
// the renderer default, the context (built on its own 8 MiB thread), then the
// GTK application; at quit the runtime ends before the process does.

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/runtime.h"
#include "host/context.h"
#include "host/host.h"
#include "host/startup.h"

namespace {

void* build_context_thread(void* out) {
  pthread_setname_np(pthread_self(), "gen-context");
  *static_cast<std::optional<core::Result<host::AppContext>>*>(out) = host::build_context();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  host::make_private_folders();
  std::vector<std::string> args(argv, argv + argc);
  auto token = host::token_to_hand_over(std::getenv("XDG_ACTIVATION_TOKEN"), args);
  auto token_path = token ? host::activation_token_path() : std::nullopt;
  if (token_path) (void)host::write_activation_token(*token_path, *token);
  host::default_dmabuf_renderer_off();
  g_set_prgname("omnidesk");

  std::optional<core::Result<host::AppContext>> context;
  pthread_attr_t attr;
  pthread_t thread;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  if (pthread_create(&thread, &attr, build_context_thread, &context) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!context || !*context) {
    std::fputs("the generated context panicked during creation\n", stderr);
    return 101;
  }
  host::set_app_context(std::move(context->value()));
  int code = host::Host::get().run(argc, argv);
  // Every quit (the tray, the page, a restart) ends the main loop and lands
  // here: sessions, sync and jobs end while the state they use is still alive,
  // before any static is destroyed.
  core::Runtime::shutdown(std::chrono::seconds(5));
  return code;
}
