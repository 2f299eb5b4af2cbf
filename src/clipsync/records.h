#pragma once
// Clipboard sharing records: the platform's clipboard item, the skipped-item
// notice, the settings answer, and the shared state of the watcher and the copy
// commands.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace sync {
struct SyncConfig;
}

namespace clipsync {

inline constexpr uint64_t TEXT_LIMIT = 262144;
inline constexpr uint64_t SERVER_LIMIT = 52428800;
inline constexpr uint64_t MIB = 1048576;

struct ClipItem {
  int64_t id = 0;
  int64_t deviceId = 0;
  std::optional<std::string> deviceName;
  std::string kind;
  std::optional<std::string> mime;
  std::optional<std::string> fileName;
  std::optional<int64_t> size;
  std::optional<std::string> hash;
  std::optional<std::string> createdAt;
  std::optional<std::string> text;
  std::optional<bool> textTruncated;
  std::optional<std::vector<std::string>> blocks;
};

struct ClipSkipped {
  std::string kind;
  uint64_t size = 0;
  uint32_t limitMb = 0;  // 0 when the kind is switched off
  std::optional<std::string> name;
};

struct ClipSettings {
  bool autoSend = false;
  std::vector<int64_t> autoReceiveFrom;
  uint32_t maxMb = 20;
  bool sendText = false;
  bool sendImage = false;
  bool sendFile = false;
};

// An object (keys exact, unknown ones skipped, a repeated key rejected) or the
// positional array form of at least four values.
core::Result<ClipItem> decode_clip_item(const core::Json& v);
// A platform reply body: one JSON value and nothing after it but white space.
core::Result<ClipItem> parse_clip_item(std::string_view body);

core::Json to_json(const ClipItem& c);
core::Json to_json(const ClipSkipped& s);
core::Json to_json(const ClipSettings& s);

// The size limit for images and files in MiB: 20 for a stored 0, else at most 50.
uint32_t effective_limit_mb(uint32_t stored);
// The most a clipboard read may take of one type: twice the settings' limit for
// sending, so that content just over the limit is still read whole and refused
// by the sending rules with its size.
uint64_t read_limit(const sync::SyncConfig& c);
ClipSettings settings_of(const sync::SyncConfig& c);

// Sorted ascending without repeats.
std::vector<int64_t> normalise_ids(std::vector<int64_t> ids);
// Absent means 20; then clamped to 1..50.
uint32_t normalise_max_mb(std::optional<uint32_t> mb);

struct ClipInner {
  std::string last_hash;     // what the watcher saw last
  std::string applied_hash;  // what we put into the clipboard last
  std::string secret_hash;   // the last text copied as a secret: never sent
  bool running = false;
};

struct SharedInner {
  std::mutex mu;
  ClipInner in;
};

struct ClipState {
  std::shared_ptr<SharedInner> inner = std::make_shared<SharedInner>();
  std::atomic<bool> started{false};

  void set_last(const std::string& hash) {
    std::lock_guard l(inner->mu);
    inner->in.last_hash = hash;
  }
  void set_applied(const std::string& hash) {
    std::lock_guard l(inner->mu);
    inner->in.applied_hash = hash;
    inner->in.last_hash = hash;
  }
  void set_secret(const std::string& hash) {
    std::lock_guard l(inner->mu);
    inner->in.secret_hash = hash;
  }
  bool is_secret(const std::string& hash) {
    std::lock_guard l(inner->mu);
    return !hash.empty() && hash == inner->in.secret_hash;
  }
};

}  // namespace clipsync
