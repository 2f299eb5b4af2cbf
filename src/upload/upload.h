#pragma once
// The chunked sender: the page stages a file in raw pieces under an upload id
// and then has it streamed as one multipart request with progress events.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/runtime.h"

namespace lib {
class Router;
}

namespace upload {

namespace fs = std::filesystem;

// One staged upload: its staging file, open for appending, and the bytes written.
struct Pending {
  fs::path file_path;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  uint64_t written = 0;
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

void register_commands(lib::Router& r);

}  // namespace upload
