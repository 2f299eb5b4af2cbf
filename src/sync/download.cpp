// sync_download: one chosen version of a file into its local place, checked
// against its hash before it replaces anything.
#include "core/atomic_file.h"
#include "core/text.h"
#include "lib/router/router.h"
#include "sync/assemble.h"
#include "sync/client.h"
#include "sync/hash.h"
#include "sync/index.h"
#include "sync/mirrors.h"
#include "sync/root_check.h"
#include "sync/state.h"

namespace sync {

namespace fs = core::fs;

core::Result<std::string> download_version_to_place(core::AppHandle& app, SyncState& st,
                                                    int64_t device_id, const std::string& path,
                                                    int64_t version_id, const std::string& hash) {
  std::string api;
  SyncConfig cfg;
  SlugMap slugs;
  fs::path dir;
  OD_ASSIGN(Client cl, [&] {
    auto in = st.locked();
    api = in->api_base;
    cfg = in->cfg;
    slugs = in->device_slugs;
    dir = in->sync_dir;
    return client(*in);
  }());
  NodeChange c;
  c.deviceId = device_id;
  c.path = path;
  auto target = local_target(cfg, slugs, c);
  if (!target) {
    auto it = slugs.find(device_id);
    std::string slug = it != slugs.end() ? it->second : fmt::format("device-{}", device_id);
    if (!safe_slug(slug)) return core::errf("Geçersiz yol: {}", path);
    target = join_under(mirror_root(cfg), slug + "/" + path);
    if (!target) return core::errf("Geçersiz yol: {}", path);
  }
  OD_ASSIGN(Db conn, db(dir));
  // A root stopped as missing or replaced is never written into, nor its folder made again.
  if (auto why = root_unavailable(root_record_of(conn.get(), device_id, path)))
    return core::err(*why);
  std::error_code ec;
  fs::create_directories(fs::path(*target).parent_path(), ec);
  if (ec) return core::err(core::os_error_text(ec.value()));
  // The version streams into a temporary file of the task's own (".<unique>.mirola-tmp",
  // so that two downloads into one folder at the same time never share a file), which
  // takes the target's place only when its hash is the expected one.
  OD_ASSIGN(FetchedVersion got, fetch_version(cl, api, version_id, *target, 0, {}));
  if (!got.file) return core::err(api_err(got.refusal));
  core::AtomicFile& file = *got.file;
  OD_ASSIGN(FileHash h, hash_file(file.temp_path()));
  if (h.hash != hash) return core::errf("{}: indirilen içerik beklenen özetle uyuşmuyor", path);
  OD_TRY(file.commit());
  std::optional<std::string> blocks;
  if (!h.blocks.empty()) blocks = join_ids(h.blocks);
  idx_put(conn.get(), device_id, path,
          IndexRow{static_cast<int64_t>(h.size), mtime_ms(*target), hash, version_id, blocks},
          std::nullopt);
  app.emit("sync:changed", core::Json::object());
  return core::lossy_utf8(*target);
}

void register_download_command(lib::Router& r) {
  r.add(
      {"sync_download",
       lib::Runs::task,
       {lib::integer("deviceId"), lib::text("path"), lib::integer("versionId"), lib::text("hash")},
       {"application", "SyncState"},
       [](lib::Call& c) -> core::Result<core::Json> {
         OD_ASSIGN(auto target,
                   download_version_to_place(c.app, c.app.state<SyncState>(),
                                             c.args.integer("deviceId"), c.args.text("path"),
                                             c.args.integer("versionId"), c.args.text("hash")));
         return target;
       }});
}

}  // namespace sync
