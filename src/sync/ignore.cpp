#include "sync/ignore.h"

#include <sstream>

#include "core/paths.h"
#include "core/text.h"

namespace sync {
namespace {

// Glob match of `p` against `s`: "*" and "?" stay inside one "/" segment, "**" spans
// segments ("a/**/b" also matches "a/b"), "[...]" is a class, "\" escapes.
bool glob(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    if (p.starts_with("**")) {
      std::string_view rest = p.substr(2);
      bool slash = rest.starts_with('/');
      if (slash && glob(rest.substr(1), s)) return true;
      for (size_t i = 0; i <= s.size(); ++i)
        if (glob(rest, s.substr(i))) return true;
      return false;
    }
    char c = p[0];
    if (c == '*') {
      for (size_t i = 0; i <= s.size(); ++i) {
        if (glob(p.substr(1), s.substr(i))) return true;
        if (i < s.size() && s[i] == '/') break;
      }
      return false;
    }
    if (s.empty()) return false;
    if (c == '?') {
      if (s[0] == '/') return false;
      p.remove_prefix(1);
    } else if (c == '[') {
      size_t end = p.find(']', 2);
      if (end == std::string_view::npos) {
        if (s[0] != '[') return false;
        p.remove_prefix(1);
      } else {
        std::string_view set = p.substr(1, end - 1);
        bool neg = !set.empty() && (set[0] == '!' || set[0] == '^');
        if (neg) set.remove_prefix(1);
        bool hit = false;
        for (size_t i = 0; i < set.size(); ++i) {
          if (i + 2 < set.size() && set[i + 1] == '-') {
            hit |= s[0] >= set[i] && s[0] <= set[i + 2];
            i += 2;
          } else {
            hit |= s[0] == set[i];
          }
        }
        if (hit == neg || s[0] == '/') return false;
        p.remove_prefix(end + 1);
      }
    } else {
      if (c == '\\' && p.size() > 1) {
        p.remove_prefix(1);
        c = p[0];
      }
      if (s[0] != c) return false;
      p.remove_prefix(1);
    }
    s.remove_prefix(1);
  }
  return s.empty();
}

std::optional<IgnoreRule> parse_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  while (!line.empty() && line.back() == ' ' && !(line.size() > 1 && line[line.size() - 2] == '\\'))
    line.pop_back();
  if (line.empty() || line[0] == '#') return std::nullopt;
  IgnoreRule r;
  if (line[0] == '!') {
    r.negate = true;
    line.erase(0, 1);
  } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.erase(0, 1);
  }
  if (!line.empty() && line.back() == '/') {
    r.dir_only = true;
    line.pop_back();
  }
  if (line.empty()) return std::nullopt;
  r.anchored = line.find('/') != std::string::npos;
  if (line[0] == '/') line.erase(0, 1);
  if (line.empty()) return std::nullopt;
  r.pattern = line;
  return r;
}

// The deciding rule for one path (the last line that matches), if any.
const IgnoreRule* decide(const Ignore& m, const std::string& rel, bool is_dir) {
  std::string_view name = rel;
  if (auto slash = rel.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  for (auto it = m.rules.rbegin(); it != m.rules.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (glob(it->pattern, it->anchored ? std::string_view(rel) : name)) return &*it;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string>& default_ignore_lines() {
  static const std::vector<std::string> lines{"node_modules/", ".git/",     "*.tmp",
                                              "~$*",           ".DS_Store", "Thumbs.db"};
  return lines;
}

bool is_temp_name(const std::string& name) {
  return core::is_utf8(name) && name.size() > 10 && name.ends_with(".mirola-tmp");
}

std::optional<Ignore> build_ignore(const core::fs::path& base,
                                   const std::vector<std::string>& lines) {
  Ignore m;
  std::string b = base.native();
  if (b.starts_with("./")) b.erase(0, 2);
  m.base = b;
  for (const auto& l : lines)
    if (auto r = parse_line(l)) m.rules.push_back(*r);
  // A FIFO or device of that name is no rule file: it would hold the scan.
  auto text = core::read_file(base / ".mirolaignore");
  std::istringstream file(text ? *text : std::string());
  for (std::string l; std::getline(file, l);)
    if (auto r = parse_line(l)) m.rules.push_back(*r);
  return m;
}

bool is_ignored(const std::optional<Ignore>& m, const core::fs::path& path, bool is_dir) {
  std::string name = path.filename().native();
  if (is_temp_name(name) || name == ".mirolaignore") return true;
  if (!m || m->rules.empty()) return false;
  std::string rel = path.lexically_relative(m->base).generic_string();
  if (rel.empty() || rel == ".") return false;
  if (rel == ".." || rel.starts_with("../")) return false;
  bool dir = is_dir;
  while (!rel.empty()) {
    if (const IgnoreRule* r = decide(*m, rel, dir)) return !r->negate;
    auto slash = rel.rfind('/');
    if (slash == std::string::npos) break;
    rel.erase(slash);
    dir = true;
  }
  return false;
}

}  // namespace sync
