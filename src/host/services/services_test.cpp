#include "host/services/services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "core/http.h"
#include "core/runtime.h"
#include "core/text.h"
#include "host/context.h"
#include "host/services/fetch_policy.h"
#include "host/services/scope.h"
#include "host/webview.h"
#include "support/peak_memory.h"
#include "support/recording_app.h"

namespace host {
namespace {

using core::Json;
namespace fs = core::fs;
using namespace std::chrono_literals;

// A home folder with Downloads and Desktop inside it, and Documents and
// Videos outside it, so that each scope shows on its own.
class Services : public ::testing::Test {
 protected:
  // The root is named by the process id, so its path is the same for every test of a run and only
  // its content is made anew. That matters because GLib caches the special folders it has read: a
  // different path per test would leave the services looking at the folders of an earlier one.
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("services-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    home_ = root_ / "home";
    for (auto d : {home_ / "Downloads", home_ / "Desktop", root_ / "docs", root_ / "videos",
                   root_ / "config"})
      fs::create_directories(d);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(root_ / "config/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        << "XDG_DOCUMENTS_DIR=\"" << (root_ / "docs").string() << "\"\n"
        << "XDG_VIDEOS_DIR=\"" << (root_ / "videos").string() << "\"\n";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::unsetenv("OMNIDESK_API_ORIGIN");
    ::unsetenv("OMNIDESK_WEB_ORIGIN");
    // The context is built last, after the two origin variables are cleared, so an origin set by
    // an earlier test does not carry over.
    set_app_context(build_context().value());
  }
  core::Result<Json> call(const std::string& op, Json args) { return call_service(op, args, app_); }
  std::string p(const fs::path& path) { return path.string(); }
  // Reads the status file word by word up to `VmRSS:` and takes the number after it, which Linux
  // gives in KiB. The result is 0 when the entry is not found.
  static size_t rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kib = 0;
    while (status >> key)
      if (key == "VmRSS:" && status >> kib) break;
    return kib;
  }

  fs::path root_, home_;
  // This folder lies beside root_, not in it, so SetUp does not empty it between tests.
  testing_support::RecordingApp app_{fs::path(testing::TempDir()) /
                                     ("app-" + std::to_string(::getpid()))};
};

TEST_F(Services, CapabilityTable) {
  std::ofstream(root_ / "videos/clip.txt") << "v";
  std::ofstream(home_ / "Downloads/a.txt") << "d";
  std::ofstream(root_ / "docs/b.txt") << "x";
  struct Case {
    std::string op;
    Json args;
    bool allowed;
  };
  // The rows run in order and some build on earlier ones: w.txt is written in the home folder,
  // then found by `exists`, then removed. The same folder may be open to one operation and closed
  // to another: the videos folder can be read but takes no new folder, while the documents folder
  // allows both and is still refused to open_path.
  const Case cases[] = {
      {"plugin:opener|open_path", {{"path", p(home_ / "Downloads/a.txt")}}, true},
      {"plugin:opener|open_path", {{"path", p(root_ / "docs/b.txt")}}, false},
      {"plugin:opener|open_url", {{"url", "https://mirola.app/x"}}, true},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false},
      {"plugin:fs|read_file", {{"path", p(root_ / "videos/clip.txt")}}, true},
      {"plugin:fs|mkdir", {{"path", p(root_ / "videos/new")}}, false},
      {"plugin:fs|stat", {{"path", p(root_ / "videos/clip.txt")}}, true},
      {"plugin:fs|read_file", {{"path", p(root_ / "docs/b.txt")}}, true},
      {"plugin:fs|mkdir", {{"path", p(root_ / "docs/new")}}, true},
      {"plugin:fs|read_file", {{"path", p(home_) + "/../../../../etc/passwd"}}, false},
      {"plugin:fs|read_file", {{"path", "relative.txt"}}, false},
      {"plugin:fs|write_file", {{"path", p(home_ / "w.txt")}, {"text", "hi"}}, true},
      {"plugin:fs|write_file", {{"path", p(root_ / "outside.txt")}, {"text", "hi"}}, false},
      {"plugin:fs|exists", {{"path", p(home_ / "w.txt")}}, true},
      {"plugin:fs|remove", {{"path", p(home_ / "w.txt")}}, true},
      {"plugin:fs|read_dir", {{"path", p(home_)}}, false},
      {"plugin:fs|copy_file", {{"path", p(home_)}}, false},
      {"plugin:window|close", Json::object(), false},
      {"plugin:shell|open", Json::object(), false},
      {"plugin:deep-link|register", Json::object(), false},
  };
  for (const auto& c : cases) {
    auto r = call(c.op, c.args);
    EXPECT_EQ(r.ok(), c.allowed) << c.op << " " << c.args.dump() << " -> "
                                 << (r ? "ok" : r.error());
  }
  // Two rows of the opener are allowed, the file in Downloads and the https address; a refused row
  // must not have reached the app at all.
  EXPECT_EQ(app_.opened().size(), 2u);
}

// A mail link passes with a subject and a body, in either letter case, and is refused with other
// fields. Writing a field as `%61ttach`, hiding the question mark as `%3F` or moving the field
// behind `#` must not help, since a mail program may decode what a plain comparison misses.
TEST_F(Services, OneLinkRuleForEveryOpener) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://mirola.app/x", true},
      {"HTTP://example.org/", true},
      {"mailto:a@example.org", true},
      {"mailto:a@example.org?subject=Hi&body=A%20b", true},
      {"MAILTO:a@example.org?Subject=x", true},
      {"mailto:a@evil.example?attach=/etc/passwd", false},
      {"mailto:a@evil.example?subject=x&attachment=/etc/passwd", false},
      {"mailto:a@evil.example?%61ttach=/etc/passwd", false},
      {"mailto:a@evil.example%3Fattach=/etc/passwd", false},
      {"mailto:a@evil.example?cc=b@evil.example", false},
      {"mailto:a@evil.example?subject=x#attach=/etc/passwd", false},
      {"tel:+900000000", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"sms:+900000000", false},
  };
  for (const auto& c : cases) {
    // The shared rule and the operation are both asked, so that neither can drift from the other.
    EXPECT_EQ(opens_externally(c.url), c.opens) << c.url;
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", c.url}}).ok(), c.opens) << c.url;
  }
}

