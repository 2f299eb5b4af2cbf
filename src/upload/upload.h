#pragma once
// The chunked sender: the page stages a file in raw pieces under an upload id
// and then has it streamed as one multipart request with progress events.
// A file the user chose in the window (its file chooser or a drop) is sent
// from where it lies instead, without its bytes crossing the page.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/runtime.h"

namespace lib {
class Router;
}

namespace upload {

namespace fs = std::filesystem;

// A file the user picked in the window's chooser or dropped onto it, as it was then.
struct ChosenFile {
  fs::path path;
  uint64_t size = 0;
  int64_t modified_ms = 0;  // modification time in whole milliseconds, as a page's File shows it
  uint64_t device = 0, inode = 0;
};

// One upload: its staging file, open for appending, and the bytes written;
// or, with `chosen` set, a chosen file read in place (never written to or deleted).
struct Pending {
  fs::path file_path;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  uint64_t written = 0;
  std::optional<ChosenFile> chosen;
};

// The sender's state: staged uploads and the abort handles of running sends.
// Each mutex is held for one map operation only, never across I/O or a wait.
struct UploadState {
  std::mutex pending_mu;
  std::map<std::string, std::shared_ptr<Pending>> pending;
  std::mutex abort_mu;
  std::map<std::string, core::TaskHandle> abort_handles;
  std::mutex dir_mu;
  fs::path fallback_dir;  // a private mkdtemp folder when the app has no cache folder
  std::mutex chosen_mu;
  std::map<fs::path, ChosenFile> chosen;  // the files the user chose in the window, by path
  std::vector<ChosenFile> dropped;        // the latest drop's files, until the page takes them

  // Takes the entry of `id` out of `pending`; null when there is none.
  std::shared_ptr<Pending> take(const std::string& id);
  void put(const std::string& id, std::shared_ptr<Pending> entry);
};

// The staging folder ("uploads" in the cache folder), created private (0700).
fs::path tmp_dir(core::AppHandle& app, UploadState& st);

// True when every character is an ASCII letter, digit, "-" or "_".
bool valid_id(std::string_view id);

core::Status open_upload(core::AppHandle& app, UploadState& st, const std::string& id);
core::Result<uint64_t> append_chunk(UploadState& st, const std::string& id, std::string_view bytes);
void cancel_upload(UploadState& st, const std::string& id);

// Records the regular files among `paths` as chosen by the user (the host calls
// it for the window's chooser and for drops); other paths are skipped.
void remember_chosen(UploadState& st, const std::vector<fs::path>& paths);

// Records a drop's files as chosen and keeps them as the latest drop, which the
// page takes once (`take_dropped`) when its drop event carries no files.
void remember_dropped(UploadState& st, const std::vector<fs::path>& paths);

// The latest drop's files, which it forgets; empty when there was none since.
std::vector<ChosenFile> take_dropped(UploadState& st);

// Opens upload `id` on the one chosen file with that name, size and modification
// time (in milliseconds, or in whole seconds as the window's File of a picked
// file shows it), to be sent in place; false when no chosen file, or more than
// one, matches.
core::Result<bool> open_chosen(UploadState& st, const std::string& id, std::string_view name,
                               int64_t size, int64_t modified_ms);

// The error when a chosen file is no longer the one the user chose.
inline constexpr const char* kChosenChanged = "Dosya seçildikten sonra değişti";

// Describes the file open on `fd`, named `path`; the system error text on failure.
core::Result<ChosenFile> describe_open(int fd, const fs::path& path);

void register_commands(lib::Router& r);

}  // namespace upload
