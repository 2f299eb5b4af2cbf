#include "host/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "core/text.h"

namespace host {

std::filesystem::path activation_token_path() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = dir && core::is_utf8(dir) ? std::filesystem::path(dir)
                                                         : std::filesystem::temp_directory_path();
  return base / "mirola-activation-token";
}

std::optional<std::string> token_to_hand_over(const char* token,
                                              const std::vector<std::string>& argv) {
  if (!token || !*token || !core::is_utf8(token)) return std::nullopt;
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i].starts_with("mirola://")) return std::string(token);
  return std::nullopt;
}

bool write_activation_token(const std::filesystem::path& path, const std::string& token) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && core::write_all(fd, token).ok();
  return ::close(fd) == 0 && ok;
}

void default_dmabuf_renderer_off() {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace host