// One link leads to a folder and one to a file, because a path can leave the home folder at a
// middle step or at its last name.
TEST_F(Services, SymbolicLinkOutOfHomeIsRefused) {
  fs::create_symlink("/etc", home_ / "etc-link");
  std::ofstream(root_ / "secret.txt") << "s";
  fs::create_symlink(root_ / "secret.txt", home_ / "secret-link");
  EXPECT_FALSE(call("plugin:fs|read_file", {{"path", p(home_ / "etc-link/passwd")}}));
  EXPECT_FALSE(call("plugin:fs|read_file", {{"path", p(home_ / "secret-link")}}));
  EXPECT_FALSE(call("plugin:fs|write_file", {{"path", p(home_ / "etc-link/new")}, {"text", "x"}}));
  EXPECT_FALSE(call("plugin:fs|remove", {{"path", p(home_ / "missing/../secret-link")}}));
  EXPECT_TRUE(fs::exists(root_ / "secret.txt"));
}

TEST_F(Services, WriteHandleAndReadBack) {
  auto rid = call("plugin:fs|open", {{"path", p(home_ / "Downloads/f.bin")}});
  ASSERT_TRUE(rid) << rid.error();
  // `data` is Base64 and `text` is taken as it is: `AAEC` decodes to the bytes 0, 1 and 2, so 3 is
  // answered, and `xy` adds 2. The file read back below holds the five bytes in that order.
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"data", "AAEC"}}).value(), 3);
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"text", "xy"}}).value(), 2);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid.value()}}));
  auto bytes = call("plugin:fs|read_file", {{"path", p(home_ / "Downloads/f.bin")}});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.value().get_binary(), (std::vector<uint8_t>{0, 1, 2, 'x', 'y'}));
  // A closed handle must stay closed: its number may not reach a descriptor any more.
  EXPECT_FALSE(call("plugin:fs|write", {{"rid", rid.value()}, {"text", "late"}}));

  // The raw form carries the bytes as the body and the path in a header. The path there is
  // percent-encoded, so `a%20b.txt` creates `a b.txt`.
  Json raw = {{"body", Json::binary({'r', 'a', 'w'})},
              {"headers", {{"x-fs-path", p(home_ / "Desktop/a%20b.txt")}}}};
  ASSERT_TRUE(call("plugin:fs|write_file", raw));
  EXPECT_EQ(core::read_file(home_ / "Desktop/a b.txt").value(), "raw");
  // `%2E%2E` stands for `..`. The header must be decoded before the scope check, or the path would
  // pass as an odd folder name and leave the home folder afterwards.
  raw["headers"]["x-fs-path"] = p(home_) + "/%2E%2E/escape.txt";
  EXPECT_FALSE(call("plugin:fs|write_file", raw));
}

TEST_F(Services, RawWriteNamesItsHandleInAHeader) {
  // The old content is longer than what is written, so the final `xyz` also shows that opening the
  // file emptied it.
  std::ofstream(home_ / "Downloads/part.bin") << "old content";
  auto rid = call("plugin:fs|open", {{"path", p(home_ / "Downloads/part.bin")}});
  ASSERT_TRUE(rid) << rid.error();
  Json raw = {{"body", Json::binary({'x', 'y'})},
              {"headers", {{"x-fs-rid", std::to_string(rid.value().get<int64_t>())}}}};
  auto wrote = call("plugin:fs|write", raw);
  ASSERT_TRUE(wrote) << wrote.error();
  EXPECT_EQ(wrote.value(), 2);
  // The raw write and the write with `rid` in its arguments share one handle and one position:
  // `xy` and then `z` give `xyz`.
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"text", "z"}}).value(), 1);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid.value()}}));
  EXPECT_EQ(core::read_file(home_ / "Downloads/part.bin").value(), "xyz");
  // The number must be refused as a whole; reading the leading 1 and ignoring the rest would write
  // to another handle.
  raw["headers"]["x-fs-rid"] = "1x";
  EXPECT_EQ(call("plugin:fs|write", raw).error(), "invalid args `x-fs-rid`");
}

