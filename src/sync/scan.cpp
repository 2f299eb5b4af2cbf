// Scan and commit: finds new, changed, moved and deleted files under the roots,
// uploads the blocks the store lacks and commits the changes per namespace.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/ignore.h"
#include "sync/mirrors.h"
#include "sync/scan_phases.h"
#include "sync/state.h"
#include "sync/walk.h"

namespace sync {
namespace fs = core::fs;

namespace {

// `rel` lies below the folder `dir` (given without a trailing "/").
bool under_prefix(std::string_view rel, std::string_view dir) {
  return rel.size() > dir.size() && rel.starts_with(dir) && rel[dir.size()] == '/';
}

// `path` lies at or below one of `folders`.
bool below_any(const std::string& path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& f) { return path == f || under_prefix(path, f); });
}

// The folder whose ignore rules apply to a root: a file root's parent.
fs::path ignore_base(const RootCfg& root) {
  fs::path base =
      root.kind == "file" ? fs::path(root.localPath).parent_path() : fs::path(root.localPath);
  return base.empty() ? fs::path(root.localPath) : base;
}

std::vector<RootCfg> roots_of(const std::vector<ScanRoot>& roots, int64_t ns) {
  std::vector<RootCfg> out;
  for (const auto& r : roots)
    if (r.ns == ns) out.push_back(r.root);
  return out;
}

// A copy of the shared state that the scan works from.
Snapshot take_snapshot(SyncState& st) {
  Snapshot snap;
  auto in = st.locked();
  snap.cfg = in->cfg;
  snap.dir = in->sync_dir;
  snap.ignore_lines = in->ignore_lines;
  snap.mirror_roots = mirror_sources(in->cfg, in->device_slugs, in->device_roots);
  return snap;
}

// The program's own folders, never walked inside a root: the sync dir, the data and
// cache folders and the mirror root (whose roots are scanned as roots of their own).
std::set<std::string> own_folders(core::AppHandle& app, const Snapshot& snap) {
  std::set<std::string> out;
  for (const fs::path& p :
       {snap.dir, app.data_dir(), app.cache_dir(), fs::path(mirror_root(snap.cfg))}) {
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (!text.empty()) out.insert(text);
  }
  return out;
}

const char* kLostIndexText =
    "Yerel eşitleme dizini bulunamadı ya da okunamadı: klasörler sunucuyla yeniden "
    "karşılaştırılıyor, hiçbir dosya silinmez; farklı içerikler çakışma olarak saklanır.";

// Logs `why` and shows it on the sync screen.
void report(core::AppHandle& app, const std::string& why) {
  core::log_warn("app_lib::sync", "sync: {}", why);
  app.emit("sync:error", core::Json{{"message", why}});
}

// Sets a damaged index aside the first time this run scans, and reports it; true when it did.
bool check_index_once(core::AppHandle& app, SyncState& st, const fs::path& dir) {
  {
    auto in = st.locked();
    if (in->index_checked) return false;
    in->index_checked = true;
  }
  auto why = set_aside_damaged_index(dir);
  if (why) report(app, *why);
  return why.has_value();
}

// Reports the roots that stopped at this scan, once each, and asks for the pull from 0
// that a root starting afresh waits for.
void report_roots(core::AppHandle& app, SyncState& st, sqlite3* d, const RootCheck& checked) {
  if (!checked.fresh.empty()) {
    {
      auto in = st.locked();
      in->cfg.lastSeq = 0;
      save_cfg(in->sync_dir, in->cfg);
      // Scanned again once they have settled, by then after the pull.
      const auto now = core::Clock::now();
      for (const auto& local : checked.fresh) in->dirty[fs::path(local)] = now;
    }
    st.request_pull();
  }
  for (const auto& why : checked.newly_stopped) report(app, why);
  if (!checked.newly_stopped.empty() || checked.resumed) {
    const auto failed = pending_failure(d);
    set_status(app, st, [&](Status& s) {
      s.state = failed ? "error" : "idle";
      s.error = failed;
    });
  }
}

}  // namespace

const std::vector<std::string>& Entry::blocks() const {
  static const std::vector<std::string> none;
  return change.blocks ? *change.blocks : none;
}

std::vector<ScanRoot> scan_roots(const Snapshot& s, int64_t own) {
  std::vector<ScanRoot> out;
  for (const auto& r : s.cfg.roots)
    if (r.enabled) out.push_back({own, r});
  const std::string base = mirror_root(s.cfg);
  for (const auto& m : s.cfg.shareMirrors) {
    if (!m.enabled || m.mode != "rw") continue;
    auto local = share_path(base, m, m.path);
    if (!local) continue;
    out.push_back(
        {m.deviceId, RootCfg{*local, m.path, m.kind == "file" ? "file" : "dir", "rw", true}});
  }
  for (const auto& [ns, r] : s.mirror_roots) out.push_back({ns, r});
  return out;
}

