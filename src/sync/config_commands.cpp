/*
 * Carries out the commands that change what is synced and where mirrors are kept. The set_
 * commands call init_dir first so that a loaded configuration exists, then change it under the
 * state lock and save it. Requests and folder moves run with the lock released. Roots and mirrors
 * are also sent to the server after the local save, so a failed request returns an error while the
 * new values stay stored. Share mirrors and the mirror root are only saved here and followed by a
 * pull request.
 */
#include "sync/config_commands.h"

#include <algorithm>
#include <system_error>

#include "core/text.h"
#include "sync/client.h"
#include "sync/mirrors.h"
#include "sync/state.h"

namespace sync {
namespace fs = core::fs;
using core::Json;

namespace {

struct Target {
  Client client;
  std::string url;
};

// The client and "{api}/api/sync/devices/{id}/{what}", or the error text.
core::Result<Target> device_url(SyncState& st, const char* what) {
  // The lock ends with this function. Client and address are returned as a self-contained pair so
  // that the request can run without holding the state.
  auto in = st.locked();
  OD_ASSIGN(Client c, client(*in));
  if (!in->cfg.deviceId) return core::err("kayıtlı değil");
  return Target{std::move(c),
                fmt::format("{}/api/sync/devices/{}/{}", in->api_base, *in->cfg.deviceId, what)};
}

core::Status put_list(const Target& t, const Json& body) {
  // A request that could not be made returns its own error here; an answer without a success
  // status is turned into text by api_err.
  OD_ASSIGN(auto resp, t.client.send_json("PUT", t.url, body));
  if (!is_success(resp)) return core::err(api_err(resp));
  return {};
}

template <class T>
Json list_json(const std::vector<T>& items) {
  Json a = Json::array();
  for (const auto& x : items) a.push_back(to_json(x));
  return a;
}

// An error while looking, such as a missing path, counts as "not a folder".
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Keeps a name to a single path component. Without it a name like "../x" would make `from / name`
// and `to / name` point outside the two roots.
bool plain_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\") == std::string::npos;
}

// Moves each named folder from `from` to `to` unless the target exists.
core::Status move_folders(const fs::path& from, const fs::path& to,
                          std::vector<std::string> names) {
  // A device slug and a share owner can have the same name; sorting first lets unique drop the
  // repeats.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // With no known names, every folder directly below `from` is taken instead.
  if (names.empty()) {
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (fs::is_directory(it->path(), e2)) names.push_back(path_text(it->path().filename()));
    }
  }
  const fs::path to_real = core::canonical_lenient(to);
  for (const auto& name : names) {
    if (!plain_name(name)) continue;
    fs::path src = from / name, dst = to / name;
    std::error_code ec;
    // A taken target is left alone and its source stays in the old root. If the target cannot be
    // examined, the name is skipped as well.
    if (!is_dir(src) || fs::exists(dst, ec) || ec) continue;
    // A new root inside the folder being moved could never be copied into.
    if (core::is_inside(src, to_real))
      return core::errf("{} taşınamadı: {}", name, core::os_error_text(EINVAL));
    // Rename is tried first because it is quick and moves the folder whole; across file systems it
    // fails and the copy takes over. The source is removed only after a complete copy. An error
    // ends the loop, and folders moved before it stay moved.
    fs::rename(src, dst, ec);
    if (!ec) continue;
    if (auto st = copy_dir_all(src, dst); !st)
      return core::errf("{} taşınamadı: {}", name, st.error());
    fs::remove_all(src, ec);
  }
  return {};
}

// Refuses a configuration whose mirror root, while anything is mirrored, lies at or below
// a folder root: the mirrored files would go up again into this device's own namespace,
// round after round.
core::Status refuse_nested(const SyncConfig& cfg) {
  // Disabled mirrors do not count, so a nested folder is accepted while nothing is mirrored.
  const bool mirrored =
      std::any_of(cfg.mirrors.begin(), cfg.mirrors.end(), [](auto& m) { return m.enabled; }) ||
      std::any_of(cfg.shareMirrors.begin(), cfg.shareMirrors.end(),
                  [](auto& m) { return m.enabled; });
  if (!mirrored) return {};
  const std::string mirror_folder = mirror_root(cfg);
  // The enabled flag of a root is not looked at. With a folder root "/home/u/Docs", both that
  // folder and "/home/u/Docs/m" are refused as mirror root; a root of kind "file" is passed over.
  for (const auto& r : cfg.roots)
    if (r.kind != "file" && !r.localPath.empty() && core::is_inside(r.localPath, mirror_folder))
      return core::errf(
          "Yansı klasörü ({}) eşitlenen bir klasörün ({}) içinde olamaz: yansıtılan dosyalar "
          "yeniden yüklenirdi. Başka bir klasör seçin.",
          mirror_folder, r.localPath);
  return {};
}

}  // namespace

// The list is copied under the lock and sent after the inner block has released it, so a slow
// server does not block other users of the state.
core::Status put_roots(SyncState& st) {
  OD_ASSIGN(Target t, device_url(st, "roots"));
  Json body;
  {
    auto in = st.locked();
    body = list_json(in->cfg.roots);
  }
  return put_list(t, body);
}

