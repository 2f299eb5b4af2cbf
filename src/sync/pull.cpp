// Pull: applies the platform's changes feed to the local folders and the index.
// Every write goes to a ".mirola-tmp" file beside the target, is checked against
// the expected hash, and is renamed into place; targets stay inside their roots.
#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "core/json_read.h"
#include "core/log.h"
#include "core/text.h"
#include "sync/assemble.h"
#include "sync/client.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/index.h"
#include "sync/mirrors.h"
#include "sync/placement_hook.h"
#include "sync/planner.h"
#include "sync/root_check.h"
#include "sync/state.h"

namespace sync {
namespace fs = core::fs;

std::string beside_name(const std::string& p, int n) {
  return p + (n == 1 ? " (çakışma)" : fmt::format(" (çakışma {})", n));
}

bool is_beside(const std::string& path, const std::string& of) {
  if (path == beside_name(of, 1)) return true;
  const std::string numbered = of + " (çakışma ";
  if (!path.starts_with(numbered) || !path.ends_with(")")) return false;
  const std::string n = path.substr(numbered.size(), path.size() - numbered.size() - 1);
  return !n.empty() && n.size() < 6 && n.front() != '0' &&
         std::all_of(n.begin(), n.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

namespace {

// What became of a change. A deferred one waits for a local edit of its file to be
// committed first; it and a failed one are kept as pending and tried again at the
// next pull; only a platform that gives no answer ends the pull.
struct Outcome {
  enum Kind { applied, deferred, failed } kind = applied;
  core::Error error;  // why it failed
};
Outcome failed(core::Error e) {
  return {Outcome::failed, std::move(e)};
}
Outcome local_fail(std::string t) {
  return failed(core::err(std::move(t)));
}
const Outcome kDeferred{Outcome::deferred, {}};

struct Page {
  SyncConfig cfg;
  SlugMap slugs;
  RootsMap roots;
  std::set<int64_t> waiting;  // the nodes whose changes were pending before this pull
  std::set<int64_t> clashed;  // the nodes whose files met a folder of their name holding files
};

// A node's row and the path it is at.
using NodeRow = std::optional<std::pair<std::string, IndexRow>>;

bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::optional<std::string> file_hash(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
  auto h = hash_file(p);
  if (!h) return std::nullopt;
  return h->hash;
}

// The local folders of the roots of namespace `ns`: sync never removes one of them.
std::vector<fs::path> root_folders(const Page& page, int64_t ns) {
  std::vector<fs::path> out;
  if (page.cfg.deviceId == ns)
    for (const auto& r : page.cfg.roots)
      if (r.kind != "file") out.push_back(fs::path(r.localPath).lexically_normal());
  for (const auto& [source, r] : mirror_sources(page.cfg, page.slugs, page.roots))
    if (source == ns) out.push_back(fs::path(r.localPath).lexically_normal());
  for (const auto& m : page.cfg.shareMirrors)
    if (m.deviceId == ns)
      if (auto d = share_path(mirror_root(page.cfg), m, m.path))
        out.push_back(fs::path(*d).lexically_normal());
  return out;
}

// Removes the folders above `target` that its removal left empty, up to the root that
// holds it (the root's own folder stays).
void remove_emptied_parents(const Page& page, int64_t ns, const fs::path& target) {
  const auto roots = root_folders(page, ns);
  for (fs::path p = target.lexically_normal().parent_path(); p.has_relative_path();
       p = p.parent_path()) {
    const bool below_root = std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) {
      return p != r && core::is_inside(r, p);
    });
    std::error_code ec;
    if (!below_root || !fs::is_directory(fs::symlink_status(p, ec)) || !fs::is_empty(p, ec) ||
        !fs::remove(p, ec))
      return;
  }
}

// Removes the file at `local` when it still holds `hash`; an edited file stays. The
// system's text when the removal fails.
std::optional<std::string> remove_if_unchanged(const fs::path& local, const std::string& hash) {
  if (file_hash(local) != hash) return std::nullopt;
  std::error_code ec;
  if (fs::remove(local, ec) || !ec) return std::nullopt;
  return fmt::format("silinemedi: {}", core::os_error_text(ec.value()));
}

// The folder `dir` holds folders at most, at any depth (links count as files).
bool holds_no_file(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec)) return false;
  return !ec;
}

// The first of the names `name(1)`, `name(2)`, … where nothing is.
template <class Name>
fs::path first_free(Name name) {
  for (int n = 1;; ++n) {
    fs::path q = name(n);
    if (!sync::exists(q)) return q;
  }
}

// The name a file takes beside a folder of its own name: the first free one.
fs::path aside_name(const fs::path& p) {
  return first_free([&](int n) { return beside_name(p.string(), n); });
}

// Where the file of the row at `rel` (locally `target`) is: at `target`, unless nothing or a
// folder is there; then it may be beside, where a pull placed it while a folder held the name
// (the folder may have gone since): at the first name beside that has no row of its own and
// still holds the row's `hash`. Else `target`.
fs::path placed_file(sqlite3* d, int64_t ns, const std::string& rel, const fs::path& target,
                     const std::string& hash) {
  std::error_code ec;
  const auto kind = fs::symlink_status(target, ec);
  if (fs::exists(kind) && !fs::is_directory(kind)) return target;
  for (int n = 1;; ++n) {
    const fs::path q = beside_name(target.string(), n);
    if (!sync::exists(q)) return target;
    if (!idx_get(d, ns, beside_name(rel, n)) && file_hash(q) == hash) return q;
  }
}

// A file of this device that no scan has sent yet stands where a folder above the target
// of `rel` must be, below the root of namespace `ns` that holds it.
bool unsent_file_above(sqlite3* d, const Page& page, int64_t ns, std::string rel,
                       const fs::path& target) {
  const auto roots = root_folders(page, ns);
  for (fs::path p = target.lexically_normal().parent_path(); p.has_relative_path();
       p = p.parent_path()) {
    rel = rel.substr(0, rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/'));
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const fs::path& r) { return p != r && core::is_inside(r, p); }))
      return false;
    std::error_code ec;
    const auto kind = fs::symlink_status(p, ec);
    if (!fs::exists(kind)) continue;
    if (!fs::is_regular_file(kind)) return false;
    const auto row = idx_get(d, ns, rel);
    return !row || file_hash(p) != row->hash;
  }
  return false;
}

// A free name beside `p` for the moment a file steps aside for a folder of its own name.
fs::path step_aside_name(const fs::path& p) {
  return first_free([&](int n) {
    return p.string() + fmt::format(".mirola-move{}", n == 1 ? "" : std::to_string(n));
  });
}

// What is at `p` for the planner.
Disk disk_at(const fs::path& p) {
  std::error_code ec;
  const auto kind = fs::symlink_status(p, ec);
  if (!fs::exists(kind)) return Disk::nothing();
  if (!fs::is_regular_file(kind)) return Disk::not_a_file();
  auto h = hash_file(p);
  if (!h) return Disk::not_a_file();
  return Disk::of(h->hash);
}

std::optional<Base> base_of(const std::optional<IndexRow>& row, std::optional<int64_t> node) {
  if (!row) return std::nullopt;
  return Base{row->hash, row->version_id, node};
}

std::optional<Intent> intent_at(sqlite3* d, int64_t ns, const std::string& rel) {
  auto i = idx_get_intent(d, ns, rel);
  if (!i) return std::nullopt;
  return Intent{i->row.hash};
}

