#include "agent/grant.h"

#include <algorithm>

#include "agent/conn.h"
#include "core/paths.h"
#include "sync/config.h"
#include "sync/state.h"

namespace agent {
namespace {

constexpr const char* kFile = "agent_grant.json";

std::optional<int64_t> this_device(core::AppHandle& app) {
  auto& st = app.state<sync::SyncState>();
  sync::init_dir(app, st);
  auto lock = st.lock();
  return st.in.cfg.deviceId;
}

bool flag(const core::Json& body, const char* key) {
  const core::Json* v = member(body, key);
  return v && v->is_boolean() && v->get<bool>();
}

core::Json to_json(const Grant& g) {
  return {{"deviceId", g.deviceId},
          {"enabled", g.enabled},
          {"allowAllConnections", g.allowAllConnections},
          {"connectionIds", g.connectionIds},
          {"allowWrites", g.allowWrites}};
}

std::optional<Grant> load(core::AppHandle& app) {
  auto text = core::read_file(app.data_dir() / kFile, 1 << 20);
  if (!text) return std::nullopt;
  auto j = core::parse_json(*text);
  if (!j || !j->is_object()) return std::nullopt;
  auto id = read_int((*j)["deviceId"]);
  if (!id) return std::nullopt;
  return grant_of(*id, *j);
}

}  // namespace

Grant grant_of(int64_t device_id, const core::Json& body) {
  Grant g;
  g.deviceId = device_id;
  g.enabled = flag(body, "enabled");
  g.allowAllConnections = flag(body, "allowAllConnections");
  g.allowWrites = flag(body, "allowWrites");
  if (const core::Json* ids = member(body, "connectionIds"); ids && ids->is_array())
    for (const auto& v : *ids)
      if (v.is_number_integer()) g.connectionIds.push_back(v.get<int64_t>());
  return g;
}

core::Status record_grant(core::AppHandle& app, int64_t device_id, const core::Json& body) {
  if (this_device(app) != device_id) return {};
  return core::write_atomic(app.data_dir() / kFile, core::dump(to_json(grant_of(device_id, body))));
}

core::Status check_grant(core::AppHandle& app, const AgentJob& job) {
  auto device = this_device(app);
  auto g = load(app);
  if (!device || !g || g->deviceId != *device || !g->enabled) return core::err(kNoGrant);
  if (!g->allowAllConnections &&
      (!job.connectionId || std::find(g->connectionIds.begin(), g->connectionIds.end(),
                                      *job.connectionId) == g->connectionIds.end()))
    return core::err(kNoConnectionGrant);
  if (wants_write(job.args) && !g->allowWrites) return core::err(kNoWriteGrant);
  return {};
}

}  // namespace agent
