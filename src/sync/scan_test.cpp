// Scan and commit against the stand-in: what each kind of local change sends.
#include <gtest/gtest.h>

#include <map>

#include "standin_test_util.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/ignore.h"
#include "sync/index.h"

namespace sync {
namespace {

namespace fs = core::fs;
using core::Json;

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_STANDIN();
    user = fresh_user();
    token = token_of(user);
    dev = std::make_unique<Device>(tmp.path() / "A");
    root = tmp.path() / "A" / "R";
    fs::create_directories(root);
    dev->must("sync_register", register_args("A", Json::array({dir_root(root, "R")}), token));
    mark();
  }
  // Forgets the requests so far.
  void mark() { seen = requests().size(); }
  Json requests() { return standin("GET", "/__test/sync/requests?user=" + std::to_string(user)); }
  void fault(Json f) {
    f["auth"] = "Bearer " + token;
    standin("POST", "/__test/fault", f);
  }
  // Block contents of our own, so that the shared block store has none of them yet.
  std::string block_of(char c) {
    std::string b(BLOCK_SIZE, c);
    std::string tag = token + c;
    b.replace(0, tag.size(), tag);
    return b;
  }
  // The requests since the last mark(), as "METHOD path".
  std::vector<Json> since() {
    Json all = requests();
    std::vector<Json> out(all.begin() + static_cast<long>(seen), all.end());
    return out;
  }
  std::vector<Json> commits() {
    std::vector<Json> out;
    for (const auto& r : since())
      if (r["path"] == "/api/sync/commit") out.push_back(Json::parse(r["body"].get<std::string>()));
    return out;
  }
  size_t count(const char* method, const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : since())
      n += r["method"] == method && r["path"].get<std::string>().starts_with(prefix);
    return n;
  }
  core::Status scan() { return scan_and_commit(dev->app, dev->st, std::nullopt); }

  TempDir tmp;
  int64_t user = 0;
  std::string token;
  std::unique_ptr<Device> dev;
  fs::path root;
  size_t seen = 0;
};

TEST_F(Scan, NewTouchedRenamedAndRenamedWithEdit) {
  std::string three_blocks = block_of('a') + block_of('b') + block_of('e');
  write_text(root / "a.txt", "A");
  write_text(root / "big.bin", three_blocks);
  ASSERT_TRUE(scan().ok());
  auto c = commits();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]["targetDeviceId"], nullptr);
  EXPECT_EQ(c[0]["changes"].size(), 2u);

  mark();
  fs::last_write_time(root / "a.txt",
                      fs::last_write_time(root / "a.txt") + std::chrono::seconds(5));
  ASSERT_TRUE(scan().ok());
  EXPECT_TRUE(commits().empty());

  mark();
  fs::rename(root / "a.txt", root / "b.txt");
  ASSERT_TRUE(scan().ok());
  c = commits();
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0]["changes"].size(), 1u);
  EXPECT_EQ(c[0]["changes"][0]["movedFrom"], "R/a.txt");
  EXPECT_TRUE(c[0]["changes"][0].contains("baseVersionId"));
  EXPECT_EQ(count("POST", "/api/sync/blocks/check"), 0u);

  // 3 of the 5 new blocks were among the 3 old ones: a move with change, 2 uploads.
  mark();
  std::string five = three_blocks + block_of('c') + block_of('d');
  fs::remove(root / "big.bin");
  write_text(root / "moved.bin", five);
  ASSERT_TRUE(scan().ok());
  c = commits();
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0]["changes"].size(), 1u);
  EXPECT_EQ(c[0]["changes"][0]["movedFrom"], "R/big.bin");
  EXPECT_EQ(count("PUT", "/api/sync/blocks/"), 2u);
}

// A renamed folder's files keep their stamps and go up as moves of the content their rows
// hold; one written again meanwhile (same size and mtime, a new ctime) goes up with its new
// content.
TEST_F(Scan, RenamedFolderMovesItsFilesAndSendsWhatWasWrittenInIt) {
  write_text(root / "d" / "same.txt", "kept");
  write_text(root / "d" / "written.txt", "old!");
  ASSERT_TRUE(scan().ok());
  mark();
  fs::rename(root / "d", root / "e");
  const auto mtime = fs::last_write_time(root / "e" / "written.txt");
  write_text(root / "e" / "written.txt", "new!");
  fs::last_write_time(root / "e" / "written.txt", mtime);
  ASSERT_TRUE(scan().ok());
  std::map<std::string, Json> sent;
  for (const auto& c : commits())
    for (const auto& change : c["changes"]) sent[change["path"].get<std::string>()] = change;
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent["R/e/same.txt"]["movedFrom"], "R/d/same.txt");
  EXPECT_EQ(sent["R/e/same.txt"]["hash"], sha_hex("kept"));
  EXPECT_FALSE(sent["R/e/written.txt"].contains("movedFrom"));
  EXPECT_EQ(sent["R/e/written.txt"]["hash"], sha_hex("new!"));
  EXPECT_EQ(sent["R/d/written.txt"]["delete"], true);
}

