/*
 * Checks how ClientHandler::check_server_key trusts a server key on first use, refuses a different
 * one later, and reads and writes the JSON file of remembered keys. The tests work on a real file
 * below a temporary folder of their own, which the fixture clears before and after. A test seeds
 * the file where it needs to, builds handlers from a host, a port and sometimes addresses, then
 * looks at the verdict and at what the file holds. No server is involved: the fingerprints are
 * made up and handed in directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "core/json.h"
#include "core/paths.h"
#include "ssh/client.h"

namespace {

namespace fs = std::filesystem;

const std::string kFp1(43, 'A');
const std::string kFp2(43, 'B');

class KnownHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side apart. The `data` folder is not
    // created here, so a first write has to cope with a missing parent.
    dir_ = fs::temp_directory_path() /
           ("od-known-hosts-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = dir_ / "data" / "known_hosts.json";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A missing or unreadable file gives the same "" as an empty one.
  std::string content() { return core::read_file(path_).ok() ? *core::read_file(path_) : ""; }
  void put(const std::string& text) {
    fs::create_directories(path_.parent_path());
    ASSERT_TRUE(core::write_atomic(path_, text).ok());
  }
  // The directory iterator throws when the folder is missing, so call this only once the file's
  // folder exists.
  std::vector<fs::path> aside() {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(path_.parent_path()))
      if (e.path().filename().string().starts_with("known_hosts.json.corrupt-"))
        out.push_back(e.path());
    return out;
  }
  fs::path dir_, path_;
};

TEST_F(KnownHosts, FirstUseRemembersThenOnlyTheSameKeyPasses) {
  ssh::ClientHandler h("example.org", 22, path_);
  EXPECT_TRUE(h.check_server_key(kFp1));
  EXPECT_EQ(content(), "{\n  \"example.org:22\": \"" + kFp1 + "\"\n}");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A matching key adds no entry and a refusal returns before the write, so the bytes must stay
  // the same.
  std::string before = content();
  EXPECT_TRUE(h.check_server_key(kFp1));
  EXPECT_FALSE(h.check_server_key(kFp2));
  EXPECT_EQ(content(), before);
}

TEST_F(KnownHosts, HostsAreKeyedWithoutCaseOrTrailingDotAndPerPort) {
  EXPECT_TRUE(ssh::ClientHandler("example.org", 22, path_).check_server_key(kFp1));
  for (const char* same : {"Example.ORG", "example.org.", "EXAMPLE.org."}) {
    EXPECT_FALSE(ssh::ClientHandler(same, 22, path_).check_server_key(kFp2)) << same;
    EXPECT_TRUE(ssh::ClientHandler(same, 22, path_).check_server_key(kFp1)) << same;
  }
  // The entry "example.org:22" does not end with ":2222", so this port has no key yet and accepts
  // kFp2.
  EXPECT_TRUE(ssh::ClientHandler("example.org", 2222, path_).check_server_key(kFp2));
  EXPECT_TRUE(ssh::ClientHandler("::1", 22, path_).check_server_key(kFp2));
  auto table = core::parse_json(content());
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(*table,
            core::parse_json(R"({"example.org:22": ")" + kFp1 + R"(", "example.org:2222": ")" +
                             kFp2 + R"(", "::1:22": ")" + kFp2 + R"("})")
                .value());
}

// Entries written before names were lower-cased still count under any spelling.
TEST_F(KnownHosts, OlderMixedCaseEntriesStillHold) {
  put("{\"Server.Example.:22\": \"" + kFp1 + "\"}");
  EXPECT_FALSE(ssh::ClientHandler("server.example", 22, path_).check_server_key(kFp2));
  EXPECT_TRUE(ssh::ClientHandler("SERVER.example", 22, path_).check_server_key(kFp1));
  // The stored spelling is normalised only for the comparison. The name counts as known, nothing
  // is added, and the file keeps its compact text instead of the indented layout a rewrite would
  // give.
  EXPECT_EQ(content(), "{\"Server.Example.:22\": \"" + kFp1 + "\"}");
}

TEST_F(KnownHosts, ANameOfAKnownAddressMustShowItsKey) {
  ssh::ClientHandler first("127.0.0.1", 22, path_);
  first.set_addresses({"127.0.0.1"});
  EXPECT_TRUE(first.check_server_key(kFp1));
  struct Case {
    const char* host;
    std::vector<std::string> addresses;
    const std::string& key;
    bool accepted;
  } cases[] = {
      {"localhost", {"127.0.0.1", "::1"}, kFp2, false},
      {"LOCALHOST", {"::1", "127.0.0.1"}, kFp2, false},
      {"localhost.", {"127.0.0.1"}, kFp2, false},
      {"other.example", {"10.0.0.9"}, kFp2, true},
      {"localhost", {"127.0.0.1"}, kFp1, true},
  };
  for (const auto& c : cases) {
    ssh::ClientHandler h(c.host, 22, path_);
    h.set_addresses(c.addresses);
    EXPECT_EQ(h.check_server_key(c.key).ok(), c.accepted) << c.host;
  }
  auto table = core::parse_json(content()).value();
  EXPECT_EQ(table.size(), 4u) << table;
  EXPECT_EQ(table["localhost:22"], kFp1);
  EXPECT_EQ(table["10.0.0.9:22"], kFp2);
  // An address first met under a name is refused another key under its number.
  ssh::ClientHandler by_number("10.0.0.9", 22, path_);
  by_number.set_addresses({"10.0.0.9"});
  EXPECT_FALSE(by_number.check_server_key(kFp1));
}

TEST_F(KnownHosts, AnUnusableFileIsMovedAsideNotOverwritten) {
  const std::vector<std::string> cases = {"[\"x\"]", "{not json", "{\"a:22\": 5}",
                                          std::string("{\"a:22\": \"\xff\"}")};
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad);
    // Files moved aside are named by the second, so two cases could meet on one name; an empty
    // folder per case keeps the count at one.
    fs::remove_all(dir_);
    put(bad);
    EXPECT_TRUE(ssh::ClientHandler("h", 22, path_).check_server_key(kFp1));
    EXPECT_EQ(content(), "{\n  \"h:22\": \"" + kFp1 + "\"\n}");
    auto moved = aside();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(*core::read_file(moved[0]), bad);
  }
}

TEST_F(KnownHosts, AReadErrorRefusesAndKeepsTheFile) {
  struct Case {
    const char* name;
    bool root_reads_it;
    std::function<void()> make;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"a folder in the file's place", false, [&] { fs::create_directories(path_ / "x"); },
       "Bir klasör (os error 21)"},
      {"a file its owner may not read", true,
       [&] {
         put("{}");
         fs::permissions(path_, fs::perms::none);
       },
       "İzin yok (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root reads a file whatever its permission bits say, so this case could not fail for it.
    if (c.root_reads_it && ::geteuid() == 0) continue;
    fs::remove_all(dir_);
    c.make();
    // The second attempt shows that the first left the obstacle in place: had it been moved aside,
    // a new table would have been started and the key accepted.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto checked = ssh::ClientHandler("h", 22, path_).check_server_key(kFp1);
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), path_.string() + " okunamadı: " + c.cause);
    }
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_TRUE(aside().empty());
    fs::permissions(path_, fs::perms::owner_all);
  }
}

TEST_F(KnownHosts, ConcurrentFirstUsesKeepEveryEntry) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      // Each thread has its own handler, so only the process-wide file_lock orders them. Without
      // it two could read the same table, and the later write would drop the other's entry.
      EXPECT_TRUE(ssh::ClientHandler("host" + std::to_string(i), 22, path_).check_server_key(kFp1));
    });
  for (auto& t : threads) t.join();
  auto table = core::parse_json(content());
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table->size(), 16u);
}

}  // namespace