namespace {

std::string without_trailing_slashes(std::string rel) {
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  return rel;
}

// `rel` is a row of the root at `prefix` (its path without trailing "/"), as a deletion counts.
bool row_of_root(const RootCfg& root, const std::string& prefix, std::string_view rel) {
  return rel == root.relPath || under_prefix(rel, prefix);
}

// The walk of one root against its rows: each walked file meets the row of its path, if any,
// and the rows the walk passes unmet go to `unmet`. The walk gives the paths in byte order,
// as the rows come; a path out of that order (a name that the platform's form changes) is
// looked up on its own.
class RootMerge {
 public:
  RootMerge(sqlite3* d, int64_t ns, const std::string& prefix, Unmet& unmet)
      : d_(d), ns_(ns), rows_(d, ns, prefix, upper_bound_of(prefix)), unmet_(unmet) {
    advance();
  }

  // The row of `rel`, if any, valid until the next call.
  const IndexStamp* meet(const std::string& rel) {
    if (last_ && rel <= *last_) return meet_out_of_order(rel);
    last_ = rel;
    while (have_ && cur_.rel < rel) pass_unmet();
    if (!have_ || cur_.rel != rel) return nullptr;
    met_ = cur_;
    after_met_ = true;
    advance();
    return &met_;
  }

  // Passes the rows after the last walked file; the database's error text if a read failed.
  core::Status finish() {
    while (have_) pass_unmet();
    if (failed_) return core::err(*failed_);
    return {};
  }

 private:
  // The first text after every one that begins with `prefix`; none when all do.
  static std::optional<std::string> upper_bound_of(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
    if (prefix.empty()) return std::nullopt;
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
  }

  void advance() {
    auto next = rows_.next(cur_);
    if (!next) failed_ = next.error();
    have_ = next && *next;
  }

  void pass_unmet() {
    unmet_.run.push_back(!unmet_.rels.empty() && !after_met_);
    unmet_.rels.push_back(cur_.rel);
    after_met_ = false;
    advance();
  }

  const IndexStamp* meet_out_of_order(const std::string& rel) {
    auto at = std::lower_bound(unmet_.rels.begin(), unmet_.rels.end(), rel);
    if (at != unmet_.rels.end() && *at == rel) {
      const auto i = static_cast<size_t>(at - unmet_.rels.begin());
      unmet_.rels.erase(at);
      unmet_.run.erase(unmet_.run.begin() + static_cast<long>(i));
      if (i < unmet_.run.size()) unmet_.run[i] = false;
    }
    auto row = idx_get(d_, ns_, rel);
    if (!row) return nullptr;
    met_ = {rel, row->size, row->mtime, row->version_id, row->local};
    return &met_;
  }

  sqlite3* d_;
  int64_t ns_;
  StampCursor rows_;
  Unmet& unmet_;
  IndexStamp cur_, met_;
  bool have_ = false;
  bool after_met_ = false;  // a row was met since the last unmet one
  std::optional<std::string> last_;
  std::optional<std::string> failed_;
};

}  // namespace

core::Status walk_roots(sqlite3* d, const std::vector<ScanRoot>& present, const DirtyPaths& dirty,
                        const std::vector<std::string>& ignore_lines,
                        const std::set<std::string>& own_folders, ScanSpill& spill,
                        UnmetRows& unmet, Skipped& skipped) {
  const SkipFn skip = [&](const fs::path& p, const std::string& why) {
    if (dirty.related(p)) skipped.emplace_back(p, why);
  };
  unmet.assign(present.size(), {});
  for (size_t k = 0; k < present.size(); ++k) {
    const auto& [ns, root] = present[k];
    auto ignore = build_ignore(ignore_base(root), ignore_lines);
    RootMerge index(d, ns, without_trailing_slashes(root.relPath), unmet[k]);
    walk_root(
        root, ignore, own_folders,
        [&](const fs::path& file, const FileStamp* now) {
          if (!dirty.related(file)) return;
          auto rel = to_rel(root, file);
          if (!rel) return;
          const IndexStamp* stamp = index.meet(*rel);
          if (!now) return;
          if (stamp && stamp->version_id && stamp->size == now->size &&
              stamp->local == local_stamp(*now))
            return;
          spill.add_candidate({ns, std::move(*rel), file.native(), stamp != nullptr, *now});
        },
        skip,
        [&, ns = ns, &root = root](const fs::path& folder) { record_mount(d, ns, root, folder); });
    OD_TRY(index.finish());
  }
  return {};
}

namespace {

// Whether the row `rel` of the root at place `k` is left to another present root of its
// namespace: one whose walk met it, or one before it that counts it as its own.
bool counted_elsewhere(const std::vector<ScanRoot>& present, const UnmetRows& unmet, size_t k,
                       const std::string& rel) {
  for (size_t j = 0; j < present.size(); ++j) {
    if (j == k || present[j].ns != present[k].ns) continue;
    const std::string prefix = without_trailing_slashes(present[j].root.relPath);
    if (!rel.starts_with(prefix)) continue;
    const auto& rels = unmet[j].rels;
    if (!std::binary_search(rels.begin(), rels.end(), rel)) return true;
    if (j < k && row_of_root(present[j].root, prefix, rel)) return true;
  }
  return false;
}

}  // namespace