// `c` for the planner; in a root started afresh this device's own changes count too.
Remote remote_of(const NodeChange& c, int64_t own, bool fresh = false) {
  return Remote{c.id,
                c.versionId,
                c.hash,
                c.isDeleted,
                c.authorDeviceId == own && c.deviceId == own && !fresh,
                c.authorDeviceId == own};
}

// Records this device's commit of `c.path`, whose answer was lost, as the version `c` shows,
// and keeps it as sent, as its answer would have been: a new file takes the node at its path
// whatever that holds, and what it took unseen comes back.
void adopt(sqlite3* d, const NodeChange& c, const CommitIntent& i) {
  if (c.seq > 0) {
    const auto base = idx_get_by_node(d, c.deviceId, c.id);
    idx_put_sent(d, {c.deviceId, c.path, c.id, base ? base->second.version_id : std::nullopt,
                     i.row.hash, false, c.seq});
  }
  IndexRow row = i.row;
  row.version_id = c.versionId;
  // The node is at this path now: a row of it elsewhere (the name a move left) is no file of
  // the platform's, and taken as vanished it would delete the node where it went.
  idx_del_node_elsewhere(d, c.deviceId, c.id, c.path);
  idx_put(d, c.deviceId, c.path, row, c.id);
}

void adopt_intent(sqlite3* d, const NodeChange& c) {
  auto i = idx_get_intent(d, c.deviceId, c.path);
  if (!i) return;
  adopt(d, c, *i);
  idx_drop_intent(d, c.deviceId, c.path);
}

// The commits of this device whose answers were lost and that the page shows arrived,
// wherever the page shows them (a later change of the node may follow); the latest that
// shows the content, should an earlier commit have sent it too. A commit that an earlier read
// of the feed did not show is learned where the page shows it as its node's last change and
// nothing here took its path since.
void learn_intents(sqlite3* d, const std::vector<NodeChange>& changes, int64_t own) {
  const bool open = idx_has_intents(d);
  const bool unshown_kept = idx_has_unshown(d);
  std::set<int64_t> later;  // nodes that a later change of the page moves on
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const NodeChange& c = *it;
    if (c.kind == "dir") continue;
    const bool last = later.insert(c.id).second;
    const auto remote = remote_of(c, own);
    const auto intent = open ? intent_at(d, c.deviceId, c.path) : std::nullopt;
    if (intent) {
      if (plan_pull(std::nullopt, Disk::nothing(), intent, remote).act == Act::adopt_intent)
        adopt_intent(d, c);
      continue;
    }
    if (!unshown_kept || !last || !remote.by_this_device || c.isDeleted) continue;
    const auto unshown = idx_get_unshown(d, c.deviceId, c.path);
    if (!unshown || unshown->row.hash != c.hash || idx_get(d, c.deviceId, c.path)) continue;
    adopt(d, c, *unshown);
    idx_drop_unshown(d, c.deviceId, c.path);
  }
}

// The deletions of this device whose answers were lost and that the page shows arrived: the
// row of the deleted node is still at the path deleted (an answer takes it). Learned as the
// answer would have been: the row goes, and the deletion is kept as sent, so that content of
// another device that it deleted before this device saw it comes back. A row of the node at
// another path is where the node was before another device moved it to the path deleted: the
// pull leaves that place as the node left it.
void learn_deletions(sqlite3* d, const std::vector<NodeChange>& changes, int64_t own) {
  for (const auto& c : changes) {
    if (!c.isDeleted || c.kind == "dir" || c.authorDeviceId != own) continue;
    const auto row = idx_get_by_node(d, c.deviceId, c.id);
    if (!row || row->first != c.path) continue;
    idx_put_sent(d,
                 {c.deviceId, c.path, c.id, row->second.version_id, row->second.hash, true, c.seq});
    idx_del(d, c.deviceId, row->first);
  }
}

