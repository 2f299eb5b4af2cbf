// Command rows of the synchronisation configuration, paths and mirrors.
#include <system_error>

#include "core/text.h"
#include "lib/router/router.h"
#include "sync/config_commands.h"
#include "sync/mirrors.h"
#include "sync/state.h"
#include "sync/sync.h"

namespace sync {

using core::Json;
using core::Result;
using lib::Call;
using lib::Runs;

namespace {

// init_dir runs before the state is locked here, and the reply is built from masked(cfg), not from
// the raw configuration, while the lock object is still alive.
Json config_reply(Call& c) {
  auto& st = c.app.state<SyncState>();
  init_dir(c.app, st);
  auto in = st.locked();
  return masked(in->cfg);
}

// Answers null, not an error, when local_target yields no path or nothing exists there. The
// error_code overload of exists returns false on failure instead of throwing, so an unreadable
// path also gives null. Only the device id and path of the NodeChange are filled in.
Json local_path(Call& c) {
  auto& st = c.app.state<SyncState>();
  auto in = st.locked();
  NodeChange nc;
  nc.deviceId = c.args.integer("deviceId");
  nc.path = c.args.text("path");
  auto target = local_target(in->cfg, in->device_slugs, nc);
  std::error_code ec;
  if (!target || !core::fs::exists(*target, ec)) return nullptr;
  return core::lossy_utf8(*target);
}

// Opens the folder that holds a device's files: the mirror root itself for this device, or the
// root joined with the device's slug for another one. With a root of "/m" and a slug "laptop",
// another device opens "/m/laptop".
Result<Json> open_device_folder(Call& c) {
  auto& st = c.app.state<SyncState>();
  init_dir(c.app, st);
  const int64_t id = c.args.integer("deviceId");
  std::string base;
  std::optional<std::string> slug;
  bool own = false;
  {
    // Everything needed is copied out inside this scope, so the lock object is gone before the
    // disk is touched and the folder is opened.
    auto in = st.locked();
    base = mirror_root(in->cfg);
    // An unset deviceId compares unequal to any id, so an unregistered device always takes the
    // slug branch.
    own = in->cfg.deviceId == id;
    if (auto it = in->device_slugs.find(id); it != in->device_slugs.end()) slug = it->second;
  }
  std::string folder = base;
  if (!own) {
    // A missing slug gets its own message asking the user to retry, since it says nothing about
    // whether a mirror exists.
    if (!slug) return core::err("Cihaz bilgisi henüz yüklenmedi, biraz sonra tekrar dene");
    auto joined = join_under(base, *slug);
    if (!joined)
      return core::err("Bu cihazda o cihazın aynası yok. Önce \"Aynalar\"dan klasör seç.");
    folder = *joined;
  }
  std::error_code ec;
  // Covers a missing folder, a plain file and a failed lookup alike; all three get the same text
  // as a failed join.
  if (!core::fs::is_directory(folder, ec))
    return core::err("Bu cihazda o cihazın aynası yok. Önce \"Aynalar\"dan klasör seç.");
  OD_TRY(c.app.open(folder));
  return core::lossy_utf8(folder);
}

}  // namespace

// Each row gives the command's name, where it runs, its declared arguments and its handler.
// Handlers fetch arguments by name and type, so the strings and kinds in a row must match the
// c.args calls in its handler.
static void register_config_commands(lib::Router& r) {
  r.add({"sync_config",
         Runs::main_thread,
         {},
         {"application", "SyncState"},
         [](Call& c) -> Result<Json> { return config_reply(c); }});
  r.add({"sync_fingerprint", Runs::main_thread, {}, {}, [](Call&) -> Result<Json> {
           return fingerprint();
         }});
  r.add({"sync_default_mirror_root", Runs::main_thread, {}, {}, [](Call&) -> Result<Json> {
           return default_mirror_root();
         }});
  r.add({"sync_local_path",
         Runs::main_thread,
         {lib::integer("deviceId"), lib::text("path")},
         {"SyncState"},
         [](Call& c) -> Result<Json> { return local_path(c); }});
  r.add({"sync_open_device_folder",
         Runs::main_thread,
         {lib::integer("deviceId")},
         {"application", "SyncState"},
         open_device_folder});
  // Unlike sync_set_mirrors below, this runs on the main thread, calls init_dir first and replies
  // with the result of apply_mirrors_local.
  r.add({"sync_apply_mirrors",
         Runs::main_thread,
         {lib::record_list<MirrorCfg>("mirrors", "MirrorCfg", decode_mirror)},
         {"application", "SyncState"},
         [](Call& c) -> Result<Json> {
           auto& st = c.app.state<SyncState>();
           init_dir(c.app, st);
           return apply_mirrors_local(st, c.args.record<std::vector<MirrorCfg>>("mirrors"));
         }});
  r.add({"sync_set_roots",
         Runs::task,
         {lib::record_list<RootCfg>("roots", "RootCfg", decode_root)},
         {"SyncState"},
         [](Call& c) -> Result<Json> {
           // OD_TRY returns a failure to the caller as the command's error; success carries no
           // data, so the reply is null.
           OD_TRY(set_roots(c.app, c.app.state<SyncState>(),
                            c.args.record<std::vector<RootCfg>>("roots")));
           return nullptr;
         }});
  r.add({"sync_set_mirrors",
         Runs::task,
         {lib::record_list<MirrorCfg>("mirrors", "MirrorCfg", decode_mirror),
          lib::optional(lib::text("mirrorRoot"))},
         {"SyncState"},
         [](Call& c) -> Result<Json> {
           // mirrorRoot is optional and is passed on as such, leaving set_mirrors to tell an
           // absent root from a given one.
           OD_TRY(set_mirrors(c.app, c.app.state<SyncState>(),
                              c.args.record<std::vector<MirrorCfg>>("mirrors"),
                              c.args.opt_text("mirrorRoot")));
           return nullptr;
         }});
  r.add({"sync_set_share_mirrors",
         Runs::task,
         {lib::record_list<ShareMirrorCfg>("mirrors", "ShareMirrorCfg", decode_share_mirror)},
         {"SyncState"},
         [](Call& c) -> Result<Json> {
           set_share_mirrors(c.app, c.app.state<SyncState>(),
                             c.args.record<std::vector<ShareMirrorCfg>>("mirrors"));
           return nullptr;
         }});
  r.add({"sync_set_mirror_root",
         Runs::task,
         {lib::optional(lib::text("root")), lib::boolean("moveExisting")},
         {"application", "SyncState"},
         [](Call& c) -> Result<Json> {
           // The reply is the root that set_mirror_root returns, which need not be the text passed
           // in, as that may be absent.
           OD_ASSIGN(auto root,
                     set_mirror_root(c.app, c.app.state<SyncState>(), c.args.opt_text("root"),
                                     c.args.boolean("moveExisting")));
           return root;
         }});
}

// Both functions are defined outside this file. Their signatures and namespace must stay identical
// to the definitions, or the program fails to link.
void register_engine_commands(lib::Router& r);
void register_download_command(lib::Router& r);

void register_commands(lib::Router& r) {
  register_config_commands(r);
  register_engine_commands(r);
  register_download_command(r);
}

}  // namespace sync
