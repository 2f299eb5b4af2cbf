#pragma once
// The synchronisation configuration: its records, their JSON forms, and the
// file "config.json" in the sync dir.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "core/result.h"

namespace core {
class AppHandle;
}

namespace sync {

class SyncState;

struct RootCfg {
  std::string localPath;
  std::string relPath;
  std::string kind;  // "dir" or "file"
  std::string mode;  // "rw" or "ro"
  bool enabled = false;
  bool operator==(const RootCfg&) const = default;
};

struct MirrorCfg {
  int64_t sourceDeviceId = 0;
  std::string sourcePath;  // empty = the whole device
  bool enabled = false;
  bool operator==(const MirrorCfg&) const = default;
};

struct ShareMirrorCfg {
  int64_t shareId = 0;
  std::string ownerUsername;
  int64_t deviceId = 0;
  std::string deviceSlug;
  std::string path;
  std::string kind;
  std::string mode;
  bool enabled = false;
  bool operator==(const ShareMirrorCfg&) const = default;
};

// A default-constructed SyncConfig is the default configuration; a file that
// leaves out the clipboard keys reads them with other values (see decode_config).
struct SyncConfig {
  std::optional<int64_t> deviceId;
  std::optional<std::string> deviceKey;
  std::optional<std::string> slug;
  std::optional<std::string> name;
  std::vector<RootCfg> roots;
  std::vector<MirrorCfg> mirrors;
  std::optional<std::string> mirrorRoot;
  int64_t lastSeq = 0;
  bool paused = false;
  bool clipAutoSend = false;
  bool clipAutoReceive = false;
  std::vector<int64_t> clipAutoReceiveFrom;
  uint32_t clipMaxMb = 0;
  bool clipSendText = false;
  bool clipSendImage = false;
  bool clipSendFile = false;
  std::vector<ShareMirrorCfg> shareMirrors;
  bool operator==(const SyncConfig&) const = default;
};

// Strict readers: an object (unknown keys skipped) or the positional array form.
core::Result<RootCfg> decode_root(const core::Json& v);
core::Result<MirrorCfg> decode_mirror(const core::Json& v);
core::Result<ShareMirrorCfg> decode_share_mirror(const core::Json& v);
core::Result<SyncConfig> decode_config(const core::Json& v);
// Parses "config.json" text: one value, a key twice in an object rejects it.
core::Result<SyncConfig> parse_config(std::string_view text);

// Every key in order, absent optionals as null.
core::Json to_json(const RootCfg& r);
core::Json to_json(const MirrorCfg& m);
core::Json to_json(const ShareMirrorCfg& s);
core::Json to_json(const SyncConfig& c);
// The file form: indented by two spaces, no final line break.
std::string file_text(const SyncConfig& c);
// The reply form of `sync_config`: compact, a present deviceKey as "***".
core::Json masked(SyncConfig c);

// Sets the sync dir (data folder / "sync") and loads the configuration, once per
// state; creates no folder unless a "~" mirror root has to be repaired.
void init_dir(core::AppHandle& app, SyncState& st);

// Writes "config.json" in `dir` atomically (0600, folder 0700); errors are ignored. An empty
// `dir` (no configuration loaded yet) writes nothing.
void save_cfg(const core::fs::path& dir, const SyncConfig& c);

// $HOME (else $USERPROFILE, else ".") joined with "MirolaSync".
std::string default_mirror_root();

// The home folder used for "~" expansion: $HOME, else $USERPROFILE, else ".".
std::string home_for_tilde();

// SHA-256 hex of machine id + user name. The two machine-id files may be injected.
std::string fingerprint(const core::fs::path& dbus_id = "/var/lib/dbus/machine-id",
                        const core::fs::path& etc_id = "/etc/machine-id");

// Copies a folder tree (symbolic links to folders are not followed into);
// the first error ends the copy.
core::Status copy_dir_all(const core::fs::path& src, const core::fs::path& dst);

// Joins two path texts: one "/" between them unless `a` ends with one; an empty `a` gives `b`.
std::string path_join(std::string_view a, std::string_view b);

// Reads a path as text, invalid UTF-8 replaced.
std::string path_text(const core::fs::path& p);

}  // namespace sync
