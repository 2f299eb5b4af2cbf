/*
 * Reads and writes whole files byte for byte, and changes process-wide settings in constructors
 * whose destructors put the saved values back. Objects that touch the same setting must nest,
 * since each restores what it found.
 */
#pragma once
// Small helpers for the synchronisation tests: temporary folders, files,
// environment variables and the working directory, each undone at scope end.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/paths.h"

namespace sync {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in this very buffer, so it must be a writable string.
    std::string tmpl = (core::fs::temp_directory_path() / "odsync-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    core::fs::remove_all(path_, ec);
  }
  const core::fs::path& path() const { return path_; }

 private:
  core::fs::path path_;
};

inline void write_text(const core::fs::path& p, const std::string& text) {
  core::fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const core::fs::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline unsigned file_mode(const core::fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Sets (or with nullptr unsets) a variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, because setenv may invalidate the pointer; an unset variable stays apart from an
    // empty one.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedCwd {
 public:
  explicit ScopedCwd(const core::fs::path& dir) : old_(core::fs::current_path()) {
    core::fs::create_directories(dir);
    core::fs::current_path(dir);
  }
  ~ScopedCwd() { core::fs::current_path(old_); }

 private:
  core::fs::path old_;
};

}  // namespace sync
