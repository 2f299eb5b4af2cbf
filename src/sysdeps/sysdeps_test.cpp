/*
 * Exercises release file parsing, plug-in search, the check record, installing and the restart
 * command. Each test works in a temporary folder that the fixture makes and removes, and steers
 * the code through environment variables, which the fixture puts back afterwards. No package is
 * installed: a shell script named pkexec takes the real one's place, and $PATH is narrowed to its
 * folder.
 */
#include "sysdeps/sysdeps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/router/router.h"
#include "support/recording_app.h"

namespace {

namespace fs = std::filesystem;

// Written out again and not taken from the table, so that a changed command fails the tests until
// it is changed here too.
const char* kDebianCmd =
    "apt-get update && apt-get install -y gstreamer1.0-plugins-good gstreamer1.0-plugins-bad "
    "gstreamer1.0-libav gstreamer1.0-pulseaudio";
const char* kFedoraCmd =
    "dnf install -y gstreamer1-plugins-good gstreamer1-plugins-bad-free gstreamer1-libav";

struct SysdepsTest : ::testing::Test {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("sysdeps-" + std::to_string(::getpid()));
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  void SetUp() override {
    // Clears what an aborted run with the same process id may have left.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "plugins");
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    for (const char* v : {"GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0",
                          "GST_PLUGIN_SYSTEM_PATH"})
      unsetenv(v);
    fs::remove_all(root);
  }
  // Overwrites the same file on each call, so only the last text given is in force.
  fs::path release(const std::string& text) {
    fs::path p = root / "os-release";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  void touch(const fs::path& p) { std::ofstream{p}; }
  // A stand-in for pkexec that installs nothing: it prints its arguments and
  // ends as the script body says.
  void fake_pkexec(const std::string& body) {
    fs::path p = root / "bin" / "pkexec";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    // $PATH now holds this folder alone, so script bodies can use only what the shell has built
    // in, such as echo, printf, read and kill.
    setenv("PATH", (root / "bin").c_str(), 1);
  }
};

// Covers quotes, a carriage return, case, a match through ID_LIKE alone, and the suffix of
// openSUSE. Single quotes stay in the value and so match no family; an indented line, a commented
// one and VERSION_ID do not count as ID.
TEST_F(SysdepsTest, ReleaseFileIdentifiers) {
  struct Case {
    std::string text, distro;
    std::optional<std::string> cmd;
  } cases[] = {
      {"NAME=x\nID=ubuntu\nID_LIKE=debian\n", "ubuntu", kDebianCmd},
      {"ID=\"Fedora\"\r\n", "fedora", kFedoraCmd},
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "linuxmint", kDebianCmd},
      {"ID=rocky\nID_LIKE=\"rhel centos fedora\"\n", "rocky", kFedoraCmd},
      {"ID=opensuse-tumbleweed\n", "opensuse-tumbleweed",
       "zypper --non-interactive install gstreamer-plugins-good gstreamer-plugins-bad "
       "gstreamer-plugins-libav"},
      {"ID=manjaro\nID_LIKE=arch\n", "manjaro",
       "pacman -S --needed --noconfirm gst-plugins-good gst-plugins-bad gst-libav"},
      {"ID='arch'\n", "'arch'", std::nullopt},
      {" ID=debian\n#ID=debian\nVERSION_ID=1\n", "", std::nullopt},
      {"ID_LIKE=debian\n", "", kDebianCmd},
  };
  for (const auto& c : cases) {
    auto os = sysdeps::os_release(release(c.text));
    EXPECT_EQ(os.id, c.distro) << c.text;
    EXPECT_EQ(sysdeps::install_cmd(os), c.cmd) << c.text;
  }
  // An unreadable file gives empty identifiers, not an error, and so no command.
  auto none = sysdeps::os_release(root / "absent");
  EXPECT_EQ(none.id, "");
  EXPECT_EQ(sysdeps::install_cmd(none), std::nullopt);
}

TEST_F(SysdepsTest, PluginDirectoriesFromTheEnvironmentComeFirst) {
  setenv("GST_PLUGIN_PATH", ("/nowhere::" + (root / "plugins").string()).c_str(), 1);
  setenv("GST_PLUGIN_SYSTEM_PATH", "", 1);
  auto dirs = sysdeps::plugin_dirs();
  // Three pieces from the first variable, one empty piece from the second, then the five fixed
  // folders. The count rests on the two _1_0 variables being unset.
  ASSERT_EQ(dirs.size(), 4u + 5u);
  EXPECT_EQ(dirs[0], "/nowhere");
  EXPECT_EQ(dirs[1], "");
  EXPECT_EQ(dirs[2], (root / "plugins").string());
  EXPECT_EQ(dirs[3], "");
  EXPECT_EQ(dirs[4], "/usr/lib/gstreamer-1.0");

  std::vector<std::string> only{"/nowhere", (root / "plugins").string()};
  touch(root / "plugins" / "libgstmatroska.so");
  // A link to a file that does not exist counts as missing, although its name is in the folder.
  fs::create_symlink(root / "gone", root / "plugins" / "libgstlibav.so");
  EXPECT_EQ(sysdeps::missing_in(only),
            (std::vector<std::string>{"libgstisomp4.so", "libgstautodetect.so", "libgstlibav.so"}));
}

TEST_F(SysdepsTest, CheckAnswersTheRecordInOrder) {
  fake_pkexec("exit 0");
  std::vector<std::string> dirs{(root / "plugins").string()};
  auto rel = release("ID=ubuntu\n");
  // Compares the dumped text, so the order of the keys is checked along with their values.
  EXPECT_EQ(
      core::dump(sysdeps::check(rel, dirs)),
      fmt::format(
          R"({{"ok":false,"missing":["libgstisomp4.so","libgstmatroska.so","libgstautodetect.so",)"
          R"("libgstlibav.so"],"distro":"ubuntu","install_cmd":"sudo sh -c '{}'","can_install":true}})",
          kDebianCmd));
  for (const char* n :
       {"libgstisomp4.so", "libgstmatroska.so", "libgstautodetect.so", "libgstlibav.so"})
    touch(root / "plugins" / n);
  // With every plug-in there, can_install is false although the command and pkexec are both
  // available.
  auto all = sysdeps::check(rel, dirs);
  EXPECT_TRUE(all["ok"].get<bool>());
  EXPECT_FALSE(all["can_install"].get<bool>());
  fs::remove(root / "plugins" / "libgstlibav.so");
  // One plug-in is missing again and the command is known, so only the absent pkexec can make
  // can_install false.
  setenv("PATH", (root / "plugins").c_str(), 1);
  EXPECT_FALSE(sysdeps::check(rel, dirs)["can_install"].get<bool>());
  auto unknown = sysdeps::check(root / "absent", dirs);
  EXPECT_EQ(unknown["distro"], "");
  EXPECT_TRUE(unknown["install_cmd"].is_null());
  EXPECT_FALSE(unknown["can_install"].get<bool>());
}

// The first script prints each argument followed by "|", which shows that the command reaches sh
// as a single argument. Codes 126 and 127 read as cancelled. Other failures show the error output,
// or the standard output when the former is blank. In the last case read meets the end of
// /dev/null at once, so nothing is printed, and the signal gives code -1.
TEST_F(SysdepsTest, InstallThroughAFakePkexec) {
  auto deb = release("ID=debian\n");
  struct Case {
    std::string script;
    bool ok;
    std::string answer;
  } cases[] = {
      {"printf '%s|' \"$@\"; echo", true, fmt::format("sh|-c|{}|\n", kDebianCmd)},
      {"exit 126", false, "Kurulum iptal edildi"},
      {"exit 127", false, "Kurulum iptal edildi"},
      {"echo out; echo 'E: paket yok' >&2; exit 100", false,
       "Kurulum başarısız (kod 100): E: paket yok\n"},
      {"echo only-out; echo '  ' >&2; exit 3", false, "Kurulum başarısız (kod 3): only-out\n"},
      {"read x && echo got-input; kill -9 $$", false, "Kurulum başarısız (kod -1): "},
  };
  for (const auto& c : cases) {
    fake_pkexec(c.script);
    auto r = sysdeps::install(deb);
    ASSERT_EQ(r.ok(), c.ok) << c.script;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.answer) << c.script;
  }
}

