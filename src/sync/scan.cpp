// Scan and commit: finds new, changed, moved and deleted files under the roots,
// uploads the blocks the store lacks and commits the changes per namespace.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/log.h"
#include "core/text.h"
#include "sync/blocks.h"
#include "sync/client.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/ignore.h"
#include "sync/index.h"
#include "sync/mirrors.h"
#include "sync/state.h"

namespace sync {
namespace fs = core::fs;

namespace {

struct Entry {
  Change change;
  fs::path local;  // empty for a deletion
  std::vector<std::string> blocks;
  int64_t ns = 0;
  int64_t size = 0, mtime = 0;
};

struct Vanished {
  std::string rel;
  IndexRow row;
  int64_t ns = 0;
};

bool at_or_below(const fs::path& p, const fs::path& d) {
  auto pi = p.begin(), di = d.begin();
  for (; di != d.end(); ++di, ++pi) {
    if (di->empty()) continue;
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

bool related(const std::optional<std::vector<fs::path>>& dirty, const fs::path& p) {
  if (!dirty) return true;
  return std::any_of(dirty->begin(), dirty->end(),
                     [&](const fs::path& d) { return at_or_below(p, d) || at_or_below(d, p); });
}

std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

std::vector<std::string> split_ids(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// `rel` lies below the folder `dir` (given without a trailing "/").
bool under_prefix(std::string_view rel, std::string_view dir) {
  return rel.size() > dir.size() && rel.starts_with(dir) && rel[dir.size()] == '/';
}

std::string last_component(const std::string& rel) {
  auto slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// Calls `fn(file, dir_fd, name)` for each regular file below `top` that the rules
// keep, depth first in directory order, entering a folder where it is met. Folders
// are opened relative to their parent's descriptor and never through a link; one
// that cannot be opened is left out.
template <class F>
void walk_tree(const std::string& top, const std::optional<Ignore>& ignore, F&& fn) {
  struct Level {
    DIR* dir;
    size_t len;  // of the folder's path with its trailing "/"
  };
  auto open_dir = [](int at, const char* name, int flags) -> DIR* {
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (!d) ::close(fd);
    return d;
  };
  std::string path = top;
  if (path.back() != '/') path += '/';
  std::vector<Level> stack;
  if (DIR* d = open_dir(AT_FDCWD, top.c_str(), 0)) stack.push_back({d, path.size()});
  while (!stack.empty()) {
    const Level at = stack.back();
    const dirent* e = ::readdir(at.dir);
    if (!e) {
      ::closedir(at.dir);
      stack.pop_back();
      continue;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const int fd = ::dirfd(at.dir);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_DIR && type != DT_REG) continue;
    path.resize(at.len);
    path += name;
    fs::path file(path);
    if (is_ignored(ignore, file, type == DT_DIR)) continue;
    if (type == DT_REG) {
      fn(file, fd, name);
    } else if (DIR* d = open_dir(fd, name, O_NOFOLLOW)) {
      path += '/';
      stack.push_back({d, path.size()});
    }
  }
}

// The candidate regular files of a root: the file itself for a file root.
template <class F>
void walk(const RootCfg& root, const std::optional<Ignore>& ignore, F&& fn) {
  if (root.kind == "file") {
    fs::path file(root.localPath);
    fn(file, AT_FDCWD, root.localPath.c_str());
    return;
  }
  if (root.localPath.empty() || is_ignored(ignore, root.localPath, true)) return;
  walk_tree(root.localPath, ignore, fn);
}

// The index rows of one namespace, read once per scan, and which of them the walk met.
struct Known {
  std::vector<IndexStamp> rows;
  std::vector<bool> seen;

  // The row of `rel`, if any, marked as met.
  const IndexStamp* meet(std::string_view rel) {
    auto it = std::lower_bound(rows.begin(), rows.end(), rel,
                               [](const IndexStamp& r, std::string_view v) { return r.rel < v; });
    if (it == rows.end() || it->rel != rel) return nullptr;
    seen[static_cast<size_t>(it - rows.begin())] = true;
    return &*it;
  }
};

struct Snapshot {
  SyncConfig cfg;
  fs::path dir;
  std::vector<std::string> ignore_lines;
  std::vector<std::pair<int64_t, RootCfg>> mirror_roots;
};

std::vector<std::pair<int64_t, RootCfg>> scan_roots(const Snapshot& s, int64_t own) {
  std::vector<std::pair<int64_t, RootCfg>> out;
  for (const auto& r : s.cfg.roots)
    if (r.enabled) out.push_back({own, r});
  const std::string base = mirror_root(s.cfg);
  for (const auto& m : s.cfg.shareMirrors) {
    if (!m.enabled || m.mode != "rw") continue;
    auto local = join_under(base, m.ownerUsername + "/" + m.deviceSlug + "/" + m.path);
    if (!local || !safe_rel(m.ownerUsername) || !safe_rel(m.deviceSlug)) continue;
    out.push_back(
        {m.deviceId, RootCfg{*local, m.path, m.kind == "file" ? "file" : "dir", "rw", true}});
  }
  for (const auto& [ns, r] : s.mirror_roots) {
    std::error_code ec;
    if (fs::exists(r.localPath, ec)) out.push_back({ns, r});
  }
  return out;
}

// Pairs new files with vanished rows of the same namespace: exact moves first, then
// moves with change (at least half of the blocks shared).
void detect_moves(std::vector<Entry>& changes, std::vector<Vanished>& vanished,
                  std::set<std::string>& move_targets) {
  std::set<std::string> used;
  for (auto& e : changes) {
    Change& c = e.change;
    if (c.baseVersionId || c.del || !c.hash) continue;
    auto exact = std::find_if(vanished.begin(), vanished.end(), [&](const Vanished& v) {
      return v.ns == e.ns && v.row.hash == *c.hash && !used.count(v.rel);
    });
    if (exact != vanished.end()) {
      c.movedFrom = exact->rel;
      c.baseVersionId = exact->row.version_id;
      move_targets.insert(c.path);
      used.insert(exact->rel);
      vanished.erase(exact);
      continue;
    }
    if (e.blocks.empty()) continue;
    std::set<std::string> mine(e.blocks.begin(), e.blocks.end());
    size_t best_shared = 0;
    auto best = vanished.end();
    for (auto it = vanished.begin(); it != vanished.end(); ++it) {
      if (it->ns != e.ns || used.count(it->rel) || !it->row.blocks) continue;
      auto pieces = split_ids(*it->row.blocks);
      if (pieces.empty()) continue;
      size_t shared = std::count_if(pieces.begin(), pieces.end(),
                                    [&](const std::string& p) { return mine.count(p) > 0; });
      if (shared >= 1 && 2 * shared >= std::max(pieces.size(), e.blocks.size()) &&
          shared > best_shared) {
        best_shared = shared;
        best = it;
      }
    }
    if (best == vanished.end()) continue;
    core::log_info("app_lib::sync", "sync: taşıma+değişiklik {} → {} ({}/{} blok ortak)", best->rel,
                   c.path, best_shared, e.blocks.size());
    c.movedFrom = best->rel;
    c.baseVersionId = best->row.version_id;
    used.insert(best->rel);
    vanished.erase(best);
  }
}

}  // namespace

core::Status scan_and_commit(core::AppHandle& app, SyncState& st,
                             const std::optional<std::vector<fs::path>>& dirty_arg) {
  Snapshot snap;
  {
    auto lock = st.lock();
    snap.cfg = st.in.cfg;
    snap.dir = st.in.sync_dir;
    snap.ignore_lines = st.in.ignore_lines;
    snap.mirror_roots = mirror_sources(st.in.cfg, st.in.device_slugs, st.in.device_roots);
  }
  std::optional<std::vector<fs::path>> dirty = dirty_arg;
  if (dirty) {
    const size_t n = dirty->size();
    for (size_t i = 0; i < n; ++i)
      if ((*dirty)[i].has_parent_path()) dirty->push_back((*dirty)[i].parent_path());
  }
  if (!snap.cfg.deviceId) return {};
  const int64_t own = *snap.cfg.deviceId;
  OD_ASSIGN(Db conn, db(snap.dir));
  sqlite3* d = conn.get();

  auto roots = scan_roots(snap, own);
  std::vector<Entry> changes;
  std::map<int64_t, Known> known;
  std::vector<Vanished> vanished;
  // Files that changed while they were read: a later scan takes them.
  std::vector<fs::path> changing;
  auto leave_changing = [&] {
    if (changing.empty()) return;
    auto lock = st.lock();
    auto now = core::Clock::now();
    for (const auto& p : changing) st.in.dirty[p] = now;
  };
  exec(d, "BEGIN");
  RowReader rows(d);
  for (const auto& [ns, root] : roots) {
    std::vector<RootCfg> same_ns;
    for (const auto& [n2, r2] : roots)
      if (n2 == ns) same_ns.push_back(r2);
    std::error_code ec;
    if (!fs::exists(root.localPath, ec)) continue;
    fs::path base =
        root.kind == "file" ? fs::path(root.localPath).parent_path() : fs::path(root.localPath);
    if (base.empty()) base = root.localPath;
    auto ignore = build_ignore(base, snap.ignore_lines);
    auto [at, fresh] = known.try_emplace(ns);
    Known& index = at->second;
    if (fresh) {
      index.rows = idx_stamps(d, ns);
      index.seen.assign(index.rows.size(), false);
    }
    walk(root, ignore, [&](const fs::path& file, int dir_fd, const char* name) {
      if (!related(dirty, file)) return;
      auto rel = to_rel(root, file);
      if (!rel) return;
      const IndexStamp* stamp = index.meet(*rel);
      struct stat meta {};
      if (::fstatat(dir_fd, name, &meta, 0) != 0) return;
      {
        const auto [size, mtime] = size_and_mtime(meta);
        if (stamp && stamp->version_id && stamp->size == size && stamp->mtime == mtime) return;
      }
      auto row = stamp ? rows.get(ns, *rel) : std::nullopt;
      // Blocks of two states of one file never go up together: the state that was
      // hashed is the one described below, and a file that keeps changing waits.
      auto stable = hash_stable(file);
      if (!stable.hash) {
        if (stable.changing) changing.push_back(file);
        return;
      }
      const auto& h = stable.hash;
      const int64_t size = stable.stamp.size;
      const int64_t mtime = stable.stamp.mtime_ns < 0 ? 0 : stable.stamp.mtime_ns / 1000000;
      if (!row || !row->version_id || row->hash != h->hash) {
        Entry e;
        e.change.path = *rel;
        e.change.size = h->size;
        e.change.hash = h->hash;
        e.change.blocks = h->blocks;
        e.change.mtime = mtime_iso(file);
        if (row) e.change.baseVersionId = row->version_id;
        e.local = file;
        e.blocks = h->blocks;
        e.ns = ns;
        e.size = size;
        e.mtime = mtime;
        changes.push_back(std::move(e));
      } else {
        std::optional<std::string> blocks;
        if (!h->blocks.empty()) blocks = join_ids(h->blocks);
        idx_put(d, ns, *rel, IndexRow{size, mtime, h->hash, row->version_id, blocks}, std::nullopt);
      }
    });
    std::string prefix = root.relPath;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    for (size_t i = 0; i < index.rows.size(); ++i) {
      const std::string& rel = index.rows[i].rel;
      if (index.seen[i] || !(rel == root.relPath || under_prefix(rel, prefix))) continue;
      auto hit = root_for_rel(same_ns, rel);
      if (!hit || !related(dirty, hit->second)) continue;
      std::error_code e3;
      if (fs::exists(fs::symlink_status(hit->second, e3))) continue;
      if (std::any_of(vanished.begin(), vanished.end(),
                      [&](const Vanished& v) { return v.ns == ns && v.rel == rel; }))
        continue;
      if (auto row = rows.get(ns, rel)) vanished.push_back({rel, *row, ns});
    }
  }
  exec(d, "COMMIT");

  std::set<std::string> move_targets;
  detect_moves(changes, vanished, move_targets);
  // A deletion names the version it deletes: a newer one (another device's edit) wins.
  for (const auto& v : vanished) {
    Entry e;
    e.change.path = v.rel;
    e.change.baseVersionId = v.row.version_id;
    e.change.del = true;
    e.ns = v.ns;
    changes.push_back(std::move(e));
  }
  if (changes.empty()) {
    leave_changing();
    return {};
  }

  set_status(app, st, [&](Status& s) {
    s.state = "syncing";
    s.queued = changes.size();
  });
  std::string api;
  OD_ASSIGN(Client cl, [&] {
    auto lock = st.lock();
    api = st.in.api_base;
    return client(st.in);
  }());

  std::vector<std::string> ids;
  {
    std::set<std::string> distinct;
    for (const auto& e : changes)
      if (!move_targets.count(e.change.path))
        for (const auto& b : e.blocks)
          if (distinct.insert(b).second) ids.push_back(b);
  }
  OD_ASSIGN(auto missing, check_blocks(cl, api, ids));

  // Upload; a block whose bytes no longer match its id means the file changed
  // under the scan: that file is left for the next scan instead of committing a mix.
  ProgressGate gate;
  for (auto it = changes.begin(); it != changes.end();) {
    bool torn = false;
    if (!move_targets.count(it->change.path)) {
      for (size_t i = 0; i < it->blocks.size() && !torn; ++i) {
        const std::string& id = it->blocks[i];
        if (!missing.count(id)) continue;
        float progress = static_cast<float>((i + 0.5) / std::max<size_t>(1, it->blocks.size()));
        if (gate.pass())
          set_status(app, st, [&](Status& s) {
            s.transferring = Transfer{last_component(it->change.path), progress, "up"};
          });
        OD_ASSIGN(std::string bytes, read_block(it->local, i));
        if (sha_hex(bytes) != id) {
          torn = true;
          break;
        }
        OD_TRY(upload_block(cl, api, id, std::move(bytes)));
        missing.erase(id);
      }
    }
    if (torn) {
      changing.push_back(it->local);
      it = changes.erase(it);
    } else {
      ++it;
    }
  }
  set_status(app, st, [](Status& s) { s.transferring.reset(); });

  std::map<int64_t, std::vector<const Entry*>> groups;
  for (const auto& e : changes) groups[e.ns].push_back(&e);
  std::vector<std::pair<int64_t, CommitResult>> results;
  for (const auto& [ns, entries] : groups) {
    for (size_t at = 0; at < entries.size(); at += 1000) {
      core::Json list = core::Json::array();
      for (size_t i = at; i < std::min(entries.size(), at + 1000); ++i)
        list.push_back(to_json(entries[i]->change));
      core::Json body = core::Json::object();
      body["targetDeviceId"] = ns == own ? core::Json(nullptr) : core::Json(ns);
      body["changes"] = std::move(list);
      OD_ASSIGN(auto resp, cl.send_json("POST", api + "/api/sync/commit", body));
      if (!is_success(resp)) return core::err(api_err(resp));
      auto parsed = parse_commit_resp(resp.body);
      if (!parsed) return core::errf("error decoding response body: {}", parsed.error());
      for (auto& r : parsed->results) results.push_back({ns, std::move(r)});
    }
  }

  std::vector<ConflictInfo> conflicts;
  exec(d, "BEGIN");
  for (const auto& [ns, r] : results) {
    const Entry* match = nullptr;
    for (const auto& e : changes)
      if (e.change.path == r.path && e.ns == ns) {
        match = &e;
        break;
      }
    if (r.status == "missing_blocks") {
      core::log_warn("app_lib::sync", "sync: eksik blok {}",
                     r.missingBlocks ? join_ids(*r.missingBlocks) : "None");
      continue;
    }
    if (r.status != "ok" && r.status != "conflict") {
      core::log_warn("app_lib::sync", "sync: {} → {} {}", r.path, r.status,
                     r.message.value_or("None"));
      continue;
    }
    // A conflicting edit replaces the local row only once the platform holds it as a
    // version of its own; until then the file stays a local change that a pull leaves alone.
    const bool kept_as_version = r.status == "ok" || (match && !match->change.del && r.versionId &&
                                                      r.versionId != match->change.baseVersionId);
    if (r.status == "ok" && r.nodeId) idx_drop_pending(d, *r.nodeId);
    if (match && match->change.del && r.status == "conflict") {
      // The platform holds a newer version than the one deleted here: the file comes
      // back with the next pull, and nothing was deleted anywhere.
      core::log_info("app_lib::sync", "sync: silinmedi, daha yeni sürüm var {}", r.path);
      idx_del(d, ns, r.path);
      continue;
    }
    if (match && kept_as_version) {
      if (match->change.movedFrom) idx_del(d, ns, *match->change.movedFrom);
      if (match->change.del) {
        idx_del(d, ns, r.path);
      } else {
        std::error_code ec;
        if (fs::exists(match->local, ec)) {
          std::optional<std::string> blocks;
          if (!match->blocks.empty()) blocks = join_ids(match->blocks);
          idx_put(d, ns, r.path,
                  IndexRow{match->size, match->mtime, *match->change.hash, r.versionId, blocks},
                  r.nodeId);
        }
      }
    }
    if (r.status == "conflict")
      conflicts.push_back({r.nodeId.value_or(0), r.path, ns, r.versionId.value_or(0),
                           r.headVersionId.value_or(0), now_iso()});
  }
  exec(d, "COMMIT");

  for (const auto& c : conflicts) record_conflict(app, st, c, false);
  leave_changing();
  {
    auto lock = st.lock();
    save_cfg(st.in.sync_dir, st.in.cfg);
  }
  const auto failed = pending_failure(d);
  set_status(app, st, [&](Status& s) {
    s.queued = 0;
    s.state = failed ? "error" : "idle";
    s.error = failed;
    s.lastSyncAt = now_iso();
  });
  app.emit("sync:changed", core::Json::object());
  return {};
}

}  // namespace sync
