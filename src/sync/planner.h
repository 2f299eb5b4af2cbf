#pragma once
// The decisions of the scan and of the pull for one file, from three states: the merge
// base (the index row: what this device and the platform last agreed on), what is on disk
// now, and what the platform says now. No I/O: the callers read the states and carry
// out the decision.
//
// The one rule: content that the base does not account for is never deleted or
// overwritten. It goes up (the platform keeps it as the current version or as a
// conflict version), or it stays where it is.

#include <cstdint>
#include <optional>
#include <string>

namespace sync {

// The base version of a change that is based on no version of its file: a create. The
// platform takes it only where the path holds nothing or the same content.
inline constexpr int64_t kNoVersion = 0;

// The index row of a path, as far as the decisions need it.
struct Base {
  std::string hash;
  std::optional<int64_t> version_id;
  std::optional<int64_t> node_id;
};

// A commit of this path that was sent (or may have been) and whose answer was not
// recorded: its content hash.
struct Intent {
  std::string hash;
};

// One change of the platform's feed, as far as the decisions need it.
struct Remote {
  int64_t node_id = 0;
  std::optional<int64_t> version_id;
  std::optional<std::string> hash;  // of the live content; of the deleted one for a deletion
  bool deleted = false;
  bool own_echo = false;  // made by this device in its own tree
  bool by_this_device = false;
};

// What is on disk at the path: nothing, a file with this content, or something that is no
// file (a folder, a link, or a file that cannot be read now).
struct Disk {
  enum Kind { none, file, other } kind = none;
  std::string hash;
  static Disk nothing() { return {}; }
  static Disk of(std::string h) { return {file, std::move(h)}; }
  static Disk not_a_file() { return {other, {}}; }
};

enum class Act {
  nothing,       // in step already, or nothing that this side may do
  send,          // commit the disk's content, based on `base_version`
  send_delete,   // commit the deletion of the base's version
  adopt,         // the disk (or the base) already holds the platform's content: record it
  adopt_intent,  // the platform holds this device's unanswered commit: record it as sent
  place,         // put the platform's content in place (the disk holds only base content)
  remove,        // delete the local file (it holds exactly the deleted base content)
  forget,        // drop the row; what is on disk (if anything) goes up at the next scan
  defer,         // wait: the disk holds an edit that must go up first, or an answer is due
};

struct Decision {
  Act act = Act::nothing;
  std::optional<int64_t> base_version;  // for send and send_delete
  bool operator==(const Decision&) const = default;
};

// The scan's decision for a path: `base` its row, `disk` what the walk found there. The scan
// decides only once the platform said what became of every earlier commit.
Decision plan_scan(const std::optional<Base>& base, const Disk& disk);

// The pull's decision for one change of the feed: `base` the row of the change's path, or
// for a deletion the row of its node wherever it is; `intent` an unanswered commit of
// the path.
Decision plan_pull(const std::optional<Base>& base, const Disk& disk,
                   const std::optional<Intent>& intent, const Remote& remote);

// A commit of this device that the platform took after a change that this device had not
// seen: the change comes before the commit in the feed, at the commit's node or path.
struct Sent {
  std::optional<int64_t> node_id;
  std::optional<int64_t> base;  // the version it was made on; none for a new file
  std::string hash;             // the content it wrote; for a deletion, the one it deleted
  bool deleted = false;
  std::string path;
};

enum class Unseen {
  nothing,       // the commit was made on that content, or wrote the same
  delete_there,  // a deletion that missed its node, which had only moved: it follows
  bring_back,    // the commit replaced or deleted that content: it comes back beside its name
};

// What becomes of the unseen change `remote` (at `path`) that the commit `sent` replaced or
// deleted on the platform. The platform takes a new file or a deletion whatever its path
// holds, so content this device never saw is brought back, never left to history alone.
Unseen plan_unseen(const Sent& sent, const Remote& remote, const std::string& path);

}  // namespace sync
