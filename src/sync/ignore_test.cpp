// The ignore matcher agrees with `git check-ignore --no-index` on pattern lines.
#include "sync/ignore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "test_util.h"

namespace sync {
namespace {

namespace fs = core::fs;

// The paths among `paths` that git ignores under `lines` (as .gitignore of `dir`).
std::set<std::string> git_ignored(const fs::path& dir, const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& p : paths) list += p + "\n";
  write_text(dir / "paths.txt", list);
  std::string cmd = "cd " + dir.string() +
                    " && git init -q . && git -c core.excludesFile=/dev/null check-ignore "
                    "--no-index --stdin < paths.txt";
  std::set<std::string> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.insert(line);
  }
  ::pclose(p);
  return out;
}

TEST(SyncIgnore, AgreesWithGitCheckIgnore) {
  const std::vector<std::vector<std::string>> rule_sets = {
      {"*.log"},
      {"build/"},
      {"/top.txt"},
      {"docs/*.md"},
      {"**/cache"},
      {"a/**/z"},
      {"*.tmp", "!keep.tmp"},
      {"node_modules/", ".git/", "*.tmp", "~$*", ".DS_Store", "Thumbs.db"},
      {"[ab]?.txt"},
      {"# comment", "", "x/"},
      {"logs/**"},
      {"\\#hash"},
      {"*a*a*b"},
  };
  const std::vector<std::string> files = {
      "a.log",         "sub/b.log",  "build/out.o",   "src/build/x",
      "build",         "top.txt",    "sub/top.txt",   "docs/a.md",
      "docs/sub/b.md", "cache/x",    "a/cache/y",     "a/z",
      "a/b/c/z",       "keep.tmp",   "other.tmp",     "node_modules/m/i.js",
      ".git/config",   "~$doc.docx", "sub/.DS_Store", "Thumbs.db",
      "ax.txt",        "cx.txt",     "x/y",           "logs/a/b",
      "#hash",         "plain.txt",  "..cache.tmp",   "..d/x.log",
      "aab",           "xaxaxb",     "sub/ab",        "bab"};
  for (const auto& lines : rule_sets) {
    SCOPED_TRACE(lines[0]);
    TempDir tmp;
    auto dir = tmp.path() / "repo";
    for (const auto& f : files) write_text(dir / f, "x");
    std::string gi;
    for (const auto& l : lines) gi += l + "\n";
    write_text(dir / ".gitignore", gi);
    auto expected = git_ignored(dir, files);
    auto m = build_ignore(dir, lines);
    std::set<std::string> got;
    for (const auto& f : files) {
      // The walk decides top-down: an ignored folder hides everything below it.
      fs::path p = dir;
      bool ignored = false;
      fs::path rel(f);
      for (auto it = rel.begin(); it != rel.end() && !ignored; ++it) {
        p /= *it;
        ignored = is_ignored(m, p, fs::is_directory(p));
      }
      if (ignored) got.insert(f);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(SyncIgnore, OwnRulesAndRootFileComeLast) {
  TempDir tmp;
  auto dir = tmp.path();
  write_text(dir / ".mirolaignore", "!important.tmp\n");
  auto m = build_ignore(dir, {"*.tmp"});
  EXPECT_FALSE(is_ignored(m, dir / "important.tmp", false));
  EXPECT_TRUE(is_ignored(m, dir / "other.tmp", false));
  EXPECT_TRUE(is_ignored(m, dir / ".mirolaignore", false));
  EXPECT_TRUE(is_ignored(m, dir / "a.txt.mirola-tmp", false));
  EXPECT_TRUE(is_ignored(std::nullopt, dir / "x.mirola-tmp", false));
  EXPECT_FALSE(is_ignored(std::nullopt, dir / "x", false));
  // A name that begins with ".." is a name; only a path outside the base escapes the rules.
  EXPECT_TRUE(is_ignored(m, dir / "..cache.tmp", false));
  EXPECT_FALSE(is_ignored(m, dir.parent_path() / "outside.tmp", false));
}

// A line with many stars against a long name that it misses: a backtracking matcher takes
// about 2^stars steps here (seconds for this line), a linear one microseconds.
TEST(SyncIgnore, ManyStarsStayLinearInTheName) {
  TempDir tmp;
  const std::string line = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  auto m = build_ignore(tmp.path(), {line});
  const fs::path name = tmp.path() / std::string(60, 'a');
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  // The thread outlives a failed wait: it holds what it uses.
  std::thread([done, m, name] { done->set_value(is_ignored(m, name, false)); }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(2)), std::future_status::ready)
      << "matching took longer than 2 s";
  EXPECT_FALSE(answer.get());
  EXPECT_TRUE(is_ignored(m, tmp.path() / (std::string(60, 'a') + "b"), false));
}

}  // namespace
}  // namespace sync
