// The identity check of the roots before a scan, and the pull's question whether a
// root may be written into.
#include "sync/root_check.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstring>

#include "sync/mirrors.h"

namespace sync {
namespace fs = core::fs;

namespace {

std::string missing_text(const std::string& local) {
  return fmt::format(
      "Eşitleme klasörü bulunamadı: {}. Klasör geri gelene kadar bu klasörde hiçbir şey "
      "silinmez ve yazılmaz.",
      local);
}

std::string replaced_text(const std::string& local) {
  return fmt::format(
      "Eşitleme klasörü değişmiş (başka bir disk ya da yeniden oluşturulmuş bir klasör): {}. "
      "Klasör geri gelene ya da yeni klasörü onaylayana kadar bu klasörde eşitleme durdu.",
      local);
}

// The record's folder is the one it was recorded from; an identity never read matches any.
bool same_folder(const RootRecord& known, const RootRecord& now) {
  if (known.ino == 0) return true;
  return known.dev == now.dev && known.ino == now.ino && known.fsid == now.fsid;
}

// Why the folder of record `known` cannot be used now, if it cannot.
std::optional<std::string> unusable(const RootRecord& known, const std::optional<RootRecord>& now) {
  if (!now) return missing_text(known.local);
  if (!same_folder(known, *now)) return replaced_text(known.local);
  return std::nullopt;
}

bool covers(const std::string& root, const std::string& rel) {
  return rel == root ||
         (rel.size() > root.size() && rel.starts_with(root) && rel[root.size()] == '/');
}

std::string unmounted_text(const std::string& local) {
  return fmt::format(
      "Eşitleme klasörünün içine bağlanmış bir klasör ayrılmış ya da değişmiş: {}. Geri "
      "bağlanana kadar bu klasörde hiçbir şey silinmez ve yazılmaz.",
      local);
}

// Whether `folder` lies on the file system of the folder holding it.
bool on_parents_device(const RootRecord& folder) {
  auto parent = identity_of(fs::path(folder.local).parent_path().string());
  return parent && parent->dev == folder.dev;
}

// The records of file systems mounted below the present root `r`: checked, held while they
// are away or start afresh, forgotten once they are plain folders again.
core::Status check_mounts(sqlite3* d, const ScanRoot& r, RootCheck& out) {
  OD_ASSIGN(auto records, idx_roots(d, r.ns));
  for (auto& [rel, known] : records) {
    if (rel == r.root.relPath || !covers(r.root.relPath, rel)) continue;
    auto place = root_for_rel({r.root}, rel);
    if (!place) continue;
    const std::string& local = place->second;
    auto now = identity_of(local);
    if (known.local != local) {
      // Taken as it is now (or the root moved): compared with the platform afresh.
      idx_forget_prefix(d, r.ns, rel);
      RootRecord fresh = now ? *now : RootRecord{local, 0, 0, "", std::nullopt, false};
      fresh.fresh = true;
      idx_put_root(d, r.ns, rel, fresh);
      out.fresh.push_back(local);
      out.held.push_back(local);
      continue;
    }
    if (known.fresh) {
      out.held.push_back(local);
      continue;
    }
    if (!now || !same_folder(known, *now)) {
      const std::string why = unmounted_text(local);
      if (known.stopped != why) {
        out.newly_stopped.push_back(why);
        known.stopped = why;
        idx_put_root(d, r.ns, rel, known);
      }
      out.held.push_back(local);
      continue;
    }
    out.resumed |= known.stopped.has_value();
    if (on_parents_device(*now)) {
      idx_del_root(d, r.ns, rel);
    } else if (known.stopped) {
      known.stopped.reset();
      idx_put_root(d, r.ns, rel, known);
    }
  }
  return {};
}

}  // namespace

void record_mount(sqlite3* d, int64_t ns, const RootCfg& root, const fs::path& folder) {
  auto rel = to_rel(root, folder);
  if (!rel) return;
  auto known = idx_root(d, ns, *rel);
  if (!known || *known) return;
  if (auto now = identity_of(folder.string())) idx_put_root(d, ns, *rel, *now);
}

std::optional<RootRecord> identity_of(const std::string& folder) {
  struct stat st {};
  struct statfs sf {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::statfs(folder.c_str(), &sf) != 0)
    return std::nullopt;
  unsigned fsid[2];
  static_assert(sizeof(fsid) == sizeof(sf.f_fsid));
  std::memcpy(fsid, &sf.f_fsid, sizeof(fsid));
  RootRecord r;
  r.local = folder;
  r.dev = static_cast<int64_t>(st.st_dev);
  r.ino = static_cast<int64_t>(st.st_ino);
  r.fsid = fmt::format("{:08x}{:08x}", fsid[0], fsid[1]);
  return r;
}

core::Result<RootCheck> check_roots(sqlite3* d, const std::vector<ScanRoot>& roots,
                                    bool index_lost) {
  RootCheck out;
  for (const auto& r : roots) {
    const std::string& local = r.root.localPath;
    if (r.root.kind == "file") {
      std::error_code ec;
      if (fs::exists(local, ec)) out.present.push_back(r);
      continue;
    }
    OD_ASSIGN(auto known, idx_root(d, r.ns, r.root.relPath));
    auto now = identity_of(local);
    if (!known && index_lost && now) {
      RootRecord fresh = *now;
      fresh.fresh = true;
      idx_put_root(d, r.ns, r.root.relPath, fresh);
      out.fresh.push_back(local);
      continue;
    }
    if (known && known->local != local) {
      // Pointed at another folder: what the index knew of the old one says nothing
      // about this one, which is compared with the platform before anything goes up.
      idx_forget_prefix(d, r.ns, r.root.relPath);
      RootRecord fresh = now ? *now : RootRecord{local, 0, 0, "", std::nullopt, false};
      fresh.fresh = true;
      idx_put_root(d, r.ns, r.root.relPath, fresh);
      out.fresh.push_back(local);
      continue;
    }
    std::optional<std::string> stopped;
    if (known)
      stopped = unusable(*known, now);
    else if (!now && !idx_list_prefix(d, r.ns, r.root.relPath).empty())
      stopped = missing_text(local);
    if (stopped) {
      if (!known || known->stopped != stopped) {
        out.newly_stopped.push_back(*stopped);
        RootRecord kept = known ? *known : RootRecord{local, 0, 0, "", std::nullopt, false};
        kept.stopped = stopped;
        idx_put_root(d, r.ns, r.root.relPath, kept);
      }
      continue;
    }
    if (!now) continue;
    out.resumed |= known && known->stopped;
    if (!known || known->stopped || known->ino == 0) {
      RootRecord seen = *now;
      seen.fresh = known && known->fresh;
      idx_put_root(d, r.ns, r.root.relPath, seen);
    }
    if (known && known->fresh) {
      out.fresh.push_back(local);
      continue;
    }
    OD_TRY(check_mounts(d, r, out));
    out.present.push_back(r);
  }
  return out;
}

std::optional<RootRecord> root_record_of(sqlite3* d, int64_t ns, const std::string& rel) {
  auto records = idx_roots(d, ns);
  if (!records) return std::nullopt;
  std::optional<RootRecord> holder;
  size_t longest = 0;
  for (auto& [root, rec] : *records)
    if (covers(root, rel) && (!holder || root.size() > longest)) {
      holder = std::move(rec);
      longest = root.size();
    }
  return holder;
}

std::optional<std::string> root_unavailable(const std::optional<RootRecord>& holder) {
  if (!holder || holder->local.empty()) return std::nullopt;
  return unusable(*holder, identity_of(holder->local));
}

}  // namespace sync
