#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "archive/formats.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace arc {
namespace {

namespace fs = std::filesystem;
using core::Json;
using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

std::string reader_error(struct archive* a) {
  const char* e = archive_error_string(a);
  return e ? core::lossy_utf8(e) : "archive read error";
}

std::string fs_error(const std::error_code& ec) {
  return core::os_error_text(ec.value());
}

core::Result<Reader> open_reader(const std::string& path, const std::string& format) {
  Reader a(archive_read_new(), archive_read_free);
  if (format == "tar" || format == "tar.gz") {
    archive_read_support_format_tar(a.get());
    if (format == "tar.gz") archive_read_support_filter_gzip(a.get());
  } else if (format == "zip") {
    archive_read_support_format_zip_seekable(a.get());
  } else if (format == "rar") {
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
  } else {
    archive_read_support_format_7zip(a.get());
  }
  OD_ASSIGN(int fd, core::open_regular(path, O_RDONLY));
  ::close(fd);
  if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK)
    return core::err(reader_error(a.get()));
  return a;
}

std::string entry_name(archive_entry* e) {
  const char* p = archive_entry_pathname(e);
  return core::lossy_utf8(p ? p : "");
}

bool has_dotdot(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (name.substr(start, end == name.npos ? name.npos : end - start) == "..") return true;
    if (end == name.npos) break;
    start = end + 1;
  }
  return false;
}

bool absolute_name(std::string_view name) {
  return name.starts_with("/") || name.starts_with("\\") || (name.size() > 1 && name[1] == ':');
}

// The process's file-creation mask, read without changing it (umask() would set it for
// every thread for a moment); 022 when the kernel does not tell.
mode_t current_umask() {
  auto status = core::read_file("/proc/self/status");
  const std::string key = "\nUmask:\t";
  size_t at = status ? status->find(key) : std::string::npos;
  if (at == std::string::npos) return 022;
  const char* first = status->data() + at + key.size();
  unsigned mask = 0;
  if (std::from_chars(first, status->data() + status->size(), mask, 8).ec != std::errc())
    return 022;
  return static_cast<mode_t>(mask & 0777);
}

// Next header; answers false at the end. Encrypted entries fail at their header.
core::Result<archive_entry*> next(struct archive* a) {
  archive_entry* e = nullptr;
  int rc = archive_read_next_header(a, &e);
  if (rc == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
  if (rc < ARCHIVE_WARN) return core::err(reader_error(a));
  if (archive_entry_is_encrypted(e))
    return core::errf("{}: entry is encrypted and needs a password", entry_name(e));
  return e;
}

// Removes a non-folder (or an empty folder) at `leaf` in `dir`; answers whether anything went.
bool remove_at(int dir, const char* leaf) {
  if (::unlinkat(dir, leaf, 0) == 0) return true;
  return errno == EISDIR && ::unlinkat(dir, leaf, AT_REMOVEDIR) == 0;
}

// Copies the entry's data into `fd`, seeking only over the holes of a sparse entry, and
// gives the file the entry's full size, so trailing holes stay holes. A warning on the
// data (a bad checksum, a cut entry) fails the entry like an error.
core::Status copy_data(struct archive* a, archive_entry* e, int fd) {
  const void* buf;
  size_t size;
  la_int64_t offset, pos = 0;
  for (;;) {
    int rc = archive_read_data_block(a, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return core::err(reader_error(a));
    if (offset != pos && ::lseek(fd, offset, SEEK_SET) < 0) return core::last_os_err();
    pos = offset + static_cast<la_int64_t>(size);
    OD_TRY(core::write_all(fd, std::string_view(static_cast<const char*>(buf), size)));
  }
  la_int64_t full = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
  if (std::max(full, pos) > 0 && ::ftruncate(fd, std::max(full, pos)) != 0)
    return core::last_os_err();
  return {};
}

// A fresh temporary file in `dir`, named so that no archive entry takes it by chance;
// answers its descriptor and fills `name`.
core::Result<int> create_temp(int dir, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    name = fmt::format(".omnidesk-extract-{}-{}", ::getpid(), counter++);
    int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt == 100) return core::last_os_err();
  }
}