// The same file in the same state as far as a rename can tell: a rename sets the ctime.
bool same_state(const FileStamp& a, const FileStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// The local stamp of content hashed between the look that took `before` and now, when
// nothing changed meanwhile; else none, and the next scan hashes the file.
std::optional<LocalStamp> stamp_if_unchanged(const std::optional<FileStamp>& before,
                                             const fs::path& p) {
  const auto now = stamp_of(p);
  if (!before || !now || *now != *before) return std::nullopt;
  return local_stamp(*now);
}

// Puts a checked version in place when the target still is what was checked (`before`), and
// records exactly what it placed. The version is exchanged with the target, which is checked
// once more where it went: content written in between is put back and the change waits. The
// row keeps the placed file's stamp only when no write can hide behind it: the file is still
// as the rename left it, and its mtime is older than the rename's ctime, so that any later
// write (whose mtime is no older than that) changes the stamp. Else the next scan hashes it.
Outcome place_version(sqlite3* d, core::AtomicFile& file, const std::optional<FileStamp>& before,
                      const fs::path& target, const NodeChange& c, const PlacementWatch& watch) {
  // (The rename below syncs the file first.)
  auto h = hash_file(file.temp_path());
  const auto placed = stamp_of(file.temp_path());
  // A folder above the target was renamed while the version came (the temporary file went
  // with it, and goes when `file` does): the next pull places the version where it went.
  if (!placed) return kDeferred;
  if (!h || h->hash != *c.hash) return local_fail("indirilen içerik beklenen özetle uyuşmuyor");
  if (stamp_of(target) != before) return kDeferred;
  if (watch) watch(PlacementStep::before_rename, target);
  auto renamed = file.commit_if([&](const std::optional<fs::path>& replaced) {
    const auto was = replaced ? stamp_of(*replaced) : std::nullopt;
    return was && before ? same_state(*was, *before) : !was && !before;
  });
  if (!renamed) return failed(renamed.failure());
  if (!*renamed) return kDeferred;
  if (watch) watch(PlacementStep::after_rename, target);
  const FileStamp left = stamp_of(**renamed);
  std::optional<LocalStamp> stamp;
  if (stamp_of(target) == left && same_state(left, *placed) && left.mtime_ns < left.ctime_ns)
    stamp = local_stamp(left);
  std::optional<std::string> blocks;
  if (!h->blocks.empty()) blocks = join_ids(h->blocks);
  const int64_t ms = placed->mtime_ns / 1000000 - (placed->mtime_ns % 1000000 < 0 ? 1 : 0);
  // What is left at the node's old name, if anything, is no longer that node: it goes up as
  // new at the next scan rather than as the node's deletion.
  idx_del_node_elsewhere(d, c.deviceId, c.id, c.path);
  idx_put(d, c.deviceId, c.path,
          IndexRow{static_cast<int64_t>(h->size), ms, *c.hash, c.versionId, blocks, stamp}, c.id);
  return {};
}

std::optional<std::string> joined_blocks(const fs::path& p) {
  auto h = hash_file(p);
  if (!h || h->blocks.empty()) return std::nullopt;
  return join_ids(h->blocks);
}

std::string last_component(const std::string& rel) {
  auto slash = rel.rfind('/');
  return core::lossy_utf8(slash == std::string::npos ? rel : rel.substr(slash + 1));
}

// Streams a version into a temporary file beside `target`, not yet committed; a
// status outside 2xx is an error like any other.
core::Result<core::AtomicFile> download_version(core::AppHandle& app, SyncState& st,
                                                const Client& cl, const std::string& api,
                                                const NodeChange& c, const std::string& target) {
  ProgressGate gate;
  float progress = 0;
  auto report = [&] {
    set_status(app, st, [&](Status& s) {
      s.transferring = Transfer{last_component(c.path), progress, "down"};
    });
  };
  const uint64_t hint = c.size && *c.size > 0 ? static_cast<uint64_t>(*c.size) : 0;
  OD_ASSIGN(FetchedVersion got,
            fetch_version(cl, api, *c.versionId, target, hint, [&](uint64_t done, uint64_t all) {
              progress = static_cast<float>(done) / static_cast<float>(all);
              if (gate.pass()) report();
            }));
  if (!got.file) {
    core::log_warn("app_lib::sync", "sync: indirilemedi {} ({} {})", c.path, got.refusal.status,
                   got.refusal.reason);
    return core::http_err(got.refusal.status, fmt::format("indirilemedi ({} {})",
                                                          got.refusal.status, got.refusal.reason));
  }
  if (gate.held()) report();
  return std::move(*got.file);
}

// Whether `s`, a commit of this device, was made on the node of `c` at or after `c`: the node
// then holds what the commit wrote (a feed that lags shows the one before the other).
bool commits_after(const SentCommit& s, const NodeChange& c) {
  return s.ns == c.deviceId && s.node_id == c.id && s.seq >= c.seq;
}

// Whether this device holds at the path of `c` a version other than the one `c` shows.
bool holds_other(sqlite3* d, const NodeChange& c) {
  const auto row = idx_get(d, c.deviceId, c.path);
  return row && row->version_id != c.versionId;
}

// The nodes that a commit of this device replaced or deleted on the platform before it saw
// their last state: for each, the change that gave it that state (another device's, live,
// at the commit's node or path) and the commit, oldest first. A node can be taken more than
// once: another device may have changed what an earlier commit put there before a later one
// took it again.
using Taken = std::pair<size_t, const SentCommit*>;
using Replaced = std::map<int64_t, std::vector<Taken>>;
Replaced replaced_unseen(sqlite3* d, const std::vector<NodeChange>& changes,
                         const std::vector<SentCommit>& sent, int64_t own) {
  Replaced out;
  for (const auto& r : sent) {
    // Each node's last change by others up to the commit (what the commit did is this
    // device's own).
    std::map<int64_t, size_t> before;
    for (size_t i = 0; i < changes.size(); ++i)
      if (changes[i].deviceId == r.ns && changes[i].kind != "dir" && changes[i].seq <= r.seq &&
          changes[i].authorDeviceId != own)
        before[changes[i].id] = i;
    for (const auto& [node, i] : before) {
      const NodeChange& c = changes[i];
      auto& taken = out[node];
      // An earlier commit took the place of that change already; this one wrote over that
      // commit's own content.
      if (c.isDeleted ||
          std::any_of(taken.begin(), taken.end(), [&](const Taken& t) { return t.first == i; }))
        continue;
      // A deletion names a path: it took the node that was there, or missed one that had
      // moved away (unchanged, the deletion follows it; changed, it stays). It does not follow
      // to a name where this device holds another version of its own, such as an edit that
      // the platform kept as a conflict version of that node: the change is applied there.
      const bool followed = r.node_id == c.id && r.base == c.versionId && !holds_other(d, c);
      const bool took = r.del ? r.rel == c.path || followed : r.node_id == c.id || r.rel == c.path;
      if (took) taken.push_back({i, &r});
    }
  }
  std::erase_if(out, [](const auto& node) { return node.second.empty(); });
  return out;
}

// A commit of this device that took the place of `c`, a change another device made before
// it, when one did.
const SentCommit* superseding(const Replaced& replaced, const NodeChange& c) {
  const auto it = replaced.find(c.id);
  if (it == replaced.end()) return nullptr;
  for (const auto& [i, r] : it->second)
    if (c.seq <= r->seq) return r;
  return nullptr;
}

// The first name beside `c.path` that neither the index, the disk nor the page holds.
std::optional<NodeChange> beside_free(sqlite3* d, const Page& page,
                                      const std::vector<NodeChange>& changes, const NodeChange& c) {
  for (int n = 1; n < 1000; ++n) {
    NodeChange at = c;
    at.path = beside_name(c.path, n);
    const auto target = local_target(page.cfg, page.slugs, at);
    if (!target) return std::nullopt;
    const bool listed = std::any_of(changes.begin(), changes.end(), [&](const NodeChange& o) {
      return o.deviceId == c.deviceId && o.path == at.path && !o.isDeleted;
    });
    if (!listed && !idx_get(d, c.deviceId, at.path) && !sync::exists(*target)) return at;
  }
  return std::nullopt;
}

// `c` moved out of the way of files: where a folder above its path is a file here (or the page
// puts one there), that folder takes the first name beside it that no file holds, so that
// what `c` holds can be placed below it.
NodeChange below_folders(const Page& page, const std::vector<NodeChange>& changes, NodeChange c) {
  const auto file_at = [&](const std::string& rel) {
    NodeChange at = c;
    at.path = rel;
    const auto target = local_target(page.cfg, page.slugs, at);
    std::error_code ec;
    if (target && fs::exists(fs::symlink_status(*target, ec)) &&
        !fs::is_directory(fs::symlink_status(*target, ec)))
      return true;
    return std::any_of(changes.begin(), changes.end(), [&](const NodeChange& o) {
      return o.deviceId == c.deviceId && o.path == rel && !o.isDeleted && o.kind != "dir";
    });
  };
  const auto roots = root_folders(page, c.deviceId);
  for (size_t slash = c.path.find('/'); slash != std::string::npos;
       slash = c.path.find('/', slash + 1)) {
    const std::string folder = c.path.substr(0, slash);
    NodeChange at = c;
    at.path = folder;
    const auto target = local_target(page.cfg, page.slugs, at);
    if (!target) continue;
    const fs::path t = fs::path(*target).lexically_normal();
    // Only a folder below a root can move; the root itself is the user's.
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const fs::path& r) { return t != r && core::is_inside(r, t); }))
      continue;
    if (!file_at(folder)) continue;
    std::string free = beside_name(folder, 1);
    for (int n = 2; file_at(free) && n < 1000; ++n) free = beside_name(folder, n);
    c.path = free + c.path.substr(slash);
    slash = free.size();
  }
  return c;
}

// Puts the version `c` names at `c.path` as a new local file, without a row: the next scan
// sends it as new. Nothing is replaced; a version that the platform refuses is logged and
// left, while a failure that may pass (no answer, or the platform busy or failing) ends
// the pull, which reads the page again next time and tries again.
// (A copy beside the name, not the name itself: the user who deleted or replaced it may
// have deleted or replaced it again on the device that wrote it.)
core::Status bring_back(core::AppHandle& app, SyncState& st, const Client& cl,
                        const std::string& api, const Page& page, const NodeChange& c) {
  const auto target = local_target(page.cfg, page.slugs, c);
  if (!target) return {};
  std::error_code ec;
  fs::create_directories(fs::path(*target).parent_path(), ec);
  auto file = download_version(app, st, cl, api, c, *target);
  if (!file) {
    core::log_warn("app_lib::sync", "sync: geri getirilemedi {}: {}", c.path, file.error());
    const core::Error& e = file.failure();
    const bool refused = e.is(core::ErrorKind::http_status) && e.code >= 400 && e.code < 500 &&
                         e.code != 408 && e.code != 429;
    return refused ? core::Status{} : std::move(file).take_error();
  }
  if (auto flushed = file->flush(); !flushed) return {};
  auto h = hash_file(file->temp_path());
  if (!h || h->hash != *c.hash) return {};
  auto placed = file->commit_if([](const std::optional<fs::path>& replaced) { return !replaced; });
  if (!placed || !*placed) return {};
  core::log_info("app_lib::sync", "sync: görülmeden değiştirilen içerik geri getirildi {}", c.path);
  st.mark_dirty(*target);
  return {};
}