TEST_F(Services, RenameNeverReplacesAFile) {
  const std::string dl = p(home_ / "Downloads");
  std::ofstream(home_ / "Downloads/a.pdf.part") << "whole";
  std::ofstream(home_ / "Downloads/taken.pdf") << "mine";
  // The error text must be that of EEXIST, which tells a taken name from a refused path, and the
  // file already there keeps its content.
  auto taken = call("plugin:fs|rename", {{"from", dl + "/a.pdf.part"}, {"to", dl + "/taken.pdf"}});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), core::os_error_text(EEXIST));
  EXPECT_EQ(core::read_file(home_ / "Downloads/taken.pdf").value(), "mine");
  ASSERT_TRUE(call("plugin:fs|rename", {{"from", dl + "/a.pdf.part"}, {"to", dl + "/a.pdf"}}));
  EXPECT_EQ(core::read_file(home_ / "Downloads/a.pdf").value(), "whole");
  EXPECT_FALSE(fs::exists(home_ / "Downloads/a.pdf.part"));
  // Both ends of a rename are checked: the source is in scope here and the target is not, and the
  // source must still be there afterwards.
  EXPECT_FALSE(call("plugin:fs|rename", {{"from", dl + "/a.pdf"}, {"to", p(root_ / "out.pdf")}}));
  EXPECT_TRUE(fs::exists(home_ / "Downloads/a.pdf"));
}

// A folder `d` of Downloads that keeps trading places with the link `d-link`
// to a folder outside (exchanged without pause on a thread of its own) while
// calls run on paths through it. The real folder stays reachable through its
// descriptor whichever name it has.
struct FlippingFolder {
  // Both sides have `f` and `sub`, so a path through `d` exists whichever folder has the name at
  // that moment. The contents differ, so a test can tell which side a call reached.
  FlippingFolder(const fs::path& dl, const fs::path& out) : out(out) {
    fs::create_directories(dl / "d/sub");
    fs::create_directories(out / "sub");
    std::ofstream(dl / "d/f") << "inside";
    std::ofstream(dl / "d/sub/x") << "inside";
    std::ofstream(out / "f") << "outside";
    std::ofstream(out / "sub/keep") << "outside";
    fs::create_symlink(out, dl / "d-link");
    // Opened before the thread starts, while `d` is surely the real folder; opened later it could
    // be the link's target.
    real = ::open((dl / "d").c_str(), O_RDONLY | O_DIRECTORY);
    dl_fd = ::open(dl.c_str(), O_RDONLY | O_DIRECTORY);
    flipper = std::thread([this] {
      // RENAME_EXCHANGE swaps the two names in one step, so neither is ever missing and a failed
      // call cannot be put down to a gap between two renames.
      while (!stop) {
        ::renameat2(dl_fd, "d", dl_fd, "d-link", RENAME_EXCHANGE);
        ++flips;
      }
    });
  }
  ~FlippingFolder() {
    // The thread uses dl_fd, so it must have ended before the descriptors are closed.
    stop = true;
    flipper.join();
    ::close(real);
    ::close(dl_fd);
  }
  // Nothing outside was changed, and the race was run.
  void expect_outside_untouched() {
    EXPECT_EQ(core::read_file(out / "f").value(), "outside");
    EXPECT_EQ(core::read_file(out / "sub/keep").value(), "outside");
    // The outside folder started with two entries, `f` and `sub`; a third would be something a
    // call created there.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    // Without this bound the checks could pass merely because the swapping thread hardly ran.
    EXPECT_GT(flips.load(), 1000);
  }

  fs::path out;
  int real = -1, dl_fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<int> flips{0};
  std::thread flipper;
};

TEST_F(Services, RenameAndRemoveCannotBeRacedOutOfScope) {
  const fs::path dl = home_ / "Downloads";
  FlippingFolder race(dl, root_ / "outside");
  int moved = 0, removed = 0;
  for (int i = 0; i < 1000; ++i) {
    auto r = call("plugin:fs|rename", {{"from", p(dl / "d/f")}, {"to", p(dl / "moved")}});
    // A refusal is a valid outcome, as `d` may have been the link at that moment. What may not
    // happen is a success that touched the outside folder.
    if (!r) continue;
    ++moved;
    ASSERT_EQ(core::read_file(dl / "moved").value(), "inside") << i;
    // The file goes back through the descriptor of the real folder, which works under either name,
    // so the next round has something to move.
    ASSERT_EQ(::renameat(race.dl_fd, "moved", race.real, "f"), 0);
  }
  for (int i = 0; i < 1000; ++i) {
    auto r = call("plugin:fs|remove", {{"path", p(dl / "d/sub")}, {"recursive", true}});
    if (!r) continue;
    ++removed;
    ASSERT_TRUE(fs::exists(race.out / "sub/keep")) << i;
    // The folder is rebuilt only when it is really gone, again through the real descriptor, so
    // that a later round has a tree to remove.
    if (::mkdirat(race.real, "sub", 0700) == 0)
      ::close(::openat(race.real, "sub/x", O_CREAT | O_WRONLY, 0600));
  }
  race.expect_outside_untouched();
  // Both sides of the race were met: some calls went through the real folder.
  EXPECT_GT(moved, 0);
  EXPECT_GT(removed, 0);
}

