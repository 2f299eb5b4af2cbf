#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "archive/formats.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace arc {
namespace {

namespace fs = std::filesystem;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
using DirKey = std::pair<dev_t, ino_t>;

std::string writer_error(struct archive* a) {
  const char* e = archive_error_string(a);
  return e ? core::lossy_utf8(e) : "archive write error";
}

// An entry name without leading "/": archive readers would place it at the root.
std::string relative(const std::string& name) {
  return name.substr(std::min(name.size(), name.find_first_not_of('/')));
}

struct Packer {
  struct archive* a;
  bool zip;
  time_t now;
  std::set<DirKey> open_dirs;  // folders on the current path, to stop at a link loop

  core::Status header(const std::string& name, const struct stat& st, bool dir) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), relative(name).c_str());
    archive_entry_set_filetype(e.get(), dir ? AE_IFDIR : AE_IFREG);
    if (zip) {
      archive_entry_set_perm(e.get(), dir ? 0755 : 0644);
      archive_entry_set_mtime(e.get(), now, 0);
    } else {
      archive_entry_set_perm(e.get(), st.st_mode & 07777);
      archive_entry_set_uid(e.get(), st.st_uid);
      archive_entry_set_gid(e.get(), st.st_gid);
      archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    archive_entry_set_size(e.get(), dir ? 0 : st.st_size);
    if (archive_write_header(a, e.get()) < ARCHIVE_WARN) return core::err(writer_error(a));
    return {};
  }

  // Only regular files are packed: a FIFO or a device would never end.
  core::Status file(const fs::path& path, const std::string& name) {
    auto opened = core::open_regular(path, O_RDONLY);
    if (!opened) return core::errf("{}: {}", core::lossy_utf8(path.string()), opened.error());
    int fd = opened.value();
    struct stat st {};
    ::fstat(fd, &st);
    core::Status s = header(name, st, false);
    std::vector<char> buf(1 << 16);
    while (s) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0) s = core::last_os_err();
      if (n <= 0) break;
      if (archive_write_data(a, buf.data(), static_cast<size_t>(n)) < 0)
        s = core::err(writer_error(a));
    }
    ::close(fd);
    return s;
  }

  // Adds a file or a folder tree (links followed) under `name`, folders before their content.
  core::Status add(const fs::path& path, const std::string& name) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return core::last_os_err();
    if (!S_ISDIR(st.st_mode)) return file(path, name);
    DirKey key{st.st_dev, st.st_ino};
    if (open_dirs.count(key)) return {};
    if (!relative(name).empty()) OD_TRY(header(name + "/", st, true));
    open_dirs.insert(key);
    std::error_code ec;
    core::Status s;
    for (fs::directory_iterator it(path, ec), end; s && !ec && it != end; it.increment(ec))
      s = add(it->path(), name + "/" + core::lossy_utf8(it->path().filename().string()));
    open_dirs.erase(key);
    if (s && ec) return core::os_err(ec.value());
    return s;
  }
};

// The entry name of a tar item: its last component, or the whole text when it has none.
std::string tar_name(const std::string& item) {
  fs::path p(item);
  std::string last = p.filename().string();
  if (last.empty() && !item.empty()) last = p.parent_path().filename().string();
  if (last.empty() || last == "..") return core::lossy_utf8(item);
  return core::lossy_utf8(last);
}

// The zip name of an item: the path without its parent folder, "\" written as "/"; a
// trailing "/" does not count as a component.
std::string zip_name(std::string item) {
  while (item.size() > 1 && item.ends_with("/")) item.pop_back();
  fs::path p(item);
  std::string base = p.parent_path().string();
  std::string name = !base.empty() && item.starts_with(base) ? item.substr(base.size()) : item;
  name.erase(0, name.find_first_not_of('/'));
  std::replace(name.begin(), name.end(), '\\', '/');
  while (name.ends_with("/")) name.pop_back();
  return core::lossy_utf8(name);
}

la_ssize_t write_to(struct archive* a, void* file, const void* bytes, size_t size) {
  auto s = static_cast<core::AtomicFile*>(file)->write(
      std::string_view(static_cast<const char*>(bytes), size));
  if (s) return static_cast<la_ssize_t>(size);
  archive_set_error(a, EIO, "%s", s.error().c_str());
  return -1;
}

}  // namespace

core::Status create(const std::string& format, const std::string& output,
                    const std::vector<std::string>& items) {
  OD_TRY(core::check_path_text(output));
  for (const auto& item : items) OD_TRY(core::check_path_text(item));
  if (format != "tar.gz" && format != "zip")
    return core::errf("Oluşturma için desteklenmeyen format: {}", format);
  fs::path out = core::canonical_lenient(output);
  for (const auto& item : items)
    if (core::is_inside(core::canonical_lenient(item), out))
      return core::errf("Arşiv kendi girdilerinin içine yazılamaz: {}", item);

  // The archive is written beside its target and takes its place only when
  // complete, so a failure leaves an existing file as it was.
  struct stat old {};
  if (::stat(out.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
    return core::errf("{}: {}", core::lossy_utf8(output), core::kNotRegularFile);
  OD_ASSIGN(core::AtomicFile file,
            core::AtomicFile::create(out, {.mode = 0666, .less_umask = true, .keep_mode = true}));
  Writer a(archive_write_new(), archive_write_free);
  bool zip = format == "zip";
  if (zip) {
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(),
                              "zip:compression=deflate,zip:compression-level=6,zip:!zip64");
  } else {
    archive_write_set_format_pax_restricted(a.get());
    archive_write_add_filter_gzip(a.get());
    archive_write_set_options(a.get(), "gzip:compression-level=6,gzip:!timestamp");
  }
  if (archive_write_open(a.get(), &file, nullptr, write_to, nullptr) != ARCHIVE_OK)
    return core::err(writer_error(a.get()));
  Packer p{a.get(), zip, std::time(nullptr), {}};
  core::Status s;
  for (const auto& item : items) {
    s = p.add(item, zip ? zip_name(item) : tar_name(item));
    if (!s) break;
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK && s) s = core::err(writer_error(a.get()));
  if (!s) return s;
  return file.commit();
}

}  // namespace arc
