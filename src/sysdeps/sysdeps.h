#pragma once
// System media components: which GStreamer plug-ins the web view's playback
// needs are missing, the distribution's install command, installing through
// pkexec, and restarting the program.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace lib {
class Router;
}

namespace sysdeps {

namespace fs = std::filesystem;

inline constexpr const char* kOsRelease = "/etc/os-release";

struct OsRelease {
  std::string id;
  std::string id_like;
};

// The ID and ID_LIKE values of a release file; empty when unreadable or absent.
OsRelease os_release(const fs::path& path);

// The GStreamer variables' directories (empty pieces kept), then the fixed ones.
std::vector<std::string> plugin_dirs();

// The required plug-in file names that none of `dirs` holds ("" is the working folder).
std::vector<std::string> missing_in(const std::vector<std::string>& dirs);

// The install command of the distribution's family, from a fixed table.
std::optional<std::string> install_cmd(const OsRelease& os);

// Whether a file named "pkexec" exists in a directory of $PATH.
bool has_pkexec();

// The SysDeps answer for the release file at `release` and the plug-in folders `dirs`.
core::Json check(const fs::path& release, const std::vector<std::string>& dirs);

// Runs the install command through pkexec; answers its standard output.
core::Result<std::string> install(const fs::path& release);

void register_commands(lib::Router& r);

}  // namespace sysdeps