core::Status set_roots(core::AppHandle& app, SyncState& st, std::vector<RootCfg> roots) {
  init_dir(app, st);
  {
    auto in = st.locked();
    // The check runs on a copy, so a refusal leaves both the live configuration and the file
    // unchanged.
    SyncConfig next = in->cfg;
    next.roots = roots;
    OD_TRY(refuse_nested(next));
    in->cfg.roots = std::move(roots);
    save_cfg(in->sync_dir, in->cfg);
  }
  OD_TRY(put_roots(st));
  {
    auto in = st.locked();
    // Reached only after the server accepted the list. All configured roots are marked, not just
    // new ones, with a time ten seconds in the past; an earlier mark for the same path is
    // replaced.
    auto t = core::Clock::now() - std::chrono::seconds(10);
    for (const auto& r : in->cfg.roots) in->dirty[fs::path(r.localPath)] = t;
  }
  st.wake.notify();
  return {};
}

core::Status set_mirrors(core::AppHandle& app, SyncState& st, std::vector<MirrorCfg> mirrors,
                         std::optional<std::string> mirror_root) {
  init_dir(app, st);
  // Built before `mirrors` is moved into the configuration below, after which it must not be read.
  Json body = list_json(mirrors);
  {
    auto in = st.locked();
    SyncConfig next = in->cfg;
    next.mirrors = mirrors;
    // Without a mirror_root argument the current root stays and is the one checked.
    if (mirror_root) next.mirrorRoot = *mirror_root;
    OD_TRY(refuse_nested(next));
    in->cfg.mirrors = std::move(mirrors);
    if (mirror_root) in->cfg.mirrorRoot = *mirror_root;
    in->cfg.lastSeq = 0;
    // The cached slugs and roots belong to the previous set of mirrors, so they go together with
    // lastSeq.
    in->device_slugs.clear();
    in->device_roots.clear();
    save_cfg(in->sync_dir, in->cfg);
  }
  OD_ASSIGN(Target t, device_url(st, "mirrors"));
  OD_TRY(put_list(t, body));
  st.request_pull();
  return {};
}

void set_share_mirrors(core::AppHandle& app, SyncState& st, std::vector<ShareMirrorCfg> mirrors) {
  init_dir(app, st);
  {
    auto in = st.locked();
    in->cfg.shareMirrors = std::move(mirrors);
    in->cfg.lastSeq = 0;
    save_cfg(in->sync_dir, in->cfg);
  }
  st.request_pull();
}

// Trailing separators go first, so "/" and "///" end up empty and mean the default, and "~/"
// becomes "~". With home "/home/u", "~/Mirrors" gives "/home/u/Mirrors", and "~" gives "/home/u/"
// because path_join adds its slash before an empty rest. "~\Mirrors" is not expanded.
std::string normalise_mirror_root(const std::optional<std::string>& root) {
  if (!root) return default_mirror_root();
  std::string r = *root;
  while (!r.empty() && (r.back() == '/' || r.back() == '\\')) r.pop_back();
  if (r.empty()) return default_mirror_root();
  if (r == "~" || r.starts_with("~/")) {
    std::string rest = r.size() > 2 ? r.substr(2) : "";
    std::string home = home_for_tilde();
    // A second slash makes the rest absolute: "~//data" gives "/data".
    if (rest.starts_with('/')) return core::lossy_utf8(rest);
    return core::lossy_utf8(path_join(home, rest));
  }
  return r;
}

core::Result<std::string> set_mirror_root(core::AppHandle& app, SyncState& st,
                                          std::optional<std::string> root, bool move_existing) {
  init_dir(app, st);
  std::string old_root, new_root = normalise_mirror_root(root);
  std::vector<std::string> names;
  {
    // Everything the move needs is copied here, since the lock is not held while folders are
    // moved. The nesting check comes before any folder is created.
    auto in = st.locked();
    old_root = in->cfg.mirrorRoot ? *in->cfg.mirrorRoot : default_mirror_root();
    for (const auto& [id, slug] : in->device_slugs) names.push_back(slug);
    for (const auto& s : in->cfg.shareMirrors) names.push_back(s.ownerUsername);
    SyncConfig next = in->cfg;
    next.mirrorRoot = new_root;
    OD_TRY(refuse_nested(next));
  }
  // Compared as normalised text, so "/data/m/" over "/data/m" moves nothing, yet still resets
  // lastSeq and asks for a pull.
  if (new_root != old_root) {
    std::error_code ec;
    fs::create_directories(new_root, ec);
    if (ec) return core::errf("Klasör oluşturulamadı: {}", core::os_error_text(ec.value()));
    if (move_existing && is_dir(old_root)) OD_TRY(move_folders(old_root, new_root, names));
  }
  {
    // Stored only after creation and move have succeeded; an error above returns with the old root
    // still configured.
    auto in = st.locked();
    if (new_root == default_mirror_root())
      in->cfg.mirrorRoot.reset();
    else
      in->cfg.mirrorRoot = new_root;
    in->cfg.lastSeq = 0;
    save_cfg(in->sync_dir, in->cfg);
  }
  st.request_pull();
  return new_root;
}

}  // namespace sync
