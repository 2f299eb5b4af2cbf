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
    dir_ = fs::temp_directory_path() /
           ("od-known-hosts-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = dir_ / "data" / "known_hosts.json";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string content() { return core::read_file(path_).ok() ? *core::read_file(path_) : ""; }
  void put(const std::string& text) {
    fs::create_directories(path_.parent_path());
    ASSERT_TRUE(core::write_atomic(path_, text).ok());
  }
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

  std::string before = content();
  EXPECT_TRUE(h.check_server_key(kFp1));
  EXPECT_FALSE(h.check_server_key(kFp2));
  EXPECT_EQ(content(), before);
}

TEST_F(KnownHosts, HostTextAndPortAreTakenAsGiven) {
  EXPECT_TRUE(ssh::ClientHandler("example.org", 22, path_).check_server_key(kFp1));
  EXPECT_TRUE(ssh::ClientHandler("Example.org", 22, path_).check_server_key(kFp2));
  EXPECT_TRUE(ssh::ClientHandler("example.org.", 22, path_).check_server_key(kFp2));
  EXPECT_TRUE(ssh::ClientHandler("example.org", 2222, path_).check_server_key(kFp2));
  EXPECT_TRUE(ssh::ClientHandler("::1", 22, path_).check_server_key(kFp2));
  auto table = core::parse_json(content());
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table->size(), 5u);
  EXPECT_EQ((*table)["::1:22"], kFp2);
  EXPECT_EQ((*table)["example.org:22"], kFp1);
}

TEST_F(KnownHosts, AnUnusableFileIsMovedAsideNotOverwritten) {
  const std::vector<std::string> cases = {"[\"x\"]", "{not json", "{\"a:22\": 5}",
                                          std::string("{\"a:22\": \"\xff\"}")};
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad);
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
    if (c.root_reads_it && ::geteuid() == 0) continue;
    fs::remove_all(dir_);
    c.make();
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
      EXPECT_TRUE(ssh::ClientHandler("host" + std::to_string(i), 22, path_).check_server_key(kFp1));
    });
  for (auto& t : threads) t.join();
  auto table = core::parse_json(content());
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table->size(), 16u);
}

}  // namespace
