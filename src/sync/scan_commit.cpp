// The end of a scan: uploads the blocks the store lacks, commits the changes per
// namespace and records the platform's answers.
#include <algorithm>

#include "core/log.h"
#include "sync/blocks.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/scan_phases.h"
#include "sync/state.h"

namespace sync {
namespace fs = core::fs;

namespace {

std::string last_component(const std::string& rel) {
  auto slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// One result of a commit: the namespace of its batch and the feed's seq after that batch.
struct Answer {
  int64_t ns = 0;
  int64_t seq = 0;
  CommitResult result;
};

// Sends the changes of each namespace in requests of at most kCommitBatch; the answers in order.
core::Result<std::vector<Answer>> send_commits(const Client& cl, const std::string& api,
                                               int64_t own, const std::vector<Entry>& changes) {
  std::map<int64_t, std::vector<const Entry*>> groups;
  for (const auto& e : changes) groups[e.ns].push_back(&e);
  std::vector<Answer> results;
  for (const auto& [ns, entries] : groups) {
    for (size_t at = 0; at < entries.size(); at += kCommitBatch) {
      core::Json list = core::Json::array();
      for (size_t i = at; i < std::min(entries.size(), at + kCommitBatch); ++i)
        list.push_back(to_json(wire_change(*entries[i])));
      core::Json body = core::Json::object();
      body["targetDeviceId"] = ns == own ? core::Json(nullptr) : core::Json(ns);
      body["changes"] = std::move(list);
      OD_ASSIGN(auto resp, cl.send_json("POST", api + "/api/sync/commit", body));
      if (!is_success(resp)) return core::err(api_err(resp));
      auto parsed = parse_commit_resp(resp.body);
      if (!parsed) return core::errf("error decoding response body: {}", parsed.error());
      for (auto& r : parsed->results) results.push_back({ns, parsed->seq, std::move(r)});
    }
  }
  return results;
}

// The row of an entry's content once the platform holds it as `version`.
IndexRow committed_row(const Entry& e, std::optional<int64_t> version) {
  std::optional<std::string> blocks;
  if (!e.blocks().empty()) blocks = join_ids(e.blocks());
  return IndexRow{e.size, e.mtime, *e.change.hash, version, blocks, e.local_stamp};
}

// Records, before the commits are sent, what each will have written once it arrives: a
// commit whose answer is lost is then learned from the platform's feed.
void record_intents(sqlite3* d, const std::vector<Entry>& changes) {
  exec(d, "BEGIN");
  for (const auto& e : changes)
    if (!e.change.del) idx_put_intent(d, {e.ns, e.change.path, committed_row(e, std::nullopt)});
  exec(d, "COMMIT");
}

// Keeps what an "ok" commit replaced or deleted, for the pull that reads the feed up to it.
void remember_sent(sqlite3* d, const Entry& e, const CommitResult& r, int64_t seq) {
  SentCommit sent{
      e.ns, r.path, r.nodeId, e.base, e.change.hash.value_or(""), e.change.del.value_or(false),
      seq};
  if (sent.base == kNoVersion) sent.base.reset();
  if (sent.del) {
    const std::string row_path = e.row_at.value_or(r.path);
    const auto row = idx_get(d, e.ns, row_path);
    if (!row) return;
    sent.hash = row->hash;
    if (!sent.node_id) sent.node_id = idx_node(d, e.ns, row_path);
  }
  idx_put_sent(d, sent);
}

// Records the commit answers in the index; the conflicts they report.
std::vector<ConflictInfo> apply_results(sqlite3* d, const std::vector<Entry>& changes,
                                        const std::vector<Answer>& results) {
  std::map<std::pair<int64_t, std::string_view>, const Entry*> by_path;
  for (const auto& e : changes) by_path.try_emplace({e.ns, e.change.path}, &e);
  std::vector<ConflictInfo> conflicts;
  exec(d, "BEGIN");
  for (const auto& [ns, seq, r] : results) {
    auto hit = by_path.find({ns, r.path});
    const Entry* match = hit == by_path.end() ? nullptr : hit->second;
    // The answer is here: nothing is left to learn from the platform.
    idx_drop_intent(d, ns, r.path);
    idx_drop_unshown(d, ns, r.path);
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
                                                      r.versionId != match->base);
    if (r.status == "ok" && r.nodeId) idx_drop_pending(d, *r.nodeId);
    if (match && match->change.del && r.status == "conflict") {
      // The platform holds a newer version than the one deleted here: the file comes
      // back with the next pull, and nothing was deleted anywhere.
      core::log_info("app_lib::sync", "sync: silinmedi, daha yeni sürüm var {}", r.path);
      idx_del(d, ns, match->row_at.value_or(r.path));
      continue;
    }
    if (match && r.status == "ok") remember_sent(d, *match, r, seq);
    // A move based on a version that another device replaced did not move the node: the
    // platform kept the content as a conflict version where the node is. The row stays at
    // the old name, where the pull brings the newer version, and the file at the new name
    // goes up as a file of its own.
    const bool unmoved = match && match->change.movedFrom && r.status == "conflict";
    if (match && kept_as_version && !unmoved) {
      if (match->change.movedFrom) idx_del(d, ns, match->row_at.value_or(*match->change.movedFrom));
      if (match->change.del) {
        idx_del(d, ns, match->row_at.value_or(r.path));
      } else {
        // Written also when the file went while its commit was on its way: the platform
        // holds it now, and the next scan sends its deletion or pairs its move.
        idx_put(d, ns, r.path, committed_row(*match, r.versionId), r.nodeId);
      }
    }
    if (r.status == "conflict")
      conflicts.push_back({r.nodeId.value_or(0), r.path, ns, r.versionId.value_or(0),
                           r.headVersionId.value_or(0), now_iso()});
  }
  exec(d, "COMMIT");
  return conflicts;
}

}  // namespace

Change wire_change(const Entry& e) {
  if (e.change.del) {
    Change deletion;
    deletion.path = e.change.path;
    deletion.del = true;
    return deletion;
  }
  Change c = e.change;
  c.baseVersionId.reset();
  if (e.base != kNoVersion) c.baseVersionId = e.base;
  return c;
}

core::Status upload_changes(core::AppHandle& app, SyncState& st, const Client& cl,
                            const std::string& api, std::vector<Entry>& changes,
                            const std::set<std::string>& move_targets,
                            std::vector<fs::path>& changing) {
  std::vector<std::string> ids;
  {
    std::set<std::string> distinct;
    for (const auto& e : changes)
      if (!move_targets.count(e.change.path))
        for (const auto& b : e.blocks())
          if (distinct.insert(b).second) ids.push_back(b);
  }
  OD_ASSIGN(auto missing, check_blocks(cl, api, ids));

  // A block whose bytes no longer match its id means the file changed under the
  // scan: that file is left for the next scan instead of committing a mix.
  ProgressGate gate;
  for (auto it = changes.begin(); it != changes.end();) {
    bool torn = false;
    if (!move_targets.count(it->change.path)) {
      for (size_t i = 0; i < it->blocks().size() && !torn; ++i) {
        const std::string& id = it->blocks()[i];
        if (!missing.count(id)) continue;
        float progress = static_cast<float>((i + 0.5) / std::max<size_t>(1, it->blocks().size()));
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
  return {};
}

core::Status commit_changes(core::AppHandle& app, SyncState& st, const Client& cl,
                            const std::string& api, sqlite3* d, int64_t own,
                            const std::vector<Entry>& changes) {
  record_intents(d, changes);
  OD_ASSIGN(auto results, send_commits(cl, api, own, changes));
  const auto conflicts = apply_results(d, changes, results);
  for (const auto& c : conflicts) record_conflict(app, st, c, false);
  return {};
}

void end_commits(core::AppHandle& app, SyncState& st, sqlite3* d) {
  {
    auto in = st.locked();
    save_cfg(in->sync_dir, in->cfg);
  }
  const auto failed = pending_failure(d);
  set_status(app, st, [&](Status& s) {
    s.queued = 0;
    s.state = failed ? "error" : "idle";
    s.error = failed;
    s.lastSyncAt = now_iso();
  });
  app.emit("sync:changed", core::Json::object());
}

}  // namespace sync