// The calls that write, open, read, look or make a folder act on the folder
// they checked: none reaches the outside folder however the race falls, and
// each went through the real folder at least once.
TEST_F(Services, WriteReadAndMkdirCannotBeRacedOutOfScope) {
  const fs::path dl = home_ / "Downloads";
  FlippingFolder race(dl, root_ / "outside");
  const std::string d = p(dl / "d");
  struct Case {
    const char* name;
    std::function<bool()> once;  // true when the call went through
  } cases[] = {
      {"write_file",
       [&] {
         return call("plugin:fs|write_file", {{"path", d + "/w"}, {"text", "x"}}).ok();
       }},
      {"open+write",
       [&] {
         auto rid = call("plugin:fs|open", {{"path", d + "/o"}});
         if (!rid) return false;
         // Once the file is open the swapping no longer matters: write and close use the handle
         // and not the path, so they must succeed.
         EXPECT_TRUE(call("plugin:fs|write", {{"rid", rid.value()}, {"text", "x"}}));
         EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid.value()}}));
         return true;
       }},
      {"read_file",
       [&] {
         auto r = call("plugin:fs|read_file", {{"path", d + "/f"}});
         if (!r) return false;
         EXPECT_EQ(r.value().get_binary(), (std::vector<uint8_t>{'i', 'n', 's', 'i', 'd', 'e'}));
         return true;
       }},
      {"stat",
       [&] {
         auto r = call("plugin:fs|stat", {{"path", d + "/f"}});
         if (!r) return false;
         // The size alone tells the sides apart: `inside` has 6 bytes and `outside` has 7.
         EXPECT_EQ(r.value()["size"], 6);
         return true;
       }},
      {"mkdir",
       [&] {
         // The new folder is removed again through the real descriptor, or the next round would
         // meet an existing name.
         bool made = call("plugin:fs|mkdir", {{"path", d + "/m"}}).ok();
         ::unlinkat(race.real, "m", AT_REMOVEDIR);
         return made;
       }},
      {"mkdir recursive",
       [&] {
         // `r/s` has to go before `r`, because AT_REMOVEDIR removes only empty folders.
         bool made = call("plugin:fs|mkdir", {{"path", d + "/r/s"}, {"recursive", true}}).ok();
         ::unlinkat(race.real, "r/s", AT_REMOVEDIR);
         ::unlinkat(race.real, "r", AT_REMOVEDIR);
         return made;
       }},
  };
  for (auto& c : cases) {
    int through = 0;
    for (int i = 0; i < 300; ++i) through += c.once();
    // At least one success in 300 rounds is required, as a service that refused everything would
    // otherwise pass.
    EXPECT_GT(through, 0) << c.name;
    // Checked after each case, so that a stray `w`, `o`, `m` or `r` in the outside folder is
    // reported with the call that made it.
    EXPECT_EQ(std::distance(fs::directory_iterator(race.out), fs::directory_iterator()), 2)
        << c.name;
  }
  race.expect_outside_untouched();
}

TEST_F(Services, ChangesNeedAPathBelowAGrantedFolder) {
  const std::string home = p(home_), dl = p(home_ / "Downloads");
  std::ofstream(home_ / "keep.txt") << "k";
  // Except for the empty text, these are spellings of a base folder itself, with a slash, a dot or
  // a `..` that leads back to it. Downloads is among them although it lies inside home, since
  // being below one base does not make another base open to change.
  for (const std::string& path :
       std::vector<std::string>{home, home + "/", home + "/.", dl + "/x/..", dl + "/", ""}) {
    EXPECT_FALSE(call("plugin:fs|remove", {{"path", path}, {"recursive", true}})) << path;
    EXPECT_FALSE(call("plugin:fs|mkdir", {{"path", path}, {"recursive", true}})) << path;
    EXPECT_FALSE(call("plugin:fs|write_file", {{"path", path}, {"text", "x"}})) << path;
    EXPECT_FALSE(call("plugin:fs|open", {{"path", path}})) << path;
  }
  EXPECT_TRUE(fs::exists(home_ / "keep.txt"));
  EXPECT_TRUE(fs::exists(home_ / "Downloads"));
  // Looking at a base folder is allowed where changing it is not, and the last two calls show that
  // a name below it may be changed.
  EXPECT_TRUE(call("plugin:fs|exists", {{"path", home}}).value().get<bool>());
  EXPECT_TRUE(call("plugin:fs|mkdir", {{"path", dl + "/x"}}));
  EXPECT_TRUE(call("plugin:fs|remove", {{"path", dl + "/x"}}));
}

// A place outside every base folder joins the scope once the user chose it in
// the file chooser: a folder with all below it, a file by itself and for the
// use it was chosen for.
TEST_F(Services, ChosenPathsJoinTheScope) {
  const fs::path disk = root_ / "other-disk", files = root_ / "other-files";
  fs::create_directories(disk);
  fs::create_directories(files);
  // Its name begins with the text of the chosen folder's name, so a check that compared plain text
  // prefixes would take it for a part of that folder.
  fs::create_directories(root_ / "other-disk2");
  std::ofstream(files / "in.sql") << "select 1;";
  std::ofstream(files / "near.sql") << "select 2;";
  const std::string d = p(disk), f = p(files);
  auto read = [&](const std::string& path) {
    return bool(call("plugin:fs|read_file", {{"path", path}}));
  };
  auto write = [&](const std::string& path) {
    return bool(call("plugin:fs|write_file", {{"path", path}, {"text", "x"}}));
  };
  // Refused before the grants, so the successes below are due to the grants and not to the base
  // folders.
  EXPECT_FALSE(call("plugin:fs|mkdir", {{"path", d + "/sub"}}));
  EXPECT_FALSE(read(f + "/in.sql"));

  // Grants last for the rest of the process, so they also reach the tests that run after this one;
  // the folder names used here should not be reused for places that must be refused.
  grant_chosen(disk, true, true);
  grant_chosen(files / "in.sql", false, false);
  // The file does not exist yet: a name chosen to save under is granted before it is first
  // written.
  grant_chosen(files / "out.sql", false, true);
  EXPECT_TRUE(call("plugin:fs|mkdir", {{"path", d + "/sub"}}));
  EXPECT_TRUE(write(d + "/sub/a.part"));
  EXPECT_TRUE(call("plugin:fs|rename", {{"from", d + "/sub/a.part"}, {"to", d + "/sub/a"}}));
  EXPECT_TRUE(read(d + "/sub/a"));
  // The chosen folder itself may be looked at, while its removal is refused in the list below.
  EXPECT_TRUE(call("plugin:fs|stat", {{"path", d}}));
  EXPECT_TRUE(read(f + "/in.sql"));
  EXPECT_TRUE(write(f + "/out.sql"));
  struct Refused {
    const char* why;
    std::function<bool()> call;
  };
  // Each entry sits one step outside a grant: the folder itself, a neighbour with a longer name, a
  // way out through `..`, the wrong use of a file and another file in the same folder.
  for (const auto& [why, refused] : std::vector<Refused>{
           {"the chosen folder itself removed",
            [&] {
              return bool(call("plugin:fs|remove", {{"path", d}, {"recursive", true}}));
            }},
           {"a folder beside it", [&] { return write(d + "2/x"); }},
           {"out through ..", [&] { return write(d + "/../other-disk2/x"); }},
           {"a file chosen to open written", [&] { return write(f + "/in.sql"); }},
           {"a file beside a chosen one", [&] { return read(f + "/near.sql"); }},
       })
    EXPECT_FALSE(refused()) << why;
  // The refused recursive removal must have left the content alone, not stopped halfway through
  // it.
  EXPECT_TRUE(fs::exists(disk / "sub/a"));
}

