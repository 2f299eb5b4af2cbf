#include "sync/planner.h"

namespace sync {

Decision plan_scan(const std::optional<Base>& base, const Disk& disk) {
  if (disk.kind == Disk::other) return {};
  if (disk.kind == Disk::none) {
    if (!base) return {};
    // A row of no version names nothing the platform could delete: it goes, the file
    // stays wherever it is.
    if (!base->version_id) return {Act::forget};
    return {Act::send_delete, base->version_id};
  }
  if (!base || !base->version_id) return {Act::send, kNoVersion};
  if (base->hash == disk.hash) return {Act::adopt};
  return {Act::send, base->version_id};
}

Decision plan_pull(const std::optional<Base>& base, const Disk& disk,
                   const std::optional<Intent>& intent, const Remote& remote) {
  // This device's own commit whose answer was lost: the platform says it arrived.
  if (intent && remote.by_this_device && !remote.deleted && remote.hash == intent->hash)
    return {Act::adopt_intent};
  if (remote.own_echo) return {};
  if (remote.deleted) {
    if (!base) return {};
    // A deletion removes only what it deleted: the row of another node (a newer
    // create at the same path) is not its business.
    if (base->node_id && *base->node_id != remote.node_id) return {};
    if (intent) return {Act::defer};
    if (disk.kind == Disk::file && disk.hash == base->hash) return {Act::remove};
    return {Act::forget};
  }
  if (!remote.hash || !remote.version_id) return {};
  if (base && base->hash == *remote.hash) return {Act::adopt};
  if (disk.kind == Disk::file && disk.hash == *remote.hash) return {Act::adopt};
  if (intent) return {Act::defer};
  if (disk.kind == Disk::none) return {Act::place};
  // The disk holds content that the base accounts for: the platform's newer one replaces it.
  if (disk.kind == Disk::file && base && disk.hash == base->hash) return {Act::place};
  return {Act::defer};
}

Unseen plan_unseen(const Sent& sent, const Remote& remote, const std::string& path) {
  if (remote.deleted || !remote.hash || !remote.version_id) return Unseen::nothing;
  const bool same_node = sent.node_id && *sent.node_id == remote.node_id;
  const bool unchanged = same_node && sent.base == remote.version_id;
  // A deletion of another path missed the node: it follows a node that only moved.
  if (sent.deleted && path != sent.path) return unchanged ? Unseen::delete_there : Unseen::nothing;
  if (unchanged) return Unseen::nothing;
  if (*remote.hash == sent.hash) return Unseen::nothing;
  return Unseen::bring_back;
}

}  // namespace sync