// The walk meets the rows in path order; a name whose platform path sorts elsewhere (a
// backslash becomes "/") still meets its row, so that an unchanged tree sends nothing.
TEST_F(Scan, FileWhosePathSortsElsewhereMeetsItsRow) {
  write_text(root / "a" / "c.txt", "c");
  write_text(root / "a\\b.txt", "b");
  write_text(root / "z.txt", "z");
  ASSERT_TRUE(scan().ok());
  mark();
  ASSERT_TRUE(scan().ok());
  EXPECT_TRUE(commits().empty());
}

// The members of each kind of change on the wire, in the order of the record: a new file
// names no base version, a deletion nothing but its path, its kind and the flag.
TEST_F(Scan, EachKindOfChangeCarriesExactlyItsMembers) {
  write_text(root / "edit.txt", "one");
  write_text(root / "move.txt", "moves");
  write_text(root / "gone.txt", "goes");
  ASSERT_TRUE(scan().ok());
  auto first = commits();
  ASSERT_EQ(first.size(), 1u);
  mark();
  write_text(root / "edit.txt", "two");
  fs::rename(root / "move.txt", root / "moved.txt");
  fs::remove(root / "gone.txt");
  write_text(root / "new.txt", "new");
  ASSERT_TRUE(scan().ok());
  auto c = commits();
  ASSERT_EQ(c.size(), 1u);
  std::map<std::string, std::vector<std::string>> members;
  for (const auto& change : c[0]["changes"]) {
    auto& keys = members[change["path"].get<std::string>()];
    for (const auto& [key, value] : change.items()) keys.push_back(key);
  }
  using Keys = std::vector<std::string>;
  const std::map<std::string, Keys> want = {
      {"R/edit.txt", Keys{"path", "kind", "size", "hash", "blocks", "mtime", "baseVersionId"}},
      {"R/moved.txt",
       Keys{"path", "kind", "movedFrom", "size", "hash", "blocks", "mtime", "baseVersionId"}},
      {"R/gone.txt", Keys{"path", "kind", "delete"}},
      {"R/new.txt", Keys{"path", "kind", "size", "hash", "blocks", "mtime"}},
  };
  EXPECT_EQ(members, want);
  for (const auto& change : first[0]["changes"]) EXPECT_FALSE(change.contains("baseVersionId"));
}

TEST_F(Scan, EmptySwapIsAMoveAndMissingRootDeletesNothing) {
  write_text(root / "e1", "");
  write_text(root / "keep", "k");
  ASSERT_TRUE(scan().ok());
  mark();
  fs::remove(root / "e1");
  write_text(root / "e2", "");
  ASSERT_TRUE(scan().ok());
  auto c = commits();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]["changes"][0]["movedFrom"], "R/e1");

  mark();
  fs::rename(root, tmp.path() / "unmounted");
  ASSERT_TRUE(scan().ok());
  EXPECT_TRUE(commits().empty());
}

TEST_F(Scan, BatchesOfAThousandAndAFailingBatchKeepsTheOnesBefore) {
  for (int i = 0; i < 2500; ++i)
    write_text(root / fmt::format("f{:04}", i), fmt::format("{}-{}", token, i % 50));
  // The first batch is answered and recorded, the second fails.
  fault({{"path", "/api/sync/commit"}, {"status", 500}, {"skip", 1}});
  EXPECT_FALSE(scan().ok());
  EXPECT_EQ(commits().size(), 1u);  // the failed second batch never reached the platform
  // 50 distinct contents: each block is uploaded once, and stays in the store.
  EXPECT_EQ(count("PUT", "/api/sync/blocks/"), 50u);
  {
    auto conn = db(dev->st.dir());
    EXPECT_EQ(idx_list_prefix(conn->get(), dev->id(), "R").size(), 1000u);
  }
  mark();
  ASSERT_TRUE(scan().ok());
  // The next scan sends only the rest.
  auto c = commits();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0]["changes"].size(), 1000u);
  EXPECT_EQ(c[1]["changes"].size(), 500u);
  EXPECT_EQ(count("PUT", "/api/sync/blocks/"), 0u);
  mark();
  ASSERT_TRUE(scan().ok());
  EXPECT_TRUE(since().empty());
}