// Content of other devices that a commit of this device replaced or deleted on the platform
// before this device saw it: for each node, its last such change of the page. It comes back
// also where its device changed or deleted the node again since: that device may have done so
// on what this device's commit put there. A deletion
// that missed its node, which had only moved, follows it there: the row goes to the new name
// without a file, and the next scan sends the deletion.
bool mirror_without_name(const Page& page, const NodeChange& c, int64_t own);

core::Status bring_back_unseen(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                               const std::string& api, const Page& page,
                               const std::vector<NodeChange>& changes, const Replaced& unseen,
                               int64_t own) {
  std::map<int64_t, size_t> last;
  for (size_t i = 0; i < changes.size(); ++i) last[changes[i].id] = i;
  for (const auto& [id, taken] : unseen)
    for (const auto& [i, r] : taken) {
      const NodeChange& c = changes[i];
      const Sent commit{r->node_id, r->base, r->hash, r->del, r->rel};
      switch (plan_unseen(commit, remote_of(c, own), c.path)) {
        case Unseen::nothing:
          break;
        case Unseen::delete_there: {
          if (last[id] != i || idx_get(d, c.deviceId, c.path)) break;
          // (A folder of that name here holds no file of the node: the deletion follows too.)
          std::error_code ec;
          if (const auto target = local_target(page.cfg, page.slugs, c);
              target && (!exists(*target) || fs::is_directory(fs::symlink_status(*target, ec)))) {
            idx_put(
                d, c.deviceId, c.path,
                IndexRow{c.size.value_or(0), 0, r->hash, c.versionId, std::nullopt, std::nullopt},
                c.id);
            st.mark_dirty(*target);
          }
          break;
        }
        case Unseen::bring_back: {
          // A mirror's folder is named after its device: without the name (the device list did
          // not arrive) the copy would go to a folder that no scan reads, so the pull ends here
          // and reads this page again next time.
          if (mirror_without_name(page, c, own)) return core::err("cihaz listesi alınamadı");
          // Where a folder of its path became a file, the copy goes into a folder beside that
          // file, under its own name when that is free.
          const NodeChange clear = below_folders(page, changes, c);
          const auto target = local_target(page.cfg, page.slugs, clear);
          if (clear.path != c.path && target && !exists(*target) &&
              !idx_get(d, c.deviceId, clear.path))
            OD_TRY(bring_back(app, st, cl, api, page, clear));
          else if (auto free = beside_free(d, page, changes, clear))
            OD_TRY(bring_back(app, st, cl, api, page, *free));
          break;
        }
      }
    }
  return {};
}

// A node that moved to a place that is already taken: the new place is settled like any
// changed file there (the platform's version takes it), so the old place is left: its copy
// goes when unchanged (an edited one stays and goes up as new) and its row goes either way.
void leave_old_place(sqlite3* d, const Page& page, const NodeChange& c,
                     const std::pair<std::string, IndexRow>& node, const std::string& target) {
  NodeChange old = c;
  old.path = node.first;
  auto old_target = local_target(page.cfg, page.slugs, old);
  if (old_target)
    old_target = placed_file(d, c.deviceId, node.first, *old_target, node.second.hash).string();
  if (old_target && *old_target != target && file_hash(*old_target) == node.second.hash) {
    std::error_code ec;
    fs::remove(*old_target, ec);
  }
  idx_del(d, c.deviceId, node.first);
}

// A change that a commit of this device took the place of is not applied; only the place its
// node left, if it moved, is left here too: the node is where the change put it (or, for a
// deletion, where it was deleted). Where a commit of this device made at or after the change
// moved the node on, the node is where that commit put it.
void skip_superseded(sqlite3* d, const Page& page, const NodeChange& c,
                     const std::vector<SentCommit>& sent) {
  idx_drop_pending(d, c.id);
  if (c.kind == "dir") return;
  const auto target = local_target(page.cfg, page.slugs, c);
  const auto old = idx_get_by_node_elsewhere(d, c.deviceId, c.id, c.path);
  if (!old || !target) return;
  const bool moved_on = std::any_of(sent.begin(), sent.end(), [&](const SentCommit& s) {
    return commits_after(s, c) && s.rel == old->first;
  });
  if (!moved_on) leave_old_place(d, page, c, *old, *target);
}

// Settles where the change's file goes: where a pull placed an earlier version beside a
// folder of its name, or beside a folder that still holds files. None when it can be placed
// at `target`; else why it waits or failed.
std::optional<Outcome> settle_target(sqlite3* d, Page& page, const NodeChange& c,
                                     std::string& target) {
  const int64_t ns = c.deviceId;
  for (;;) {
    // A later version of a file that a pull placed beside a folder of its name goes where
    // that one is, while it holds the content of the row.
    if (const auto row = idx_get(d, ns, c.path)) {
      const fs::path placed = placed_file(d, ns, c.path, target, row->hash);
      if (placed != target) {
        target = placed.string();
        continue;
      }
    }
    // A file of this device where the platform has a folder above the target holds what no
    // scan has sent yet: the scan moves it aside, and the change waits for that.
    if (unsent_file_above(d, page, ns, c.path, target)) return kDeferred;
    // A folder that synced deletions or renames left without files gives way to the file of
    // its name; one that still holds files waits for the rest of the pull (renames may empty
    // it). One that holds files then keeps the name: the file is placed beside it, its row
    // stays at the platform's name, and the next scan sends the move to the name beside.
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(target, ec))) return std::nullopt;
    if (!holds_no_file(target)) {
      if (!page.waiting.count(c.id)) {
        page.clashed.insert(c.id);
        return kDeferred;
      }
      target = aside_name(target).string();
      continue;
    }
    if (fs::remove_all(target, ec) == static_cast<std::uintmax_t>(-1) || ec)
      return local_fail("aynı adda, içi dolu bir klasör var");
    return std::nullopt;
  }
}

// Where this device holds the node of `c` at its old name (`node`): that name's local target,
// or where a pull placed the node's file beside it.
std::optional<std::string> old_place(sqlite3* d, const Page& page, const NodeChange& c,
                                     const std::pair<std::string, IndexRow>& node) {
  NodeChange old = c;
  old.path = node.first;
  auto target = local_target(page.cfg, page.slugs, old);
  if (!target) return std::nullopt;
  return placed_file(d, c.deviceId, node.first, *target, node.second.hash).string();
}

