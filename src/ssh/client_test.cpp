/*
 * Runs connect_handle against a real SSH server described by the test environment, and checks the
 * text table of unreachable_text without one. Each Login test gets its own root directory, so
 * known_hosts.json starts out absent and the tests cannot see each other's remembered keys. The
 * tests prepare or inspect that file around a login to observe the host-key policy from outside.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/json.h"
#include "ssh/client.h"
#include "support/recording_app.h"
#include "support/ssh_env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::SshServer;

constexpr const char* kRefused = "Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)";

// Returns what the command writes to its standard output. If popen fails the result is empty,
// which the caller's search then reports as a mismatch.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SSH(srv_);
    root_ = testing_support::fresh_test_root("od-ssh-login");
    app_ = std::make_unique<testing_support::RecordingApp>(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Port 0 stands for the test server's own port; another value aims the same login elsewhere on
  // that host.
  core::Result<ssh::Handle> login(std::optional<std::string> password,
                                  std::optional<std::string> key, uint16_t port = 0) {
    return ssh::connect_handle(*app_, srv_.host, port ? port : srv_.port, srv_.user, password, key);
  }
  fs::path known_hosts() { return root_ / "data" / "known_hosts.json"; }
  SshServer srv_;
  fs::path root_;
  std::unique_ptr<testing_support::RecordingApp> app_;
};

// Three logins in a row: the first stores the key, the second must find it and leave the file
// alone, and the third meets a stored fingerprint that no longer fits.
TEST_F(Login, HostKeyIsTrustedOnFirstUseAndAChangedKeyIsRefused) {
  ASSERT_TRUE(login(srv_.password, std::nullopt).ok());
  auto table = core::parse_json(*core::read_file(known_hosts()));
  ASSERT_TRUE(table.ok());
  // Stored hosts are lower-cased and lose a trailing dot, so this lookup needs srv_.host to be in
  // that form already.
  std::string entry = srv_.host + ":" + std::to_string(srv_.port);
  ASSERT_TRUE(table->contains(entry));
  std::string fp = (*table)[entry];
  // A SHA-256 digest has 256 bits; at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(fp.size(), 43u);
  // ssh-keygen computes the fingerprint independently. The space after fp in the search makes sure
  // that the whole printed fingerprint matches and not just its beginning.
  std::string keygen = run("ssh-keygen -lf " + testing_support::env_or_empty("SSH_TEST_HOST_KEY"));
  EXPECT_NE(keygen.find("SHA256:" + fp + " "), std::string::npos) << keygen;

  // Comparing the whole text also catches a second login that adds entries or changes the
  // formatting.
  std::string before = *core::read_file(known_hosts());
  ASSERT_TRUE(login(srv_.password, std::nullopt).ok());
  EXPECT_EQ(*core::read_file(known_hosts()), before);

  (*table)[entry] = std::string(43, 'A');
  // The replacement has the right length, so the refusal must come from the comparison and not
  // from a malformed entry.
  ASSERT_TRUE(core::write_atomic(known_hosts(), core::dump(*table, 2)).ok());
  auto changed = login(srv_.password, std::nullopt);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "Bağlantı hatası (anahtar değişmiş olabilir): Unknown server key");
}

TEST_F(Login, ACorruptKnownHostsFileIsKeptAside) {
  // No login has run yet, so the data directory may not exist.
  fs::create_directories(known_hosts().parent_path());
  ASSERT_TRUE(core::write_atomic(known_hosts(), "{broken").ok());
  ASSERT_TRUE(login(srv_.password, std::nullopt).ok());
  // The damaged file must survive exactly once under its new name with its content unchanged,
  // while a new, parsable file takes its place.
  int aside = 0;
  for (auto& e : fs::directory_iterator(known_hosts().parent_path()))
    if (e.path().filename().string().starts_with("known_hosts.json.corrupt-")) {
      ++aside;
      EXPECT_EQ(*core::read_file(e.path()), "{broken");
    }
  EXPECT_EQ(aside, 1);
  EXPECT_TRUE(core::parse_json(*core::read_file(known_hosts())).ok());
}

TEST_F(Login, AKnownHostsFileThatCannotBeReadRefusesTheConnection) {
  // A directory in the place of the file exists but cannot be read as one, which gives error 21.
  // The child directory inside it shows at the end that nothing was moved aside or deleted.
  fs::create_directories(known_hosts() / "in-the-way");
  auto r = login(srv_.password, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Bağlantı hatası (anahtar değişmiş olabilir): " + known_hosts().string() +
                           " okunamadı: Bir klasör (os error 21)");
  EXPECT_TRUE(fs::is_directory(known_hosts() / "in-the-way"));
}

TEST_F(Login, Methods) {
  std::string passphrase = testing_support::env_or_empty("SSH_TEST_KEY_PASSPHRASE");
  std::string encrypted = SshServer::key("SSH_TEST_KEY_ENCRYPTED");
  struct Case {
    const char* name;
    std::optional<std::string> password, key;
    const char* error_prefix;  // nullptr: success
  };
  // The rows fix which credential is used. A usable key wins over the password, so the refused key
  // fails although the right password is given too. An encrypted key with a missing or wrong pass
  // phrase fails while it is decoded, before the server is asked, and hence has a different error
  // text.
  const std::vector<Case> cases = {
      {"password", srv_.password, std::nullopt, nullptr},
      {"white-space key uses the password", srv_.password, std::string(" \n\t "), nullptr},
      {"ed25519 key", std::nullopt, SshServer::key("SSH_TEST_KEY"), nullptr},
      {"encrypted key with pass phrase", passphrase, encrypted, nullptr},
      {"rsa PEM key", std::nullopt, SshServer::key("SSH_TEST_KEY_RSA"), nullptr},
      {"ecdsa key", std::nullopt, SshServer::key("SSH_TEST_KEY_ECDSA"), nullptr},
      {"wrong password", std::string("wrong"), std::nullopt, kRefused},
      {"no password", std::nullopt, std::nullopt, kRefused},
      {"refused key, password not tried", srv_.password, SshServer::key("SSH_TEST_KEY_REFUSED"),
       kRefused},
      {"encrypted key without pass phrase", std::nullopt, encrypted, "Özel anahtar çözülemedi: "},
      {"encrypted key, login password as pass phrase", srv_.password, encrypted,
       "Özel anahtar çözülemedi: "},
      {"not a key", std::nullopt, std::string("hello"), "Özel anahtar çözülemedi: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = login(c.password, c.key);
    if (!c.error_prefix) {
      // The streamed error() is evaluated only when the expectation fails, so it is not called on
      // a successful result.
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
    }
  }
}

// A port nobody listens on is no changed key: the text says what happened, in Turkish.
TEST_F(Login, NothingListeningIsAConnectionError) {
  // The connection is refused before any key is seen, so no known-hosts file may appear either.
  auto r = login(srv_.password, std::nullopt, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Bağlantı hatası: sunucu bağlantıyı reddetti (bu portta SSH sunucusu yok)");
  EXPECT_FALSE(fs::exists(known_hosts()));
}

TEST(UnreachableText, Table) {
  // The last two rows are failures of a server that did answer; they must give nothing, so that
  // connect_handle falls back to its general connection error.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Connection refused",
       "Bağlantı hatası: sunucu bağlantıyı reddetti (bu portta SSH sunucusu yok)"},
      {"Failed to connect: Connection refused",
       "Bağlantı hatası: sunucu bağlantıyı reddetti (bu portta SSH sunucusu yok)"},
      {"Failed to connect: Connection timed out",
       "Bağlantı hatası: sunucu yanıt vermedi (zaman aşımı)"},
      {"Timeout connecting to 10.0.0.1", "Bağlantı hatası: sunucu yanıt vermedi (zaman aşımı)"},
      {"Failed to connect: No route to host", "Bağlantı hatası: sunucuya ulaşılamıyor"},
      {"Failed to connect: Network is unreachable", "Bağlantı hatası: ağa ulaşılamıyor"},
      {"Failed to resolve hostname nowhere.invalid (Name or service not known)",
       "Bağlantı hatası: sunucu adı çözülemedi"},
      {"kex error : no match for method kex algos", std::nullopt},
      {"Unknown server key", std::nullopt},
  };
  for (const auto& [libssh, want] : cases) EXPECT_EQ(ssh::unreachable_text(libssh), want) << libssh;
}

}  // namespace