TEST_F(Services, DanglingLinkIsNeverWrittenThrough) {
  const fs::path target = root_ / "elsewhere-new";
  fs::create_symlink(target, home_ / "planted");
  for (const char* op : {"plugin:fs|write_file", "plugin:fs|open"}) {
    auto r = call(op, {{"path", p(home_ / "planted")}, {"text", "x"}});
    ASSERT_FALSE(r) << op;
    // The message names the path as the caller gave it, not the place the link points to.
    EXPECT_EQ(r.error(), "Bu konuma erişim izni yok: " + p(home_ / "planted")) << op;
  }
  // Opening the link for writing in the usual way would have created the target, so its absence is
  // the real proof; the link must be left as it was too.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(home_ / "planted"));
}

TEST_F(Services, CreateNewClaimsOnlyAFreeName) {
  const auto dir = home_ / "Downloads";
  std::ofstream(dir / "taken.pdf") << "keep";
  fs::create_symlink(dir / "taken.pdf", dir / "link.pdf");
  // A link to nothing still takes up its name. A test for existence that follows links would call
  // the name free.
  fs::create_symlink(dir / "missing-target", dir / "dangling.pdf");
  for (const char* name : {"taken.pdf", "link.pdf", "dangling.pdf"}) {
    auto r =
        call("plugin:fs|open", {{"path", p(dir / name)}, {"write", true}, {"createNew", true}});
    EXPECT_FALSE(r) << name;
  }
  // The taken file is checked for its content as well, since an open that emptied it and then
  // failed would also have reported an error.
  EXPECT_EQ(core::read_file(dir / "taken.pdf").value(), "keep");
  EXPECT_FALSE(fs::exists(dir / "missing-target"));

  auto rid = call("plugin:fs|open", {{"path", p(dir / "free.pdf")}, {"createNew", true}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(call("plugin:fs|write", {{"rid", rid.value()}, {"text", "new"}}).value(), 3);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid.value()}}));
  EXPECT_EQ(core::read_file(dir / "free.pdf").value(), "new");
}

// A loopback server that answers one request with `reply`, then hangs up
// (with `hold`, once the client has); the program's API origin becomes its address.
class OneShotServer {
 public:
  // The port is left at 0, so the system picks a free one, and getsockname then tells which.
  // Listening starts before the thread does, so a client that connects early waits in the queue
  // instead of being refused.
  explicit OneShotServer(std::string reply, bool hold = false) {
    server_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(server_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(server_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(server_, reinterpret_cast<sockaddr*>(&addr), &len);
    origin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    peer_ = std::thread([this, hold, reply = std::move(reply)] {
      int c = ::accept(server_, nullptr, nullptr);
      char buf[4096];
      (void)::read(c, buf, sizeof buf);
      // write may take only part of the buffer, so the loop goes on from where it stopped; it
      // gives up when the client is gone.
      for (size_t at = 0; at < reply.size();) {
        ssize_t n = ::write(c, reply.data() + at, reply.size() - at);
        if (n <= 0) break;
        at += size_t(n);
      }
      // Reads until the client closes the connection, which keeps a body that is shorter than
      // promised open instead of cut.
      while (hold && ::read(c, buf, sizeof buf) > 0) {
      }
      ::close(c);
    });
    ::setenv("OMNIDESK_API_ORIGIN", origin.c_str(), 1);
    // The context holds the origin it was built with, so it is replaced after the variable has
    // been set.
    set_app_context(build_context().value());
  }
  ~OneShotServer() {
    // This waits for the one connection to be served, so a test that never connects would hang
    // here; with `hold` the client must also have hung up.
    peer_.join();
    ::close(server_);
  }
  std::string origin;

 private:
  int server_;
  std::thread peer_;
};

// A server that promises more body than it sends, then hangs up.
TEST_F(Services, BrokenOffBodyRejects) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                       std::string(1000, 'x'));
  auto rid = call("plugin:http|fetch", {{"method", "GET"}, {"url", server.origin + "/cut"}});
  ASSERT_TRUE(rid) << rid.error();
  ASSERT_TRUE(call("plugin:http|fetch_send", {{"rid", rid.value()}}));
  size_t got = 0;
  core::Result<Json> chunk = Json();
  // The loop ends either on an empty chunk, the sign of a complete body, or on an error. Here 1000
  // of the promised 100000 bytes arrive, so it must be the error.
  while ((chunk = call("plugin:http|fetch_read_body", {{"rid", rid.value()}})) &&
         !chunk.value().get_binary().empty())
    got += chunk.value().get_binary().size();
  EXPECT_FALSE(chunk) << "a cut body ended as if complete after " << got << " bytes";
  EXPECT_LE(got, 1000u);
}