// Where the node of a change with unchanged content was renamed on the platform but is
// gone here (deleted, or replaced by a folder): the deletion is of this node, so its row goes
// to the new name and the next scan settles what is there from that base. Nothing there: the
// deletion follows the file (placed anew, the renamed content would come back), and the
// change is done; a file: it goes up as the node's next version. A newer content there is
// placed below: it wins over the older deletion. `node` is cleared once it is settled.
std::optional<Outcome> follow_gone_node(sqlite3* d, const Page& page, const NodeChange& c,
                                        const std::string& target, NodeRow& node) {
  const int64_t ns = c.deviceId;
  if (node && node->first != c.path && node->second.hash == *c.hash) {
    const auto old_target = old_place(d, page, c, *node);
    std::error_code ec;
    const bool there = exists(target);
    if (old_target &&
        (!exists(*old_target) || fs::is_directory(fs::symlink_status(*old_target, ec))) &&
        !(there && idx_get(d, ns, c.path))) {
      IndexRow moved = node->second;
      moved.version_id = c.versionId;
      moved.local.reset();
      idx_del(d, ns, node->first);
      idx_put(d, ns, c.path, moved, c.id);
      if (!there) return Outcome{};
      node.reset();
    }
  }
  if (node && node->first != c.path && exists(target)) {
    leave_old_place(d, page, c, *node, target);
    node.reset();
  }
  return std::nullopt;
}

// What a pull decided for one file, and what it looked at to decide.
struct FilePlan {
  std::optional<IndexRow> row;
  std::optional<Intent> intent;
  Remote remote;
  std::optional<FileStamp> before;  // the target's stamp, taken before it was hashed
  Disk disk;
  Decision decision;
};

// A place decided for a node that this device still holds at its old name: the file goes to
// the new name with it, and an edit that no scan has sent yet goes up from there, based on
// the version it was made on, as the node's next version or a conflict. None when the pull
// goes on with `plan` (re-planned for the moved file); else the change is done or waits.
std::optional<Outcome> move_from_old_place(SyncState& st, sqlite3* d, const Page& page,
                                           const NodeChange& c, const std::string& target,
                                           const std::pair<std::string, IndexRow>& node,
                                           FilePlan& plan) {
  const int64_t ns = c.deviceId;
  const auto old_target = old_place(d, page, c, node);
  std::error_code ec;
  const auto was = old_target ? stamp_of(*old_target) : std::nullopt;
  const auto old_hash = was ? file_hash(*old_target) : std::nullopt;
  const bool same = old_hash == node.second.hash;
  if (st.on_placement && was) st.on_placement(PlacementStep::looked, *old_target);
  if (!old_hash || exists(target)) return std::nullopt;
  fs::path from = *old_target;
  // A file that moved below a folder of its own name steps aside for that folder first.
  const bool below_itself = from != fs::path(target) && core::is_inside(from, target);
  if (below_itself) {
    const fs::path aside = step_aside_name(from);
    fs::rename(from, aside, ec);
    if (!ec) from = aside;
  }
  fs::create_directories(fs::path(target).parent_path(), ec);
  if (!ec) fs::rename(from, target, ec);
  if (ec && from != *old_target) {
    // Back to its name, or (should a folder have taken it) kept where it stepped aside.
    std::error_code back;
    fs::remove(*old_target, back);
    fs::rename(from, *old_target, back);
  }
  if (ec) return std::nullopt;
  core::log_info("app_lib::sync", "sync: yeniden adlandırıldı {} → {}", node.first, c.path);
  // The row goes with the file. Its stamp is kept only when the file is still the row's
  // content as hashed: an edit, made before or meanwhile, is found by the next scan and goes
  // up from this base.
  const auto now = stamp_of(target);
  const bool unchanged = same && now && same_state(*now, *was);
  IndexRow moved = node.second;
  moved.mtime = mtime_ms(target);
  moved.local = unchanged ? std::optional(local_stamp(*now)) : std::nullopt;
  if (moved.hash == *c.hash) moved.version_id = c.versionId;
  idx_del(d, ns, node.first);
  idx_put(d, ns, c.path, moved, c.id);
  if (moved.hash == *c.hash) return Outcome{};
  if (!unchanged) return kDeferred;
  plan.row = moved;
  plan.before = now;
  plan.disk = Disk::of(moved.hash);
  plan.decision = plan_pull(base_of(plan.row, std::nullopt), plan.disk, plan.intent, plan.remote);
  return std::nullopt;
}

// Brings the version and puts it in place: built from the blocks of the local copy where it
// can be, else downloaded whole.
Outcome fetch_and_place(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                        const std::string& api, const Page& page, const NodeChange& c,
                        const std::string& target, const FilePlan& plan) {
  if (plan.row && plan.row->blocks && plan.disk.kind == Disk::file) {
    set_status(app, st, [&](Status& s) {
      s.state = "syncing";
      s.transferring = Transfer{last_component(c.path), 0.5f, "down"};
    });
    auto r = assemble_blocks(cl, api, c.id, *c.versionId, target, *plan.row->blocks, *c.hash);
    if (r && *r) return place_version(d, **r, plan.before, target, c, st.on_placement);
    if (!r)
      core::log_warn("app_lib::sync", "sync: birleştirme başarısız {}: {}", c.path, r.error());
  }
  set_status(app, st, [&](Status& s) {
    s.state = "syncing";
    s.transferring = Transfer{last_component(c.path), 0.0f, "down"};
  });
  std::error_code ec;
  fs::create_directories(fs::path(target).parent_path(), ec);
  auto got = download_version(app, st, cl, api, c, target);
  if (!got) {
    return failed(got.failure());
  }
  // The target must still be inside its root at the moment of the rename.
  if (!local_target(page.cfg, page.slugs, c)) return local_fail("hedef kök dışında");
  return place_version(d, *got, plan.before, target, c, st.on_placement);
}

Outcome apply_file(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                   const std::string& api, Page& page, const NodeChange& c, std::string target,
                   int64_t own, bool fresh) {
  const int64_t ns = c.deviceId;
  if (!c.hash || !c.versionId) return {};
  if (auto settled = settle_target(d, page, c, target)) return *settled;
  NodeRow node = idx_get_by_node(d, ns, c.id);
  if (auto settled = follow_gone_node(d, page, c, target, node)) return *settled;
  FilePlan plan{idx_get(d, ns, c.path), intent_at(d, ns, c.path), remote_of(c, own, fresh)};
  // The disk is looked at only when the row does not already hold the platform's content.
  // Its stamp is taken before it is hashed: a write during the hashing then shows at the rename.
  const bool indexed = plan.row && plan.row->hash == *c.hash;
  plan.before = stamp_of(target);
  plan.disk = indexed ? Disk::nothing() : disk_at(target);
  if (st.on_placement && !indexed) st.on_placement(PlacementStep::looked, target);
  plan.decision = plan_pull(base_of(plan.row, std::nullopt), plan.disk, plan.intent, plan.remote);
  const auto& row = plan.row;
  switch (plan.decision.act) {
    case Act::adopt_intent:
      adopt_intent(d, c);
      return {};
    case Act::adopt:
      if (indexed)
        idx_put(d, ns, c.path,
                IndexRow{row->size, row->mtime, row->hash, c.versionId, row->blocks, row->local},
                c.id);
      else
        idx_put(d, ns, c.path,
                IndexRow{c.size.value_or(0), mtime_ms(target), *c.hash, c.versionId,
                         joined_blocks(target), stamp_if_unchanged(plan.before, target)},
                c.id);
      return {};
    case Act::place:
      if (node && node->first != c.path)
        if (auto moved = move_from_old_place(st, d, page, c, target, *node, plan)) return *moved;
      break;
    case Act::defer:
      break;
    default:
      return {};
  }
  // A file that differs from its row holds an edit no scan has committed yet: it goes up
  // first and meets the platform's conflict rule there. Nothing replaces the target unless it
  // still is what was checked here.
  if (plan.decision.act != Act::place) return kDeferred;
  return fetch_and_place(app, st, d, cl, api, page, c, target, plan);
}