// Follows install() through its refusals in order: no command for the distribution, no pkexec in
// $PATH, then a pkexec that cannot be started. The first holds even with a working pkexec.
TEST_F(SysdepsTest, InstallRefusals) {
  fake_pkexec("exit 0");
  EXPECT_EQ(sysdeps::install(root / "absent").error(),
            "Bu dağıtım için otomatik kurulum tanımlı değil");
  // The plugins folder has no pkexec yet; the empty file made below has the name but no execute
  // permission, so the lookup passes and the start fails.
  setenv("PATH", (root / "plugins").c_str(), 1);
  EXPECT_EQ(sysdeps::install(release("ID=debian\n")).error(), "pkexec bulunamadı (polkit gerekli)");
  // Present but not runnable: the start fails with the system's text.
  touch(root / "plugins" / "pkexec");
  EXPECT_EQ(sysdeps::install(release("ID=debian\n")).error(),
            "pkexec çalıştırılamadı: İzin yok (os error 13)");
}

// Goes through the router, so the command's registered name is tested together with its effect.
TEST_F(SysdepsTest, RestartAsksTheApplication) {
  lib::Router r;
  sysdeps::register_commands(r);
  testing_support::RecordingApp app(root);
  ASSERT_TRUE(r.call({"app_restart"}, app));
  EXPECT_EQ(app.restarts(), 1);
}

}  // namespace
