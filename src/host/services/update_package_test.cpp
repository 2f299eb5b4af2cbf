/*
 * Runs the signature checks and the executable replacement against keys and signatures that the
 * minisign command makes on the spot. The fixture creates key pairs a and b and a package file in
 * a folder of its own; a test signs that file in legacy or prehashed form and hands the resulting
 * text to verify_minisign or install_executable. Verdicts come from the returned comment or error
 * text and from the bytes left in the target file. A signature covers the bytes that pkg holds at
 * signing time, so a test that alters pkg has to restore it before signing again.
 */
#include "host/services/update_package.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace host {
namespace {

namespace fs = core::fs;

// Key pairs and signatures made with Debian's minisign at test time.
class UpdatePackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign missing";
    // The process id keeps parallel runs apart. Clearing the folder matters because minisign will
    // not overwrite an existing secret key unless forced.
    dir_ = fs::path(testing::TempDir()) / ("update-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // -W makes keys without a password, so the later signing needs no prompt.
    for (const char* k : {"a", "b"})
      ASSERT_EQ(run(fmt::format("minisign -G -W -p {0}/{1}.pub -s {0}/{1}.key", dir_.string(), k)),
                0);
    std::ofstream(dir_ / "pkg", std::ios::binary) << package_;
  }
  // With stdin at /dev/null an unexpected prompt meets end of file instead of hanging the test.
  int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
  }
  std::string sign(const char* key, bool legacy) {
    // fmt writes a bool as a word, so key a in legacy form gives "pkg.atrue.minisig" and each
    // combination has its own file.
    auto sig = dir_ / fmt::format("pkg.{}{}.minisig", key, legacy);
    EXPECT_EQ(run(fmt::format("minisign -S {} -s {}/{}.key -m {}/pkg -x {}", legacy ? "-l" : "",
                              dir_.string(), key, dir_.string(), sig.string())),
              0);
    return core::read_file(sig).value();
  }
  std::string pub(const char* key) {
    return core::read_file(dir_ / fmt::format("{}.pub", key)).value();
  }

  fs::path dir_;
  std::string package_ = std::string(100000, 'x') + "#!/bin/true\n";
};

TEST_F(UpdatePackage, SignaturesOfTheConfiguredKeyOnly) {
  for (bool legacy : {false, true}) {
    std::string sig = sign("a", legacy);
    EXPECT_TRUE(verify_minisign(dir_ / "pkg", sig, pub("a"))) << legacy;
    gchar* b64sig = g_base64_encode(reinterpret_cast<const guchar*>(sig.data()), sig.size());
    std::string p = pub("a");
    gchar* b64pub = g_base64_encode(reinterpret_cast<const guchar*>(p.data()), p.size());
    EXPECT_TRUE(verify_minisign(dir_ / "pkg", b64sig, b64pub))
        << "Base64-wrapped, legacy " << legacy;
    g_free(b64sig);
    g_free(b64pub);

    // Flipping the lowest bit turns one 'x' into 'y' and keeps the length, so only the content can
    // cause the refusal.
    std::string flipped = package_;
    flipped[500] ^= 1;
    std::ofstream(dir_ / "flipped", std::ios::binary) << flipped;
    EXPECT_FALSE(verify_minisign(dir_ / "flipped", sig, pub("a")));
    auto other = verify_minisign(dir_ / "pkg", sign("b", legacy), pub("a"));
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("key id"), std::string::npos);
  }
}