// A deleted folder (or a file where the platform had a folder): removes the files that
// the index knows and whose content is unchanged, and forgets the rows of the others, which
// stay on disk and go up as new at the next scan. A folder goes only when it ends up empty
// and is the deleted one or holds a file the index knew; a link is never followed. A file
// that cannot be removed keeps its row, and the deletion stays pending.
Outcome remove_synced_dir(sqlite3* d, const Page& page, const NodeChange& c,
                          const std::string& target) {
  std::string base = c.path;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::set<fs::path> known_dirs{fs::path(target)};
  std::optional<std::string> failure;
  for (auto& [rel, row] : idx_list_prefix(d, c.deviceId, c.path)) {
    const std::string below = rel.size() > base.size() ? rel.substr(base.size() + 1) : "";
    fs::path local = below.empty() ? fs::path(target) : fs::path(path_join(target, below));
    if (!core::is_inside(target, local)) continue;
    if (auto failed = remove_if_unchanged(local, row.hash)) {
      failure = failed;
      continue;
    }
    idx_del(d, c.deviceId, rel);
    for (size_t slash = below.find('/'); slash != std::string::npos;
         slash = below.find('/', slash + 1))
      known_dirs.insert(path_join(target, below.substr(0, slash)));
  }
  // Deepest first: a folder sorts after every folder that contains it.
  for (auto it = known_dirs.rbegin(); it != known_dirs.rend(); ++it) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(*it, ec)) && fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
  if (failure) return local_fail(*failure);
  remove_emptied_parents(page, c.deviceId, target);
  return {};
}

// A deleted file: it goes where its node's row is (also under the name it had before a
// rename), and only when it holds exactly the deleted content.
Outcome apply_deletion(sqlite3* d, const Page& page, const NodeChange& c, const std::string& target,
                       bool fresh, int64_t own) {
  const int64_t ns = c.deviceId;
  std::string rel = c.path;
  fs::path where = target;
  auto row = idx_get(d, ns, rel);
  auto node = row ? idx_node(d, ns, rel) : std::nullopt;
  if (!row || (node && *node != c.id)) {
    if (auto moved = idx_get_by_node(d, ns, c.id); moved && moved->first != c.path) {
      NodeChange old = c;
      old.path = moved->first;
      if (auto old_target = local_target(page.cfg, page.slugs, old)) {
        rel = moved->first;
        row = moved->second;
        node = c.id;
        where = *old_target;
      }
    }
  }
  if (row) where = placed_file(d, ns, rel, where, row->hash);
  // In a root started afresh, a file without a row goes only when it is a copy of the
  // very content that was deleted; any other content goes up at the next scan.
  if (!row && fresh && c.hash && file_hash(target) == c.hash) {
    std::error_code ec;
    fs::remove(target, ec);
  }
  const Decision plan = plan_pull(base_of(row, node), row ? disk_at(where) : Disk::nothing(),
                                  intent_at(d, ns, rel), remote_of(c, own, fresh));
  switch (plan.act) {
    case Act::remove:
      if (auto failed = remove_if_unchanged(where, row->hash)) return local_fail(*failed);
      idx_del(d, ns, rel);
      remove_emptied_parents(page, ns, where);
      return {};
    case Act::forget:
      idx_del(d, ns, rel);
      return {};
    case Act::defer:
      return kDeferred;
    default:
      return {};
  }
}

// The slug of the mirrored device of `c` when it cannot name a folder.
std::optional<std::string> refused_slug(const Page& page, const NodeChange& c) {
  auto it = page.slugs.find(c.deviceId);
  if (it == page.slugs.end() || safe_slug(it->second)) return std::nullopt;
  for (const auto& m : page.cfg.mirrors)
    if (m.enabled && m.sourceDeviceId == c.deviceId) return it->second;
  return std::nullopt;
}

bool mirror_without_name(const Page& page, const NodeChange& c, int64_t own) {
  if (c.deviceId == own || page.slugs.count(c.deviceId)) return false;
  for (const auto& m : page.cfg.shareMirrors)
    if (m.enabled && m.deviceId == c.deviceId) return false;
  return std::any_of(page.cfg.mirrors.begin(), page.cfg.mirrors.end(), [&](const MirrorCfg& m) {
    return m.enabled && m.sourceDeviceId == c.deviceId;
  });
}

// Why a change of this device's roots or mirrors has no local place: a mirror folder that
// cannot be named, or a name or a link on the way that leads outside its root. Nothing for a
// change that is not this device's.
std::optional<std::string> unplaceable(const Page& page, const NodeChange& c) {
  if (auto slug = refused_slug(page, c))
    return fmt::format("cihazın klasör adı kullanılamaz: \"{}\"", core::lossy_utf8(*slug));
  if (has_place(page.cfg, c)) return "bu ad bu cihazda yerleştirilemiyor ya da kök dışına çıkıyor";
  return std::nullopt;
}

Outcome apply_change(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                     const std::string& api, Page& page, const NodeChange& c, int64_t own) {
  // A root starting afresh takes this device's own changes too: its index forgot them.
  const auto holder = root_record_of(d, c.deviceId, c.path);
  const bool fresh = holder && holder->fresh;
  if (c.authorDeviceId == own && c.deviceId == own && !fresh) return {};
  if (c.hasConflict) {
    bool ours = c.deviceId == own;
    for (const auto& m : page.cfg.mirrors) ours |= m.enabled && m.sourceDeviceId == c.deviceId;
    for (const auto& m : page.cfg.shareMirrors) ours |= m.enabled && m.deviceId == c.deviceId;
    if (ours)
      record_conflict(app, st, {c.id, c.path, c.deviceId, 0, c.versionId.value_or(0), now_iso()},
                      true);
  }
  // A mirror's folder is named after its device: without the name (the device list did
  // not arrive), the change waits for the next pull instead of going to a stand-in folder.
  if (mirror_without_name(page, c, own)) return kDeferred;
  auto target = local_target(page.cfg, page.slugs, c);
  if (!target) {
    if (auto why = unplaceable(page, c)) return local_fail(*why);
    // A root switched off or removed keeps its place in the feed: the change waits, and
    // applies over the rows it left once the root is on again.
    if (holder && !holder->local.empty()) return kDeferred;
    return {};
  }
  // A root folder that is missing or replaced is never made again nor written into: the
  // change waits, and the scan has reported the root.
  if (root_unavailable(holder)) return kDeferred;
  if (c.kind == "dir") {
    if (c.isDeleted) return remove_synced_dir(d, page, c, *target);
    std::error_code ec;
    fs::create_directories(*target, ec);
    return {};
  }
  if (c.isDeleted) return apply_deletion(d, page, c, *target, fresh, own);
  return apply_file(app, st, d, cl, api, page, c, *target, own, fresh);
}

// Applies one change; one that is not applied is kept as pending (a failure is
// reported the first time), a platform out of reach ends the pull.
core::Status apply_or_keep(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                           const std::string& api, Page& page, const NodeChange& c, int64_t own) {
  Outcome o = apply_change(app, st, d, cl, api, page, c, own);
  if (o.kind == Outcome::failed && o.error.no_answer()) return o.error;
  if (o.kind == Outcome::applied) {
    idx_drop_pending(d, c.id);
    return {};
  }
  const std::string& why = o.error.text;
  const std::string error = why.empty() ? "" : fmt::format("{}: {}", c.path, why);
  if (idx_put_pending(d, {c.id, c.seq, core::dump(to_json(c)), error})) {
    std::string msg = fmt::format("Sunucudan çekme: {}", error);
    set_status(app, st, [&](Status& s) { s.error = msg; });
    app.emit("sync:error", core::Json{{"message", msg}});
  }
  return {};
}