void find_vanished(sqlite3* d, const std::vector<ScanRoot>& present,
                   const std::vector<ScanRoot>& all, const DirtyPaths& dirty,
                   const std::vector<std::string>& held, const UnmetRows& unmet, ScanSpill& spill) {
  for (size_t k = 0; k < present.size(); ++k) {
    const auto& [ns, root] = present[k];
    const auto same_ns = roots_of(all, ns);
    const std::string prefix = without_trailing_slashes(root.relPath);
    const Unmet& missed = unmet[k];
    CheckedFolder folder;
    std::vector<std::string> gone;  // the next of this root's vanished rows, in rel order
    std::vector<bool> run;
    const auto keep_gone = [&] {
      const auto rows = idx_get_in_order(d, ns, gone, run);
      for (size_t i = 0; i < gone.size(); ++i)
        if (rows[i]) spill.add_vanished({std::move(gone[i]), std::move(*rows[i]), ns});
      gone.clear();
      run.clear();
    };
    std::string gone_folder;  // a folder (with its "/") found missing
    for (size_t i = 0; i < missed.rels.size(); ++i) {
      const std::string& rel = missed.rels[i];
      if (!row_of_root(root, prefix, rel) || counted_elsewhere(present, unmet, k, rel)) continue;
      auto hit = root_for_rel_in_order(same_ns, rel, folder);
      if (!hit || !dirty.related(hit->second) || below_any(hit->second, held)) continue;
      // A folder in a file's place (or the reverse) is that file's deletion. Nothing is in a
      // folder that is not there: the rows of a moved folder are not looked up one by one.
      const std::string& place = hit->second;
      const std::string_view folder_of(place.data(), place.rfind('/') + 1);
      if (folder_of != gone_folder) {
        struct stat kind {};
        if (::lstat(place.c_str(), &kind) == 0 && !S_ISDIR(kind.st_mode)) continue;
        gone_folder.clear();
        const std::string folder(folder_of);
        if (!folder.empty() && ::lstat(folder.c_str(), &kind) != 0) gone_folder = folder;
      }
      run.push_back(!gone.empty() && missed.run[i] && gone.back() == missed.rels[i - 1]);
      gone.push_back(rel);
      if (gone.size() == kCommitBatch) keep_gone();
    }
    keep_gone();
  }
  spill.index_vanished();
}

PlatformFiles waiting_platform_files(sqlite3* d) {
  PlatformFiles out;
  for (const auto& p : idx_pending(d)) {
    auto j = core::parse_json(p.change);
    if (!j) continue;
    auto c = decode_node_change(*j);
    if (c && !c->isDeleted && c->kind != "dir" && c->hash && c->versionId)
      out[{c->deviceId, c->path}] = *c;
  }
  return out;
}

namespace {

std::optional<Base> base_of(const std::optional<IndexRow>& row) {
  if (!row) return std::nullopt;
  return Base{row->hash, row->version_id, std::nullopt};
}

}  // namespace

