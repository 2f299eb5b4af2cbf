#include "sync/scan_spill.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "test_util.h"

namespace sync {
namespace {

Candidate candidate(int i) {
  // Paths of about 100 bytes: 30 000 of them fill the memory buffer twice over.
  const std::string rel = fmt::format("R/folder-{}/{:0>80}", i / 1000, i);
  return {i % 3, rel, "/home/u/" + rel, i % 2 == 0,
          FileStamp{static_cast<dev_t>(7), static_cast<ino_t>(1000 + i), i, i * 11, -i}};
}

// Every candidate comes back whole and in order, whether it was written to the file or
// stayed in memory, also where no file can be made.
TEST(ScanSpill, CandidatesComeBackInOrder) {
  TempDir tmp;
  for (const std::string& dir : {tmp.path().string(), (tmp.path() / "missing").string()}) {
    SCOPED_TRACE(dir);
    ScanSpill spill(dir);
    constexpr int kCount = 30000;
    for (int i = 0; i < kCount; ++i) spill.add_candidate(candidate(i));
    int next = 0;
    for (auto batch = spill.take_candidates(1000); !batch.empty();
         batch = spill.take_candidates(1000)) {
      ASSERT_LE(batch.size(), 1000u);
      for (const auto& c : batch) {
        const Candidate want = candidate(next++);
        ASSERT_EQ(c.rel, want.rel);
        EXPECT_EQ(c.file, want.file);
        EXPECT_EQ(c.ns, want.ns);
        EXPECT_EQ(c.known, want.known);
        EXPECT_EQ(c.stamp, want.stamp);
      }
    }
    EXPECT_EQ(next, kCount);
    EXPECT_TRUE(spill.take_candidates(1000).empty());
  }
}

Vanished row(int64_t ns, const std::string& rel, const std::string& hash,
             std::optional<std::string> blocks, std::optional<int64_t> inode) {
  Vanished v{rel, IndexRow{5, 6, hash, 42, std::move(blocks), std::nullopt}, ns};
  if (inode) v.row.local = LocalStamp{1, 2, *inode};
  return v;
}

// The lookups find the rows of their key in the order added, pass the paired ones, keep
// namespaces apart and read every field back; enough rows that the first lie in the file.
TEST(ScanSpill, VanishedRowsByInodeHashAndBlock) {
  TempDir tmp;
  ScanSpill spill(tmp.path().string());
  EXPECT_FALSE(spill.any_vanished());
  EXPECT_FALSE(spill.unpaired_with_hash(1, "h"));
  constexpr int kFiller = 20000;
  const std::string long_blocks(60, 'b');
  for (int i = 0; i < kFiller; ++i)
    spill.add_vanished(row(1, fmt::format("R/fill/{:0>60}", i), fmt::format("hash{}", i),
                           long_blocks + std::to_string(i), 100000 + i));
  // Ids from kFiller + 1 on.
  spill.add_vanished(row(1, "R/a", "same", "x,y", 7));
  spill.add_vanished(row(2, "R/b", "same", "y", 7));
  spill.add_vanished(row(1, "R/c", "same", std::nullopt, std::nullopt));
  spill.add_vanished(row(1, "R/d", "other", "y,z", 8));
  spill.index_vanished();
  const int64_t a = kFiller + 1, b = a + 1, c = a + 2, d = a + 3;

  auto by_inode = spill.with_inode(7);
  ASSERT_EQ(by_inode.size(), 2u);
  EXPECT_EQ(by_inode[0].first, a);
  EXPECT_EQ(by_inode[1].first, b);
  EXPECT_EQ(by_inode[0].second.row, (IndexRow{5, 6, "same", 42, "x,y", LocalStamp{1, 2, 7}}));
  EXPECT_EQ(spill.with_inode(100000 + 5).at(0).second.rel, fmt::format("R/fill/{:0>60}", 5));
  EXPECT_TRUE(spill.with_inode(99).empty());

  EXPECT_EQ(spill.unpaired_with_hash(1, "same")->first, a);
  spill.mark_paired(a);
  EXPECT_EQ(spill.unpaired_with_hash(1, "same")->first, c);
  EXPECT_EQ(spill.unpaired_with_hash(2, "same")->first, b);
  EXPECT_FALSE(spill.unpaired_with_hash(3, "same"));
  EXPECT_EQ(spill.unpaired_with_hash(1, "hash3")->second.rel, fmt::format("R/fill/{:0>60}", 3));
  EXPECT_EQ(spill.with_inode(7).size(), 2u) << "paired rows are still found by inode";

  EXPECT_EQ(spill.unpaired_with_block(1, "y"), (std::vector<int64_t>{d}));
  EXPECT_EQ(spill.unpaired_with_block(2, "y"), (std::vector<int64_t>{b}));
  EXPECT_TRUE(spill.unpaired_with_block(1, "x").empty());
  EXPECT_EQ(spill.unpaired_with_block(1, long_blocks + "9"), (std::vector<int64_t>{10}));

  for (int64_t id = 1; id <= kFiller; id += 2) spill.mark_paired(id);
  spill.mark_paired(d);
  std::vector<std::string> left;
  for (auto rows = spill.take_unpaired(700); !rows.empty(); rows = spill.take_unpaired(700))
    for (auto& v : rows) left.push_back(v.rel);
  ASSERT_EQ(left.size(), kFiller / 2 + 2u);
  EXPECT_EQ(left.front(), fmt::format("R/fill/{:0>60}", 1));
  EXPECT_EQ(left[left.size() - 2], "R/b");
  EXPECT_EQ(left.back(), "R/c");
}

// Many rows of one content (empty files) are taken in order, each once.
TEST(ScanSpill, ManyRowsOfOneContent) {
  TempDir tmp;
  ScanSpill spill(tmp.path().string());
  for (int i = 0; i < 5000; ++i)
    spill.add_vanished(row(1, fmt::format("R/e{:0>5}", i), "empty", std::nullopt, i));
  spill.index_vanished();
  for (int64_t want = 1; want <= 5000; ++want) {
    auto v = spill.unpaired_with_hash(1, "empty");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->first, want);
    spill.mark_paired(v->first);
  }
  EXPECT_FALSE(spill.unpaired_with_hash(1, "empty"));
}

}  // namespace
}  // namespace sync