// sync_stop was asked while the engine runs this pull.
bool stop_asked(SyncState& st) {
  auto in = st.locked();
  return in->engine_alive && !in->running;
}

std::vector<NodeChange> decode_pending(const std::vector<PendingChange>& kept) {
  std::vector<NodeChange> out;
  for (const auto& p : kept)
    if (auto j = core::parse_json(p.change))
      if (auto c = decode_node_change(*j)) out.push_back(*c);
  return out;
}

// One page of the feed after `since`.
core::Result<ChangesResp> feed_page(const Client& cl, const std::string& api, int64_t since) {
  OD_ASSIGN(auto resp, cl.get(fmt::format("{}/api/sync/changes?since={}&limit=500", api, since)));
  if (!is_success(resp)) return core::err(api_err(resp));
  auto parsed = parse_changes_resp(resp.body);
  if (!parsed) return core::errf("error decoding response body: {}", parsed.error());
  if (parsed->more && parsed->seq <= since)
    return core::errf("sunucu değişiklik akışında ilerlemiyor (seq {})", parsed->seq);
  return std::move(*parsed);
}

// The part of the feed that no pull has applied yet, as a scan reads it.
struct Unpulled {
  std::string api;
  int64_t since = 0;
  std::optional<int64_t> own;
  fs::path dir;
};

// Calls `each` on every page of the feed after the saved lastSeq, to its end.
core::Status read_unpulled(const Client& cl, const Unpulled& u,
                           const std::function<void(const ChangesResp&)>& each) {
  for (int64_t since = u.since;;) {
    OD_ASSIGN(auto page, feed_page(cl, u.api, since));
    each(page);
    since = page.seq;
    if (!page.more) return {};
  }
}

core::Result<std::pair<Client, Unpulled>> unpulled(SyncState& st) {
  Unpulled u;
  OD_ASSIGN(Client cl, [&] {
    auto in = st.locked();
    u.api = in->api_base;
    u.since = in->cfg.lastSeq;
    u.own = in->cfg.deviceId;
    u.dir = in->sync_dir;
    return client(*in);
  }());
  return std::pair{std::move(cl), std::move(u)};
}

// The newest version of node `node` that holds `hash` as the file's content (not a conflict
// or a deletion), from the node's version list.
core::Result<std::optional<int64_t>> version_holding(const Client& cl, const std::string& api,
                                                     int64_t node, const std::string& hash) {
  OD_ASSIGN(auto resp, cl.get(fmt::format("{}/api/sync/nodes/{}/versions", api, node)));
  if (!is_success(resp)) return core::err(api_err(resp));
  auto list = core::parse_json(resp.body);
  if (!list || !list->is_array())
    return core::errf("error decoding response body: {}", list ? "not a list" : list.error());
  const auto flag = [](const core::Json& v, const char* key) {
    const auto f = v.find(key);
    return f != v.end() && f->is_boolean() && f->get<bool>();
  };
  std::optional<int64_t> found, found_no;
  for (const auto& v : *list) {
    if (!v.is_object() || flag(v, "isConflict") || flag(v, "isDelete")) continue;
    const auto id = v.find("id"), h = v.find("hash"), no = v.find("versionNo");
    if (id == v.end() || !id->is_number_integer() || h == v.end() || *h != hash) continue;
    const std::optional<int64_t> number =
        no != v.end() && no->is_number_integer() ? std::optional(no->get<int64_t>()) : std::nullopt;
    if (!found || (number && (!found_no || *number > *found_no))) {
      found = id->get<int64_t>();
      found_no = number;
    }
  }
  return found;
}

// How long a commit that the feed did not show is waited for: longer than any feed lags.
constexpr auto kUnshownKept = std::chrono::minutes(10);

// What the feed read through its end did not show of the commits whose answers were lost: an
// edit of a known node may have arrived where a feed that lags does not show it yet, so the
// node's versions tell. Any other commit (a new file, a move) holds nothing back any longer:
// the next scan sends it again. It is set aside for a while, should it have arrived: a later
// page that shows it then tells this device what it did.
core::Status settle_unshown_intents(const Client& cl, const std::string& api, sqlite3* d) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  idx_drop_unshown_before(
      d, now - std::chrono::duration_cast<std::chrono::milliseconds>(kUnshownKept).count());
  for (const auto& i : idx_intents(d)) {
    const auto row = idx_get(d, i.ns, i.rel);
    const auto node = row ? idx_node(d, i.ns, i.rel) : std::nullopt;
    if (!node) idx_keep_unshown(d, i, now);
    if (!node || row->hash == i.row.hash) continue;
    OD_ASSIGN(const auto version, version_holding(cl, api, *node, i.row.hash));
    if (!version || *version == row->version_id) continue;
    NodeChange arrived;
    arrived.id = *node;
    arrived.deviceId = i.ns;
    arrived.path = i.rel;
    arrived.versionId = *version;
    adopt_intent(d, arrived);
  }
  idx_drop_intents(d);
  return {};
}

}  // namespace

core::Status learn_lost_answers(SyncState& st) {
  OD_ASSIGN(auto feed, unpulled(st));
  const auto& [cl, u] = feed;
  if (!u.own) return {};
  OD_ASSIGN(Db conn, db(u.dir));
  if (!idx_has_intents(conn.get())) return {};
  OD_TRY(read_unpulled(
      cl, u, [&](const ChangesResp& page) { learn_intents(conn.get(), page.changes, *u.own); }));
  return settle_unshown_intents(cl, u.api, conn.get());
}

core::Result<std::map<int64_t, NodeChange>> unpulled_changes(SyncState& st) {
  OD_ASSIGN(auto feed, unpulled(st));
  const auto& [cl, u] = feed;
  std::map<int64_t, NodeChange> last;
  OD_TRY(read_unpulled(cl, u, [&](const ChangesResp& page) {
    for (const auto& c : page.changes)
      if (c.kind != "dir") last[c.id] = c;
  }));
  // A change that a later commit of this device took the place of no longer says where its
  // node is or what it holds: the commit does. (A feed that lags shows the one before the other.)
  OD_ASSIGN(Db conn, db(u.dir));
  for (const auto& sent : idx_sent(conn.get())) {
    const auto it = sent.node_id ? last.find(*sent.node_id) : last.end();
    if (it != last.end() && commits_after(sent, it->second)) last.erase(it);
  }
  return last;
}

std::optional<std::string> pending_failure(sqlite3* d) {
  std::optional<std::string> out;
  for (const auto& p : idx_pending(d))
    if (!p.error.empty()) out = fmt::format("Sunucudan çekme: {}", p.error);
  for (auto& [local, why] : idx_stopped_roots(d)) out = std::move(why);
  return out;
}

// The roots of each mirrored device, and which of them the platform no longer knows.
void learn_mirrored_roots(SyncState& st, const Client& cl, const std::string& api,
                          const std::set<int64_t>& sources) {
  for (int64_t id : sources) {
    auto resp = cl.get(fmt::format("{}/api/sync/devices/{}/roots", api, id));
    note_gone_device(st, id, resp && resp->status == 404);
    if (!resp || !is_success(*resp)) continue;
    auto j = core::parse_json_strict(resp->body);
    if (!j) continue;
    auto roots = core::read_list<RootCfg>(*j, decode_root);
    if (!roots) continue;
    st.locked()->device_roots[id] = *roots;
  }
}

