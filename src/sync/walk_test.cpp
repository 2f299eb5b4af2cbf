#include "sync/walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "test_util.h"

namespace sync {
namespace {

namespace fs = core::fs;

struct Walked {
  std::vector<std::string> files;  // relative to the top, in the order given
  std::vector<std::string> reports;
  size_t stamp_errors = 0;
};

Walked walk(const fs::path& top, const std::optional<Ignore>& ignore,
            const std::set<std::string>& skip = {}) {
  Walked out;
  const std::string prefix = top.string() + "/";
  walk_tree(
      top.string(), ignore, skip,
      [&](const fs::path& file, const FileStamp* stamp) {
        out.files.push_back(file.string().substr(prefix.size()));
        const auto want = stamp_of(file);
        if (!stamp || !want || !(*stamp == *want)) ++out.stamp_errors;
      },
      [&](const fs::path& path, const std::string& why) {
        out.reports.push_back(path.string().substr(prefix.size()) + ": " + why);
      });
  return out;
}

// Wide and deep at once, with more names than the helpers may read ahead: every file comes
// once, with its stamp, in the byte order of the paths (a file "a.txt" before the files of
// the folder "a", "a-b" before "a"), as the merge with the index's rows needs.
TEST(SyncWalk, ByteOrderOfThePathsAcrossFoldersReadAhead) {
  TempDir tmp;
  const fs::path top = tmp.path() / "top";
  std::vector<std::string> want;
  const auto put = [&](const std::string& rel) {
    write_text(top / rel, rel);
    want.push_back(rel);
  };
  for (const char* rel : {"a.txt", "a/x", "a-b/y", "a/b/c/d", "b", "a/b.c", "a/b/e"}) put(rel);
  fs::create_directories(top / "empty" / "deeper");
  for (int f = 0; f < 60; ++f)
    for (int i = 0; i < 300; ++i) put(fmt::format("wide/{}/f{}", f, i));
  for (int d = 0; d < 400; ++d) put(fmt::format("deep/{}/{}/{}/n", d % 7, d % 13, d));
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  for (int run = 0; run < 3; ++run) {
    const Walked got = walk(top, std::nullopt);
    ASSERT_EQ(got.files, want);
    EXPECT_EQ(got.stamp_errors, 0u);
    EXPECT_TRUE(got.reports.empty());
  }
}

// What the rules, the skipped folders and the names leave out, folders with all they hold.
TEST(SyncWalk, IgnoredSkippedAndUnsendableNames) {
  TempDir tmp;
  const fs::path top = tmp.path() / "top";
  for (const char* rel : {"keep/a", "node_modules/x/y", "skip/me", "keep/skip/kept", "c.tmp"})
    write_text(top / rel, "x");
  write_text(top / "bad\xff" / "inside", "x");
  write_text(top / "keep" / "bad\xfe", "x");
  const auto got = walk(top, build_ignore(top, default_ignore_lines()), {(top / "skip").string()});
  EXPECT_EQ(got.files, (std::vector<std::string>{"keep/a", "keep/skip/kept"}));
  EXPECT_EQ(got.reports, (std::vector<std::string>{"bad\xff: adı UTF-8 değil, gönderilmedi",
                                                   "keep/bad\xfe: adı UTF-8 değil, gönderilmedi"}));
}

}  // namespace
}  // namespace sync
