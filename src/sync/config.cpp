/*
 * Turns the sync configuration into JSON and back, and keeps it in "config.json". On load,
 * init_dir reads the text, parse_config checks it strictly and decode_config builds the records,
 * with the smaller decoders reading the list items; a failure in reading or parsing leaves the
 * defaults in place. On save, save_cfg writes what file_text renders from to_json, so a key has to
 * be added on both sides. A mirror root that still begins with "~" is repaired during the load,
 * before the configuration reaches the shared state.
 */
#include "sync/config.h"

#include <cstdlib>
#include <system_error>

#include "core/app_handle.h"
#include "core/json_read.h"
#include "core/text.h"
#include "sync/hash.h"
#include "sync/state.h"

namespace sync {

using core::Json;
using core::Result;

// The key list also gives the positions of the array form, so its order is part of the format:
// ["/a","a","dir","rw",true] reads the same as the object with those five keys. The first field
// that fails ends the read, so no half-filled record is returned.
Result<RootCfg> decode_root(const Json& v) {
  OD_ASSIGN(auto f, core::FieldReader::of(v, {"localPath", "relPath", "kind", "mode", "enabled"}, 5,
                                          "struct RootCfg"));
  RootCfg r;
  OD_ASSIGN(r.localPath, f.req("localPath", core::read_text));
  OD_ASSIGN(r.relPath, f.req("relPath", core::read_text));
  OD_ASSIGN(r.kind, f.req("kind", core::read_text));
  OD_ASSIGN(r.mode, f.req("mode", core::read_text));
  OD_ASSIGN(r.enabled, f.req("enabled", core::read_bool));
  return r;
}

Result<MirrorCfg> decode_mirror(const Json& v) {
  OD_ASSIGN(auto f, core::FieldReader::of(v, {"sourceDeviceId", "sourcePath", "enabled"}, 3,
                                          "struct MirrorCfg"));
  MirrorCfg m;
  OD_ASSIGN(m.sourceDeviceId, f.req("sourceDeviceId", core::read_i64));
  OD_ASSIGN(m.sourcePath, f.req("sourcePath", core::read_text));
  OD_ASSIGN(m.enabled, f.req("enabled", core::read_bool));
  return m;
}

Result<ShareMirrorCfg> decode_share_mirror(const Json& v) {
  OD_ASSIGN(auto f, core::FieldReader::of(v,
                                          {"shareId", "ownerUsername", "deviceId", "deviceSlug",
                                           "path", "kind", "mode", "enabled"},
                                          8, "struct ShareMirrorCfg"));
  ShareMirrorCfg s;
  OD_ASSIGN(s.shareId, f.req("shareId", core::read_i64));
  OD_ASSIGN(s.ownerUsername, f.req("ownerUsername", core::read_text));
  OD_ASSIGN(s.deviceId, f.req("deviceId", core::read_i64));
  OD_ASSIGN(s.deviceSlug, f.req("deviceSlug", core::read_text));
  OD_ASSIGN(s.path, f.req("path", core::read_text));
  OD_ASSIGN(s.kind, f.req("kind", core::read_text));
  OD_ASSIGN(s.mode, f.req("mode", core::read_text));
  OD_ASSIGN(s.enabled, f.req("enabled", core::read_bool));
  return s;
}

Result<SyncConfig> decode_config(const Json& v) {
  // The 9 is the shortest array form accepted, which is the keys up to "paused": nine values pass,
  // eight are rejected. The keys behind it are read with if_absent. A new key belongs at the end
  // and needs a fallback too, or existing files stop loading.
  OD_ASSIGN(auto f,
            core::FieldReader::of(
                v,
                {"deviceId", "deviceKey", "slug", "name", "roots", "mirrors", "mirrorRoot",
                 "lastSeq", "paused", "clipAutoSend", "clipAutoReceive", "clipAutoReceiveFrom",
                 "clipMaxMb", "clipSendText", "clipSendImage", "clipSendFile", "shareMirrors"},
                9, "struct SyncConfig"));
  SyncConfig c;
  // opt accepts both a missing key and null as an absent value, while req rejects both.
  OD_ASSIGN(c.deviceId, f.opt("deviceId", core::read_i64));
  OD_ASSIGN(c.deviceKey, f.opt("deviceKey", core::read_text));
  OD_ASSIGN(c.slug, f.opt("slug", core::read_text));
  OD_ASSIGN(c.name, f.opt("name", core::read_text));
  OD_ASSIGN(c.roots, f.req("roots", core::list_of<RootCfg, decode_root>));
  OD_ASSIGN(c.mirrors, f.req("mirrors", core::list_of<MirrorCfg, decode_mirror>));
  OD_ASSIGN(c.mirrorRoot, f.opt("mirrorRoot", core::read_text));
  OD_ASSIGN(c.lastSeq, f.req("lastSeq", core::read_i64));
  OD_ASSIGN(c.paused, f.req("paused", core::read_bool));
  // if_absent fills in only for a missing key. A null or a value of the wrong type still rejects
  // the whole configuration.
  OD_ASSIGN(c.clipAutoSend, f.if_absent("clipAutoSend", core::read_bool, false));
  OD_ASSIGN(c.clipAutoReceive, f.if_absent("clipAutoReceive", core::read_bool, false));
  OD_ASSIGN(c.clipAutoReceiveFrom,
            f.if_absent("clipAutoReceiveFrom", core::list_of<int64_t, core::read_i64>,
                        std::vector<int64_t>{}));
  // A file without this key reads as 20, but a SyncConfig that was never read from a file holds 0.
  OD_ASSIGN(c.clipMaxMb, f.if_absent("clipMaxMb", core::read_u32, uint32_t{20}));
  OD_ASSIGN(c.clipSendText, f.if_absent("clipSendText", core::read_bool, true));
  OD_ASSIGN(c.clipSendImage, f.if_absent("clipSendImage", core::read_bool, true));
  OD_ASSIGN(c.clipSendFile, f.if_absent("clipSendFile", core::read_bool, true));
  OD_ASSIGN(c.shareMirrors,
            f.if_absent("shareMirrors", core::list_of<ShareMirrorCfg, decode_share_mirror>,
                        std::vector<ShareMirrorCfg>{}));
  return c;
}

Result<SyncConfig> parse_config(std::string_view text) {
  OD_ASSIGN(Json v, core::parse_json_strict(text));
  return decode_config(v);
}

namespace {
using core::opt_json;
template <class T>
Json list_json(const std::vector<T>& items) {
  // Starting from an array makes an empty list come out as [] and not null, which the list readers
  // need when the text is read back.
  Json a = Json::array();
  for (const auto& x : items) a.push_back(to_json(x));
  return a;
}
}  // namespace

Json to_json(const RootCfg& r) {
  return Json{{"localPath", r.localPath},
              {"relPath", r.relPath},
              {"kind", r.kind},
              {"mode", r.mode},
              {"enabled", r.enabled}};
}

Json to_json(const MirrorCfg& m) {
  return Json{
      {"sourceDeviceId", m.sourceDeviceId}, {"sourcePath", m.sourcePath}, {"enabled", m.enabled}};
}

Json to_json(const ShareMirrorCfg& s) {
  return Json{{"shareId", s.shareId},   {"ownerUsername", s.ownerUsername},
              {"deviceId", s.deviceId}, {"deviceSlug", s.deviceSlug},
              {"path", s.path},         {"kind", s.kind},
              {"mode", s.mode},         {"enabled", s.enabled}};
}

Json to_json(const SyncConfig& c) {
  Json ids = Json::array();
  for (int64_t id : c.clipAutoReceiveFrom) ids.push_back(id);
  Json j = Json::object();
  // An absent optional is written as null, which opt reads back as absent, so the round trip loses
  // nothing.
  j["deviceId"] = opt_json(c.deviceId);
  j["deviceKey"] = opt_json(c.deviceKey);
  j["slug"] = opt_json(c.slug);
  j["name"] = opt_json(c.name);
  j["roots"] = list_json(c.roots);
  j["mirrors"] = list_json(c.mirrors);
  j["mirrorRoot"] = opt_json(c.mirrorRoot);
  j["lastSeq"] = c.lastSeq;
  j["paused"] = c.paused;
  j["clipAutoSend"] = c.clipAutoSend;
  j["clipAutoReceive"] = c.clipAutoReceive;
  j["clipAutoReceiveFrom"] = ids;
  j["clipMaxMb"] = c.clipMaxMb;
  j["clipSendText"] = c.clipSendText;
  j["clipSendImage"] = c.clipSendImage;
  j["clipSendFile"] = c.clipSendFile;
  j["shareMirrors"] = list_json(c.shareMirrors);
  return j;
}

std::string file_text(const SyncConfig& c) {
  return core::dump(to_json(c), 2);
}

// Takes its argument by value, so the replacement touches only this copy and the caller keeps the
// real key. An absent key stays null, which lets the reader tell the two cases apart.
Json masked(SyncConfig c) {
  if (c.deviceKey) c.deviceKey = "***";
  return to_json(c);
}

void save_cfg(const core::fs::path& dir, const SyncConfig& c) {
  if (dir.empty()) return;
  (void)core::write_atomic(dir / "config.json", file_text(c), 0600);
}

std::string path_text(const core::fs::path& p) {
  return core::lossy_utf8(p.native());
}

std::string path_join(std::string_view a, std::string_view b) {
  // This also guards the call to back() below, which is undefined on an empty string.
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

// A variable that is set but empty still counts: with HOME="" the result is "" and USERPROFILE is
// not consulted.
std::string home_for_tilde() {
  if (const char* h = std::getenv("HOME")) return h;
  if (const char* h = std::getenv("USERPROFILE")) return h;
  return ".";
}

std::string default_mirror_root() {
  return core::lossy_utf8(path_join(home_for_tilde(), "MirolaSync"));
}

std::string fingerprint(const core::fs::path& dbus_id, const core::fs::path& etc_id) {
  std::string machine = "unknown-machine";
  auto a = core::read_file(dbus_id);
  // The first file that can be read as valid UTF-8 decides, even when it is empty; the second is
  // tried only if the first is unreadable or not UTF-8. Trimming drops the line break such files
  // end with.
  if (a && core::is_utf8(*a)) {
    machine = std::string(core::trim(*a));
  } else if (auto b = core::read_file(etc_id); b && core::is_utf8(*b)) {
    machine = std::string(core::trim(*b));
  }
  std::string user;
  const char* u = std::getenv("USER");
  if (u && core::is_utf8(u)) {
    user = u;
  } else if (const char* n = std::getenv("USERNAME"); n && core::is_utf8(n)) {
    user = n;
  }
  // The two texts are joined without a separator: "etc-id" and "ann" are hashed as "etc-idann".
  // Any change to trimming, fallbacks or order gives the same machine a different fingerprint.
  return sha_hex(machine + user);
}

core::Status copy_dir_all(const core::fs::path& src, const core::fs::path& dst) {
  namespace fs = core::fs;
  std::error_code ec;
  // Created before anything is read, so an empty source folder still yields an empty target
  // folder.
  fs::create_directories(dst, ec);
  if (ec) return core::err(core::os_error_text(ec.value()));
  fs::directory_iterator it(src, ec);
  if (ec) return core::err(core::os_error_text(ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& e = *it;
    auto target = dst / e.path().filename();
    // symlink_status looks at the entry itself. Plain status would follow a link, and a link to a
    // parent folder could then recurse without end.
    auto st = e.symlink_status(ec);
    if (ec) return core::err(core::os_error_text(ec.value()));
    if (fs::is_symlink(st)) {
      // copy_symlink fails if the target name is taken, so an old entry goes first. The error code
      // of the removal is overwritten by the copy, whose result is the one that counts.
      fs::remove(target, ec);
      fs::copy_symlink(e.path(), target, ec);
    } else if (fs::is_directory(st)) {
      OD_TRY(copy_dir_all(e.path(), target));
    } else {
      fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return core::err(core::os_error_text(ec.value()));
  }
  // A failed increment turns the iterator into the end iterator, so the loop ends as if complete.
  // Only this check reports the error.
  if (ec) return core::err(core::os_error_text(ec.value()));
  return {};
}

namespace {

// A name such as "~x" does not match and stays an ordinary relative path.
bool is_tilde_path(const std::string& v) {
  return v == "~" || v.starts_with("~/") || v.starts_with("~\\");
}

// Moves what a literal "~..." folder in the working directory holds into the
// home folder it was meant to name, and points mirrorRoot at that folder.
void repair_tilde_root(SyncConfig& c) {
  namespace fs = core::fs;
  // The caller must have checked that mirrorRoot is present and passes is_tilde_path.
  const std::string value = *c.mirrorRoot;
  const std::string home = home_for_tilde();
  // "~" and "~/" mean the home folder itself; otherwise the first two characters are cut, so
  // "~/Other" with home "/home/u" gives "/home/u/Other".
  fs::path target = value.size() <= 2 ? fs::path(home) : fs::path(home) / value.substr(2);
  fs::path literal(value);
  std::error_code ec;
  if (fs::is_directory(literal, ec)) {
    fs::create_directories(target, ec);
    for (fs::directory_iterator it(literal, ec), end; !ec && it != end; it.increment(ec)) {
      auto dest = target / it->path().filename();
      std::error_code e2;
      // Whatever already has this name in the home folder wins, and the literal entry stays where
      // it is. symlink_status makes a dangling link count as taken too.
      if (fs::exists(fs::symlink_status(dest, e2))) continue;
      fs::rename(it->path(), dest, e2);
      // A rename cannot cross file systems, hence the copy. The source is deleted only once the
      // copy has succeeded.
      if (e2 && copy_dir_all(it->path(), dest)) fs::remove_all(it->path(), e2);
    }
    // remove deletes a folder only when it is empty, so entries skipped above keep it alive. The
    // same holds for the "~" parent below.
    fs::remove(literal, ec);
    fs::path parent = literal.parent_path();
    if (!parent.empty() && parent.filename() == "~") fs::remove(parent, ec);
  }
  // The default folder is stored as an absent value, so it keeps following the home folder.
  std::string text = path_text(target);
  if (text == default_mirror_root())
    c.mirrorRoot.reset();
  else
    c.mirrorRoot = text;
  c.lastSeq = 0;
}

}  // namespace

void init_dir(core::AppHandle& app, SyncState& st) {
  // The lock is held for the whole load, so a second caller waits and then finds sync_dir set. A
  // non-empty sync_dir is the mark that loading has been done.
  auto in = st.locked();
  if (!in->sync_dir.empty()) return;
  core::fs::path data = app.data_dir();
  in->sync_dir = data.empty() ? core::fs::path("sync") : data / "sync";
  SyncConfig cfg;
  // An unreadable or rejected file leaves `cfg` at its defaults and is not overwritten here; only
  // a repair writes back.
  if (auto text = core::read_file(in->sync_dir / "config.json")) {
    if (auto parsed = parse_config(*text)) {
      cfg = std::move(parsed).value();
      if (cfg.mirrorRoot && is_tilde_path(*cfg.mirrorRoot)) {
        repair_tilde_root(cfg);
        save_cfg(in->sync_dir, cfg);
      }
    }
  }
  in->cfg = std::move(cfg);
}

}  // namespace sync
