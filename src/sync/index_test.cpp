/*
 * Checks the hashing, time and index functions against a real file system and a real database
 * file. Hashes are compared with what the `sha256sum` and `split` tools report for the same bytes,
 * so the expected values don't come from the code under test. The index tests share a fixture that
 * opens a new database in its own temporary directory for each test, then write rows and read them
 * back through that connection.
 */
#include "sync/index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "sync/hash.h"
#include "test_util.h"

namespace sync {
namespace {

// Returns standard output byte for byte, final newline included, so a caller that compares a
// single hash strips it in the command.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(SyncHash, MatchesSha256sumAndSplitAtBoundaries) {
  TempDir tmp;
  const uint64_t M = BLOCK_SIZE;
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, M - 1, M, M + 1, uint64_t{9 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    auto file = tmp.path() / "f";
    std::string data(size, '\0');
    // The `i / 1000` term makes the blocks differ: `i * 7` alone repeats every 256 bytes, so
    // swapped full blocks would hash the same.
    for (uint64_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 1000) & 0xff);
    write_text(file, data);
    auto h = hash_file(file);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->size, size);
    EXPECT_EQ(h->hash, run("sha256sum " + file.string() + " | cut -c1-64 | tr -d '\\n'"));
    auto parts = tmp.path() / "parts";
    // Parts left by the previous size would be hashed along with the new ones.
    core::fs::remove_all(parts);
    core::fs::create_directories(parts);
    run("cd " + parts.string() + " && split -b 4194304 " + file.string() + " p");
    // Sorted names follow the block order. For size 0 there are no parts, and `-r` keeps
    // `sha256sum` from running on empty input.
    std::string expected =
        run("cd " + parts.string() + " && ls | sort | xargs -r sha256sum | cut -c1-64");
    std::string got;
    for (const auto& b : h->blocks) got += b + "\n";
    EXPECT_EQ(got, expected);
    if (size == 0) EXPECT_EQ(h->hash, EMPTY_HASH);
    if (size == M) EXPECT_EQ(h->blocks[0], h->hash);
    auto last = read_block(file, h->blocks.size() ? h->blocks.size() - 1 : 0);
    ASSERT_TRUE(last.ok());
    // A full last block counts as M, not 0: size M gives M, and M + 1 gives 1.
    EXPECT_EQ(last->size(), size == 0 ? 0 : (size - 1) % M + 1);
    auto past = read_block(file, h->blocks.size());
    ASSERT_TRUE(past.ok());
    EXPECT_TRUE(past->empty());
  }
  EXPECT_FALSE(hash_file(tmp.path() / "missing").ok());
}

TEST(SyncTime, IsoText) {
  EXPECT_EQ(iso_from_seconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso_from_seconds(1709370307), "2024-03-02T09:05:07Z");
  EXPECT_EQ(iso_from_seconds(253402300800), "10000-01-01T00:00:00Z");
  EXPECT_EQ(mtime_ms("/no/such/file"), 0);
  EXPECT_EQ(mtime_iso("/no/such/file"), "1970-01-01T00:00:00Z");
}

class SyncIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = db(tmp.path() / "sync");
    ASSERT_TRUE(r.ok()) << r.error();
    conn = std::move(r).value();
  }
  TempDir tmp;
  // Declared after `tmp`, so it closes before the directory is removed.
  Db conn;
};

TEST_F(SyncIndex, UpsertNeverClearsVersionNodeOrBlocks) {
  idx_put(conn.get(), 1, "a", IndexRow{1, 2, "h1", 10, "b1"}, 100);
  // The empty version, blocks and node must leave 10, "b1" and 100 in place, while size, mtime and
  // hash are replaced.
  idx_put(conn.get(), 1, "a", IndexRow{3, 4, "h2", std::nullopt, std::nullopt}, std::nullopt);
  EXPECT_EQ(*idx_get(conn.get(), 1, "a"), (IndexRow{3, 4, "h2", 10, "b1"}));
  auto by_node = idx_get_by_node(conn.get(), 1, 100);
  ASSERT_TRUE(by_node);
  EXPECT_EQ(by_node->first, "a");
  EXPECT_FALSE(idx_get(conn.get(), 2, "a"));
  idx_del(conn.get(), 1, "a");
  EXPECT_FALSE(idx_get(conn.get(), 1, "a"));
}

TEST_F(SyncIndex, PrefixMatchesItselfOrSlashByteForByte) {
  // Near misses for "Docs": a longer name and another case. The last two names catch `_` and `%`
  // acting as wildcards.
  for (const char* rel :
       {"Docs", "Docs/a.txt", "Docs2/a.txt", "docs/a.txt", "my-files/x", "Doc%/x"})
    idx_put(conn.get(), 1, rel, IndexRow{1, 1, "h", 1, std::nullopt}, std::nullopt);
  auto rels = [&](const char* prefix) {
    std::set<std::string> out;
    for (const auto& [rel, row] : idx_list_prefix(conn.get(), 1, prefix)) out.insert(rel);
    return out;
  };
  EXPECT_EQ(rels("Docs"), (std::set<std::string>{"Docs", "Docs/a.txt"}));
  EXPECT_EQ(rels("Docs/"), (std::set<std::string>{"Docs/a.txt"}));
  EXPECT_TRUE(rels("my_files").empty());
  EXPECT_TRUE(rels("Do_s").empty());
  EXPECT_EQ(rels("Doc%"), (std::set<std::string>{"Doc%/x"}));
  EXPECT_EQ(rels("").size(), 0u);
}

TEST_F(SyncIndex, ReopenRunsTheMigrationAgainAndKeepsRows) {
  idx_put(conn.get(), 1, "a", IndexRow{1, 2, "h", 3, "b"}, 4);
  conn.reset();
  auto again = db(tmp.path() / "sync");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*idx_get(again->get(), 1, "a"), (IndexRow{1, 2, "h", 3, "b"}));
  EXPECT_EQ(file_mode(tmp.path() / "sync" / "index.db"), 0600u);
}

}  // namespace
}  // namespace sync
