// Uploads of files the user chose in the window, without the stand-in: which
// file the page's description reaches, and that the user's file is never
// written to or removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/paths.h"
#include "lib/router/router.h"
#include "support/recording_app.h"
#include "upload/upload.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// 2026-01-02 03:04:05.678901234 UTC: the page's File shows 1767323045678.
constexpr timespec kModified{1767323045, 678901234};
constexpr int64_t kModifiedMs = 1767323045678;

struct ChosenTest : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("upload-chosen-" + std::to_string(::getpid()));
  testing_support::RecordingApp app{root};
  lib::Router router;
  upload::UploadState& st = app.state<upload::UploadState>();

  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    upload::register_commands(router);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path file(const std::string& rel, const std::string& text, timespec mtime = kModified) {
    fs::path p = root / rel;
    std::ofstream(p, std::ios::binary) << text;
    const timespec times[2] = {mtime, mtime};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
  core::Result<Json> open(const std::string& id, const std::string& name, int64_t size,
                          int64_t modified = kModifiedMs) {
    return router.call({"upload_open_chosen",
                        {{"id", id}, {"name", name}, {"size", size}, {"modified", modified}}},
                       app);
  }
};

TEST_F(ChosenTest, OnlyARecordedFileMatchingNameSizeAndTimeOpens) {
  fs::path chosen = file("a/report.pdf", "12345");
  file("a/other.pdf", "12345");  // lies beside it, never chosen
  upload::remember_chosen(st, {chosen});
  struct Case {
    std::string name;
    int64_t size, modified;
    bool opens;
  } cases[] = {
      {"report.pdf", 5, kModifiedMs, true},
      {"other.pdf", 5, kModifiedMs, false},
      {"report.pdf", 4, kModifiedMs, false},
      {"report.pdf", 5, kModifiedMs + 1, false},
      {"report.pdf", 5, kModifiedMs / 1000 * 1000, true},  // as the window's File shows it
      {"report.pdf", 5, kModifiedMs / 1000 * 1000 - 1000, false},
      {"report.pdf", 5, kModifiedMs / 1000 * 1000 + 1000, false},
      {"REPORT.PDF", 5, kModifiedMs, false},
      {"a/report.pdf", 5, kModifiedMs, false},
      {chosen.string(), 5, kModifiedMs, false},
      {"report.pdf", -1, kModifiedMs, false},
  };
  for (const auto& c : cases) {
    auto r = open("u", c.name, c.size, c.modified);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.opens) << c.name << " " << c.size << " " << c.modified;
  }
}

TEST_F(ChosenTest, OnlyRegularFilesAreRecorded) {
  fs::path fifo = root / "a" / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path dir = root / "b";
  fs::path link = root / "a" / "link";
  fs::create_symlink(file("b/target", "xyz"), link);
  upload::remember_chosen(st, {fifo, dir, root / "missing", link});
  ASSERT_EQ(st.chosen.size(), 1u);
  EXPECT_EQ(st.chosen.begin()->first, link);
  EXPECT_EQ(st.chosen.begin()->second.size, 3u);
}

TEST_F(ChosenTest, LookAlikesFromTwoFoldersOpenNeither) {
  fs::path one = file("a/photo.jpg", "first");
  fs::path two = file("b/photo.jpg", "other");
  upload::remember_chosen(st, {one, two});
  EXPECT_EQ(*open("u", "photo.jpg", 5), false);
  // Two names of one file are the same file.
  fs::remove(two);
  fs::create_hard_link(one, two);
  upload::remember_chosen(st, {two});
  EXPECT_EQ(*open("u", "photo.jpg", 5), true);
}

// The page takes a drop's files once, as its File objects would describe them;
// a later drop replaces them, and a chooser's choice is no drop.
TEST_F(ChosenTest, ADropsFilesAreTakenOnceAndThenOpen) {
  EXPECT_EQ(*router.call({"upload_take_dropped", Json::object()}, app), Json::array());
  upload::remember_chosen(st, {file("a/picked.txt", "p")});
  EXPECT_EQ(*router.call({"upload_take_dropped", Json::object()}, app), Json::array());

  upload::remember_dropped(st, {file("a/first.bin", "1"), root / "b"});
  upload::remember_dropped(st, {file("b/one.bin", "111"), file("b/two.bin", "22")});
  auto taken = router.call({"upload_take_dropped", Json::object()}, app);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(*taken, Json::parse(R"([{"name":"one.bin","size":3,"modified":1767323045678},
                                    {"name":"two.bin","size":2,"modified":1767323045678}])"));
  EXPECT_EQ(*router.call({"upload_take_dropped", Json::object()}, app), Json::array());
  EXPECT_EQ(*open("u", "two.bin", 2), true);
  EXPECT_EQ(*open("v", "first.bin", 1), true) << "an earlier drop stays chosen";
}

TEST_F(ChosenTest, RefusesBadIdsLikeStaging) {
  upload::remember_chosen(st, {file("a/x.bin", "x")});
  auto r = open("../x", "x.bin", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "geçersiz id");
}

TEST_F(ChosenTest, PiecesAndCancelLeaveTheUsersFileAlone) {
  fs::path p = file("a/keep.txt", "mine");
  upload::remember_chosen(st, {p});
  ASSERT_EQ(*open("k", "keep.txt", 4), true);
  lib::Invocation piece{"upload_chunk"};
  piece.body = "appended";
  piece.headers = {{"x-upload-id", "k"}};
  auto r = router.call(std::move(piece), app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "yükleme bulunamadı");
  ASSERT_TRUE(router.call({"upload_cancel", {{"id", "k"}}}, app));
  EXPECT_EQ(core::read_file(p).value(), "mine");
  EXPECT_TRUE(st.pending.empty());
}

}  // namespace
