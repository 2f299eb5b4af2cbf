#pragma once
// The preparations before the event loop: the activation-token hand-over of a
// start opened by a link, and the web view's renderer default.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// $XDG_RUNTIME_DIR (when set and valid text), else the temporary folder,
// joined with "mirola-activation-token".
std::filesystem::path activation_token_path();

// The token to leave for the running instance: `token` when it is valid,
// non-empty text and an argument after the program path begins with exactly
// "mirola://"; nothing otherwise.
std::optional<std::string> token_to_hand_over(const char* token,
                                              const std::vector<std::string>& argv);

// Writes the token's bytes (no line end) to `path` with mode 0600, never
// through a symbolic link; answers false on any failure.
bool write_activation_token(const std::filesystem::path& path, const std::string& token);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 unless it is present (even empty).
void default_dmabuf_renderer_off();

}  // namespace host
