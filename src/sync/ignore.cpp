#include "sync/ignore.h"

#include <algorithm>
#include <sstream>

#include "core/paths.h"
#include "core/text.h"

namespace sync {
namespace {

// One step of a glob pattern.
struct Token {
  enum Kind { literal, one, set, star, stars, stars_slash } kind = literal;
  char c = 0;
  std::string_view members;  // of a set, without its brackets and negation
  bool negated = false;

  // Whether this step takes `ch` as one character.
  bool takes(char ch) const {
    switch (kind) {
      case literal:
        return ch == c;
      case one:
        return ch != '/';
      case set: {
        if (ch == '/') return false;
        bool hit = false;
        for (size_t i = 0; i < members.size(); ++i) {
          if (i + 2 < members.size() && members[i + 1] == '-') {
            hit |= ch >= members[i] && ch <= members[i + 2];
            i += 2;
          } else {
            hit |= ch == members[i];
          }
        }
        return hit != negated;
      }
      default:
        return false;
    }
  }
};

// The steps of `p`: "*" and "?" stay inside one "/" segment, "**" spans segments ("**/"
// also matches nothing, so "a/**/b" matches "a/b"), "[...]" is a class, "\" escapes.
std::vector<Token> tokens_of(std::string_view p) {
  std::vector<Token> out;
  while (!p.empty()) {
    Token t;
    if (p.starts_with("**/")) {
      t.kind = Token::stars_slash;
      p.remove_prefix(3);
    } else if (p.starts_with("**")) {
      t.kind = Token::stars;
      p.remove_prefix(2);
    } else if (p[0] == '*') {
      t.kind = Token::star;
      p.remove_prefix(1);
    } else if (p[0] == '?') {
      t.kind = Token::one;
      p.remove_prefix(1);
    } else if (size_t end = p[0] == '[' ? p.find(']', 2) : std::string_view::npos;
               end != std::string_view::npos) {
      t.kind = Token::set;
      t.members = p.substr(1, end - 1);
      t.negated = !t.members.empty() && (t.members[0] == '!' || t.members[0] == '^');
      if (t.negated) t.members.remove_prefix(1);
      p.remove_prefix(end + 1);
    } else {
      if (p[0] == '\\' && p.size() > 1) p.remove_prefix(1);
      t.c = p[0];
      p.remove_prefix(1);
    }
    out.push_back(t);
  }
  return out;
}

// Glob match of `p` against `s`: the set of pattern steps reachable after each character
// of `s` is carried along, so the time is linear in `s` for any pattern (a backtracking
// matcher is exponential in the number of stars).
bool glob(std::string_view p, std::string_view s) {
  const std::vector<Token> steps = tokens_of(p);
  const size_t n = steps.size();
  std::vector<char> at(n + 1, 0), next(n + 1, 0);
  // A star step may also take nothing: reaching it reaches the step after it.
  auto close = [&](std::vector<char>& live) {
    for (size_t i = 0; i < n; ++i)
      if (live[i] && steps[i].kind >= Token::star) live[i + 1] = 1;
  };
  at[0] = 1;
  close(at);
  for (char ch : s) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      if (!at[i]) continue;
      const Token& t = steps[i];
      if (t.kind == Token::star) {
        if (ch != '/') next[i] = 1;
      } else if (t.kind == Token::stars) {
        next[i] = 1;
      } else if (t.kind == Token::stars_slash) {
        next[i] = 1;
        if (ch == '/') next[i + 1] = 1;
      } else if (t.takes(ch)) {
        next[i + 1] = 1;
      }
    }
    close(next);
    for (char live : next) any |= live != 0;
    if (!any) return false;
    at.swap(next);
  }
  return at[n] != 0;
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
