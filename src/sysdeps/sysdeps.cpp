/*
 * Works out which GStreamer plug-in files are absent and which package command would bring them.
 * The release file gives the distribution's identifiers, which select a row of a fixed table; the
 * plug-in folders come from the environment and a fixed list, and are searched by file name only.
 * check() joins both halves into one JSON record, and nothing here starts a process or keeps state
 * between calls.
 */
#include "sysdeps/sysdeps.h"

#include <cstdlib>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"

namespace sysdeps {
namespace {

const char* const kRequired[] = {"libgstisomp4.so", "libgstmatroska.so", "libgstautodetect.so",
                                 "libgstlibav.so"};

const char* const kFixedDirs[] = {
    "/usr/lib/gstreamer-1.0", "/usr/lib64/gstreamer-1.0", "/usr/lib/x86_64-linux-gnu/gstreamer-1.0",
    "/usr/lib/aarch64-linux-gnu/gstreamer-1.0", "/usr/local/lib/gstreamer-1.0"};

// One package manager's command with the ID or ID_LIKE words that select it. Names are lower case,
// as release_value() lowers what it reads.
struct Family {
  std::vector<std::string> names;
  const char* command;
};

const Family kFamilies[] = {
    {{"arch"}, "pacman -S --needed --noconfirm gst-plugins-good gst-plugins-bad gst-libav"},
    {{"debian", "ubuntu"},
     "apt-get update && apt-get install -y gstreamer1.0-plugins-good gstreamer1.0-plugins-bad "
     "gstreamer1.0-libav gstreamer1.0-pulseaudio"},
    {{"fedora", "rhel", "centos"},
     "dnf install -y gstreamer1-plugins-good gstreamer1-plugins-bad-free gstreamer1-libav"},
    {{"suse", "opensuse"},
     "zypper --non-interactive install gstreamer-plugins-good gstreamer-plugins-bad "
     "gstreamer-plugins-libav"},
    {{"alpine"}, "apk add gst-plugins-good gst-plugins-bad gst-libav"},
};

// Keeps empty pieces: "a::b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the result is never empty.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    out.emplace_back(text.substr(start, at == text.npos ? text.npos : at - start));
    if (at == text.npos) return out;
    start = at + 1;
  }
}

// Follows symbolic links; a dangling link or a failed test counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The value of the first line that starts with `key` and "=", or "" when there is none. For the
// key "ID", the line ID="Fedora" with a trailing carriage return gives "fedora". Only double
// quotes are stripped; single quotes stay in the value.
std::string release_value(const std::string& text, std::string_view key) {
  for (std::string line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The "=" must follow at once, so "ID" does not match an "ID_LIKE=" line. The size test comes
    // first, as it keeps the index in range.
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') continue;
    std::string_view v(line);
    v.remove_prefix(key.size() + 1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return core::ascii_lower(v);
  }
  return "";
}

}  // namespace

OsRelease os_release(const fs::path& path) {
  auto read = core::read_file(path);
  std::string text = read ? core::lossy_utf8(*read) : std::string();
  return {release_value(text, "ID"), release_value(text, "ID_LIKE")};
}

// A variable that is set but empty still adds one "" entry, while an unset one adds nothing.
std::vector<std::string> plugin_dirs() {
  std::vector<std::string> dirs;
  for (const char* var : {"GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0",
                          "GST_PLUGIN_SYSTEM_PATH"})
    if (const char* v = std::getenv(var))
      for (auto& piece : split(v, ':')) dirs.push_back(std::move(piece));
  dirs.insert(dirs.end(), std::begin(kFixedDirs), std::end(kFixedDirs));
  return dirs;
}

std::vector<std::string> missing_in(const std::vector<std::string>& dirs) {
  std::vector<std::string> missing;
  for (const char* name : kRequired) {
    bool found = false;
    for (const auto& d : dirs)
      found = found || present(d.empty() ? fs::path(name) : fs::path(d) / name);
    if (!found) missing.emplace_back(name);
  }
  return missing;
}

// The first matching row in table order wins, whatever the order of the ID_LIKE words. "linuxmint"
// with "ubuntu debian" matches no name by its ID and gets the apt-get command through "ubuntu" or
// "debian".
std::optional<std::string> install_cmd(const OsRelease& os) {
  std::vector<std::string> like;
  // Words may be parted by spaces or tabs; runs of them give empty pieces, which are dropped.
  for (auto& w : split(os.id_like, ' '))
    for (auto& word : split(w, '\t'))
      if (!word.empty()) like.push_back(std::move(word));
  auto matches = [&](const std::string& name) {
    if (os.id == name) return true;
    for (const auto& w : like)
      if (w == name) return true;
    return false;
  };
  for (const auto& f : kFamilies) {
    for (const auto& name : f.names)
      if (matches(name)) return std::string(f.command);
    // Covers identifiers with a suffix, such as "opensuse-tumbleweed", even without an ID_LIKE
    // line. The row is recognised by its last name, so "opensuse" must stay last there.
    if (f.names.back() == "opensuse" && os.id.starts_with("opensuse"))
      return std::string(f.command);
  }
  return std::nullopt;
}

bool has_pkexec() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  // An empty piece of $PATH stands for the working folder.
  for (const auto& d : split(path, ':'))
    if (present(d.empty() ? fs::path("pkexec") : fs::path(d) / "pkexec")) return true;
  return false;
}

core::Json check(const fs::path& release, const std::vector<std::string>& dirs) {
  auto missing = missing_in(dirs);
  OsRelease os = os_release(release);
  auto cmd = install_cmd(os_release(release));
  core::Json out = core::Json::object();
  out["ok"] = missing.empty();
  out["missing"] = missing;
  out["distro"] = os.id;
  // The quoting holds because no command in the table contains a single quote; a new row must keep
  // to that. Without a command the value is null.
  out["install_cmd"] = cmd ? core::Json(fmt::format("sudo sh -c '{}'", *cmd)) : core::Json();
  // Offered only when something is missing, the distribution is known and pkexec is there.
  out["can_install"] = !missing.empty() && cmd && has_pkexec();
  return out;
}

}  // namespace sysdeps