struct Extractor {
  fs::path dest;
  std::string format;
  mode_t umask = current_umask();
  // Folder modes (and, for tar, times) to set at the end, by entry path; `dest` itself
  // keeps its own.
  struct FolderMeta {
    std::string rel;
    mode_t mode;
    std::optional<timespec> mtime;
  };
  std::vector<FolderMeta> dir_meta;
  // Folders of this extraction, by entry path, already created and checked to lie inside
  // `dest`; forgotten whenever an entry removes something or makes a link.
  std::unordered_map<std::string, fs::path> folders;
  int dir_fd = -1;  // the folder of the previous entry, opened once
  std::string dir_fd_of;
  bool changed = false;

  Extractor(fs::path d, std::string f) : dest(std::move(d)), format(std::move(f)) {}
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;
  ~Extractor() { forget(); }

  void forget() {
    folders.clear();
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = -1;
  }

  // The folder `rel` (normalised, "" for `dest`), created when missing.
  core::Result<fs::path> folder(const std::string& rel) {
    if (auto it = folders.find(rel); it != folders.end()) return it->second;
    OD_ASSIGN(fs::path p,
              rel.empty() ? core::Result<fs::path>(dest) : core::join_inside(dest, rel));
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return core::err(fs_error(ec));
    return folders.emplace(rel, p).first->second;
  }

  core::Result<int> folder_fd(const std::string& rel) {
    if (dir_fd >= 0 && dir_fd_of == rel) return dir_fd;
    OD_ASSIGN(fs::path p, folder(rel));
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return core::last_os_err();
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = fd;
    dir_fd_of = rel;
    return fd;
  }

