/*
 * Decides whether a job may run by comparing it with a JSON file in the app's data directory. A
 * saved page body passes through grant_of, gains the targets approved earlier in record_grant, and
 * is written atomically; load reads that file back. Checking takes two steps, because the
 * connection record is not known at first: check_grant covers the switches, the connection list
 * and writing, then check_target compares the grant it returned with the record fetched for the
 * job. Both sides of that comparison come from target_of, so they share one shape.
 */
#include "agent/grant.h"

#include <algorithm>
#include <string_view>

#include <fmt/ranges.h>

#include "agent/conn.h"
#include "agent/db_jobs.h"
#include "core/paths.h"
#include "sync/config.h"
#include "sync/state.h"

namespace agent {
namespace {

constexpr const char* kFile = "agent_grant.json";

std::optional<int64_t> this_device(core::AppHandle& app) {
  auto& st = app.state<sync::SyncState>();
  // init_dir runs before the lock is taken, and the id is then copied out while the lock is held.
  sync::init_dir(app, st);
  auto in = st.locked();
  return in->cfg.deviceId;
}

bool flag(const core::Json& body, const char* key) {
  const core::Json* v = member(body, key);
  // A value of another type counts as false, so 1 or "true" turns nothing on.
  return v && v->is_boolean() && v->get<bool>();
}

std::vector<int64_t> ids_of(const core::Json& body) {
  std::vector<int64_t> out;
  // Entries that are not integers are dropped one by one: [3, "4", 7] gives 3 and 7.
  if (const core::Json* ids = member(body, "connectionIds"); ids && ids->is_array())
    for (const auto& v : *ids)
      if (v.is_number_integer()) out.push_back(v.get<int64_t>());
  return out;
}

core::Json text_or_null(const std::optional<std::string>& s) {
  return s ? core::Json(*s) : core::Json(nullptr);
}

core::Json int_or_null(const std::optional<int64_t>& n) {
  return n ? core::Json(*n) : core::Json(nullptr);
}

bool starts(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

std::optional<Grant> load(core::AppHandle& app) {
  auto text = core::read_file(app.data_dir() / kFile, 1 << 20);
  if (!text) return std::nullopt;
  auto j = core::parse_json(*text);
  if (!j || !j->is_object()) return std::nullopt;
  auto id = read_int((*j)["deviceId"]);
  if (!id) return std::nullopt;
  // The recorded targets are kept as target_of made them, not as a page sends them.
  core::Json flags = *j;
  // Stored entries have the shape {id, target}, while grant_of expects {id, kind, record}; they
  // are removed here and read below instead.
  flags.erase("targets");
  Grant g = grant_of(*id, flags);
  if (const core::Json* t = member(*j, "targets"); t && t->is_array())
    for (const auto& e : *t) {
      const core::Json* tid = member(e, "id");
      auto n = tid ? read_int(*tid) : std::nullopt;
      if (n && member(e, "target")) g.targets[*n] = e["target"];
    }
  return g;
}

}  // namespace

bool job_writes(const AgentJob& job) {
  // A command may change anything; the file kinds that change the remote
  // machine, the transfer from the storage onto it among them.
  static constexpr std::string_view kWriting[] = {"ssh_exec",    "sftp_write",  "sftp_mkdir",
                                                  "sftp_delete", "sftp_rename", "sftp_put"};
  for (std::string_view k : kWriting)
    if (job.kind == k) return true;
  // The kinds left over, such as db_query and redis_command, count as writing only by what their
  // arguments ask for.
  return wants_write(job.args);
}

core::Json to_json(const Grant& g) {
  core::Json targets = core::Json::array();
  // The map becomes an array of {id, target} pairs, the shape load reads back; change both
  // together.
  for (const auto& [id, t] : g.targets) targets.push_back({{"id", id}, {"target", t}});
  return {{"deviceId", g.deviceId},
          {"enabled", g.enabled},
          {"allowAllConnections", g.allowAllConnections},
          {"connectionIds", g.connectionIds},
          {"allowWrites", g.allowWrites},
          {"targets", std::move(targets)}};
}

Grant grant_of(int64_t device_id, const core::Json& body) {
  Grant g;
  g.deviceId = device_id;
  g.enabled = flag(body, "enabled");
  g.allowAllConnections = flag(body, "allowAllConnections");
  g.allowWrites = flag(body, "allowWrites");
  g.connectionIds = ids_of(body);
  if (const core::Json* t = member(body, "targets"); t && t->is_array())
    for (const auto& e : *t) {
      const core::Json* tid = member(e, "id");
      auto id = tid ? read_int(*tid) : std::nullopt;
      const core::Json* kind = member(e, "kind");
      const core::Json* record = member(e, "record");
      // An incomplete entry is skipped without failing the rest, so its connection simply has no
      // approved target. When an id occurs twice, the later entry wins.
      if (!id || !kind || !kind->is_string() || !record) continue;
      std::string k = kind->get<std::string>();
      if (k == "ssh" || k == "database" || k == "redis")
        g.targets[*id] = target_of(conn_of(*record), k);
    }
  return g;
}

std::string family_of(const std::string& job_kind) {
  if (starts(job_kind, "ssh_") || starts(job_kind, "sftp_")) return "ssh";
  if (starts(job_kind, "db_")) return "database";
  if (starts(job_kind, "redis_")) return "redis";
  return "";
}

core::Json target_of(const Conn& conn, const std::string& kind) {
  core::Json t = {{"kind", kind},
                  {"host", text_or_null(conn.s("host"))},
                  {"port", int_or_null(conn.n("port"))},
                  {"user", text_or_null(conn.s("username"))}};
  if (kind == "database") {
    auto engine = engine_of(conn);
    t["engine"] = engine ? core::Json(*engine) : core::Json(nullptr);
    t["database"] = text_or_null(conn.s("database"));
  } else if (kind == "redis") {
    t["database"] = int_or_null(conn.n("db"));
    t["cluster"] = conn.b("cluster");
    // Nodes are kept exactly as the record has them, so check_target later compares them as one
    // value.
    t["nodes"] = conn.data.is_object() && conn.data.contains("nodes") ? conn.data["nodes"]
                                                                      : core::Json(nullptr);
  }
  return t;
}

core::Status record_grant(core::AppHandle& app, int64_t device_id, const core::Json& body) {
  // For another device this returns success without writing anything.
  if (this_device(app) != device_id) return {};
  Grant g = grant_of(device_id, body);
  // emplace does not overwrite, so a new approval wins and older ones only fill gaps: old {5: A,
  // 7: B} with a new {5: C} gives {5: C, 7: B}.
  if (auto old = load(app); old && old->deviceId == device_id)
    for (auto& [id, t] : old->targets) g.targets.emplace(id, std::move(t));
  return core::write_atomic(app.data_dir() / kFile, core::dump(to_json(g)));
}

std::optional<Grant> recorded_grant(core::AppHandle& app) {
  auto device = this_device(app);
  auto g = load(app);
  // A file holding another device's id counts as no grant.
  if (!device || !g || g->deviceId != *device) return std::nullopt;
  return g;
}

core::Result<Grant> check_grant(core::AppHandle& app, const AgentJob& job) {
  auto g = recorded_grant(app);
  if (!g || !g->enabled) return core::err(kNoGrant);
  // A job without a connection id passes only with allowAllConnections, and check_target would
  // still turn it down.
  if (!g->allowAllConnections &&
      (!job.connectionId || std::find(g->connectionIds.begin(), g->connectionIds.end(),
                                      *job.connectionId) == g->connectionIds.end()))
    return core::err(kNoConnectionGrant);
  if (job_writes(job) && !g->allowWrites) return core::err(kNoWriteGrant);
  return std::move(*g);
}

core::Status check_target(const Grant& g, const AgentJob& job, const Conn& conn) {
  auto it = job.connectionId ? g.targets.find(*job.connectionId) : g.targets.end();
  if (it == g.targets.end()) return core::err(kNoTargetGrant);
  core::Json now = target_of(conn, family_of(job.kind));
  std::vector<std::string> differ;
  // With port 22 approved and 2222 in the record, differ holds just "port". contains goes first
  // because a missing key must not be read from a const object.
  for (const auto& [key, value] : now.items())
    if (!it->second.contains(key) || it->second[key] != value) differ.push_back(key);
  if (differ.empty()) return {};
  return core::errf(
      "Bağlantının hedefi onaylandığından farklı ({}); erişim panelinden yeni hedefi onaylayın",
      fmt::join(differ, ", "));
}

}  // namespace agent
