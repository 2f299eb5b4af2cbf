// SSH, SFTP and storage jobs against the loopback OpenSSH servers and the
// stand-in platform's connection records and storage.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "agent/conn.h"
#include "agent/standin_fixture.h"
#include "agent/storage_jobs.h"
#include "core/paths.h"

namespace agent {
namespace {

using core::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a file owned by whoever owns its folder (the server's user), so that
// the jobs may replace it.
void spit(const fs::path& p, const std::string& data) {
  // The temporary stream is flushed and closed at the end of this statement, so the data is in the
  // file before its owner changes and before a job reads it.
  std::ofstream(p, std::ios::binary) << data;
  struct stat folder {};
  if (::stat(p.parent_path().c_str(), &folder) == 0)
    (void)::chown(p.c_str(), folder.st_uid, folder.st_gid);
}

// Gives each test its own folder on the server, its own data folder and a saved connection 1. The
// tests look at the server's files directly through `dir`, so SSH_TEST_FILES must be the same path
// on both sides.
class SshJobs : public AgentStandin {
 protected:
  void SetUp() override {
    if (env("SSH_TEST_HOST").empty()) GTEST_SKIP() << "SSH_TEST_HOST not set";
    // A known-hosts file of this test's own: the servers get fresh keys at every start.
    char home[] = "/tmp/agent-ssh-XXXXXX";
    ASSERT_NE(::mkdtemp(home), nullptr);
    // Kept as soon as the folder exists, so that TearDown removes it even when a later step of the
    // set-up fails. mkdtemp has replaced the X's in `home` in place.
    data_home = home;
    ::setenv("XDG_DATA_HOME", home, 1);
    // Runs after XDG_DATA_HOME is set, so that whatever the base set-up takes from the environment
    // is already this test's own.
    AgentStandin::SetUp();
    // A skip in the base set-up returns from that function only, so it has to be asked for here.
    if (IsSkipped()) return;
    set_conn(1, login(), "ssh");
    // The folder is made over SFTP so that the server's user owns it.
    dir = fs::path(env("SSH_TEST_FILES")) / token;
    // This is also the first login, so known_hosts.json already holds the server's key when a test
    // body begins.
    ASSERT_TRUE(run_kind("sftp_mkdir", {{"path", dir.string()}}).ok());
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped or failed set-up too, hence the checks for empty
    // paths. The error code keeps remove_all from throwing on files it cannot delete.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    if (!data_home.empty()) fs::remove_all(data_home, ec);
  }

  // The saved connection of the test user, with `extra` settings over it.
  Json login(const Json& extra = Json::object()) {
    Json data = {{"host", env("SSH_TEST_HOST")},
                 {"port", std::stoi(env("SSH_TEST_PORT"))},
                 {"username", env("SSH_TEST_USER")},
                 {"password", env("SSH_TEST_PASSWORD")}};
    // A null in `extra` is stored as null and does not remove the setting, which is how a test
    // saves a connection without a user name.
    for (auto& [k, v] : extra.items()) data[k] = v;
    // The settings travel as JSON text inside the JSON body, so they are dumped first.
    return {{"body", {{"id", 1}, {"connectionData", core::dump(data)}}}};
  }

  // Calls run() directly with a Cancel that nobody fires and hands back its result. Tests that
  // need the grant check or the time limit go through run_refused or run_job instead.
  core::Result<Json> run_kind(const std::string& kind, const Json& args, int64_t conn = 1) {
    Cancel cancel;
    AgentJob job{"j-" + kind, kind, conn, std::nullopt, args, std::nullopt};
    return run(app, job, cancel);
  }

  std::string at(const std::string& name) const { return (dir / name).string(); }
  Json stored_files() { return control("GET", "/__test/storage/" + token)["files"]; }
  // Adds this test's bearer token to the fault before posting it, so that the fault names the test
  // it belongs to.
  void fault(const Json& f) {
    Json with = f;
    with["auth"] = "Bearer " + token;
    control("POST", "/__test/fault", with);
  }

  fs::path dir, data_home;
};

// A success turns into a text beginning with "ok: ", so comparing it with an expected error fails
// and shows the unexpected result.
std::string error_of(const core::Result<Json>& r) {
  return r ? "ok: " + core::dump(*r) : r.error();
}

bool starts_with(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}

// Saves each variant over connection 2 and runs `true` on it, so connection 1 from the set-up
// stays usable. The rows cover how the port is read, which of key and password is used, and the
// error each failed login reports.
TEST_F(SshJobs, LoginSettings) {
  const std::string key = slurp(env("SSH_TEST_KEY"));
  const int port = std::stoi(env("SSH_TEST_PORT"));
  // A port above 16 bits still connects because ssh_handle keeps the low 16 bits: 2222 + 65536 =
  // 67758 becomes 2222 again. The encrypted key has no pass phrase of its own in the settings,
  // since ssh_handle passes on just the password and the key.
  struct Case {
    const char* name;
    Json extra;
    std::string want;  // "ok", or the start of the error text
  } cases[] = {
      {"no host", {{"host", ""}}, "Bağlantıda host yok"},
      {"port as text", {{"port", std::to_string(port)}}, "ok"},
      {"port above 16 bits", {{"port", port + 65536}}, "ok"},
      {"wrong password", {{"password", "wrong"}}, "Kimlik doğrulama başarısız"},
      {"empty user name",
       {{"username", ""}},
       "Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)"},
      {"no user name",
       {{"username", nullptr}},
       "Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)"},
      {"blank key falls back to the password", {{"privateKey", " \n\t\n"}}, "ok"},
      {"key wins over a wrong password", {{"privateKey", key}, {"password", "wrong"}}, "ok"},
      {"key", {{"privateKey", key}, {"password", ""}}, "ok"},
      {"refused key",
       {{"privateKey", slurp(env("SSH_TEST_KEY_REFUSED"))}, {"password", ""}},
       "Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)"},
      {"encrypted key, wrong pass phrase",
       {{"privateKey", slurp(env("SSH_TEST_KEY_ENCRYPTED"))}},
       "Özel anahtar çözülemedi: "},
  };
  for (const auto& c : cases) {
    set_conn(2, login(c.extra));
    auto r = run_kind("ssh_exec", {{"command", "true"}}, 2);
    // An "ok" row needs exit code 0 as well as a result, because a command that ran and failed is
    // also a successful job.
    if (c.want == "ok")
      EXPECT_TRUE(r.ok() && (*r)["exitCode"] == 0) << c.name << ": " << error_of(r);
    else
      EXPECT_TRUE(!r.ok() && starts_with(r.error(), c.want)) << c.name << ": " << error_of(r);
  }
}

// Replaces the remembered key with a wrong one and expects the next login to be refused. It relies
// on the login made in SetUp to have written the entry, which is filed under "host:port".
TEST_F(SshJobs, HostKeysAreRememberedPerHostAndPort) {
  const fs::path file = app.data_dir() / "known_hosts.json";
  Json hosts = core::parse_json(slurp(file)).value();
  const std::string entry = env("SSH_TEST_HOST") + ":" + env("SSH_TEST_PORT");
  ASSERT_TRUE(hosts.contains(entry)) << hosts.dump();
  EXPECT_EQ(hosts[entry].get<std::string>().size(), 43u);
  // The false key has the same length as the real one, so the login has to be refused for its
  // value and not for its form.
  hosts[entry] = std::string(43, 'A');
  spit(file, hosts.dump());
  auto r = run_kind("sftp_list", {{"path", dir.string()}});
  EXPECT_TRUE(!r.ok() && starts_with(r.error(), "Bağlantı hatası (anahtar değişmiş olabilir): "))
      << error_of(r);
  // The refused login must leave the file alone; storing the new key here would let the next
  // attempt through.
  EXPECT_EQ(core::parse_json(slurp(file)).value()[entry], std::string(43, 'A'));
}

TEST_F(SshJobs, Exec) {
  // In the third row the shell's printf writes the byte FF, which is not UTF-8 and comes back as
  // U+FFFD, the bytes EF BF BD. The expected literal is split because "\xBDb" would be read as one
  // longer hex escape. In the last row the shell dies from a signal, so no exit status arrives and
  // the answer is -1.
  struct Case {
    const char* command;
    int exit;
    std::string out, err;
  } cases[] = {
      {"exit 3", 3, "", ""},
      {"printf out; printf err >&2", 0, "out", "err"},
      {"printf 'a\\377b'", 0,
       "a\xEF\xBF\xBD"
       "b",
       ""},
      {"kill -9 $$", -1, "", ""},
  };
  for (const auto& c : cases) {
    auto r = run_kind("ssh_exec", {{"command", c.command}});
    ASSERT_TRUE(r.ok()) << c.command << ": " << r.error();
    // Compares the whole object, so a missing or additional field fails too.
    EXPECT_EQ(*r, (Json{{"exitCode", c.exit}, {"stdout", c.out}, {"stderr", c.err}})) << c.command;
  }
  EXPECT_EQ(run_kind("ssh_exec", Json::object()).error(), "command yok");
  // A command that is not text is treated like a missing one.
  EXPECT_EQ(run_kind("ssh_exec", {{"command", 5}}).error(), "command yok");
}

// A command that fills standard error before it writes anything on standard
// output must finish, with both outputs cut near 512 KiB.
TEST_F(SshJobs, ExecFloodsAreDrainedAndCapped) {
  // Standard error comes first and is far larger than a channel window, so a reader that drained
  // standard output alone would leave the command blocked. The exit code 7 is sent after both
  // floods and shows that reading goes on once the buffers are full.
  auto r = run_kind("ssh_exec", {{"command",
                                  "head -c 3000000 /dev/zero | tr '\\0' e >&2; "
                                  "head -c 2000000 /dev/zero | tr '\\0' o; exit 7"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["exitCode"], 7);
  for (const char* key : {"stdout", "stderr"}) {
    size_t n = (*r)[key].get_ref<const std::string&>().size();
    // on_data checks the size before it appends a whole piece, so a buffer can end above the cap
    // by less than one piece. At 524287 bytes a piece of 32768 is still taken, which gives 557055.
    EXPECT_GE(n, 524288u) << key;
    EXPECT_LT(n, 524288u + 65536u) << key;
  }
  // Finding nothing but 'e' shows that no standard output ended up in the other buffer.
  EXPECT_EQ((*r)["stderr"].get_ref<const std::string&>().find_first_not_of('e'), std::string::npos);
}

// Covers how maxBytes is clamped and how a cut differs from a bad file. Both 0 and -4 become 1,
// and "3" as text is accepted as a number.
TEST_F(SshJobs, ReadTable) {
  // In the row with a bad byte early, the cut at 4 leaves "ab\xFFc", and the valid prefix "ab" is
  // returned because the text was truncated anyway. The Latin-1 file is read whole, so the same
  // kind of byte is an error there. The zero-byte row passes its length 5, since a plain literal
  // would end at the zero.
  struct Case {
    const char* name;
    std::string data;
    Json max;          // null: absent
    std::string want;  // content, or the error text when `fails`
    bool truncated;
    bool fails;
  } cases[] = {
      {"empty", "", nullptr, "", false, false},
      {"max 0 reads one byte", "hello", 0, "h", true, false},
      {"negative max", "hello", -4, "h", true, false},
      {"exactly max", "hello", 5, "hello", false, false},
      {"max as text", "hello", "3", "hel", true, false},
      {"cut inside a character", "h\xC3\xA9llo", 2, "h", true, false},
      {"cut text with a bad byte early",
       "ab\xFF"
       "cdef",
       4, "ab", true, false},
      {"Latin-1", "caf\xE9", nullptr, "İkili ya da UTF-8 olmayan dosya", false, true},
      {"zero byte", std::string("ab\0cd", 5), nullptr,
       "İkili dosya; metin olarak okunamaz (sftp_fetch ile Dosyalarım'a alın)", false, true},
  };
  for (const auto& c : cases) {
    spit(dir / "r.txt", c.data);
    Json args = {{"path", at("r.txt")}};
    if (!c.max.is_null()) args["maxBytes"] = c.max;
    auto r = run_kind("sftp_read", args);
    if (c.fails) {
      EXPECT_EQ(error_of(r), c.want) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, (Json{{"content", c.want}, {"truncated", c.truncated}})) << c.name;
  }
  // The file and the requested limit are both above the largest read allowed, so 999999 is clamped
  // and the first 200000 bytes come back as truncated.
  spit(dir / "big.txt", std::string(300000, 'a'));
  auto big = run_kind("sftp_read", {{"path", at("big.txt")}, {"maxBytes", 999999}});
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ((*big)["content"].get_ref<const std::string&>().size(), 200000u);
  EXPECT_EQ((*big)["truncated"], true);
  EXPECT_TRUE(starts_with(error_of(run_kind("sftp_read", {{"path", at("missing")}})),
                          "Dosya açılamadı: No such file"));
}

// The rows run in order and build on each other: the second mkdir fails because the first one made
// the folder, and the rename moves w.txt into it. The checks after the loop depend on what the
// rows left behind.
TEST_F(SshJobs, WriteListMkdirDeleteRename) {
  struct Case {
    const char* kind;
    Json args;
    std::string want;  // "ok", or the start of the error text
  } cases[] = {
      {"sftp_write", {{"path", at("w.txt")}, {"content", "çay\n"}}, "ok"},
      {"sftp_write", {{"path", at("empty.txt")}}, "ok"},
      {"sftp_write", {{"path", at("no/such/dir.txt")}}, "Dosya oluşturulamadı: No such file"},
      {"sftp_mkdir", {{"path", at("sub")}}, "ok"},
      {"sftp_mkdir", {{"path", at("sub")}}, "Klasör oluşturulamadı: "},
      {"sftp_rename", {{"path", at("w.txt")}}, "newPath yok"},
      {"sftp_rename", {{"path", at("w.txt")}, {"newPath", at("sub/v.txt")}}, "ok"},
      {"sftp_rename", {{"path", at("gone")}, {"newPath", at("x")}}, "Yeniden adlandırılamadı: "},
      {"sftp_delete", {{"path", at("gone")}}, "Silinemedi: No such file"},
      {"sftp_", {{"path", at("sub")}}, "Bilinmeyen iş: sftp_"},
      {"ssh_shell", Json::object(), "Bilinmeyen iş: ssh_shell"},
  };
  for (const auto& c : cases) {
    auto r = run_kind(c.kind, c.args);
    if (c.want == "ok")
      EXPECT_TRUE(r.ok() && *r == Json::object()) << c.kind << ": " << error_of(r);
    else
      EXPECT_TRUE(!r.ok() && starts_with(r.error(), c.want)) << c.kind << ": " << error_of(r);
  }
  EXPECT_EQ(slurp(dir / "sub/v.txt"), "çay\n");
  // The file gets content first, so that a write without `content` must really truncate it and not
  // merely find it empty.
  spit(dir / "empty.txt", "old");
  ASSERT_TRUE(run_kind("sftp_write", {{"path", at("empty.txt")}}).ok());
  EXPECT_EQ(slurp(dir / "empty.txt"), "");

  auto list = run_kind("sftp_list", {{"path", dir.string()}});
  ASSERT_TRUE(list.ok()) << list.error();
  std::map<std::string, Json> by_name;
  for (const auto& it : (*list)["items"]) by_name[it["name"]] = it;
  // Only `sub` and `empty.txt` may be left at the top: w.txt has moved, the failed rows made
  // nothing, and "." and ".." are filtered out of listings.
  ASSERT_EQ(by_name.size(), 2u) << list->dump();
  EXPECT_EQ(by_name["sub"]["isDir"], true);
  EXPECT_EQ(by_name["empty.txt"]["isDir"], false);
  EXPECT_EQ(by_name["empty.txt"]["size"], 0);
  EXPECT_TRUE(by_name["empty.txt"]["modified"].is_number_unsigned());
  auto sub = run_kind("sftp_list", {{"path", at("sub")}});
  ASSERT_TRUE(sub.ok()) << sub.error();
  ASSERT_EQ((*sub)["items"].size(), 1u);
  Json v = (*sub)["items"][0];
  // The modification time differs from run to run, so it is taken out before the exact comparison.
  v.erase("modified");
  // The size counts bytes, not characters: "çay\n" has four characters, and ç takes two bytes,
  // which makes 5.
  EXPECT_EQ(v, (Json{{"name", "v.txt"}, {"isDir", false}, {"size", 5}}));
  // The folder is emptied first because SFTP removes only empty folders. An empty folder must then
  // list as an empty array, not as null or an error.
  ASSERT_TRUE(run_kind("sftp_delete", {{"path", at("sub/v.txt")}}).ok());
  EXPECT_EQ(*run_kind("sftp_list", {{"path", at("sub")}}), (Json{{"items", Json::array()}}));
  EXPECT_TRUE(starts_with(error_of(run_kind("sftp_list", {{"path", at("gone")}})),
                          "Listelenemedi: No such file"));

  // A link to a folder is removed as a folder, which fails and leaves it.
  fs::create_directory_symlink(dir / "sub", dir / "link");
  EXPECT_TRUE(
      starts_with(error_of(run_kind("sftp_delete", {{"path", at("link")}})), "Silinemedi: "));
  // The handler's stat follows the link and sees a folder, so rmdir is sent, and that does not
  // work on a link. Both the link and its target have to survive.
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  ASSERT_TRUE(run_kind("sftp_delete", {{"path", at("sub")}}).ok());
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

// The login on this port succeeds and only the start of SFTP fails, so the error must name that
// step. The job gives no path, and the failure comes before the path matters.
TEST_F(SshJobs, NoSftpSubsystem) {
  set_conn(3, login({{"port", std::stoi(env("SSH_TEST_NOSFTP_PORT"))}}));
  EXPECT_TRUE(
      starts_with(error_of(run_kind("sftp_list", Json::object(), 3)), "SFTP başlatılamadı: "));
}

// Three connections stop the job at three stages: 4 cannot connect, 3 logs in but has no SFTP, and
// 1 gets through both. Only on connection 1 may the unknown kind itself be reported.
TEST_F(SshJobs, UnknownKindsFailAfterTheLoginAndTheSftpStart) {
  const std::string nosftp = env("SSH_TEST_NOSFTP_PORT");
  set_conn(3, login({{"port", std::stoi(nosftp)}}));
  set_conn(4, login({{"port", 1}}));
  for (const char* kind : {"sftp_bogus", "ssh_shell"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(error_of(run_kind(kind, Json::object(), 4)),
              "Bağlantı hatası: sunucu bağlantıyı reddetti (bu portta SSH sunucusu yok)");
    EXPECT_TRUE(starts_with(error_of(run_kind(kind, Json::object(), 3)), "SFTP başlatılamadı: "));
    EXPECT_EQ(error_of(run_kind(kind, Json::object(), 1)), std::string("Bilinmeyen iş: ") + kind);
  }
  // The jobs on connection 3 failed, yet their login was complete, so the key of that server must
  // have been remembered.
  Json hosts = core::parse_json(slurp(app.data_dir() / "known_hosts.json")).value();
  EXPECT_TRUE(hosts.contains(env("SSH_TEST_HOST") + ":" + nosftp)) << hosts.dump();
}

// The name is what follows the last slash, and "dosya" stands in when nothing follows it. No
// fixture is used, so this test also runs without the servers.
TEST(UploadName, Table) {
  std::pair<const char*, const char*> cases[] = {
      {"/var/log/app.log", "app.log"}, {"logs/", "dosya"}, {"plain", "plain"}, {"", "dosya"}};
  for (const auto& [path, name] : cases) EXPECT_EQ(upload_name(path), name) << path;
}

TEST_F(SshJobs, FetchAndPutRoundTrip) {
  std::string data;
  // Makes 786432 pairs, 1572864 bytes, which is 24 requests of 64 KiB. The pattern repeats after
  // 251 * 3 pairs, or 1506 bytes, and no shift by fewer than 24 requests is a multiple of that, so
  // a lost or swapped piece shows. It also holds zero bytes, which sftp_read would refuse.
  for (int i = 0; i < 3 * 1024 * 1024 / 4; ++i)
    data += static_cast<char>(i * 7 % 251), data += "\0\1\2"[i % 3];
  spit(dir / "blob.bin", data);
  auto r = run_kind("sftp_fetch", {{"path", at("blob.bin")}, {"folderId", 42}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Json{{"fileId", 1}, {"fileName", "blob.bin"}, {"size", data.size()}}));
  Json f = stored_files()[0];
  EXPECT_EQ(f["query"], "?folderId=42");
  // The upload must carry the file as its single form part, with the folder in the query and not
  // as a second part.
  EXPECT_EQ(f["partCount"], 1);
  EXPECT_EQ(f["partHeaders"],
            (Json{R"(Content-Disposition: form-data; name="file"; filename="blob.bin")"}));

  auto put = run_kind("sftp_put", {{"path", at("copy.bin")}, {"fileId", 1}});
  ASSERT_TRUE(put.ok()) << put.error();
  EXPECT_EQ(*put, Json::object());
  // Compared inside EXPECT_TRUE so that a failure does not print both texts of 1.5 MB.
  EXPECT_TRUE(slurp(dir / "copy.bin") == data) << "the copy differs";
}

// A remote name that a form cannot carry fails as the upload it is.
TEST_F(SshJobs, AFetchedNameWithALineBreakFailsAsAnUpload) {
  // A line break is legal in a POSIX file name, so the remote side accepts it and the failure can
  // come only from building the form.
  spit(dir / "a\nb", "x");
  std::string e = error_of(run_kind("sftp_fetch", {{"path", at("a\nb")}}));
  EXPECT_TRUE(starts_with(e, "Yüklenemedi: builder error: invalid file name")) << e;
  EXPECT_TRUE(stored_files().empty());
}

// Checks which folder ids reach the upload's query and how the file's id and name are found in
// differently shaped answers. Zero, negative and non-numeric folders send no query. When the
// answer gives no name the remote file's own name is used, and when it gives no id the result is
// null.
TEST_F(SshJobs, FetchFolderAndAnswers) {
  spit(dir / "a.txt", "abc");
  struct Case {
    const char* name;
    Json folder;  // null: absent
    Json fault;   // null: the stand-in's own answer
    std::string query;
    std::string want;  // the result, or the error text
  } cases[] = {
      {"folder 0", 0, nullptr, "", R"({"fileId":1,"fileName":"a.txt","size":3})"},
      {"negative folder", -3, nullptr, "", R"({"fileId":2,"fileName":"a.txt","size":3})"},
      {"folder as bad text", "x", nullptr, "", R"({"fileId":3,"fileName":"a.txt","size":3})"},
      {"folder as text", "7", nullptr, "?folderId=7",
       R"({"fileId":4,"fileName":"a.txt","size":3})"},
      {"body not JSON",
       nullptr,
       {{"status", 200}, {"body", "<html>"}},
       "",
       R"({"fileId":null,"fileName":"a.txt","size":3})"},
      {"file object",
       nullptr,
       {{"status", 201}, {"body", {{"file", {{"id", 7}, {"name", "report.txt"}}}}}},
       "",
       R"({"fileId":7,"fileName":"report.txt","size":3})"},
      {"item with fileId",
       nullptr,
       {{"status", 200}, {"body", {{"item", {{"fileId", "f9"}, {"fileName", "n"}}}}}},
       "",
       R"({"fileId":"f9","fileName":"n","size":3})"},
      {"top-level id",
       nullptr,
       {{"status", 200}, {"body", {{"id", 7}}}},
       "",
       R"({"fileId":7,"fileName":"a.txt","size":3})"},
      {"refused",
       nullptr,
       {{"status", 413}, {"body", "too big"}},
       "",
       "Dosyalarım'a yüklenemedi (HTTP 413)"},
  };
  size_t stored = 0;
  for (const auto& c : cases) {
    if (!c.fault.is_null()) {
      Json f = c.fault;
      f["path"] = "/api/storage/upload";
      fault(f);
    }
    Json args = {{"path", at("a.txt")}};
    if (!c.folder.is_null()) args["folderId"] = c.folder;
    auto r = run_kind("sftp_fetch", args);
    EXPECT_EQ(r ? core::dump(*r) : r.error(), c.want) << c.name;
    if (c.fault.is_null()) {
      EXPECT_EQ(stored_files()[stored++]["query"], c.query) << c.name;
    }
  }
  // Here the connection is dropped instead of answered, so the error is that of the request and
  // carries no HTTP status.
  fault({{"path", "/api/storage/upload"}, {"drop", true}});
  EXPECT_TRUE(
      starts_with(error_of(run_kind("sftp_fetch", {{"path", at("a.txt")}})), "Yüklenemedi: "));
}

TEST_F(SshJobs, PutIdsAndFailures) {
  auto store = [&](const std::string& id, const std::string& text) {
    // The id becomes one segment of the path, so it is encoded; the slash in "a/b ?" would
    // otherwise split it in two.
    control("PUT", "/__test/storage/" + token + "/files/" + core::url_encode(id),
            {{"name", "n"}, {"base64", text}});
  };
  store("15", "MTU=");     // "15"
  store("-3", "LTM=");     // "-3"
  store("a/b ?", "YWI=");  // "ab"
  store("empty", "");
  // An id may be a number or text: -3 and "-3" must reach the same stored file.
  struct Case {
    Json id;
    std::string want;  // the remote file's content after the job
  } cases[] = {{15, "15"}, {-3, "-3"}, {"-3", "-3"}, {"a/b ?", "ab"}, {"empty", ""}};
  for (const auto& c : cases) {
    // Put back before each row, so that content left by the row before cannot pass for a result.
    // For the empty stored file it also shows that the old text is truncated away.
    spit(dir / "p.txt", "old");
    auto r = run_kind("sftp_put", {{"path", at("p.txt")}, {"fileId", c.id}});
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
    EXPECT_EQ(slurp(dir / "p.txt"), c.want) << c.id;
  }
  spit(dir / "p.txt", "kept");
  EXPECT_EQ(error_of(run_kind("sftp_put", {{"path", at("p.txt")}, {"fileId", 99}})),
            "Dosyalarım'dan indirilemedi (HTTP 404)");
  EXPECT_EQ(error_of(run_kind("sftp_put", {{"path", at("p.txt")}, {"fileId", true}})),
            "fileId yok");
  // Neither a failed download nor a missing id may touch the remote file, so it must not be opened
  // for writing before the content is there.
  EXPECT_EQ(slurp(dir / "p.txt"), "kept");
  EXPECT_TRUE(
      starts_with(error_of(run_kind("sftp_put", {{"path", at("no/dir/p.txt")}, {"fileId", 15}})),
                  "Dosya oluşturulamadı: "));
}

// With approved writes off, every kind that can change the remote machine is
// refused on the device before it logs in, whatever its arguments say; the
// kinds that only read still run.
TEST_F(SshJobs, WritesOffRefusesEveryKindThatChangesSomething) {
  // Only the write permission is withheld; the device stays enabled for all connections, so a
  // refusal can have no other cause.
  grant({{"enabled", true}, {"allowAllConnections", true}, {"allowWrites", false}});
  spit(dir / "keep.txt", "kept");
  control("PUT", "/__test/storage/" + token + "/files/5", {{"name", "n"}, {"base64", "eA=="}});
  struct Case {
    const char* kind;
    Json args;
  } writing[] = {
      {"ssh_exec", {{"command", "touch " + at("made")}}},
      {"ssh_exec", {{"command", "touch " + at("made")}, {"write", false}}},
      {"sftp_write", {{"path", at("made")}, {"content", "x"}}},
      {"sftp_mkdir", {{"path", at("made")}}},
      {"sftp_delete", {{"path", at("keep.txt")}}},
      {"sftp_rename", {{"path", at("keep.txt")}, {"newPath", at("made")}}},
      {"sftp_put", {{"path", at("made")}, {"fileId", 5}}},
  };
  // Runs on through both loops, from -w1 to -w7 and then -r8 to -r10, so that no job id is used
  // twice.
  int n = 0;
  for (const auto& c : writing) {
    SCOPED_TRACE(c.kind);
    Json args = c.args;
    Json ev = run_refused({{"jobId", token + "-w" + std::to_string(++n)},
                           {"kind", c.kind},
                           {"connectionId", 1},
                           {"args", args}});
    EXPECT_EQ(ev["error"], kNoWriteGrant);
  }
  // The error text alone would not prove that nothing ran, so the remote folder is checked for
  // traces as well.
  EXPECT_FALSE(fs::exists(dir / "made"));
  EXPECT_EQ(slurp(dir / "keep.txt"), "kept");
  // sftp_fetch counts as reading because it changes the storage and leaves the remote machine as
  // it was.
  for (const char* kind : {"sftp_read", "sftp_list", "sftp_fetch"}) {
    SCOPED_TRACE(kind);
    Json ev = run_job(
        {{"jobId", token + "-r" + std::to_string(++n)},
         {"kind", kind},
         {"connectionId", 1},
         {"args", {{"path", std::string(kind) == "sftp_list" ? dir.string() : at("keep.txt")}}}});
    EXPECT_EQ(ev["status"], "done") << ev.dump();
  }
}

// A transfer's spool holds at most the job's maxBytes (and never the free
// space of its file system): an endless remote file or a stored file over it
// ends the job at once with the limit, and nothing is stored or created.
TEST_F(SshJobs, TransferSpoolsAreBounded) {
  auto started = std::chrono::steady_clock::now();
  // /dev/zero never ends, so the job can stop only at its own limit, here 1 << 20 = 1048576 bytes.
  EXPECT_EQ(error_of(run_kind("sftp_fetch", {{"path", "/dev/zero"}, {"maxBytes", 1 << 20}})),
            "Dosya aktarım sınırını aşıyor (1048576 bayt)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(stored_files().empty());
  control("PUT", "/__test/storage/" + token + "/files/6",
          {{"name", "n"}, {"base64", "MDEyMzQ1Njc4OQ=="}});
  // The stored file has 10 bytes: a limit of 9 refuses it and the limit of 10 below lets it
  // through, so the limit itself is still allowed. The refused job must not have created the
  // remote file.
  EXPECT_EQ(error_of(run_kind("sftp_put", {{"path", at("p")}, {"fileId", 6}, {"maxBytes", 9}})),
            "Dosya aktarım sınırını aşıyor (9 bayt)");
  EXPECT_FALSE(fs::exists(dir / "p"));
  ASSERT_TRUE(run_kind("sftp_put", {{"path", at("p")}, {"fileId", 6}, {"maxBytes", 10}}).ok());
  EXPECT_EQ(slurp(dir / "p"), "0123456789");
}

// Past its limit a command is killed on the server, the job reports the limit
// once, and nothing follows.
TEST_F(SshJobs, TimeLimitKillsTheCommand) {
  // The command writes its process id here. `exec` then replaces the shell with sleep under the
  // same id, so the id read back is that of the process to be killed.
  const fs::path pidfile = dir / "pid";
  auto started = std::chrono::steady_clock::now();
  Json ev = run_job({{"jobId", "slow"},
                     {"kind", "ssh_exec"},
                     {"connectionId", 1},
                     {"args", {{"command", "echo $$ > " + pidfile.string() + "; exec sleep 30"}}},
                     {"timeoutSeconds", 5}});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(ev["error"], "Zaman aşımı (5 sn)");
  EXPECT_GE(took, 5s);
  // Well below the 30 seconds of the sleep, so the job cannot have ended by waiting for the
  // command.
  EXPECT_LT(took, 9s);
  pid_t pid = std::stoi(slurp(pidfile));
  bool gone = false;
  // The process may take a moment to disappear after the job has ended, so it is looked for up to
  // 50 times, 100 ms apart. Signal 0 only asks whether the process can be signalled and sends
  // nothing.
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "sleep still runs as " << pid;
  // Leaves time for a late report to arrive before the counts are taken; a third event or result
  // would mean that the job went on after its limit.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(app.events_named("agent:job").size(), 2u);
  EXPECT_EQ(received()["results"].size(), 2u);
}

// A transfer waiting on the platform stops when the job is cancelled.
TEST_F(SshJobs, CancelStopsATransfer) {
  // The download answer is held back for 20 seconds, so the job is surely waiting on the platform
  // when the cancel comes.
  fault({{"path", "/api/storage/download/"}, {"delayMs", 20000}, {"status", 200}});
  // Declared before the future, which is destroyed first and waits for its thread, so the job
  // never outlives the objects it refers to.
  Cancel cancel;
  AgentJob job{"c1",        "sftp_put", 1, std::nullopt, {{"path", at("c.txt")}, {"fileId", 1}},
               std::nullopt};
  auto started = std::chrono::steady_clock::now();
  auto fut = std::async(std::launch::async, [&] { return run(app, job, cancel); });
  // Gives the login and the SFTP start time to finish, so that the cancel meets the waiting
  // download and not an earlier step.
  std::this_thread::sleep_for(1500ms);
  cancel.cancel();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(fut.get().ok());
  // Below the 20 second delay, so the job ended through the cancel and not because the answer
  // arrived.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  EXPECT_FALSE(fs::exists(dir / "c.txt"));
}

}  // namespace
}  // namespace agent
