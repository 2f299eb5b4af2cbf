// The agent's commands: run a pushed job, this device's identity, and its
// device-agent record on the platform.

#include "agent/agent.h"
#include "agent/grant.h"
#include "agent/platform.h"
#include "core/runtime.h"
#include "lib/router/router.h"
#include "sync/config.h"
#include "sync/state.h"

namespace agent {
namespace {

core::Json identity(core::AppHandle& app) {
  auto& st = app.state<sync::SyncState>();
  sync::init_dir(app, st);
  auto in = st.locked();
  const auto& c = in->cfg;
  if (!c.deviceId || !c.deviceKey || c.deviceKey->empty()) return nullptr;
  return {{"deviceId", *c.deviceId}, {"deviceKey", *c.deviceKey}};
}

core::Result<core::Json> device_put(core::AppHandle& app, int64_t id, const core::Json& body) {
  // Turning access off holds here even when the platform cannot be told.
  if (!grant_of(id, body).enabled) OD_TRY(record_grant(app, id, body));
  OD_ASSIGN(auto p, platform(app));
  // The approved targets stay on the device; the platform keeps its own record.
  core::Json sent = body;
  if (sent.is_object()) sent.erase("targets");
  OD_ASSIGN(auto resp, p.client.send_json(
                           "PUT", p.api + "/api/device-agent/devices/" + std::to_string(id), sent));
  auto parsed = core::parse_json(resp.body);
  core::Json v = parsed ? std::move(*parsed) : core::Json(nullptr);
  if (resp.status >= 200 && resp.status <= 299) {
    OD_TRY(record_grant(app, id, body));
    return v;
  }
  if (v.is_object() && v.contains("error") && v["error"].is_string() &&
      !v["error"].get_ref<const std::string&>().empty())
    return core::err(v["error"].get<std::string>());
  return core::http_err(resp.status, fmt::format("HTTP {}", resp.status));
}

// This device's own grant and the saved connections of `connections` ({id,
// kind, record} as the page lists them) that point elsewhere than the grant
// approved, or have no approved target: {"grant", "changed"}.
core::Json device_get(core::AppHandle& app, const core::Json& connections) {
  auto g = recorded_grant(app);
  if (!g) return {{"grant", nullptr}, {"changed", core::Json::array()}};
  core::Json changed = core::Json::array();
  Grant listed = grant_of(g->deviceId, {{"targets", connections}});
  for (const auto& [id, target] : listed.targets) {
    auto it = g->targets.find(id);
    if (it == g->targets.end() || it->second != target) changed.push_back(id);
  }
  core::Json out = to_json(*g);
  out.erase("targets");
  return {{"grant", std::move(out)}, {"changed", std::move(changed)}};
}

}  // namespace

void register_commands(lib::Router& r) {
  r.add({"agent_device_put",
         lib::Runs::task,
         {lib::integer("deviceId"), lib::any("body")},
         {"SyncState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           return device_put(c.app, c.args.integer("deviceId"), c.args.json("body"));
         }});
  r.add({"agent_device_get",
         lib::Runs::task,
         {lib::any("connections")},
         {"SyncState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           return device_get(c.app, c.args.json("connections"));
         }});
  r.add({"agent_run_job",
         lib::Runs::main_thread,
         {lib::record("job", "AgentJob", decode_job)},
         {"application"},
         [](lib::Call& c) -> core::Result<core::Json> {
           core::AppHandle* app = &c.app;
           AgentJob job = c.args.record<AgentJob>("job");
           core::Runtime::get().spawn_blocking(
               [app, job = std::move(job)] { handle_job(*app, job); });
           return nullptr;
         }});
  r.add({"agent_identity",
         lib::Runs::main_thread,
         {},
         {"application", "SyncState"},
         [](lib::Call& c) -> core::Result<core::Json> { return identity(c.app); }});
}

}  // namespace agent