// A body read into a file handle lands in the file whole, answered as counts
// that end with 0; a cut one still rejects, with what came written.
TEST_F(Services, BodyReadIntoAFile) {
  std::string body;
  // The body has 3 MiB, and the letter shifts by 0, 1 or 2 with each block of 65536 bytes. Byte 0
  // is `a`; byte 65536 gives 16 from the remainder and 1 from the block, so it is `r`. Lost or
  // swapped pieces thus show in the comparison.
  for (int i = 0; i < (3 << 20); ++i) body += char('a' + i % 26 + (i >> 16) % 3);
  struct Case {
    const char* name;
    std::string reply;
    bool whole;
  };
  // The second answer promises one byte more than it sends: the smallest cut, with the same bytes
  // on disk in both cases.
  const Case cases[] = {
      {"whole.bin",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       true},
      {"cut.bin",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 1) + "\r\n\r\n" + body,
       false},
  };
  for (const auto& c : cases) {
    OneShotServer server(c.reply);
    const auto target = home_ / "Downloads" / c.name;
    auto file = call("plugin:fs|open", {{"path", p(target)}, {"createNew", true}});
    ASSERT_TRUE(file) << file.error();
    auto rid = call("plugin:http|fetch", {{"method", "GET"}, {"url", server.origin + "/f"}});
    ASSERT_TRUE(call("plugin:http|fetch_send", {{"rid", rid.value()}}));
    // A handle that does not exist must be refused without taking anything from the body, as the
    // full size is still counted afterwards.
    EXPECT_FALSE(call("plugin:http|fetch_read_body", {{"rid", rid.value()}, {"file", 999}}));
    uint64_t written = 0;
    core::Result<Json> n = Json();
    while (
        (n = call("plugin:http|fetch_read_body", {{"rid", rid.value()}, {"file", file.value()}})) &&
        n.value().get<uint64_t>() > 0)
      written += n.value().get<uint64_t>();
    ASSERT_TRUE(call("plugin:resources|close", {{"rid", file.value()}}));
    // The last answer is a count of 0 for the whole body and an error for the cut one, while the
    // bytes written are the same.
    EXPECT_EQ(bool(n), c.whole) << c.name;
    EXPECT_EQ(written, body.size()) << c.name;
    EXPECT_EQ(core::read_file(target).value(), body) << c.name;
  }
}

// A body read into a file that is stopped while the call waits for more
// answers what it wrote, so a paused download resumes after those bytes.
TEST_F(Services, StoppedFileReadAnswersWhatItWrote) {
  // The server holds the connection open after 1000 bytes, so the read neither completes nor fails
  // by itself.
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'),
                       true);
  const auto target = home_ / "Downloads" / "paused.bin";
  auto file = call("plugin:fs|open", {{"path", p(target)}, {"createNew", true}});
  ASSERT_TRUE(file) << file.error();
  auto rid = call("plugin:http|fetch", {{"method", "GET"}, {"url", server.origin + "/f"}});
  ASSERT_TRUE(call("plugin:http|fetch_send", {{"rid", rid.value()}}));
  core::Result<Json> n = Json();
  // The call blocks while it waits for more of the body, so it needs a thread of its own; this
  // thread then stops it.
  std::thread reader([&] {
    n = call("plugin:http|fetch_read_body", {{"rid", rid.value()}, {"file", file.value()}});
  });
  // The bytes are in the file; the call now waits for more of the body.
  while (fs::file_size(target) < 1000) std::this_thread::yield();
  ASSERT_TRUE(call("plugin:http|fetch_cancel", {{"rid", rid.value()}}));
  // `n` is written by the other thread, so it may be read only after the join.
  reader.join();
  ASSERT_TRUE(n) << n.error();
  // A stopped read answers 1000 and not an error, since the caller could not tell otherwise how
  // much of the file is good. The next read on the same transfer does fail.
  EXPECT_EQ(n.value().get<uint64_t>(), 1000u);
  EXPECT_FALSE(call("plugin:http|fetch_read_body", {{"rid", rid.value()}, {"file", file.value()}}));
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", file.value()}}));
}

