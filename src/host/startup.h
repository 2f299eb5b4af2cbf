#pragma once
// The preparations before the event loop: the activation-token hand-over of a
// start opened by a link, the private folders and the web view's renderer
// default.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// "mirola-activation-token" in the private runtime folder: $XDG_RUNTIME_DIR
// when set and valid text, else "mirola-<uid>" in the temporary folder,
// created with 0700 when missing. None when that folder is not an absolute
// folder of this user closed to everyone else.
std::optional<std::filesystem::path> activation_token_path();

// The token to leave for the running instance: `token` when it is valid,
// non-empty text and an argument after the program path begins with exactly
// "mirola://"; nothing otherwise.
std::optional<std::string> token_to_hand_over(const char* token,
                                              const std::vector<std::string>& argv);

// Writes the token's bytes (no line end) to `path` with mode 0600, never
// through a symbolic link, into a FIFO or into a file of another user;
// answers false on any failure.
bool write_activation_token(const std::filesystem::path& path, const std::string& token);

// The token left at `path` (at most 4 KiB, trimmed), read under the same
// rules as it is written, and removes the file; empty when there is none.
std::string take_activation_token(const std::filesystem::path& path);

// Creates `dir` and its missing parents with 0700 and takes the group and
// other permissions off it and everything below it (links are left alone).
void tighten_tree(const std::filesystem::path& dir);

// Sets the umask to 077, so that no file the program or its web view makes is
// open to others, and tightens the application data and cache folders.
void make_private_folders();

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 unless it is present (even empty).
void default_dmabuf_renderer_off();

}  // namespace host
