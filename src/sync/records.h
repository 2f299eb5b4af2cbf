#pragma once
// Records exchanged with the platform's synchronisation API, and the status
// and conflict records given to the user interface.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace sync {

// One local change of a commit; nothing-holding fields are left out when written.
struct Change {
  std::string path;
  std::string kind = "file";
  std::optional<std::string> movedFrom;
  std::optional<uint64_t> size;
  std::optional<std::string> hash;
  std::optional<std::vector<std::string>> blocks;
  std::optional<std::string> mtime;
  std::optional<int64_t> baseVersionId;
  std::optional<bool> del;  // "delete"
};

struct CommitResult {
  std::string path;
  std::string status;  // "ok", "missing_blocks", "conflict" or another text
  std::optional<int64_t> nodeId;
  std::optional<int64_t> versionId;
  std::optional<int64_t> headVersionId;
  std::optional<std::vector<std::string>> missingBlocks;
  std::optional<std::string> message;
};

struct CommitResp {
  int64_t seq = 0;
  std::vector<CommitResult> results;
};

struct NodeChange {
  int64_t id = 0;
  int64_t deviceId = 0;
  std::string path;
  std::string kind;  // "dir", anything else is a file
  std::optional<int64_t> versionId;
  std::optional<int64_t> size;
  std::optional<std::string> hash;
  bool isDeleted = false;
  bool hasConflict = false;
  std::optional<int64_t> authorDeviceId;
  int64_t seq = 0;
};

struct ChangesResp {
  int64_t seq = 0;
  bool more = false;
  std::vector<NodeChange> changes;
};

core::Json to_json(const Change& c);
core::Json to_json(const NodeChange& c);
core::Result<CommitResult> decode_commit_result(const core::Json& v);
core::Result<NodeChange> decode_node_change(const core::Json& v);
// Whole reply bodies: one JSON value, a key twice in an object rejects it.
core::Result<CommitResp> parse_commit_resp(std::string_view body);
core::Result<ChangesResp> parse_changes_resp(std::string_view body);

struct Transfer {
  std::string name;
  float progress = 0;
  std::string dir;  // "up" or "down"
};

struct Status {
  std::string state = "idle";  // idle, syncing, paused, error, offline
  uint64_t queued = 0;
  std::optional<Transfer> transferring;
  std::optional<std::string> lastSyncAt;
  std::optional<std::string> error;
  int64_t lastSeq = 0;
};

struct ConflictInfo {
  int64_t nodeId = 0;
  std::string path;
  int64_t deviceId = 0;
  int64_t versionId = 0;
  int64_t headVersionId = 0;
  std::string at;
};

core::Json to_json(const Transfer& t);
core::Json to_json(const Status& s);
core::Json to_json(const ConflictInfo& c);

}  // namespace sync