namespace {

// The content of a file that has no row when its stamp is that of a vanished row's file of
// the same namespace, and that row: renaming a folder leaves the files in it as they were, so
// that this is the row's file moved, with the row's content. The file is not read.
struct MovedFile {
  StableHash content;
  Entry::StampRow row;
};
std::optional<MovedFile> moved_content(const Candidate& c, ScanSpill& spill) {
  if (!spill.any_vanished()) return std::nullopt;
  const FileStamp& now = c.stamp;
  const LocalStamp stamp = local_stamp(now);
  for (auto& [id, v] : spill.with_inode(stamp.inode)) {
    if (v.ns != c.ns || v.row.local != stamp || v.row.size != now.size) continue;
    if (!v.row.blocks && now.size > 0) continue;
    MovedFile out{{}, {id, std::move(v.rel), v.row.version_id}};
    out.content.stamp = now;
    FileHash& h = out.content.hash.emplace();
    h.size = static_cast<uint64_t>(now.size);
    h.hash = v.row.hash;
    if (v.row.blocks)
      for (const auto& block : split_ids(*v.row.blocks)) h.blocks.emplace_back(block);
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Entry> hash_candidates(sqlite3* d, std::vector<Candidate> candidates,
                                   const PlatformFiles& platform, ScanSpill& spill,
                                   std::vector<fs::path>& changing, Skipped& skipped) {
  // Pages reserved for candidates that need no change are never touched.
  std::vector<Entry> out;
  out.reserve(candidates.size());
  for (auto& c : candidates) {
    auto row = c.known ? idx_get(d, c.ns, c.rel) : std::nullopt;
    // Blocks of two states of one file never go up together: the state that was
    // hashed is the one described below, and a file that keeps changing waits.
    auto moved = row ? std::nullopt : moved_content(c, spill);
    auto stable = moved ? std::move(moved->content) : hash_stable(c.file);
    if (!stable.hash) {
      if (stable.changing) changing.push_back(c.file);
      if (!stable.error.empty()) skipped.emplace_back(c.file, "okunamadı: " + stable.error);
      continue;
    }
    const auto& h = stable.hash;
    const int64_t size = stable.stamp.size;
    const int64_t ns_time = stable.stamp.mtime_ns;
    const int64_t mtime = ns_time / 1000000 - (ns_time % 1000000 < 0 ? 1 : 0);
    const LocalStamp local = local_stamp(stable.stamp);
    std::optional<std::string> blocks;
    if (!h->blocks.empty()) blocks = join_ids(h->blocks);
    auto live = row ? platform.end() : platform.find({c.ns, c.rel});
    if (live != platform.end() && live->second.hash == h->hash) {
      // The platform already holds this content: the file is that version.
      idx_put(d, c.ns, c.rel, IndexRow{size, mtime, h->hash, live->second.versionId, blocks, local},
              live->second.id);
      idx_drop_pending(d, live->second.id);
      continue;
    }
    const Decision plan = plan_scan(base_of(row), Disk::of(h->hash));
    if (plan.act == Act::send) {
      Entry e;
      e.change.path = std::move(c.rel);
      e.change.size = h->size;
      e.change.hash = h->hash;
      e.change.blocks = h->blocks;
      e.change.mtime = iso_from_ms(mtime);
      e.base = plan.base_version;
      e.create = plan.base_version == kNoVersion && live == platform.end();
      e.local = std::move(c.file);
      e.ns = c.ns;
      e.size = size;
      e.mtime = mtime;
      e.local_stamp = local;
      if (moved) e.stamp_row = std::move(moved->row);
      out.push_back(std::move(e));
    } else if (plan.act == Act::adopt) {
      idx_put(d, c.ns, c.rel, IndexRow{size, mtime, h->hash, row->version_id, blocks, local},
              std::nullopt);
    }
  }
  return out;
}

namespace {

// The vanished row of `e`'s namespace, not yet paired, that shares the most blocks with `e`
// (at least half of the larger block list of the two; the first of them in the order
// added), and how many blocks it shares. A moved tree is paired by hash alone, so that the
// list by block is made only when a file first needs it.
std::optional<std::pair<int64_t, size_t>> most_shared_blocks(const Entry& e, ScanSpill& spill) {
  if (e.blocks().empty() || !spill.any_vanished()) return std::nullopt;
  std::set<std::string_view> mine(e.blocks().begin(), e.blocks().end());
  std::set<int64_t> candidates;
  for (const auto& b : mine)
    for (int64_t id : spill.unpaired_with_block(e.ns, std::string(b))) candidates.insert(id);
  std::optional<std::pair<int64_t, size_t>> out;
  for (int64_t id : candidates) {
    const auto v = spill.vanished(id);
    if (!v || !v->row.blocks) continue;
    const auto p = split_ids(*v->row.blocks);
    const size_t shared =
        std::count_if(p.begin(), p.end(), [&](std::string_view b) { return mine.count(b) > 0; });
    if (2 * shared >= std::max(p.size(), e.blocks().size()) && (!out || shared > out->second))
      out = std::pair{id, shared};
  }
  return out;
}

}  // namespace

void detect_moves(std::vector<Entry>& changes, ScanSpill& spill,
                  std::set<std::string>& move_targets) {
  for (auto& e : changes) {
    Change& c = e.change;
    if (!e.create || c.del || !c.hash) continue;
    // Renaming a folder leaves its files as they were: a file with a vanished row's stamp is
    // that row's file, unless another file took the row.
    if (e.stamp_row && !spill.is_paired(e.stamp_row->id)) {
      spill.mark_paired(e.stamp_row->id);
      c.movedFrom = std::move(e.stamp_row->rel);
      e.base = e.stamp_row->version;
      move_targets.insert(c.path);
      continue;
    }
    if (auto exact = spill.unpaired_with_hash(e.ns, *c.hash)) {
      spill.mark_paired(exact->first);
      c.movedFrom = std::move(exact->second.rel);
      e.base = exact->second.row.version_id;
      move_targets.insert(c.path);
      continue;
    }
    const auto best = most_shared_blocks(e, spill);
    if (!best) continue;
    auto v = spill.vanished(best->first);
    if (!v) continue;
    core::log_info("app_lib::sync", "sync: taşıma+değişiklik {} → {} ({}/{} blok ortak)", v->rel,
                   c.path, best->second, e.blocks().size());
    spill.mark_paired(best->first);
    c.movedFrom = std::move(v->rel);
    e.base = v->row.version_id;
  }
}

void report_skips(core::AppHandle& app, SyncState& st, const Skipped& skipped) {
  for (const auto& [path, why] : skipped) {
    const std::string msg = fmt::format("Tarama: {}: {}", core::lossy_utf8(path.native()), why);
    {
      auto in = st.locked();
      if (!in->reported_skips.insert(path.native() + '\n' + why).second) continue;
    }
    core::log_warn("app_lib::sync", "sync: {}", msg);
    app.emit("sync:error", core::Json{{"message", msg}});
  }
}

bool add_deletions(sqlite3* d, std::vector<Entry>& changes, ScanSpill& spill, size_t limit) {
  const auto rows = spill.take_unpaired(limit);
  for (const auto& v : rows) {
    const Decision plan = plan_scan(base_of(v.row), Disk::nothing());
    if (plan.act == Act::forget) idx_del(d, v.ns, v.rel);
    if (plan.act != Act::send_delete) continue;
    Entry e;
    e.change.path = v.rel;
    e.base = plan.base_version;
    e.change.del = true;
    e.ns = v.ns;
    changes.push_back(std::move(e));
  }
  return rows.size() == limit;
}

core::Result<ScanPlanner> ScanPlanner::start(core::AppHandle& app, SyncState& st,
                                             const DirtySet& dirty_arg) {
  ScanPlanner plan;
  plan.done_ = true;
  const Snapshot snap = take_snapshot(st);
  const DirtyPaths dirty(dirty_arg);
  if (!snap.cfg.deviceId) return plan;
  plan.own = *snap.cfg.deviceId;
  const bool set_aside = check_index_once(app, st, snap.dir);
  OD_ASSIGN(plan.conn, db(snap.dir));
  sqlite3* d = plan.conn.get();

  plan.roots = scan_roots(snap, plan.own);
  const auto& roots = plan.roots;
  // An index made anew after the device was registered: the one before it was lost.
  const bool lost = idx_take_new_mark(d);
  if (lost && !set_aside) report(app, kLostIndexText);
  OD_ASSIGN(const RootCheck checked, [&] {
    exec(d, "BEGIN");
    auto r = check_roots(d, roots, lost);
    exec(d, "COMMIT");
    return r;
  }());
  report_roots(app, st, d, checked);
  UnmetRows unmet;
  Skipped skipped;
  plan.spill_ = std::make_unique<ScanSpill>(snap.dir.string());
  exec(d, "BEGIN");
  // Nothing is walked in a held folder, and nothing there counts as deleted.
  auto skip = own_folders(app, snap);
  skip.insert(checked.held.begin(), checked.held.end());
  auto walked =
      walk_roots(d, checked.present, dirty, snap.ignore_lines, skip, *plan.spill_, unmet, skipped);
  if (!walked) {
    exec(d, "ROLLBACK");
    return core::errf("Yerel eşitleme dizini okunamadı: {}", walked.error());
  }
  find_vanished(d, checked.present, roots, dirty, checked.held, unmet, *plan.spill_);
  plan.platform_ = waiting_platform_files(d);
  exec(d, "COMMIT");
  report_skips(app, st, skipped);
  plan.done_ = false;
  return plan;
}

std::vector<Entry> ScanPlanner::next(core::AppHandle& app, SyncState& st,
                                     std::set<std::string>& move_targets) {
  std::vector<Entry> out;
  if (done_) return out;
  sqlite3* d = conn.get();
  Skipped skipped;
  exec(d, "BEGIN");
  while (!hashed_ && out.size() < kCommitBatch) {
    auto batch = spill_->take_candidates(kCommitBatch - out.size());
    hashed_ = batch.empty();
    auto planned = hash_candidates(d, std::move(batch), platform_, *spill_, changing, skipped);
    detect_moves(planned, *spill_, move_targets);
    for (auto& e : planned) out.push_back(std::move(e));
  }
  // A deletion names the version it deletes: a newer one (another device's edit) wins.
  while (hashed_ && !done_ && out.size() < kCommitBatch)
    done_ = !add_deletions(d, out, *spill_, kCommitBatch - out.size());
  exec(d, "COMMIT");
  report_skips(app, st, skipped);
  return out;
}

std::vector<fs::path> ScanPlanner::unplanned_files() {
  std::vector<fs::path> out;
  if (!spill_) return out;
  while (true) {
    auto batch = spill_->take_candidates(kCommitBatch);
    if (batch.empty()) return out;
    for (auto& c : batch) out.emplace_back(std::move(c.file));
  }
}

namespace {

// An edit of a file that another device renamed meanwhile follows the rename: the file takes
// the node's new name here when that is free, its row goes along, and the edit goes up there,
// on the version it was made on: the node's next version, or a conflict version beside an
// edit made there too. Sent at the old name, it would make a file of its own there, bring
// the old name back, and leave the replaced content at the new name.
void follow_rename(sqlite3* d, Entry& e, const std::map<int64_t, NodeChange>& unpulled,
                   const std::vector<ScanRoot>& roots) {
  if (e.create || e.local.empty() || !e.base || *e.base == kNoVersion) return;
  const auto node = idx_node(d, e.ns, e.change.path);
  const auto moved = node ? unpulled.find(*node) : unpulled.end();
  if (moved == unpulled.end() || moved->second.isDeleted || moved->second.path == e.change.path)
    return;
  const auto place = root_for_rel(roots_of(roots, e.ns), moved->second.path);
  auto row = idx_get(d, e.ns, e.change.path);
  std::error_code ec;
  if (!place || !row || fs::exists(fs::symlink_status(place->second, ec))) return;
  fs::create_directories(fs::path(place->second).parent_path(), ec);
  fs::rename(e.local, place->second, ec);
  if (ec) return;
  core::log_info("app_lib::sync", "sync: başka cihazdaki yeniden adlandırma izlendi {} → {}",
                 e.change.path, moved->second.path);
  idx_del(d, e.ns, e.change.path);
  idx_put(d, e.ns, moved->second.path, *row, *node);
  e.change.path = moved->second.path;
  e.local = place->second;
}

// The platform's live files that the index does not hold at their paths: those of the
// unpulled changes and those a pull left waiting, by (namespace, path).
PlatformFiles platform_files(sqlite3* d, const std::map<int64_t, NodeChange>& unpulled) {
  PlatformFiles out = waiting_platform_files(d);
  for (const auto& [id, c] : unpulled) {
    if (idx_node(d, c.deviceId, c.path) == c.id) continue;
    if (c.isDeleted) {
      const auto at = out.find({c.deviceId, c.path});
      if (at != out.end() && at->second.id == c.id) out.erase(at);
    } else {
      out[{c.deviceId, c.path}] = c;
    }
  }
  return out;
}

// Moves the file of `e` to the first free name beside its path and sends it there as new.
void step_aside(sqlite3* d, Entry& e, const std::vector<ScanRoot>& roots,
                const PlatformFiles& taken,
                const std::set<std::pair<int64_t, std::string>>& folders) {
  const auto same_ns = roots_of(roots, e.ns);
  for (int n = 1; n < 1000; ++n) {
    const std::string name = beside_name(e.change.path, n);
    if (taken.count({e.ns, name}) || folders.count({e.ns, name}) || idx_get(d, e.ns, name))
      continue;
    const auto place = root_for_rel(same_ns, name);
    if (!place) return;
    if (::renameat2(AT_FDCWD, e.local.c_str(), AT_FDCWD, place->second.c_str(), RENAME_NOREPLACE) !=
        0) {
      if (errno == EEXIST) continue;
      return;
    }
    core::log_info("app_lib::sync", "sync: başka cihazın dosyasına yer açıldı {} → {}",
                   e.change.path, name);
    e.change.path = name;
    e.local = place->second;
    // A move stays one; an edit of a node that went elsewhere is a new file now.
    if (!e.change.movedFrom) {
      e.base = kNoVersion;
      e.create = true;
    }
    return;
  }
}

using PathSet = std::set<std::pair<int64_t, std::string>>;

// A deletion, or a move, of a file that another device renamed meanwhile (its version
// unchanged) names the node's new path: by the old one it would miss the file. What the
// other devices did settles some changes here: those leave `changes`.
void fit_deletions_and_moves(sqlite3* d, std::vector<Entry>& changes,
                             const std::map<int64_t, NodeChange>& unpulled,
                             const PlatformFiles& taken, const std::vector<ScanRoot>& roots) {
  std::set<const Entry*> applied;
  for (auto& e : changes) {
    if (!e.change.del && !e.change.movedFrom) {
      follow_rename(d, e, unpulled, roots);
      continue;
    }
    std::string& named = e.change.del ? e.change.path : *e.change.movedFrom;
    const auto node = idx_node(d, e.ns, named);
    const auto moved = node ? unpulled.find(*node) : unpulled.end();
    // A deletion names no version, and the platform deletes whatever its path holds: a file
    // edited there, or put there anew, since this device's last pull wins over it and
    // comes with the next pull.
    if (e.change.del) {
      const bool edited =
          moved != unpulled.end() && !moved->second.isDeleted && moved->second.versionId != e.base;
      // Another node at the path, while the row's own node is untouched or already deleted
      // there: the deletion would delete that node (a node that only moved is followed below).
      const auto other = taken.find({e.ns, named});
      const bool replaced = (moved == unpulled.end() || moved->second.isDeleted) &&
                            other != taken.end() && (!node || other->second.id != *node);
      if (edited || replaced) {
        applied.insert(&e);
        continue;
      }
    }
    // A file that a pull placed beside a folder of its name moves there once the pull has
    // taken what else became of its node: the pull finds the file beside (a deletion removes
    // it, an edit replaces it, a rename takes it along), also when the folder went since, and
    // a later scan sends the move if it is still due. Sent now, the move would undo a rename, bring
    // back a deleted file or keep the replaced content beside the newer one.
    if (moved != unpulled.end() && e.change.movedFrom && is_beside(e.change.path, named) &&
        (moved->second.isDeleted || moved->second.path != named ||
         moved->second.versionId != e.base)) {
      applied.insert(&e);
      continue;
    }
    if (moved == unpulled.end() || moved->second.versionId != e.base) continue;
    if (moved->second.isDeleted) {
      // Renamed here, deleted there, unchanged on both sides: the deletion of that very
      // content applies here too.
      if (e.change.del || e.change.hash != moved->second.hash) continue;
      if (auto h = hash_file(e.local); h && h->hash == *e.change.hash) {
        std::error_code ec;
        fs::remove(e.local, ec);
        if (ec) continue;
      }
      idx_del(d, e.ns, named);
      applied.insert(&e);
      continue;
    }
    if (moved->second.path == named) continue;
    // Renamed there and deleted here, where this scan sends a new file at the name the node
    // went to: both devices renamed it alike, and the file is the node's next version.
    const auto same_name = std::find_if(changes.begin(), changes.end(), [&](const Entry& n) {
      return n.ns == e.ns && !n.change.del && !n.change.movedFrom && n.base == kNoVersion &&
             n.change.path == moved->second.path;
    });
    if (e.change.del && same_name != changes.end()) {
      same_name->change.movedFrom = moved->second.path;
      same_name->base = e.base;
      same_name->row_at = named;
      applied.insert(&e);
      continue;
    }
    e.row_at = std::exchange(named, moved->second.path);
  }
  std::erase_if(changes, [&](const Entry& e) { return applied.count(&e) > 0; });
}

// A move onto a path that another device filled would replace that file unseen: it goes up
// as a new file there (kept as a conflict unless equal) and the deletion of its old name.
void split_moves_onto_filled(std::vector<Entry>& changes, const PathSet& filled) {
  std::vector<Entry> deletions;
  for (auto& e : changes) {
    // (A move onto where its own node went already is nothing new.)
    if (!e.change.movedFrom || *e.change.movedFrom == e.change.path ||
        !filled.count({e.ns, e.change.path}))
      continue;
    Entry del;
    del.change.path = *e.change.movedFrom;
    del.base = e.base;
    del.change.del = true;
    del.ns = e.ns;
    del.row_at = std::exchange(e.row_at, std::nullopt);
    deletions.push_back(std::move(del));
    e.change.movedFrom.reset();
    e.base = kNoVersion;
  }
  for (auto& d : deletions) changes.push_back(std::move(d));
}

// A new file goes up as the next version of whatever the platform holds at its path: where
// another device put different content there (or a folder, for any file) since this
// device's last pull, it steps aside to a name beside and goes up there, and the pull
// brings the other device's file or folder to the name.
void step_aside_from_others(sqlite3* d, std::vector<Entry>& changes,
                            const std::map<int64_t, NodeChange>& unpulled,
                            const PlatformFiles& taken, const std::vector<ScanRoot>& roots) {
  // The folders the platform will hold: those above its live files, the ones this device
  // knows included, unless this commit deletes them.
  PathSet deleting, folders;
  for (const auto& e : changes) {
    if (e.change.del) deleting.insert({e.ns, e.change.path});
    if (e.change.movedFrom) deleting.insert({e.ns, *e.change.movedFrom});
  }
  const auto add_folders = [&](const NodeChange& c) {
    if (c.isDeleted || deleting.count({c.deviceId, c.path})) return;
    for (auto slash = c.path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = c.path.rfind('/', slash - 1))
      if (!folders.insert({c.deviceId, c.path.substr(0, slash)}).second) break;
  };
  for (const auto& [id, c] : unpulled) add_folders(c);
  for (const auto& [key, c] : taken) add_folders(c);
  for (auto& e : changes) {
    if (e.change.del || e.local.empty()) continue;
    const std::pair<int64_t, std::string> key{e.ns, e.change.path};
    const auto there = taken.find(key);
    const bool clash = e.base == kNoVersion && !e.change.movedFrom && there != taken.end() &&
                       there->second.hash != e.change.hash;
    // An edit keeps its name while its node does: the platform holds that file there.
    const auto node = e.change.movedFrom ? std::nullopt : idx_node(d, e.ns, e.change.path);
    const auto went = node ? unpulled.find(*node) : unpulled.end();
    const bool node_gone =
        went != unpulled.end() && (went->second.isDeleted || went->second.path != e.change.path);
    if (clash || (folders.count(key) && (e.base == kNoVersion || e.change.movedFrom || node_gone)))
      step_aside(d, e, roots, taken, folders);
  }
}

// A file below a name where another device put a file waits: the pull puts that file beside
// this device's folder, and the next scan sends both.
void wait_below_platform_files(std::vector<Entry>& changes, const PlatformFiles& taken,
                               std::vector<fs::path>& waiting) {
  std::erase_if(changes, [&](const Entry& e) {
    if (e.change.del || e.local.empty()) return false;
    for (auto slash = e.change.path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = e.change.path.rfind('/', slash - 1))
      if (taken.count({e.ns, e.change.path.substr(0, slash)})) {
        waiting.push_back(e.local);
        return true;
      }
    return false;
  });
}

// Fits the changes to what other devices did since the last pull, so that no commit replaces
// or deletes unseen what another device put on the platform.
void fit_to_unpulled(sqlite3* d, std::vector<Entry>& changes,
                     const std::map<int64_t, NodeChange>& unpulled,
                     const std::vector<ScanRoot>& roots, std::vector<fs::path>& waiting) {
  PathSet filled;
  for (const auto& [id, c] : unpulled)
    if (!c.isDeleted) filled.insert({c.deviceId, c.path});
  const PlatformFiles taken = platform_files(d, unpulled);
  fit_deletions_and_moves(d, changes, unpulled, taken, roots);
  split_moves_onto_filled(changes, filled);
  step_aside_from_others(d, changes, unpulled, taken, roots);
  wait_below_platform_files(changes, taken, waiting);
}

// The most changes that a scan holds at once to fit them to what other devices did: a bigger
// plan (a tree of new files while another device changed anything) waits for a pull, after
// which it goes up a batch at a time.
constexpr size_t kFittedAtMost = 20 * kCommitBatch;

// One scan. With `may_wait`, a plan too big to fit at once sets `pull_first` and is left
// before anything is sent.
core::Status scan_once(core::AppHandle& app, SyncState& st, const DirtySet& dirty, bool may_wait,
                       bool& pull_first) {
  // A path goes up again only once the platform said what became of its last commit: sent
  // blindly, a create that arrived (and was since deleted or edited elsewhere) would be made
  // anew or overwrite the newer edit.
  OD_TRY(learn_lost_answers(st));
  OD_ASSIGN(ScanPlanner plan, ScanPlanner::start(app, st, dirty));
  sqlite3* d = plan.conn.get();
  // Files that changed while they were read: a later scan takes them.
  auto leave_changing = [&] {
    if (plan.changing.empty()) return;
    auto in = st.locked();
    auto now = core::Clock::now();
    for (const auto& p : plan.changing) in->dirty[p] = now;
  };
  // What other devices did since the last pull, read once the first batch is planned. Where
  // they did anything, the rest of the plan joins that batch: the changes are fitted to it
  // as one plan (a deletion may settle a new file's path, a move the folders it empties).
  std::optional<std::map<int64_t, NodeChange>> unpulled;
  std::optional<Platform> platform;
  bool sent = false;
  for (;;) {
    std::set<std::string> move_targets;
    auto changes = plan.next(app, st, move_targets);
    if (changes.empty()) break;
    if (!unpulled) {
      OD_ASSIGN(unpulled, unpulled_changes(st));
      // A change a pull left waiting is as unseen here as one no pull has read.
      for (const auto& p : idx_pending(d))
        if (auto j = core::parse_json(p.change))
          if (auto c = decode_node_change(*j); c && c->kind != "dir")
            unpulled->try_emplace(c->id, *c);
    }
    if (!unpulled->empty())
      for (auto more = plan.next(app, st, move_targets); !more.empty();
           more = plan.next(app, st, move_targets)) {
        for (auto& e : more) changes.push_back(std::move(e));
        if (may_wait && changes.size() > kFittedAtMost) {
          pull_first = true;
          leave_changing();
          return {};
        }
      }
    fit_to_unpulled(d, changes, *unpulled, plan.roots, plan.changing);
    if (changes.empty()) continue;
    set_status(app, st, [&](Status& s) {
      s.state = "syncing";
      s.queued = changes.size();
    });
    if (!platform) {
      OD_ASSIGN(Platform p, st.platform());
      platform = std::move(p);
    }
    const auto& [cl, api] = *platform;
    OD_TRY(upload_changes(app, st, cl, api, changes, move_targets, plan.changing));
    auto committed = commit_changes(app, st, cl, api, d, plan.own, changes);
    if (!committed.ok()) {
      // The commits may have arrived: the next pull learns which did, and the files are
      // scanned again after it, with those this scan did not reach.
      for (const auto& e : changes)
        if (!e.local.empty()) plan.changing.push_back(e.local);
      for (auto& f : plan.unplanned_files()) plan.changing.push_back(std::move(f));
      st.request_pull();
      leave_changing();
      return committed;
    }
    sent = true;
  }
  if (sent) end_commits(app, st, d);
  leave_changing();
  return {};
}

}  // namespace

core::Status scan_and_commit(core::AppHandle& app, SyncState& st, const DirtySet& dirty) {
  bool pull_first = false;
  OD_TRY(scan_once(app, st, dirty, true, pull_first));
  if (!pull_first) return {};
  // Once the pull has read what the others did, the scan plans again; a pull that fails
  // leaves the plan to be fitted whole.
  if (auto pulled = pull(app, st); !pulled)
    core::log_warn("app_lib::sync", "sync: tarama öncesi çekim: {}", pulled.error());
  pull_first = false;
  return scan_once(app, st, dirty, false, pull_first);
}

}  // namespace sync
