// The archive commands through the router. Apart from the other archive tests, because
// libarchive's `struct archive` and the namespace `archive` cannot meet in one file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "lib/router/router.h"
#include "support/recording_app.h"

namespace {

namespace fs = std::filesystem;

// The window's thread only hands the work over: every command answers from the
// blocking pool, with the same answers and texts as the functions themselves.
TEST(ArchiveCommands, RunOffTheCallingThread) {
  fs::path root = fs::temp_directory_path() / ("archive-cmd-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "src/d");
  std::ofstream(root / "src/f") << "ff";
  std::ofstream(root / "src/d/g") << "g";
  auto p = [&](const char* name) { return (root / name).string(); };
  lib::Router router;
  archive::register_commands(router);
  testing_support::RecordingApp app(root);
  struct Case {
    const char* name;
    core::Json args;
    std::string answer;
  } cases[] = {
      {"archive_create",
       {{"format", "zip"},
        {"output", p("t.zip")},
        {"items", core::Json::array({p("src/f"), p("src/d")})}},
       "null"},
      {"archive_list",
       {{"path", p("t.zip")}},
       R"([{"name":"f","size":2,"isDir":false},{"name":"d/","size":0,"isDir":true},)"
       R"({"name":"d/g","size":1,"isDir":false}])"},
      {"archive_extract", {{"path", p("t.zip")}, {"dest", p("x")}}, "3"},
      {"archive_list", {{"path", p("x.bz2")}}, "Desteklenmeyen format: bz2"},
      {"archive_create",
       {{"format", "tgz"}, {"output", p("o")}, {"items", core::Json::array()}},
       "Oluşturma için desteklenmeyen format: tgz"},
      {"archive_extract",
       {{"path", p("none.zip")}, {"dest", p("y")}},
       "Dosya ya da klasör yok (os error 2)"},
  };
  for (const auto& c : cases) {
    std::promise<std::pair<std::thread::id, std::string>> done;
    auto answered = done.get_future();
    ASSERT_TRUE(router.invoke({c.name, c.args}, app, [&done](core::Result<core::Json> r) {
      done.set_value({std::this_thread::get_id(), r ? core::dump(*r) : r.error()});
    }));
    auto [thread, answer] = answered.get();
    EXPECT_NE(thread, std::this_thread::get_id()) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
  }
  std::ifstream extracted(root / "x/d/g");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extracted), {}), "g");
  fs::remove_all(root);
}

}  // namespace