  // Writes the entry into a temporary file beside `leaf` and renames it over `leaf` only
  // once it was read whole; a failed entry leaves an existing file as it was. A folder at
  // `leaf` is never replaced.
  core::Status write_file(struct archive* a, archive_entry* e, int dir, const char* leaf,
                          mode_t mode) {
    struct stat old {};
    bool exists = ::fstatat(dir, leaf, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode)) return core::os_err(EEXIST);
    std::string temp;
    OD_ASSIGN(int fd, create_temp(dir, temp));
    core::Status st = copy_data(a, e, fd);
    if (!st) st = core::errf("{}: {}", entry_name(e), st.error());
    if (st && ::fchmod(fd, mode) != 0) st = core::last_os_err();
    if (st && (format == "tar" || format == "tar.gz")) {
      timespec times[2] = {{archive_entry_mtime(e), archive_entry_mtime_nsec(e)},
                           {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
      ::futimens(fd, times);
    }
    // A file the user had is replaced only by content that reached the disk.
    if (st && exists && ::fsync(fd) != 0) st = core::last_os_err();
    ::close(fd);
    if (st && ::renameat(dir, temp.c_str(), dir, leaf) != 0) st = core::last_os_err();
    if (!st) {
      ::unlinkat(dir, temp.c_str(), 0);
      return st;
    }
    changed |= exists;
    return {};
  }

  core::Result<bool> entry(struct archive* a, archive_entry* e) {
    auto done = place(a, e);
    if (changed) forget();
    changed = false;
    return done;
  }

  // Handles one entry; answers false when the entry is skipped by the format's rules.
  core::Result<bool> place(struct archive* a, archive_entry* e) {
    std::string name = entry_name(e);
    bool unsafe = has_dotdot(name) || absolute_name(name);
    if (unsafe && format == "zip")
      return core::errf("{}: entry path leaves the destination folder", name);
    if (has_dotdot(name)) return false;
    if (absolute_name(name)) {
      if (format != "tar" && format != "tar.gz") return false;
      name.erase(0, name.find_first_not_of("/\\"));
    }
    auto type = archive_entry_filetype(e);
    bool is_dir = type == AE_IFDIR || name.ends_with("/");
    if (is_dir && format == "rar") return false;
    fs::path rel = fs::path(name).lexically_normal();
    while (!rel.empty() && rel.filename().empty()) rel = rel.parent_path();
    if (rel == ".") rel.clear();
    mode_t perm = archive_entry_perm(e) & 0777;
    if (is_dir) {
      OD_TRY(folder(rel.string()));
      std::optional<timespec> mtime;
      if ((format == "tar" || format == "tar.gz") && archive_entry_mtime_is_set(e))
        mtime = timespec{archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
      if (!rel.empty()) dir_meta.push_back({rel.string(), (perm ? perm : 0755) & ~umask, mtime});
      return true;
    }
    std::string leaf = rel.filename().string();
    OD_ASSIGN(int dir, folder_fd(rel.parent_path().string()));
    if (const char* hard = archive_entry_hardlink(e)) {
      auto from = core::join_inside(dest, hard);
      if (!from) return core::errf("{}: hard link leaves the destination folder", name);
      changed |= remove_at(dir, leaf.c_str());
      if (::linkat(AT_FDCWD, from->c_str(), dir, leaf.c_str(), 0) != 0) return core::last_os_err();
      return true;
    }
    if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(e);
      remove_at(dir, leaf.c_str());
      changed = true;
      if (::symlinkat(to ? to : "", dir, leaf.c_str()) != 0) return core::last_os_err();
      return true;
    }
    if (type != AE_IFREG && type != 0) return false;
    OD_TRY(write_file(a, e, dir, leaf.c_str(), (perm ? perm : 0644) & ~umask));
    return true;
  }

  // Folder modes and times last, deepest first, so a read-only folder never blocks its
  // content and no later entry moves a folder's time. A later entry may have put a link
  // where the folder was, so each path is checked again and set on the folder itself,
  // never through a link.
  void finish() {
    forget();
    std::stable_sort(dir_meta.begin(), dir_meta.end(),
                     [](const auto& x, const auto& y) { return x.rel.size() > y.rel.size(); });
    for (const auto& d : dir_meta) {
      auto p = core::join_inside(dest, d.rel);
      if (!p) continue;
      int fd = ::open(p->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (d.mtime) {
        timespec times[2] = {*d.mtime, *d.mtime};
        (void)::futimens(fd, times);
      }
      (void)::fchmod(fd, d.mode);
      ::close(fd);
    }
  }
};

}  // namespace

std::string fmt_of(std::string_view name) {
  std::string lower = core::ascii_lower(name);
  if (lower.ends_with(".tar.gz") || lower.ends_with(".tgz")) return "tar.gz";
  if (lower.ends_with(".tar")) return "tar";
  std::string ext = fs::path(lower).extension().string();
  return core::lossy_utf8(ext.empty() ? "" : ext.substr(1));
}

core::Result<Json> list(const std::string& path) {
  std::string format = fmt_of(path);
  if (format == "7z") return core::err("7z için önizleme yok — doğrudan çıkarın.");
  if (format != "tar" && format != "tar.gz" && format != "zip" && format != "rar")
    return core::errf("Desteklenmeyen format: {}", format);
  OD_ASSIGN(Reader a, open_reader(path, format));
  Json rows = Json::array();
  for (;;) {
    OD_ASSIGN(archive_entry * e, next(a.get()));
    if (!e) break;
    std::string name = entry_name(e);
    bool dir = format == "zip" ? name.ends_with("/") || name.ends_with("\\")
                               : archive_entry_filetype(e) == AE_IFDIR;
    Json row = Json::object();
    row["name"] = name;
    row["size"] = static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
    row["isDir"] = dir;
    rows.push_back(std::move(row));
  }
  return rows;
}

core::Result<uint32_t> extract(const std::string& path, const std::string& dest) {
  OD_TRY(core::check_path_text(dest));
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return core::err(fs_error(ec));
  std::string format = fmt_of(path);
  if (format != "tar" && format != "tar.gz" && format != "zip" && format != "rar" && format != "7z")
    return core::errf("Desteklenmeyen format: {}", format);
  OD_ASSIGN(Reader a, open_reader(path, format));
  Extractor x(fs::path(dest), format);
  uint32_t entries = 0, written = 0;
  core::Status failure;
  for (;;) {
    auto e = next(a.get());
    if (!e) {
      failure = std::move(e).take_error();
      break;
    }
    if (!*e) break;
    ++entries;
    auto done = x.entry(a.get(), *e);
    if (!done) {
      failure = std::move(done).take_error();
      break;
    }
    written += *done;
  }
  x.finish();
  if (!failure) return std::move(failure).take_error();
  if (format == "zip") return entries;
  if (format == "rar") return written;
  return 0u;
}

}  // namespace arc
