/*
 * Drives the upload commands through a router and a recording app rooted in a temporary folder,
 * then compares the replies with what lies on disk. Commands with JSON arguments go through call,
 * raw pieces with headers through chunk. Tests that expect a piece to be accepted open its id
 * first.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/router/router.h"
#include "support/recording_app.h"
#include "upload/upload.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

struct StagingTest : ::testing::Test {
  // The process id keeps test programs running at the same time apart. Keep root declared above
  // app, which is built from it.
  fs::path root = fs::temp_directory_path() / ("upload-staging-" + std::to_string(::getpid()));
  testing_support::RecordingApp app{root};
  lib::Router router;

  void SetUp() override {
    fs::remove_all(root);
    upload::register_commands(router);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path dir() { return root / "cache" / "uploads"; }
  core::Result<Json> call(std::string name, Json args) {
    return router.call({std::move(name), std::move(args)}, app);
  }
  core::Result<Json> chunk(std::string body,
                           std::vector<std::pair<std::string, std::string>> headers) {
    lib::Invocation inv{"upload_chunk"};
    inv.body = std::move(body);
    inv.headers = std::move(headers);
    return router.call(std::move(inv), app);
  }
  // Here the id comes first and the body second; the overload above takes the body first.
  core::Result<Json> chunk(const std::string& id, std::string body) {
    return chunk(std::move(body), {{"x-upload-id", id}});
  }
};

TEST_F(StagingTest, RefusesIdsOutsideTheSafeAlphabetAndCreatesNothing) {
  for (std::string id : {"a/b", "a.b", "a b", "\xc3\xa7", ".."}) {
    auto r = call("upload_open", {{"id", id}});
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), "geçersiz id");
  }
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(StagingTest, EmptyIdNamesTheFolderItself) {
  auto r = call("upload_open", {{"id", ""}});
  ASSERT_FALSE(r);
  // Error 21 is EISDIR on Linux: a directory cannot be opened for writing.
  EXPECT_EQ(r.error(), "Bir klasör (os error 21)");
}

TEST_F(StagingTest, StagingFolderAndFileArePrivate) {
  ASSERT_TRUE(call("upload_open", {{"id", "u1"}}));
  struct stat st {};
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir() / "u1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StagingTest, PiecesAppendInOrderAndAnswerTheRunningCount) {
  ASSERT_TRUE(call("upload_open", {{"id", "u1"}}));
  // 4194304 bytes need at least 256 writes of 16384. The running counts are 4194304, 8388608, the
  // same again after the empty piece, then 8389608.
  std::string a(4194304, 'a'), b(4194304, 'b'), c(1000, 'c');
  auto r1 = chunk("u1", a);
  auto r2 = chunk("u1", b);
  auto r3 = chunk("u1", "");
  auto r4 = chunk("u1", c);
  ASSERT_TRUE(r1 && r2 && r3 && r4);
  EXPECT_EQ(core::dump(*r1), "4194304");
  EXPECT_EQ(core::dump(*r2), "8388608");
  EXPECT_EQ(core::dump(*r3), "8388608");
  EXPECT_EQ(core::dump(*r4), "8389608");
  // The upload is still open here; its bytes can be read back because they went straight to the
  // descriptor, not into a stdio buffer.
  std::ifstream in(dir() / "u1", std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, a + b + c);
}

TEST_F(StagingTest, OpeningAgainTruncates) {
  ASSERT_TRUE(call("upload_open", {{"id", "u1"}}));
  ASSERT_TRUE(chunk("u1", "hello"));
  ASSERT_TRUE(call("upload_open", {{"id", "u1"}}));
  EXPECT_EQ(fs::file_size(dir() / "u1"), 0u);
  // An empty piece reads the count without changing it; 0 shows that reopening replaced the entry
  // as well as the file's content.
  EXPECT_EQ(core::dump(*chunk("u1", "")), "0");
}

TEST_F(StagingTest, ChunkRefusals) {
  ASSERT_TRUE(call("upload_open", {{"id", "u1"}}));
  // A missing header and one holding control or non-ASCII bytes give the same error, while a
  // readable id that was never opened fails at the lookup. The JSON case names the open upload, so
  // its content type is what gets it refused.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body, error;
  } cases[] = {
      {{}, "", "x-upload-id yok"},
      {{}, "bytes", "x-upload-id yok"},
      {{{"x-upload-id", "bad\x01id"}}, "bytes", "x-upload-id yok"},
      {{{"x-upload-id", "bad é"}}, "bytes", "x-upload-id yok"},
      {{{"x-upload-id", "an id"}}, "bytes", "yükleme bulunamadı"},
      {{{"x-upload-id", " "}}, "bytes", "yükleme bulunamadı"},
      {{{"x-upload-id", ""}}, "bytes", "yükleme bulunamadı"},
      {{{"x-upload-id", "u1"}, {"content-type", "application/json"}}, "{}", "ham gövde bekleniyor"},
      {{{"x-upload-id", "never"}}, "bytes", "yükleme bulunamadı"},
  };
  for (const auto& c : cases) {
    auto r = chunk(c.body, c.headers);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(fs::file_size(dir() / "u1"), 0u);
}

TEST_F(StagingTest, CancelRemovesTheStagedFileAndIgnoresUnknownIds) {
  ASSERT_TRUE(call("upload_open", {{"id", "u1"}}));
  ASSERT_TRUE(chunk("u1", "hello"));
  // Cancelling an unknown id succeeds and must leave other uploads alone.
  EXPECT_TRUE(call("upload_cancel", {{"id", "nobody"}}));
  EXPECT_TRUE(fs::exists(dir() / "u1"));
  auto r = call("upload_cancel", {{"id", "u1"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(fs::exists(dir() / "u1"));
  EXPECT_EQ(chunk("u1", "x").error(), "yükleme bulunamadı");
}

}  // namespace
