// The updater's download against a package server of our own on loopback.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/paths.h"
#include "host/context.h"
#include "host/services/services.h"
#include "support/hostile_http.h"
#include "support/recording_app.h"

namespace host {
namespace {

using core::Json;
using testing_support::HostileHttp;
namespace fs = core::fs;

// 67108864 bytes, which answer() sends as 1024 pieces of 65536.
constexpr size_t kPackageSize = size_t{64} << 20;

// Each test gets a fresh key, package and loopback server, and an application context that points
// the updater at them. The tests then go through call_service, as check, download and install
// share the pending update.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign missing";
    dir_ = fs::path(testing::TempDir()) / ("updater-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The server sends 'p' bytes from memory, not this file, so both must have the same content
    // and length for the signature to hold.
    std::ofstream(dir_ / "pkg", std::ios::binary) << std::string(kPackageSize, 'p');
    std::string d = dir_.string();
    ASSERT_EQ(run(fmt::format("minisign -G -W -p {0}/k.pub -s {0}/k.key", d)), 0);
    // The comment that check_comment accepts; 99.0.0 stands far above the running version, so
    // check offers it as newer.
    sign("file:omnidesk\tplatform:linux-x86_64\tversion:99.0.0");
    AppContext ctx = build_context().value();
    ctx.api_origin = server_.url("");
    ctx.update_pubkey = base64(core::read_file(dir_ / "k.pub").value());
    set_app_context(ctx);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Signs the package with the trusted comment `comment`.
  void sign(const std::string& comment) {
    // Replaces pkg.minisig, which answer() reads anew for each manifest request, so a test can
    // sign again and then call check. The comment sits in single quotes in the shell command and
    // must not contain one.
    ASSERT_EQ(run(fmt::format("minisign -S -s {0}/k.key -m {0}/pkg -x {0}/pkg.minisig -t '{1}'",
                              dir_.string(), comment)),
              0);
  }
  static int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
  }
  static std::string base64(const std::string& text) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out = b;
    g_free(b);
    return out;
  }

  // Serves the manifest and the package, the package in 64 KiB pieces.
  void answer(int fd, const std::string& request) {
    if (request.starts_with("GET /updates/latest.json")) {
      Json manifest = {{"version", "99.0.0"},
                       {"platforms",
                        {{"linux-x86_64",
                          {{"url", server_.url("/pkg")},
                           {"signature", core::read_file(dir_ / "pkg.minisig").value()}}}}}};
      std::string body = core::dump(manifest);
      HostileHttp::send_all(
          fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body));
      return;
    }
    // Any request but the manifest's gets the package. This length becomes contentLength in the
    // Started event.
    if (!HostileHttp::send_all(
            fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", kPackageSize)))
      return;
    const std::string piece(65536, 'p');
    // Stops at the first failed send, for example when the client has closed the connection.
    for (size_t sent = 0; sent < kPackageSize && HostileHttp::send_all(fd, piece);)
      sent += piece.size();
  }

  fs::path dir_;
  // Declared after dir_, so it is destroyed first and its handler never outlives the path it uses.
  HostileHttp server_{[this](int fd, const std::string& request) { answer(fd, request); }};
  testing_support::RecordingApp app_{fs::path(testing::TempDir()) /
                                     ("updater-app-" + std::to_string(::getpid()))};
};

TEST_F(Updater, APackageStreamsToAFileWithFewProgressEvents) {
  auto update = call_service("plugin:updater|check", Json::object(), app_);
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->is_object());
  // Resetting after check leaves only the download's own growth to be measured.
  testing_support::reset_peak_rss();
  long before = testing_support::peak_rss_kib();
  auto done = call_service("plugin:updater|download", {{"rid", (*update)["rid"]}}, app_);
  ASSERT_TRUE(done) << done.error();
  // The 64 MiB package never sits in memory.
  if (testing_support::kResidentBoundsHold) {
    // The limit is 16 MiB, a quarter of the package, so holding the whole body in memory would
    // exceed it.
    EXPECT_LT(testing_support::peak_rss_kib() - before, 16 * 1024);
  }

  uint64_t received = 0;
  size_t progress = 0;
  std::vector<std::string> kinds;
  for (const auto& e : app_.events_named("updater://progress")) {
    std::string kind = e.payload["event"];
    if (kind == "Progress") {
      ++progress;
      received += e.payload["data"]["chunkLength"].get<uint64_t>();
    }
    // Runs of the same kind collapse into one entry, so the order is checked however many Progress
    // events the timing produces.
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"Started", "Progress", "Finished"}));
  // The chunk lengths add up to the full size only because download() reports the remainder after
  // the last piece.
  EXPECT_EQ(received, kPackageSize);
  // Fewer than 1024 events, so less than one for each piece sent; download() spaces them by time
  // instead.
  EXPECT_LT(progress, kPackageSize / 65536);
  EXPECT_EQ(fs::file_size(app_.cache_dir() / "update" / "package"), kPackageSize);
}

// A validly signed file of another kind or platform, offered as this
// platform's package of the version, is refused and not kept.
TEST_F(Updater, ASignedFileOfAnotherKindIsRefused) {
  // Each version is the expected one, so the refusal comes from the file and platform fields. The
  // second text is what the error reports, with "yok" for a missing field.
  const std::pair<const char*, const char*> cases[] = {
      {"file:notes.md\tplatform:linux-x86_64\tversion:99.0.0",
       "dosya notes.md, platform linux-x86_64"},
      {"file:omnidesk\tplatform:windows-x86_64\tversion:99.0.0",
       "dosya omnidesk, platform windows-x86_64"},
      {"version:99.0.0", "dosya yok, platform yok"},
  };
  for (const auto& [comment, named] : cases) {
    // The fixture lasts for the whole loop; clearing the folder ties the later existence check to
    // this case.
    fs::remove_all(app_.cache_dir() / "update");
    sign(comment);
    // Has to follow sign(): check stores the manifest's signature in a new pending update with a
    // new rid and no package.
    auto update = call_service("plugin:updater|check", Json::object(), app_);
    ASSERT_TRUE(update && update->is_object()) << comment;
    auto done = call_service("plugin:updater|download", {{"rid", (*update)["rid"]}}, app_);
    ASSERT_FALSE(done) << comment;
    EXPECT_EQ(done.error(),
              fmt::format("Güncelleme imzası linux-x86_64 paketi için değil ({})", named));
    EXPECT_FALSE(fs::exists(app_.cache_dir() / "update" / "package")) << comment;
    // The failed download left the pending package unset, so install returns before it reaches the
    // running executable.
    auto installed = call_service("plugin:updater|install", {{"rid", (*update)["rid"]}}, app_);
    EXPECT_EQ(installed.error(), "Kurulacak indirilmiş güncelleme yok");
  }
}

}  // namespace
}  // namespace host