TEST_F(UpdatePackage, TheTrustedCommentNamesTheVersion) {
  auto sig = dir_ / "pkg.versioned.minisig";
  ASSERT_EQ(run(fmt::format(
                "minisign -S -s {0}/a.key -m {0}/pkg -x {1} -t 'file:omnidesk	version:1.4.0'",
                dir_.string(), sig.string())),
            0);
  auto comment = verify_minisign(dir_ / "pkg", core::read_file(sig).value(), pub("a"));
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_EQ(comment.value(), "file:omnidesk	version:1.4.0");
  EXPECT_EQ(signed_version(comment.value()), "1.4.0");
  // "myversion:9.9.9" contains "version:" as a substring, so the key has to match from the start
  // of a field.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"version:v0.2.0", "0.2.0"},
      {"timestamp:1765756800	file:omnidesk", std::nullopt},
      {"myversion:9.9.9", std::nullopt},
      {"version:", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(signed_version(text), version) << text;
}

TEST_F(UpdatePackage, WrongKeyIdIsRefused) {
  std::string key = pub("a");
  auto nl = key.find('\n');
  gsize len = 0;
  guchar* raw = g_base64_decode(key.substr(nl + 1).c_str(), &len);
  // The decoded key holds two algorithm bytes, eight id bytes and then the key itself. Byte 3 is
  // in the id, so the key material still fits the signature and only the id comparison can refuse
  // it.
  raw[3] ^= 0xff;
  gchar* changed = g_base64_encode(raw, len);
  std::string forged = key.substr(0, nl + 1) + changed + "\n";
  g_free(raw);
  g_free(changed);
  auto r = verify_minisign(dir_ / "pkg", sign("a", false), forged);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("key id"), std::string::npos);
}

TEST_F(UpdatePackage, InstallReplacesOrKeepsTheOld) {
  auto exe = dir_ / "omnidesk";
  std::ofstream(exe) << "old";
  const std::string sig = sign("a", false), key = pub("a");
  auto any = [](const std::string&) { return core::Status(); };
  ASSERT_TRUE(install_executable(dir_ / "pkg", exe, sig, key, any));
  EXPECT_EQ(core::read_file(exe).value(), package_);
  struct stat st {};
  ::stat(exe.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A refused trusted comment, a bad signature or a folder that cannot be written keep the old.
  std::ofstream(exe) << "old";
  auto refused = install_executable(dir_ / "pkg", exe, sig, key,
                                    [](const std::string&) { return core::err("nein"); });
  EXPECT_EQ(refused.error(), "nein");
  std::ofstream(dir_ / "other", std::ios::binary) << "#!/bin/sh\necho other\n";
  EXPECT_FALSE(install_executable(dir_ / "other", exe, sig, key, any));
  EXPECT_EQ(core::read_file(exe).value(), "old");

  // Mode 0500 forbids creating files in the folder, which stops the copy made beside the target.
  auto locked = dir_ / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "omnidesk") << "old";
  ::chmod(locked.c_str(), 0500);
  auto r = install_executable(dir_ / "pkg", locked / "omnidesk", sig, key, any);
  ::chmod(locked.c_str(), 0700);
  // Root ignores these mode bits, so the refusal is expected only of other users.
  if (::geteuid() != 0) {
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Güncelleme klasörüne yazılamıyor"), std::string::npos);
    EXPECT_EQ(core::read_file(locked / "omnidesk").value(), "old");
  }
}

// The package rewritten by another process right after its check (here, at
// the moment the trusted comment is asked about, when every byte has been
// read): what is installed is exactly what was checked.
TEST_F(UpdatePackage, APackageRewrittenAfterItsCheckInstallsAsChecked) {
  auto exe = dir_ / "omnidesk";
  for (bool legacy : {false, true}) {
    std::ofstream(exe) << "old";
    const std::string sig = sign("a", legacy);
    auto rewrite = [&](const std::string&) {
      // Without O_TRUNC this changes the same file in place: the last 4 of its 100012 bytes, from
      // offset 100008, become "evil". An install that read the package again after the check would
      // pick them up.
      int fd = ::open((dir_ / "pkg").c_str(), O_WRONLY);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, "evil", 4, static_cast<off_t>(package_.size() - 4)), 4);
      ::close(fd);
      return core::Status();
    };
    ASSERT_TRUE(install_executable(dir_ / "pkg", exe, sig, pub("a"), rewrite)) << legacy;
    EXPECT_EQ(core::read_file(exe).value(), package_) << legacy;
    // Restores the signed content, as the next round signs pkg anew.
    std::ofstream(dir_ / "pkg", std::ios::binary) << package_;
  }
}

}  // namespace
}  // namespace host
