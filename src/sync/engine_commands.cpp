// Command rows of device registration and engine control.
#include "core/text.h"
#include "lib/router/router.h"
#include "sync/client.h"
#include "sync/config_commands.h"
#include "sync/engine.h"
#include "sync/ignore.h"
#include "sync/index.h"
#include "sync/mirrors.h"
#include "sync/state.h"

namespace sync {

using core::Json;
using core::Result;
using lib::Call;
using lib::Runs;

namespace {

// What open_session hands to register, rekey and resume: a client without an identity, and the API
// base stored in the same step. Their first request goes out from this pair, so it needs no
// further look at the shared state.
struct Opening {
  Client client;
  std::string api;
};

// Stores token and API base and builds a client without device headers; the stored
// identity stays until a new one has been issued.
Result<Opening> open_session(Call& c, SyncState& st) {
  // The sync folder has to be known before anything is saved, because the callers later write the
  // configuration to in->sync_dir.
  init_dir(c.app, st);
  auto in = st.locked();
  in->token = c.args.text("token");
  in->api_base = trim_api_base(c.args.text("api"));
  // A fresh Inner carries the token and nothing else. Building the client from *in instead would
  // bring along the deviceId and deviceKey of an earlier registration.
  Inner anonymous;
  anonymous.token = in->token;
  OD_ASSIGN(Client cl, client(anonymous));
  return Opening{std::move(cl), in->api_base};
}

Result<Json> post_json(const Opening& o, const std::string& path, const Json& body) {
  OD_ASSIGN(auto resp, o.client.send_json("POST", o.api + path, body));
  // The status is tested before the body is parsed, so a refusal whose body is not JSON is still
  // reported through api_err and not as a decoding error.
  if (!is_success(resp)) return core::err(api_err(resp));
  auto j = core::parse_json(resp.body);
  if (!j) return core::errf("error decoding response body: {}", j.error());
  return *j;
}

std::optional<std::string> text_at(const Json& j, const char* ptr) {
  auto p = Json::json_pointer(ptr);
  // An absent value, a JSON null and a value of another type all give nullopt. The contains test
  // must come first, since at() throws when the pointer leads nowhere.
  if (!j.contains(p) || !j.at(p).is_string()) return std::nullopt;
  return j.at(p).get<std::string>();
}

Json masked_config(SyncState& st) {
  // Takes the lock itself; do_register and do_rekey have both left their locked blocks by the time
  // they call this.
  auto in = st.locked();
  return masked(in->cfg);
}

// The index of the sync dir.
core::Result<Db> index_of(core::AppHandle& app, SyncState& st) {
  init_dir(app, st);
  core::fs::path dir;
  {
    // Only the path is copied under the lock, so opening the database holds up no other user of
    // the state.
    auto in = st.locked();
    dir = in->sync_dir;
  }
  return db(dir);
}

// Registers this device and stores the answer. Both the id and the key are read before the
// configuration is touched, so a refused or incomplete answer leaves the earlier identity in
// place, though the token and API base are already the new ones.
Result<Json> do_register(Call& c) {
  auto& st = c.app.state<SyncState>();
  OD_ASSIGN(Opening o, open_session(c, st));
  auto replace = c.args.opt_integer("replaceDeviceId");
  Json body{{"name", c.args.text("name")},
            {"platform", c.args.text("platform")},
            {"replaceDeviceId", core::opt_json(replace)},
            {"fingerprint", fingerprint()}};
  OD_ASSIGN(Json reply, post_json(o, "/api/sync/devices", body));
  auto idp = Json::json_pointer("/device/id");
  // An id sent as "7" or 7.5 is refused here; read_i64 may still yield nothing for an integer,
  // hence the second test.
  if (!reply.contains(idp) || !reply.at(idp).is_number_integer()) return core::err("Cihaz id yok");
  auto id = core::read_i64(reply.at(idp));
  if (!id) return core::err("Cihaz id yok");
  auto key = text_at(reply, "/deviceKey");
  if (!key) return core::err("deviceKey yok");
  {
    // Id, key and roots change and are saved under one lock, so no other thread sees the new id
    // with the old key.
    auto in = st.locked();
    auto& cfg = in->cfg;
    cfg.deviceId = *id;
    cfg.deviceKey = *key;
    cfg.slug = text_at(reply, "/device/slug");
    cfg.name = c.args.text("name");
    cfg.roots = c.args.record<std::vector<RootCfg>>("roots");
    // The feed is read from the saved lastSeq on, so a new identity starts at its beginning.
    cfg.lastSeq = 0;
    // Without the argument the earlier mirror root stays; it is not cleared.
    if (auto mr = c.args.opt_text("mirrorRoot")) cfg.mirrorRoot = *mr;
    save_cfg(in->sync_dir, cfg);
  }
  // The index of a device registered now holds nothing yet, and nothing was lost.
  OD_ASSIGN(Db conn, index_of(c.app, st));
  idx_take_new_mark(conn.get());
  // Comes after the identity is saved and the lock is released. If it fails the command returns
  // the error, but the registration stays stored.
  OD_TRY(put_roots(st));
  return masked_config(st);
}

// Gives a device that the platform already knows a new key on this machine. The name and the roots
// come from the platform here, whereas do_register takes them from the caller.
Result<Json> do_rekey(Call& c) {
  auto& st = c.app.state<SyncState>();
  OD_ASSIGN(Opening o, open_session(c, st));
  const int64_t id = c.args.integer("deviceId");
  OD_ASSIGN(Json reply, post_json(o, fmt::format("/api/sync/devices/{}/rekey", id),
                                  Json{{"fingerprint", fingerprint()}}));
  auto key = text_at(reply, "/deviceKey");
  if (!key) return core::err("deviceKey yok");
  std::string api;
  // The lambda limits the lock to storing the identity and building a second client from it.
  // Unlike the one in Opening, this client is built from the full state with the new id and key,
  // and its request runs after the lock is gone.
  OD_ASSIGN(Client cl, [&] {
    auto in = st.locked();
    auto& cfg = in->cfg;
    cfg.deviceId = id;
    cfg.deviceKey = *key;
    cfg.slug = text_at(reply, "/device/slug");
    cfg.name = text_at(reply, "/device/name");
    cfg.lastSeq = 0;
    save_cfg(in->sync_dir, cfg);
    api = in->api_base;
    return client(*in);
  }());
  // Fetching the roots is optional: when the request fails or the list cannot be decoded, the
  // stored roots stay and the rekey still succeeds.
  if (auto resp = cl.get(fmt::format("{}/api/sync/devices/{}/roots", api, id))) {
    if (auto j = core::parse_json_strict(resp->body)) {
      if (auto roots = core::read_list<RootCfg>(*j, decode_root)) {
        auto in = st.locked();
        in->cfg.roots = *roots;
        save_cfg(in->sync_dir, in->cfg);
      }
    }
  }
  return masked_config(st);
}

// Asks by fingerprint alone and returns the platform's answer as it came. The token and API base
// are stored, but the device identity is not changed.
Result<Json> do_resume(Call& c) {
  auto& st = c.app.state<SyncState>();
  OD_ASSIGN(Opening o, open_session(c, st));
  return post_json(o, "/api/sync/devices/resume", Json{{"fingerprint", fingerprint()}});
}

Json do_unlink(Call& c) {
  auto& st = c.app.state<SyncState>();
  init_dir(c.app, st);
  {
    auto in = st.locked();
    in->running = false;
    in->cfg = SyncConfig{};
    save_cfg(in->sync_dir, in->cfg);
    // With an error code, remove does not throw, so unlinking twice works. The -wal and -shm files
    // go with the database, because SQLite could otherwise read an old log into a new index.db.
    std::error_code ec;
    for (const char* f : {"index.db", "index.db-wal", "index.db-shm"})
      core::fs::remove(in->sync_dir / f, ec);
  }
  // Notified once running is false, so that the woken engine finds the flag cleared.
  st.wake.notify();
  return nullptr;
}

// Loads the ignore lines (built-in ones when none can be had) and the mirror list.
Result<Json> do_start(Call& c) {
  auto& st = c.app.state<SyncState>();
  init_dir(c.app, st);
  int64_t id = 0;
  {
    auto in = st.locked();
    in->token = c.args.text("token");
    in->api_base = trim_api_base(c.args.text("api"));
    // An unregistered device keeps the token and base just stored, but gets its present status
    // back and no engine is started.
    if (!in->cfg.deviceId) return to_json(in->status);
    id = *in->cfg.deviceId;
  }
  OD_ASSIGN(const Platform platform, st.platform());
  const auto& [cl, api] = platform;
  auto resp = cl.get(fmt::format("{}/api/sync/ignore?deviceId={}", api, id));
  // Tells "no usable answer" from "an answer without lines". Unset, the lines of an earlier start
  // stay; a reply of {} sets an empty list, which is then filled with the built-in lines.
  std::optional<std::vector<std::string>> lines;
  if (resp) {
    if (auto j = core::parse_json(resp->body)) {
      lines.emplace();
      for (const char* key : {"defaults", "global", "device"})
        if (j->is_object() && j->contains(key) && (*j)[key].is_array())
          for (const auto& l : (*j)[key])
            if (l.is_string()) lines->push_back(l.get<std::string>());
      if (lines->empty()) *lines = default_ignore_lines();
    }
  }
  {
    auto in = st.locked();
    if (lines)
      in->ignore_lines = *lines;
    else if (in->ignore_lines.empty())
      in->ignore_lines = default_ignore_lines();
  }
  // A failed request or an unreadable list leaves the known mirrors as they are and does not stop
  // the start.
  if (auto mr = cl.get(fmt::format("{}/api/sync/devices/{}/mirrors", api, id));
      mr && is_success(*mr)) {
    if (auto j = core::parse_json_strict(mr->body))
      if (auto list = core::read_list<MirrorCfg>(*j, decode_mirror)) apply_mirrors_local(st, *list);
  }
  // Started last, so the first scan already works with the ignore lines and mirrors set above.
  start_engine(c.app, st);
  auto in = st.locked();
  return to_json(in->status);
}

void mark_roots_dirty(SyncState& st) {
  {
    auto in = st.locked();
    // The change is dated ten seconds back, as if the root had last changed then and not at this
    // instant.
    auto t = core::Clock::now() - std::chrono::seconds(10);
    for (const auto& r : in->cfg.roots) in->dirty[core::fs::path(r.localPath)] = t;
  }
  st.wake.notify();
}

// The stopped roots as the sync screen lists them: [{localPath, message}].
Result<Json> stopped_roots(Call& c) {
  auto& st = c.app.state<SyncState>();
  OD_ASSIGN(Db conn, index_of(c.app, st));
  Json out = Json::array();
  // A local path may hold bytes that are not UTF-8, which a JSON string cannot carry.
  for (const auto& [local, why] : idx_stopped_roots(conn.get()))
    out.push_back({{"localPath", core::lossy_utf8(local)}, {"message", why}});
  return out;
}

// Takes the folder now at a stopped root's place as that root, started afresh: nothing
// of the old folder is deleted, the platform's files come down and differing contents
// become conflicts.
// A root that is not stopped keeps its rows: only a stopped one waits for this. A missing
// folder is made: the user asked for the platform's files in it.
Result<Json> confirm_root(Call& c) {
  auto& st = c.app.state<SyncState>();
  OD_ASSIGN(Db conn, index_of(c.app, st));
  const std::string local = c.args.text("localPath");
  bool stopped = false;
  // The text must match exactly: "/x/Docs/" does not name a root stored as "/x/Docs".
  for (const auto& [path, why] : idx_stopped_roots(conn.get())) stopped = stopped || path == local;
  if (!stopped) return core::err("Bu klasör için onay bekleyen bir durum yok");
  std::error_code ec;
  // The folder is made before the root is detached, so a failure here leaves the root stopped and
  // the user can confirm again.
  if (!core::fs::exists(local, ec)) core::fs::create_directories(local, ec);
  if (ec) return core::err(core::os_error_text(ec.value()));
  // The list was read a moment earlier; a root that is no longer stopped by now is refused with
  // the same text.
  if (!idx_detach_root(conn.get(), local))
    return core::err("Bu klasör için onay bekleyen bir durum yok");
  mark_roots_dirty(st);
  return nullptr;
}

}  // namespace

// Fills the router with the command rows. Commands that talk to the platform or open the index run
// as tasks; the others run on the main thread and work on the state, the saved configuration and,
// for unlink, the index files. Handlers that pass c.app on, as to init_dir or set_status, name
// "application" beside "SyncState".
void register_engine_commands(lib::Router& r) {
  auto creds = [] { return std::vector<lib::ArgSpec>{lib::text("token"), lib::text("api")}; };
  r.add({"sync_register",
         Runs::task,
         {lib::text("token"), lib::text("api"), lib::text("name"), lib::text("platform"),
          lib::optional(lib::integer("replaceDeviceId")),
          lib::record_list<RootCfg>("roots", "RootCfg", decode_root),
          lib::optional(lib::text("mirrorRoot"))},
         {"application", "SyncState"},
         do_register});
  r.add({"sync_resume", Runs::task, creds(), {"application", "SyncState"}, do_resume});
  r.add({"sync_rekey",
         Runs::task,
         {lib::text("token"), lib::text("api"), lib::integer("deviceId")},
         {"application", "SyncState"},
         do_rekey});
  r.add({"sync_unlink",
         Runs::main_thread,
         {},
         {"application", "SyncState"},
         [](Call& c) -> Result<Json> { return do_unlink(c); }});
  r.add({"sync_start", Runs::task, creds(), {"application", "SyncState"}, do_start});
  r.add({"sync_stop", Runs::main_thread, {}, {"SyncState"}, [](Call& c) -> Result<Json> {
           auto& st = c.app.state<SyncState>();
           {
             // Nothing keeps sending for an account that signed out.
             auto in = st.locked();
             in->token.clear();
           }
           // The configuration is left alone, so a later sync_start needs only a token and an API
           // base.
           stop_engine(st);
           return nullptr;
         }});
  r.add({"sync_pause",
         Runs::main_thread,
         {lib::boolean("paused")},
         {"application", "SyncState"},
         [](Call& c) -> Result<Json> {
           auto& st = c.app.state<SyncState>();
           init_dir(c.app, st);
           bool paused = c.args.boolean("paused");
           {
             auto in = st.locked();
             in->cfg.paused = paused;
             // Only the end of a pause sets the state here; starting one changes just the saved
             // flag.
             if (!paused) in->status.state = "idle";
             save_cfg(in->sync_dir, in->cfg);
           }
           st.wake.notify();
           // The empty change alters nothing and serves to emit "sync:status". It runs outside the
           // block above because set_status takes the lock itself.
           set_status(c.app, st, [](Status&) {});
           return nullptr;
         }});
  r.add({"sync_rescan", Runs::main_thread, {}, {"SyncState"}, [](Call& c) -> Result<Json> {
           mark_roots_dirty(c.app.state<SyncState>());
           return nullptr;
         }});
  r.add({"sync_stopped_roots", Runs::task, {}, {"application", "SyncState"}, stopped_roots});
  r.add({"sync_confirm_root",
         Runs::task,
         {lib::text("localPath")},
         {"application", "SyncState"},
         confirm_root});
  r.add({"sync_pull_now", Runs::main_thread, {}, {"SyncState"}, [](Call& c) -> Result<Json> {
           // Only asks for the pull; the engine task carries it out, so the answer does not mean
           // that anything has arrived.
           c.app.state<SyncState>().request_pull();
           return nullptr;
         }});
  r.add({"sync_status", Runs::main_thread, {}, {"SyncState"}, [](Call& c) -> Result<Json> {
           auto& st = c.app.state<SyncState>();
           auto in = st.locked();
           return to_json(in->status);
         }});
  r.add({"sync_conflicts", Runs::main_thread, {}, {"SyncState"}, [](Call& c) -> Result<Json> {
           auto& st = c.app.state<SyncState>();
           auto in = st.locked();
           Json a = Json::array();
           for (const auto& k : in->conflicts) a.push_back(to_json(k));
           return a;
         }});
  r.add({"sync_conflict_done",
         Runs::main_thread,
         {lib::integer("nodeId")},
         {"SyncState"},
         [](Call& c) -> Result<Json> {
           auto& st = c.app.state<SyncState>();
           auto in = st.locked();
           const int64_t id = c.args.integer("nodeId");
           // Drops every conflict recorded for the node. An id without a conflict is no error.
           std::erase_if(in->conflicts, [&](const ConflictInfo& k) { return k.nodeId == id; });
           return nullptr;
         }});
}

}  // namespace sync
