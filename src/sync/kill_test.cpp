// An engine killed outright in the middle of a transfer: after a restart nothing
// temporary is left, the index agrees with the folder and everything arrives whole.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <sstream>
#include <thread>

#include "sync/config.h"
#include "two_devices_test_util.h"

extern char** environ;

namespace sync {
namespace {

constexpr const char* kJob = "OMNIDESK_SYNC_CHILD";

// The other half of the tests below: with kJob set to "{scan|pull} {installation} {token}
// {restart}", runs that one step of an installation in this process, which the test
// may kill; a restart first does what the engine does as it starts.
TEST(KilledEngine, ChildStep) {
  const char* job = std::getenv(kJob);
  if (!job) GTEST_SKIP() << "run by the tests below";
  std::istringstream words(job);
  std::string step, dir, token, restart;
  words >> step >> dir >> token >> restart;
  testing_support::RecordingApp app(dir);
  auto& st = app.state<SyncState>();
  init_dir(app, st);
  {
    auto in = st.locked();
    in->token = token;
    in->api_base = trim_api_base(standin_url());
  }
  if (restart == "restart") remove_leftovers(st);
  auto done = step == "scan" ? scan_and_commit(app, st, std::nullopt) : pull(app, st);
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error());
}

class Killed : public TwoDevices {
 protected:
  pid_t spawn(const std::string& step, Device& d, bool restart) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(fmt::format("{}={} {} {} {}", kJob, step, d.app.data_dir().parent_path().string(),
                              token, restart ? "restart" : "first"));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=KilledEngine.ChildStep";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
  }
  static int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  // Kills `pid` `settle` after `ready` first holds (checked every 200 ms, for at most
  // two minutes).
  static void kill_when(pid_t pid, const std::function<bool()>& ready,
                        std::chrono::milliseconds settle = {}) {
    auto until = core::Clock::now() + std::chrono::minutes(2);
    bool came = false;
    while (!(came = ready()) && core::Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(came) << "the moment to kill never came";
    std::this_thread::sleep_for(settle);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(wait_exit(pid)));
  }
  void run(const std::string& step, Device& d) {
    int status = wait_exit(spawn(step, d, true));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << step << " after the restart";
  }
  static std::vector<fs::path> temps_below(const fs::path& top) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(top))
      if (e.path().filename().string().ends_with(".mirola-tmp")) out.push_back(e.path());
    return out;
  }
  static size_t largest_temp(const fs::path& top) {
    size_t most = 0;
    std::error_code ec;
    if (fs::exists(top, ec))
      for (const auto& p : temps_below(top)) most = std::max<size_t>(most, fs::file_size(p, ec));
    return most;
  }
  // Every row of `d` names a file of that content, and every file has its row.
  void expect_index_agrees(Device& d, const fs::path& top) {
    auto conn = db(d.st.dir());
    auto rows = idx_list_prefix(conn->get(), a->id(), "Docs");
    std::map<std::string, std::string> indexed;
    for (const auto& [rel, row] : rows) indexed[rel] = row.hash;
    EXPECT_EQ(indexed, files_below(top));
  }
  size_t block_uploads() {
    size_t n = 0;
    for (const auto& r : standin("GET", "/__test/sync/requests?user=" + std::to_string(user)))
      n += r["method"] == "PUT";
    return n;
  }
};

TEST_F(Killed, DuringThePullOfALargeFile) {
  const std::string big = pattern(64 * 1024 * 1024, 'K');
  write_text(a_root / "big.bin", big);
  scan_a();
  fault({{"method", "GET"},
         {"path", "/api/sync/versions/"},
         {"stallAfterBytes", 24 * 1024 * 1024},
         {"stallMs", 120000}});
  pid_t pid = spawn("pull", *b, false);
  kill_when(pid, [&] { return largest_temp(b_docs) >= 24u * 1024 * 1024; });
  ASSERT_FALSE(temps_below(b_docs).empty()) << "the kill left a temporary file to clean";

  run("pull", *b);
  EXPECT_TRUE(temps_below(b_docs).empty());
  EXPECT_EQ(sha_hex(read_text(b_docs / "big.bin")), sha_hex(big));
  expect_index_agrees(*b, b_docs);
}

// Thousands of new files, killed while their blocks go up and while their commit is on
// its way (the platform applies it after the delay, with nobody to hear the answer). The
// block store outlives users, so the content is this user's own.
TEST_F(Killed, DuringACommitOfThousandsOfFiles) {
  constexpr int kFiles = 1200;
  struct Case {
    const char* dir;
    Json fault;
    size_t kill_after_uploads;
    std::chrono::milliseconds settle;
  };
  const Case cases[] = {
      {"uploading",
       {{"method", "PUT"}, {"path", "/api/sync/blocks/"}, {"skip", 600}, {"delayMs", 3000}},
       600,
       std::chrono::milliseconds(0)},
      // Killed once the first batch's blocks are up, while its commit is on its way.
      {"committing",
       {{"method", "POST"}, {"path", "/api/sync/commit"}, {"delayMs", 3000}},
       1000,
       std::chrono::milliseconds(1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    for (int i = 0; i < kFiles; ++i)
      write_text(a_root / c.dir / fmt::format("f{}.txt", i),
                 fmt::format("{} file {} of user {}", c.dir, i, user));
    fault(c.fault);
    const size_t before = block_uploads();
    pid_t pid = spawn("scan", *a, false);
    kill_when(
        pid, [&] { return block_uploads() >= before + c.kill_after_uploads; }, c.settle);

    run("scan", *a);
    expect_index_agrees(*a, a_root);
    pull_b();
    EXPECT_TRUE(temps_below(a_root).empty());
    EXPECT_TRUE(temps_below(b_docs).empty());
    expect_agreement();
  }
}

}  // namespace
}  // namespace sync