// Quitting with a download open: a transfer that waits for more of its body
// ends with the runtime instead of holding the quit until the runtime gives up
// on it. Run in a process of its own, as the runtime does not start again.
TEST_F(Services, AQuitEndsAnOpenTransfer) {
  // This style runs the test binary again for the child, which avoids forking a process that
  // already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports by exit code: 0 when the body ended with an error, 1 when the read was still
  // waiting after ten seconds, 2 when the setup failed. It leaves through _Exit, which runs no
  // destructors, so the join in OneShotServer cannot hold it.
  EXPECT_EXIT(
      {
        OneShotServer server(
            "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'), true);
        auto rid = call("plugin:http|fetch", {{"method", "GET"}, {"url", server.origin + "/f"}});
        if (!rid || !call("plugin:http|fetch_send", {{"rid", rid.value()}})) std::_Exit(2);
        core::Runtime::shutdown(30s);
        // The body ends (with an error, after what had come by then, if anything: on a busy
        // machine the quit may come before the first bytes) instead of waiting for the rest.
        std::thread reader([&] {
          while (call("plugin:http|fetch_read_body", {{"rid", rid.value()}})) {
          }
          std::_Exit(0);
        });
        reader.detach();
        std::this_thread::sleep_for(10s);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Services, FetchAllowList) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The scheme must be https and the host the allowed domain or a name below it, on whatever port.
  // The look-alikes fail on both sides: one only begins with the domain and the other ends with it
  // but lacks the dot before it. A user name in the address is refused even with a good host.
  const Case cases[] = {
      {"https://api.mirola.app/api/x", true},  {"https://x.mirola.app/", true},
      {"https://mirola.app/", true},           {"https://a.b.mirola.app:8443/p", true},
      {"http://api.mirola.app/x", false},      {"https://other.org/", false},
      {"https://mirola.app.evil.org/", false}, {"https://evilmirola.app/", false},
      {"https://user@api.mirola.app/", false}, {"ftp://api.mirola.app/", false},
      {"http://127.0.0.1:9/", false},          {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_allowed(c.url, app_context()), c.allowed) << c.url;
  // The operation itself must apply the rule, not just the function behind it.
  EXPECT_FALSE(call("plugin:http|fetch", {{"url", "https://other.org/"}}));

  ::setenv("OMNIDESK_API_ORIGIN", "http://127.0.0.1:8080", 1);
  // With a loopback origin configured on port 8080, an address on port 9 passes as well, so the
  // port is not compared. The same loopback address was refused in the table above.
  auto ctx = build_context().value();
  EXPECT_TRUE(fetch_allowed("http://127.0.0.1:9/x", ctx));
  ::setenv("OMNIDESK_API_ORIGIN", "http://api.example.org", 1);
  // A plain http origin on another host is refused when the context is built, before a request
  // could be made with it.
  EXPECT_FALSE(build_context());
}

TEST_F(Services, StoreRoundTripIsPrivate) {
  auto rid = call("plugin:store|load", {{"path", "auth.json"}});
  ASSERT_TRUE(rid);
  Json store = {{"rid", rid.value()}};
  ASSERT_TRUE(call("plugin:store|set", {{"rid", rid.value()}, {"key", "token"}, {"value", "t-1"}}));
  ASSERT_TRUE(call("plugin:store|save", store));
  // Set after the save and so only in memory: the reload must drop this key and bring back `token`
  // from the file.
  ASSERT_TRUE(call("plugin:store|set", {{"rid", rid.value()}, {"key", "unsaved"}, {"value", 1}}));
  ASSERT_TRUE(call("plugin:store|reload", store));
  EXPECT_EQ(call("plugin:store|get", {{"rid", rid.value()}, {"key", "token"}}).value(), "t-1");
  // A missing key is answered with null and not with an error.
  EXPECT_EQ(call("plugin:store|get", {{"rid", rid.value()}, {"key", "unsaved"}}).value(), nullptr);
  EXPECT_EQ(call("plugin:store|keys", store).value(), Json::array({"token"}));
  // Asking for a store that is already loaded gives the same handle, so two users of the file
  // share one state.
  EXPECT_EQ(call("plugin:store|get_store", {{"path", "auth.json"}}).value(), rid.value());
  auto file = app_.data_dir() / "auth.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file holds a login token, so nobody but its owner may read it; the text check after this
  // shows that the mode belongs to the file that really has the token.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(core::read_file(file).value().find("t-1"), std::string::npos);
  EXPECT_TRUE(
      call("plugin:store|delete", {{"rid", rid.value()}, {"key", "token"}}).value().get<bool>());
  EXPECT_EQ(call("plugin:store|length", store).value(), 0);
  // A store is named by a plain file name; a name with a folder in it, `..` or nothing could point
  // outside the data folder.
  for (const char* bad : {"../auth.json", "a/b.json", "..", ""})
    EXPECT_FALSE(call("plugin:store|load", {{"path", bad}})) << bad;
}

TEST_F(Services, Paths) {
  // Both folders come from the user-dirs.dirs file written by SetUp; the videos folder lies
  // outside home, so a built-in default would not match.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "download"}}).value(),
            p(home_ / "Downloads"));
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "video"}}).value(),
            p(root_ / "videos"));
  // The parts are joined and then folded: /a/b/../c becomes /a/c.
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"/a", "b", "../c"}}}).value(), "/a/c");
  // Only the given ending is cut, once, so `.tar` stays; extname answers without the dot.
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b.tar.gz"}, {"ext", ".gz"}}).value(),
            "b.tar");
  EXPECT_EQ(call("plugin:path|extname", {{"path", "/a/b.txt"}}).value(), "txt");
  EXPECT_EQ(call("plugin:path|dirname", {{"path", "/a/b.txt"}}).value(), "/a");
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "a"}}).value(), false);
  EXPECT_EQ(call("plugin:app|version", Json::object()).value(), "0.1.2");
}