// Folders of more files than one commit carries move, one to a name before its own in the
// walk and one to a name after it, while a file beside them is deleted and one in each is
// written anew: every other file goes up as a move of its own row (the moves of the later
// files are planned in later batches than the first), and the deletions only after every move.
TEST_F(Scan, MovedFoldersOfSeveralBatchesSendMovesThenTheDeletions) {
  constexpr int kFiles = 1200;
  const std::map<std::string, std::string> moved_from = {{"a", "m"}, {"z", "n"}};
  for (const auto& [to, from] : moved_from)
    for (int i = 0; i < kFiles; ++i)
      // Contents repeat: each file takes its own row, also the ones of the content of a
      // file written anew.
      write_text(root / from / fmt::format("f{:04}", i),
                 fmt::format("{}-{}-{}", token, from, i % 500));
  write_text(root / "gone.txt", "gone");
  ASSERT_TRUE(scan().ok());
  mark();
  for (const auto& [to, from] : moved_from) {
    fs::rename(root / from, root / to);
    write_text(root / to / "f0100", token + " written anew");
  }
  fs::remove(root / "gone.txt");
  ASSERT_TRUE(scan().ok());
  const auto c = commits();
  ASSERT_EQ(c.size(), 3u);
  size_t moves = 0;
  std::vector<std::string> created, deleted;
  for (size_t k = 0; k < c.size(); ++k)
    for (const auto& change : c[k]["changes"]) {
      const std::string path = change["path"];
      if (change.value("delete", false)) {
        EXPECT_EQ(k + 1, c.size()) << "a deletion before the last batch";
        deleted.push_back(path);
      } else if (change.contains("movedFrom")) {
        ++moves;
        const std::string to = path.substr(2, 1);
        EXPECT_EQ(change["movedFrom"], "R/" + moved_from.at(to) + path.substr(3));
        EXPECT_TRUE(change.contains("baseVersionId"));
      } else {
        created.push_back(path);
      }
    }
  EXPECT_EQ(moves, 2 * (kFiles - 1u));
  EXPECT_EQ(created, (std::vector<std::string>{"R/a/f0100", "R/z/f0100"}));
  EXPECT_EQ(deleted, (std::vector<std::string>{"R/gone.txt", "R/m/f0100", "R/n/f0100"}));
  EXPECT_EQ(count("PUT", "/api/sync/blocks/"), 1u);  // the content written anew, once
  mark();
  ASSERT_TRUE(scan().ok());
  EXPECT_TRUE(commits().empty());
}

TEST_F(Scan, DefaultIgnoreLinesKeepGitAndNodeModulesOut) {
  standin("POST", "/__test/sync/ignore?user=" + std::to_string(user),
          {{"rules", Json::object()}, {"status", 500}});
  write_text(root / ".git" / "config", "x");
  write_text(root / "node_modules" / "m" / "i.js", "x");
  write_text(root / "ok.txt", "x");
  dev->must("sync_start", {{"token", token}, {"api", standin_url()}});
  dev->must("sync_stop");
  ASSERT_TRUE(dev->st.engine().wait_for(std::chrono::seconds(5)));
  {
    // sync_stop forgot the token; the ignore lines it loaded stay.
    auto in = dev->st.locked();
    EXPECT_TRUE(in->token.empty());
    in->token = token;
  }
  mark();
  auto r = scan();
  ASSERT_TRUE(r.ok()) << r.error();
  Json summary = standin("GET", "/__test/sync/summary?user=" + std::to_string(user));
  std::vector<std::string> paths;
  for (const auto& n : summary["nodes"]) paths.push_back(n["path"]);
  EXPECT_EQ(paths, std::vector<std::string>{"R/ok.txt"});
}

TEST_F(Scan, DeviceHeadersSeenByThePlatform) {
  write_text(root / "x", "x");
  ASSERT_TRUE(scan().ok());
  for (const auto& r : since()) {
    SCOPED_TRACE(r["path"].get<std::string>());
    EXPECT_EQ(r["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(r["headers"]["x-sync-device"], std::to_string(dev->id()));
    EXPECT_TRUE(r["headers"]["x-sync-key"].is_string());
  }
  EXPECT_EQ(dev->must("sync_config")["deviceKey"], "***");
}

}  // namespace
}  // namespace sync