// The folder names of the account's devices, asked for while none is known or one is unsafe.
void learn_device_slugs(SyncState& st, const Client& cl, const std::string& api) {
  {
    auto in = st.locked();
    const auto& slugs = in->device_slugs;
    if (!slugs.empty() &&
        std::all_of(slugs.begin(), slugs.end(), [](const auto& s) { return safe_slug(s.second); }))
      return;
  }
  auto resp = cl.get(api + "/api/sync/devices");
  if (!resp) return;
  auto j = core::parse_json(resp->body);
  if (!j || !j->is_array()) return;
  auto in = st.locked();
  for (const auto& e : *j) {
    if (!e.is_object()) continue;
    auto id = e.find("id"), slug = e.find("slug");
    if (id == e.end() || slug == e.end() || !slug->is_string()) continue;
    if (auto v = core::read_i64(*id)) in->device_slugs[*v] = slug->get<std::string>();
  }
}

// A change of this device that a later commit of this device wrote over: the row of the node
// holds that commit (or the commit deleted the node), whose change a feed that lags shows
// later. (In its own tree the device skips its changes anyway; in a mirror the older one would
// put back what it wrote before. A root started afresh holds no row of what it forgot.)
bool followed_by_own_commit(sqlite3* d, const std::vector<SentCommit>& sent, const NodeChange& c,
                            int64_t own) {
  if (c.authorDeviceId != own) return false;
  std::optional<bool> held;
  return std::any_of(sent.begin(), sent.end(), [&](const SentCommit& s) {
    if (!commits_after(s, c)) return false;
    if (!held) held = idx_get_by_node(d, c.deviceId, c.id).has_value();
    return *held || s.del;
  });
}

// Applies `c`, unless a commit of this device replaced its node before it saw this change or
// took its place since.
core::Status apply_unless_replaced(core::AppHandle& app, SyncState& st, sqlite3* d,
                                   const Client& cl, const std::string& api, Page& page,
                                   const std::vector<SentCommit>& sent, const Replaced& replaced,
                                   const NodeChange& c, int64_t own) {
  if (superseding(replaced, c) || followed_by_own_commit(d, sent, c, own)) {
    skip_superseded(d, page, c, sent);
    return {};
  }
  return apply_or_keep(app, st, d, cl, api, page, c, own);
}

// Applies one page of the feed. Only a node's last change in the page counts: it says where the
// node ended. Deleted files go first, so that a folder that replaced a file (or the reverse)
// finds its place free. What another device did before a commit of this one took its place is
// not applied: the commit replaced it on the platform, and what it replaced unseen comes back.
core::Status apply_page(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                        const std::string& api, Page& page, const std::vector<NodeChange>& changes,
                        int64_t own) {
  learn_intents(d, changes, own);
  learn_deletions(d, changes, own);
  const auto sent = idx_sent(d);
  const Replaced replaced = replaced_unseen(d, changes, sent, own);
  OD_TRY(bring_back_unseen(app, st, d, cl, api, page, changes, replaced, own));
  std::map<int64_t, size_t> last;
  for (size_t i = 0; i < changes.size(); ++i) last[changes[i].id] = i;
  for (bool deleted_files : {true, false})
    for (size_t i = 0; i < changes.size(); ++i) {
      const auto& c = changes[i];
      if (last[c.id] != i || (c.isDeleted && c.kind != "dir") != deleted_files) continue;
      OD_TRY(apply_unless_replaced(app, st, d, cl, api, page, sent, replaced, c, own));
    }
  return {};
}

// Applies the changes that were pending before this pull and that no newer change of their
// node settled; then a folder that still holds files keeps its name, and the file of that
// name goes beside it.
core::Status apply_left(core::AppHandle& app, SyncState& st, sqlite3* d, const Client& cl,
                        const std::string& api, Page& page, const std::vector<NodeChange>& left,
                        int64_t own) {
  const auto sent = idx_sent(d);
  const Replaced replaced = replaced_unseen(d, left, sent, own);
  OD_TRY(bring_back_unseen(app, st, d, cl, api, page, left, replaced, own));
  for (const auto& c : left)
    OD_TRY(apply_unless_replaced(app, st, d, cl, api, page, sent, replaced, c, own));
  for (const auto& c : decode_pending(idx_pending(d)))
    if (page.clashed.count(c.id)) {
      page.waiting.insert(c.id);
      OD_TRY(apply_or_keep(app, st, d, cl, api, page, c, own));
    }
  return {};
}

core::Status pull(core::AppHandle& app, SyncState& st) {
  std::string api;
  int64_t since = 0;
  std::optional<int64_t> own;
  std::set<int64_t> sources;
  OD_ASSIGN(Client cl, [&] {
    auto in = st.locked();
    api = in->api_base;
    since = in->cfg.lastSeq;
    own = in->cfg.deviceId;
    for (const auto& m : in->cfg.mirrors)
      if (m.enabled) sources.insert(m.sourceDeviceId);
    return client(*in);
  }());
  if (!own) return {};
  learn_mirrored_roots(st, cl, api, sources);
  learn_device_slugs(st, cl, api);
  std::vector<NodeChange> retry;
  std::set<int64_t> handled;
  Page page;
  fs::path dir;
  auto snapshot = [&] {
    auto in = st.locked();
    page.cfg = in->cfg;
    page.slugs = in->device_slugs;
    page.roots = in->device_roots;
    dir = in->sync_dir;
  };
  for (bool first = true;; first = false) {
    if (!first && stop_asked(st)) return {};
    OD_ASSIGN(auto parsed, feed_page(cl, api, since));
    snapshot();
    OD_ASSIGN(Db conn, db(dir));
    if (first) {
      retry = decode_pending(idx_pending(conn.get()));
      for (const auto& c : retry) page.waiting.insert(c.id);
    }
    OD_TRY(apply_page(app, st, conn.get(), cl, api, page, parsed.changes, *own));
    for (const auto& c : parsed.changes) handled.insert(c.id);
    since = parsed.seq;
    {
      auto in = st.locked();
      in->cfg.lastSeq = since;
      save_cfg(in->sync_dir, in->cfg);
    }
    if (!parsed.more) break;
  }
  // What was pending before this pull and not settled by a newer change of its node.
  snapshot();
  OD_ASSIGN(Db conn, db(dir));
  std::vector<NodeChange> left;
  for (const auto& c : retry)
    if (!handled.count(c.id)) left.push_back(c);
  OD_TRY(apply_left(app, st, conn.get(), cl, api, page, left, *own));
  idx_end_fresh(conn.get());
  idx_drop_sent_through(conn.get(), since);
  // The whole feed was read: what it does not show of this device's commits is settled.
  OD_TRY(settle_unshown_intents(cl, api, conn.get()));
  auto failed = pending_failure(conn.get());
  if (!failed) failed = gone_devices_text(st);
  set_status(app, st, [&](Status& s) {
    s.state = failed ? "error" : "idle";
    s.transferring.reset();
    s.error = failed;
    s.lastSyncAt = now_iso();
    s.lastSeq = since;
  });
  app.emit("sync:changed", core::Json::object());
  return {};
}

}  // namespace sync
