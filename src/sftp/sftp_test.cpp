/*
 * Exercises the file operations against a real SSH server whose files this process can also reach
 * by the same paths, so results are checked on disk as well as through the client. The fixture
 * logs in as session "s" and gives every test its own remote directory and a local one. The tests
 * call the sftp functions on the fixture's state, except the last, which sends commands through a
 * router and reads the state held by the app.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>

#include "lib/router/router.h"
#include "sftp/commands.h"
#include "sftp/file_ops.h"
#include "support/recording_app.h"
#include "support/ssh_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::SshServer;

// Two owners are at work here: this process creates the files, while the server acts as srv_.user.
// Whatever the server has to change must therefore be passed through give_to_user first.
class Sftp : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SSH(srv_);
    root_ = testing_support::fresh_test_root("od-sftp");
    app_ = std::make_unique<testing_support::RecordingApp>(root_);
    fs::create_directories(root_ / "local");
    // Named after the running test, so tests don't see each other's files; what an earlier run
    // left there is removed before use.
    remote_ =
        fs::path(srv_.files) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(remote_);
    fs::create_directories(remote_);
    give_to_user(remote_);
    ASSERT_TRUE(connect("s").ok());
  }
  void TearDown() override {
    fs::remove_all(root_);
    // remote_ is still empty when SetUp ended before setting it.
    if (!remote_.empty()) fs::remove_all(remote_);
  }
  // A port of 0 stands for the fixture's usual server; another port lets a test reconnect the same
  // id to a different one.
  core::Status connect(const std::string& id, uint16_t port = 0) {
    return sftp::sftp_connect(*app_, st_, id, srv_.host, port ? port : srv_.port, srv_.user,
                              srv_.password, std::nullopt);
  }
  void give_to_user(const fs::path& p) {
    passwd* pw = getpwnam(srv_.user.c_str());
    ASSERT_NE(pw, nullptr);
    // lchown changes a symlink itself and not the file it points to.
    ASSERT_EQ(lchown(p.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  static void write_file(const fs::path& p, const std::string& bytes) {
    ASSERT_TRUE(core::write_atomic(p, bytes, 0644).ok());
  }
  // Seeded with the length, so the same size gives the same bytes in each run. Only whole groups
  // of 8 are filled: a length of 67121209 leaves a remainder of 1, and the last byte stays zero.
  static std::string random_bytes(size_t n) {
    std::mt19937_64 rng(n);
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t v = rng();
      memcpy(&s[i], &v, 8);
    }
    return s;
  }
  std::string r(const std::string& name) { return (remote_ / name).string(); }
  std::string l(const std::string& name) { return (root_ / "local" / name).string(); }

  SshServer srv_;
  fs::path root_, remote_;
  std::unique_ptr<testing_support::RecordingApp> app_;
  sftp::SftpState st_;
};

// Checks the order of a listing against batches read by hand, then how unusual names, links and an
// empty folder are reported.
TEST_F(Sftp, ListingOrderAndEntries) {
  fs::create_directories(remote_ / "big");
  for (int i = 0; i < 250; ++i) write_file(remote_ / "big" / fmt::format("f{:03}", i), "x");
  fs::create_directories(remote_ / "mixed" / "sub");
  write_file(remote_ / "mixed" / ".hidden", "abc");
  write_file(remote_ / "mixed" / "...", "");
  write_file(remote_ / "mixed" / "bad\xff\xfe.txt", "");
  fs::create_directory_symlink("sub", remote_ / "mixed" / "link");
  fs::create_directories(remote_ / "empty");

  // The server's own batches, read raw, give the order the answer must have.
  auto client = *sftp::get_sftp(st_, "s");
  auto handle = client->opendir(r("big"));
  ASSERT_TRUE(handle.ok());
  std::vector<std::vector<std::string>> batches;
  while (auto b = client->readdir(*handle)) {
    ASSERT_TRUE(b.ok()) << b.error();
    // An empty optional marks the end of the folder, as opposed to a failed read.
    if (!*b) break;
    batches.emplace_back();
    for (auto& n : **b) batches.back().push_back(n.name);
  }
  ASSERT_TRUE(client->close(*handle).ok());
  // With a single batch, reversed and unreversed order are the same, and the comparison below
  // would prove nothing.
  ASSERT_GE(batches.size(), 2u) << "the server sent one batch; the order rule is not exercised";
  std::vector<std::string> expected;
  // The batches are reversed but the names inside each keep their order: batches [a, b] and [c]
  // give c, a, b.
  for (auto b = batches.rbegin(); b != batches.rend(); ++b)
    for (auto& n : *b)
      if (n != "." && n != "..") expected.push_back(n);

  auto big = sftp::sftp_list(st_, "s", r("big"));
  ASSERT_TRUE(big.ok()) << big.error();
  std::vector<std::string> got;
  for (auto& e : *big) got.push_back(e["name"]);
  EXPECT_EQ(got.size(), 250u);
  EXPECT_EQ(got, expected);

  auto mixed = sftp::sftp_list(st_, "s", r("mixed"));
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  std::map<std::string, core::Json> by_name;
  for (auto& e : *mixed) by_name[e["name"]] = e;
  // The five are "sub", ".hidden", "...", the badly encoded name and "link". Only the exact names
  // "." and ".." are dropped, so "..." has to stay.
  EXPECT_EQ(by_name.size(), 5u);
  EXPECT_FALSE(by_name.count(".") || by_name.count(".."));
  EXPECT_EQ(by_name[".hidden"]["size"], 3);
  EXPECT_TRUE(by_name.count("..."));
  // Each of the two invalid bytes becomes its own U+FFFD, written here as EF BF BD.
  EXPECT_TRUE(by_name.count("bad\xEF\xBF\xBD\xEF\xBF\xBD.txt"));
  EXPECT_EQ(by_name["sub"]["is_dir"], true);
  // The link points to a folder but is reported as itself, not as its target. In the next check
  // 0xF000 masks the file type bits of the mode, and 0xA000 is the type of a symlink.
  EXPECT_EQ(by_name["link"]["is_dir"], false);
  EXPECT_EQ(by_name["link"]["permissions"].get<uint32_t>() & 0xF000, 0xA000u);

  // An empty folder must give an array with nothing in it, not a JSON null.
  EXPECT_EQ(core::dump(*sftp::sftp_list(st_, "s", r("empty"))), "[]");
}

TEST_F(Sftp, UploadThenDownloadIsByteIdentical) {
  // The size is 64 MiB plus 12345 bytes, so the upload refills its 1 MiB local buffer many times
  // and ends on a partial piece.
  std::string content = random_bytes((64 << 20) + 12345);
  write_file(l("up.bin"), content);
  ASSERT_TRUE(sftp::sftp_upload(st_, "s", l("up.bin"), r("up.bin")).ok());
  EXPECT_EQ(fs::file_size(r("up.bin")), content.size());
  // The target exists with mode 0640, so the checks below can tell a replaced file that kept its
  // bits from a newly made one.
  write_file(l("down.bin"), "old content that is longer than nothing");
  fs::permissions(l("down.bin"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(sftp::sftp_download(st_, "s", r("up.bin"), l("down.bin")).ok());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print 64 MiB of bytes.
  EXPECT_TRUE(*core::read_file(l("down.bin")) == content);
  // The replaced file keeps its permission bits and nothing is left beside it.
  EXPECT_EQ(fs::status(l("down.bin")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const auto& e : fs::directory_iterator(fs::path(l("down.bin")).parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();

  write_file(l("empty"), "");
  // With an empty source there is nothing to write, so the remote file's 4 bytes can only
  // disappear through the truncation at open. The download that follows covers the reverse: no
  // piece arrives, yet the commit must still create the file.
  write_file(r("was-full"), "full");
  give_to_user(r("was-full"));
  ASSERT_TRUE(sftp::sftp_upload(st_, "s", l("empty"), r("was-full")).ok());
  EXPECT_EQ(fs::file_size(r("was-full")), 0u);
  ASSERT_TRUE(sftp::sftp_download(st_, "s", r("was-full"), l("got-empty")).ok());
  EXPECT_EQ(fs::file_size(l("got-empty")), 0u);
}

TEST_F(Sftp, ChangesAndPaths) {
  auto home = sftp::sftp_realpath(st_, "s", ".");
  ASSERT_TRUE(home.ok()) << home.error();
  EXPECT_TRUE(home->get<std::string>().starts_with("/"));
  ASSERT_TRUE(sftp::sftp_mkdir(st_, "s", r("d")).ok());
  EXPECT_TRUE(fs::is_directory(r("d")));
  auto resolved = sftp::sftp_realpath(st_, "s", r("d/.."));
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, remote_.string());
  write_file(r("f"), "1");
  give_to_user(r("f"));
  ASSERT_TRUE(sftp::sftp_rename(st_, "s", r("f"), r("d/g")).ok());
  EXPECT_TRUE(fs::exists(r("d/g")) && !fs::exists(r("f")));
  // The folder still holds "g", so removing it must fail; it succeeds below once the file is gone.
  EXPECT_TRUE(sftp::sftp_remove(st_, "s", r("d"), true).error().starts_with("Silinemedi: "));
  EXPECT_TRUE(fs::exists(r("d")));
  ASSERT_TRUE(sftp::sftp_remove(st_, "s", r("d/g"), false).ok());
  ASSERT_TRUE(sftp::sftp_remove(st_, "s", r("d"), true).ok());
  EXPECT_FALSE(fs::exists(r("d")));
}

// Each case fails at a different step, and the prefix shows which one was reported. The files
// "keep" and "file" are witnesses: the cases aim failing transfers at them, and their content is
// checked at the end.
TEST_F(Sftp, FailureTexts) {
  write_file(l("keep"), "untouched");
  write_file(r("file"), "f");
  struct Case {
    const char* name;
    std::function<core::Status()> run;
    std::string prefix;
  };
  // Drops the JSON so that listing and path calls fit the same table as those that return a plain
  // Status.
  auto status = [](core::Result<core::Json> r) -> core::Status {
    if (r) return {};
    return std::move(r).take_error();
  };
  // The two folder downloads expect the read error and not the open error: the server lets a
  // folder be opened and refuses only the reading. By then the local temporary file exists, which
  // makes these the cases that test its removal without a commit.
  const std::vector<Case> cases = {
      {"list missing", [&] { return status(sftp::sftp_list(st_, "s", r("none"))); },
       "Listelenemedi: No such file: "},
      {"realpath missing", [&] { return status(sftp::sftp_realpath(st_, "s", r("none/x"))); },
       "Yol çözülemedi: No such file: "},
      {"mkdir existing", [&] { return sftp::sftp_mkdir(st_, "s", r("file")); },
       "Klasör oluşturulamadı: "},
      {"mkdir without parent", [&] { return sftp::sftp_mkdir(st_, "s", r("none/x")); },
       "Klasör oluşturulamadı: No such file: "},
      {"rename missing", [&] { return sftp::sftp_rename(st_, "s", r("none"), r("x")); },
       "Yeniden adlandırılamadı: No such file: "},
      {"rmdir on a file", [&] { return sftp::sftp_remove(st_, "s", r("file"), true); },
       "Silinemedi: "},
      {"upload from a missing file", [&] { return sftp::sftp_upload(st_, "s", l("none"), r("u")); },
       "Yerel dosya okunamadı: Dosya ya da klasör yok (os error 2)"},
      {"upload a local folder over a remote file",
       [&] { return sftp::sftp_upload(st_, "s", (root_ / "local").string(), r("file")); },
       "Yerel dosya okunamadı: Bir klasör (os error 21)"},
      {"upload into a missing folder",
       [&] { return sftp::sftp_upload(st_, "s", l("keep"), r("none/u")); },
       "Dosya oluşturulamadı: No such file: "},
      {"download a missing file",
       [&] { return sftp::sftp_download(st_, "s", r("none"), l("keep")); },
       "Dosya açılamadı: No such file: "},
      {"download a folder", [&] { return sftp::sftp_download(st_, "s", remote_, l("keep")); },
       "Okuma hatası: "},
      {"download a folder into a new file",
       [&] { return sftp::sftp_download(st_, "s", remote_, l("new")); }, "Okuma hatası: "},
      {"download into a missing local folder",
       [&] { return sftp::sftp_download(st_, "s", r("file"), l("none/x")); },
       "Diske yazılamadı: Dosya ya da klasör yok (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = c.run();
    ASSERT_FALSE(s.ok());
    // Only the beginning is compared, since several expected texts stop where the server's own
    // wording follows.
    EXPECT_TRUE(s.error().starts_with(c.prefix)) << s.error();
  }
  // The upload opens its local source before the remote file, so a missing source must not leave
  // an empty "u" behind. For the same reason "file" is not truncated when the source turns out to
  // be a folder.
  EXPECT_FALSE(fs::exists(r("u")));
  EXPECT_FALSE(fs::exists(l("new")));
  EXPECT_EQ(*core::read_file(l("keep")), "untouched");
  EXPECT_EQ(*core::read_file(r("file")), "f");
}

TEST_F(Sftp, SessionsByIdentifier) {
  write_file(r("f"), "x");
  sftp::sftp_close(st_, "never");
  // Identifiers are compared exactly: neither a different case nor a leading space finds "s".
  EXPECT_EQ(sftp::sftp_list(st_, "S", r("")).error(), "SFTP oturumu bulunamadı");
  EXPECT_EQ(sftp::sftp_list(st_, " s", r("")).error(), "SFTP oturumu bulunamadı");
  auto before = *sftp::get_sftp(st_, "s");
  // The login on this port works but SFTP doesn't start, so the connect fails before the map is
  // changed and the earlier client must still be the one filed.
  EXPECT_TRUE(connect("s", srv_.nosftp_port).error().starts_with("SFTP başlatılamadı: "));
  EXPECT_EQ(*sftp::get_sftp(st_, "s"), before);
  ASSERT_TRUE(connect("s").ok());
  // Holding `before` also makes this comparison sound: the old client is still alive, so the new
  // one can't have been given its address.
  EXPECT_NE(*sftp::get_sftp(st_, "s"), before);
  // The replaced session still serves the reference taken before.
  EXPECT_TRUE(before->realpath(".").ok());
  before.reset();
  sftp::sftp_close(st_, "s");
  // Closing an id that is already gone does nothing.
  sftp::sftp_close(st_, "s");
  EXPECT_EQ(sftp::sftp_mkdir(st_, "s", r("x")).error(), "SFTP oturumu bulunamadı");
  EXPECT_EQ(sftp::sftp_download(st_, "s", r("f"), l("f")).error(), "SFTP oturumu bulunamadı");
  // The session is looked up before any local file is made.
  EXPECT_FALSE(fs::exists(l("f")));
}

TEST_F(Sftp, AListingFinishesWhileALargeDownloadRuns) {
  {
    std::ofstream big(r("big.bin"), std::ios::binary);
    // Writing one byte at the last offset gives a file of 268435456 bytes without writing the
    // rest. The block around it closes the stream, so the size is final before the download
    // starts.
    big.seekp((256 << 20) - 1);
    big.put('z');
  }
  fs::create_directories(remote_ / "dir");
  write_file(remote_ / "dir" / "a", "");
  // If an ASSERT below leaves the test early, the future's destructor waits for the download, so
  // what the lambda refers to stays alive until it ends.
  auto download = std::async(std::launch::async, [&] {
    return sftp::sftp_download(st_, "s", r("big.bin"), l("big.bin"));
  });
  std::this_thread::sleep_for(100ms);
  auto listed = sftp::sftp_list(st_, "s", r("dir"));
  // Taken right after the listing and before any check. If the client handled one operation at a
  // time, the listing would have had to wait and the download would be finished here.
  bool download_still_running = download.wait_for(0s) != std::future_status::ready;
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_TRUE(download_still_running);
  ASSERT_TRUE(download.get().ok());
  EXPECT_EQ(fs::file_size(l("big.bin")), 256u << 20);
}

// What a page loaded again finds: each session with the folder it listed
// last, and the transfers in flight, whose end is told as an event also to a
// page that never got the command's answer.
TEST_F(Sftp, APageLoadedAgainFindsTheSessionsAndTheTransfersInFlight) {
  {
    std::ofstream big(r("big.bin"), std::ios::binary);
    big.seekp((64 << 20) - 1);
    big.put('z');
  }
  fs::create_directories(remote_ / "dir");
  lib::Router router;
  sftp::register_commands(router);
  // The commands keep their sessions in the app's state, so the fixture's st_ and its session "s"
  // play no part in this test.
  auto& st = app_->state<sftp::SftpState>();
  // Runs a command on a thread of its own, as session "p". The name and arguments are captured by
  // copy because `call` returns before the thread is done with them.
  auto call = [&](const std::string& name, core::Json args) {
    args["sessionId"] = "p";
    return std::async(std::launch::async, [&, name, args] {
      return router.call({name, args}, *app_);
    });
  };
  ASSERT_TRUE(call("sftp_connect", {{"host", srv_.host},
                                    {"port", srv_.port},
                                    {"username", srv_.user},
                                    {"password", srv_.password}})
                  .get()
                  .ok());
  EXPECT_EQ(sftp::sftp_sessions(st)[0]["folder"], "");
  ASSERT_TRUE(call("sftp_list", {{"path", r("dir")}}).get().ok());
  // A listing that fails must not replace the noted folder, so the next check still expects "dir".
  EXPECT_FALSE(call("sftp_list", {{"path", r("missing")}}).get().ok());
  EXPECT_EQ(sftp::sftp_sessions(st),
            core::Json::parse(fmt::format(
                R"([{{"sessionId":"p","host":"{}","port":{},"username":"{}","folder":"{}"}}])",
                srv_.host, srv_.port, srv_.user, r("dir"))));

  auto download =
      call("sftp_download", {{"remotePath", r("big.bin")}, {"localPath", l("big.bin")}});
  // The command files its transfer on another thread, so this looks every 10 ms, for about 1 s at
  // most, until it shows up.
  for (int i = 0; i < 100 && sftp::sftp_transfers(st).empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(
      sftp::sftp_transfers(st),
      core::Json::parse(fmt::format(
          R"([{{"sessionId":"p","direction":"download","remotePath":"{}","localPath":"{}"}}])",
          r("big.bin"), l("big.bin"))));
  ASSERT_TRUE(download.get().ok());
  // By the time the command has answered, its transfer must be off the list.
  EXPECT_EQ(sftp::sftp_transfers(st), core::Json::array());
  // This upload fails on its missing local file, and must still announce its end.
  EXPECT_FALSE(call("sftp_upload", {{"localPath", l("none")}, {"remotePath", r("up")}}).get().ok());
  auto ended = app_->events_named("sftp://transfer_ended");
  // An ASSERT, because the lines below index both events: first the download, whose null error
  // means success, then the failed upload with its text.
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].payload["error"], nullptr);
  EXPECT_EQ(ended[0].payload["localPath"], l("big.bin"));
  EXPECT_EQ(ended[1].payload["direction"], "upload");
  EXPECT_TRUE(ended[1].payload["error"].get<std::string>().starts_with("Yerel dosya okunamadı"));
}

}  // namespace