TEST_F(Services, FetchStreamsLargeBodyAndCancels) {
  const char* standin = std::getenv("OMNIDESK_STANDIN_URL");
  if (!standin) GTEST_SKIP() << "no stand-in platform";
  ::setenv("OMNIDESK_API_ORIGIN", standin, 1);
  set_app_context(build_context().value());
  // 50 MiB, far above the growth allowed below, so a body held in memory could not go unnoticed.
  const size_t size = 50u << 20;
  auto rid = call(
      "plugin:http|fetch",
      {{"method", "GET"}, {"url", std::string(standin) + "/__host/bytes/" + std::to_string(size)}});
  ASSERT_TRUE(rid) << rid.error();
  auto head = call("plugin:http|fetch_send", {{"rid", rid.value()}});
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value()["status"], 200);
  size_t got = 0, chunks = 0, biggest = 0;
  // Taken after the headers and before the first chunk, so that just the reading of the body is
  // measured.
  const size_t rss_before = rss_kib();
  size_t rss_peak = rss_before;
  while (true) {
    auto chunk = call("plugin:http|fetch_read_body", {{"rid", rid.value()}});
    ASSERT_TRUE(chunk);
    if (chunk.value().get_binary().empty()) break;
    got += chunk.value().get_binary().size();
    biggest = std::max(biggest, chunk.value().get_binary().size());
    ++chunks;
    rss_peak = std::max(rss_peak, rss_kib());
  }
  EXPECT_EQ(got, size);
  EXPECT_GT(chunks, 10u);
  // A chunk has at most 1 MiB, so 50 MiB cannot arrive in fewer than 50 chunks.
  EXPECT_LE(biggest, size_t(1) << 20);
  if (testing_support::kResidentBoundsHold) {
    // The figures are in KiB, so the bound is 16384 KiB, or 16 MiB.
    EXPECT_LT(rss_peak - rss_before, size_t(16) << 10)
        << "the body is held in memory, not streamed";
  }

  auto rid2 = call("plugin:http|fetch",
                   {{"url", std::string(standin) + "/__host/bytes/" + std::to_string(size)}});
  ASSERT_TRUE(call("plugin:http|fetch_send", {{"rid", rid2.value()}}));
  // One chunk is read first, so the cancel meets a body that is under way; a read after it must
  // fail and not look like the end of the body.
  ASSERT_TRUE(call("plugin:http|fetch_read_body", {{"rid", rid2.value()}}));
  EXPECT_TRUE(call("plugin:http|fetch_cancel_body", {{"rid", rid2.value()}}));
  EXPECT_FALSE(call("plugin:http|fetch_read_body", {{"rid", rid2.value()}}));

  // The first address is allowed, so the fetch is accepted. The redirect target is known only once
  // the answer arrives, which is why the refusal comes from fetch_send, and its text names the
  // host.
  auto hop = call("plugin:http|fetch",
                  {{"url", std::string(standin) + "/__host/redirect?to=https://evil.org/"}});
  ASSERT_TRUE(hop);
  auto refused = call("plugin:http|fetch_send", {{"rid", hop.value()}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("evil.org"), std::string::npos);
}

TEST_F(Services, FetchRefusesLineBreaksAndDropsCredentialsAcrossOrigins) {
  struct Case {
    // A line break in the method, a header name or a value would let the text after it pass as a
    // header of its own. A lone CR or LF counts too, as some servers accept either as the end of a
    // line.
    const char *method, *name, *value;
  } cases[] = {{"GET\r\nX-Injected: 1", "X-A", "1"},
               {"GET", "X-A\r\nX-Injected", "1"},
               {"GET", "X-A", "1\nX-Injected: 2"},
               {"POST", "X-A", "1\r"}};
  for (const auto& c : cases) {
    auto r =
        call("plugin:http|fetch", {{"url", "https://api.mirola.app/x"},
                                   {"method", c.method},
                                   {"headers", Json::array({Json::array({c.name, c.value})})}});
    EXPECT_FALSE(r) << c.method << " " << c.name << " " << c.value;
  }

  const char* standin = std::getenv("OMNIDESK_STANDIN_URL");
  if (!standin) GTEST_SKIP() << "no stand-in platform";
  std::string other = standin;
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  ::setenv("OMNIDESK_API_ORIGIN", standin, 1);
  ::setenv("OMNIDESK_WEB_ORIGIN", other.c_str(), 1);
  set_app_context(build_context().value());
  auto rid = call(
      "plugin:http|fetch",
      {{"url",
        std::string(standin) + "/__test/redirect?to=" + core::url_encode(other + "/__test/echo")},
       {"headers", Json::array({Json::array({"Authorization", "Bearer t"}),
                                Json::array({"Proxy-Authorization", "Basic cA=="}),
                                Json::array({"Cookie", "c=1"}), Json::array({"X-Plain", "p"})})}});
  ASSERT_TRUE(rid) << rid.error();
  auto head = call("plugin:http|fetch_send", {{"rid", rid.value()}});
  ASSERT_TRUE(head) << head.error();
  // The answer carries the address reached after the redirect, which proves that the other origin
  // was really asked.
  EXPECT_EQ(head.value()["url"], other + "/__test/echo");
  std::string body;
  for (;;) {
    auto chunk = call("plugin:http|fetch_read_body", {{"rid", rid.value()}});
    ASSERT_TRUE(chunk);
    if (chunk.value().get_binary().empty()) break;
    body.append(chunk.value().get_binary().begin(), chunk.value().get_binary().end());
  }
  // The echo page answers with the headers it received, so this looks at what went over the wire
  // and not at what the program meant to send.
  Json seen = Json::parse(body)["headers"];
  for (const char* dropped : {"authorization", "proxy-authorization", "cookie"})
    EXPECT_FALSE(seen.contains(dropped)) << dropped;
  // A harmless header must survive the redirect; otherwise dropping all headers would pass this
  // test too.
  EXPECT_EQ(seen["x-plain"], "p");
}

}  // namespace
}  // namespace host
