// The file-system service: whole-file writes and reads, write handles, stat,
// mkdir, exists, rename and remove, each within its scope of base folders.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "host/services/scope.h"
#include "host/services/services.h"

namespace host {
namespace {

using core::Json;
using B = BaseDir;

constexpr std::initializer_list<BaseDir> kWrite = {B::home, B::download, B::document, B::desktop};
constexpr std::initializer_list<BaseDir> kRead = {B::home,    B::download, B::document,
                                                  B::desktop, B::video,    B::app_data};
constexpr std::initializer_list<BaseDir> kStat = {B::home, B::download, B::document, B::desktop,
                                                  B::video};

std::mutex g_mu;
std::unordered_map<int64_t, int> g_handles;
int64_t g_next = 1;

// The bytes of a raw-body call, else "text" (UTF-8) or "data" (Base64).
core::Result<std::string> arg_bytes(const Json& args) {
  if (args.contains("body") && args["body"].is_binary()) {
    const auto& b = args["body"].get_binary();
    return std::string(b.begin(), b.end());
  }
  if (args.contains("text") && args["text"].is_string()) return args["text"].get<std::string>();
  return arg_base64(args, "data");
}

// A raw-body call names its target in a request header ("x-fs-path", URI-encoded, or "x-fs-rid").
std::optional<std::string> raw_header(const Json& args, const char* name) {
  if (!args.contains("headers") || !args["headers"].is_object()) return std::nullopt;
  auto it = args["headers"].find(name);
  if (it == args["headers"].end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

core::Result<std::string> path_of(const Json& args) {
  if (auto h = raw_header(args, "x-fs-path")) {
    char* decoded = g_uri_unescape_string(h->c_str(), nullptr);
    if (!decoded) return core::err("invalid args `x-fs-path`");
    std::string out = decoded;
    g_free(decoded);
    return out;
  }
  return arg_text(args, "path");
}

core::Result<int64_t> rid_of(const Json& args) {
  if (auto h = raw_header(args, "x-fs-rid")) {
    char* end = nullptr;
    long long v = std::strtoll(h->c_str(), &end, 10);
    if (h->empty() || *end) return core::err("invalid args `x-fs-rid`");
    return int64_t(v);
  }
  if (!args.contains("rid") || !args["rid"].is_number_integer())
    return core::err("invalid args `rid`");
  return args["rid"].get<int64_t>();
}

// The entry of a call that changes the file system: strictly below a folder of kWrite.
core::Result<ScopedEntry> write_target(const Json& args, core::AppHandle& app) {
  OD_ASSIGN(std::string raw, path_of(args));
  return scoped_entry(raw, kWrite, app, Scope::below);
}

// Opens the file of a call that writes, strictly below a folder of kWrite,
// from its checked folder; a symbolic link in its name (a dangling one
// passes the scope check as a plain name) is refused, never followed.
// Only a regular file is opened: a FIFO or a device would hold the call for good.
core::Result<int> open_for_write(const Json& args, core::AppHandle& app, int flags) {
  OD_ASSIGN(std::string raw, path_of(args));
  OD_ASSIGN(auto entry, scoped_entry(raw, kWrite, app, Scope::below));
  auto fd = core::open_regular_at(entry.dir(), entry.name(),
                                  O_WRONLY | O_CREAT | O_NOFOLLOW | flags, 0644);
  if (!fd && fd.failure().code == ELOOP) return forbidden_path(raw);
  return fd;
}

// The entry of a call that only looks, within a folder of `allowed`; the
// caller reads it without following a link.
core::Result<ScopedEntry> look_target(const Json& args, std::initializer_list<BaseDir> allowed,
                                      core::AppHandle& app) {
  OD_ASSIGN(std::string raw, path_of(args));
  return scoped_entry(raw, allowed, app);
}

core::Result<Json> open_file(const Json& args, core::AppHandle& app) {
  OD_ASSIGN(bool create_new, arg_flag(args, "createNew", false));
  OD_ASSIGN(bool append, arg_flag(args, "append", false));
  OD_ASSIGN(bool truncate, arg_flag(args, "truncate", true));
  int flags = 0;
  // createNew claims a name: any existing entry, a symbolic link included, fails.
  if (create_new)
    flags |= O_EXCL;
  else if (append)
    flags |= O_APPEND;
  else if (truncate)
    flags |= O_TRUNC;
  OD_ASSIGN(int fd, open_for_write(args, app, flags));
  std::lock_guard lock(g_mu);
  g_handles[g_next] = fd;
  return g_next++;
}

// Moves `from` to `to`, both below a folder of kWrite, each named from its
// opened parent folder; an existing `to` is never replaced ("Dosya zaten var
// (os error 17)"). A file system without RENAME_NOREPLACE gets the same rule
// through link and unlink.
core::Result<Json> rename_entry(const Json& args, core::AppHandle& app) {
  OD_ASSIGN(std::string from_raw, arg_text(args, "from"));
  OD_ASSIGN(std::string to_raw, arg_text(args, "to"));
  OD_ASSIGN(auto from, scoped_entry(from_raw, kWrite, app, Scope::below));
  OD_ASSIGN(auto to, scoped_entry(to_raw, kWrite, app, Scope::below));
  const char* f = from.name().c_str();
  const char* t = to.name().c_str();
  if (::renameat2(from.dir(), f, to.dir(), t, RENAME_NOREPLACE) == 0) return Json();
  if (errno != EINVAL && errno != ENOSYS) return core::os_err(errno);
  if (::linkat(from.dir(), f, to.dir(), t, 0) != 0) return core::os_err(errno);
  if (::unlinkat(from.dir(), f, 0) != 0) return core::os_err(errno);
  return Json();
}

core::Result<Json> write_handle(const Json& args, core::AppHandle&) {
  OD_ASSIGN(int64_t rid, rid_of(args));
  OD_ASSIGN(int fd, write_handle_fd(rid));
  OD_ASSIGN(std::string data, arg_bytes(args));
  OD_TRY(core::write_all(fd, data));
  return data.size();
}

core::Result<Json> close_handle(const Json& args, core::AppHandle&) {
  if (!args.contains("rid") || !args["rid"].is_number_integer())
    return core::err("invalid args `rid`");
  std::lock_guard lock(g_mu);
  auto it = g_handles.find(args["rid"].get<int64_t>());
  if (it == g_handles.end()) return core::err("unknown file handle");
  int rc = ::close(it->second);
  g_handles.erase(it);
  if (rc != 0) return core::os_err(errno);
  return Json();
}

}  // namespace

core::Result<int> write_handle_fd(int64_t rid) {
  std::lock_guard lock(g_mu);
  auto it = g_handles.find(rid);
  if (it == g_handles.end()) return core::err("unknown file handle");
  return it->second;
}

void add_fs_ops(ServiceOps& ops) {
  ops["plugin:fs|write_file"] = {false,
                                 [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
                                   OD_ASSIGN(std::string data, arg_bytes(a));
                                   OD_ASSIGN(int fd, open_for_write(a, app, O_TRUNC));
                                   auto st = core::write_all(fd, data);
                                   ::close(fd);
                                   OD_TRY(st);
                                   return Json();
                                 }};
  ops["plugin:fs|open"] = {false, open_file};
  ops["plugin:fs|rename"] = {false, rename_entry};
  ops["plugin:fs|write"] = {false, write_handle};
  ops["plugin:resources|close"] = {false, close_handle};
  ops["plugin:fs|read_file"] = {
      false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        OD_ASSIGN(auto entry, look_target(a, kRead, app));
        OD_ASSIGN(int fd, core::open_regular_at(entry.dir(), entry.name(), O_RDONLY | O_NOFOLLOW));
        OD_ASSIGN(std::string bytes, core::read_fd(fd));
        return Json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      }};
  ops["plugin:fs|stat"] = {
      false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        OD_ASSIGN(auto entry, look_target(a, kStat, app));
        struct stat st {};
        if (::fstatat(entry.dir(), entry.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
          return core::os_err(errno);
        return Json{{"isFile", S_ISREG(st.st_mode)},
                    {"isDirectory", S_ISDIR(st.st_mode)},
                    {"size", uint64_t(st.st_size)},
                    {"mtime", int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000},
                    {"mode", st.st_mode & 07777}};
      }};
  ops["plugin:fs|mkdir"] = {false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
                              OD_ASSIGN(bool recursive, arg_flag(a, "recursive", false));
                              if (recursive) {
                                OD_ASSIGN(std::string raw, path_of(a));
                                OD_TRY(make_dirs_beneath(raw, kWrite, app));
                                return Json();
                              }
                              OD_ASSIGN(auto entry, write_target(a, app));
                              if (::mkdirat(entry.dir(), entry.name().c_str(), 0777) != 0)
                                return core::brief_os_err(errno);
                              return Json();
                            }};
  ops["plugin:fs|exists"] = {false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
                               auto entry = look_target(a, kWrite, app);
                               // A missing folder on the way is an answer, not a failure.
                               if (!entry && entry.failure().code == ENOENT) return false;
                               OD_TRY(entry);
                               struct stat st {};
                               return ::fstatat(entry->dir(), entry->name().c_str(), &st,
                                                AT_SYMLINK_NOFOLLOW) == 0;
                             }};
  ops["plugin:fs|remove"] = {
      false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        OD_ASSIGN(std::string raw, path_of(a));
        OD_ASSIGN(auto entry, scoped_entry(raw, kWrite, app, Scope::below));
        OD_ASSIGN(bool recursive, arg_flag(a, "recursive", false));
        if (recursive) {
          OD_TRY(remove_tree(entry.dir(), entry.name()));
          return Json();
        }
        const char* name = entry.name().c_str();
        if (::unlinkat(entry.dir(), name, 0) == 0) return Json();
        if (errno == EISDIR && ::unlinkat(entry.dir(), name, AT_REMOVEDIR) == 0) return Json();
        if (errno == ENOENT) return core::os_err(ENOENT);
        return core::brief_os_err(errno);
      }};
}

}  // namespace host
