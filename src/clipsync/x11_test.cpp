// The X11 clipboard against a private Xvfb, with xclip as the other program.
#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "clipsync/backend.h"
#include "clipsync/ops.h"
#include "clipsync/png.h"
#include "clipsync/send.h"
#include "clipsync/test_util.h"
#include "clipsync/x11_fixture.h"
#include "sync/hash.h"

// Xlib last: it defines Status, None and Success as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace clipsync {
namespace {

// The xclip process pastes after write_text() has returned, so the answer has to come from the
// owner thread that keeps the content. The "ü" is two bytes in UTF-8, which shows that the text
// passes through byte for byte.
TEST_F(X11Clip, OurTextIsServedAfterTheCallReturns) {
  ASSERT_TRUE(backend::write_text("merhaba dünya").ok());
  EXPECT_EQ(sh("xclip -o -selection clipboard"), "merhaba dünya");
  EXPECT_EQ(backend::read_text(kReadMax).value(), "merhaba dünya");
}

TEST_F(X11Clip, TextOfAnotherProgramAndBlankText) {
  sync::write_text(tmp.path() / "text", "from xclip");
  ASSERT_TRUE(xclip_copy(tmp.path() / "text", "UTF8_STRING"));
  EXPECT_EQ(backend::read_text(kReadMax).value(), "from xclip");
  // xclip_copy() compares the raw bytes of the UTF8_STRING target, so it succeeds for blank text
  // too. The nullopt below therefore means that read_text() treats spaces and newlines as no text,
  // not that the copy was still on its way.
  sync::write_text(tmp.path() / "blank", "  \n ");
  ASSERT_TRUE(xclip_copy(tmp.path() / "blank", "UTF8_STRING"));
  EXPECT_EQ(backend::read_text(kReadMax).value(), std::nullopt);
}

TEST_F(X11Clip, LargeImageThroughIncrAndBack) {
  // Random pixels hardly compress: 400 * 400 * 4 = 640000 bytes stay well above the 262144 of
  // INCR_CHUNK, so the owner has to send the PNG in pieces. The fixed seed gives the same image on
  // each run.
  Rgba img{400, 400, std::string(400 * 400 * 4, '\0')};
  std::mt19937 rng(7);
  for (auto& ch : img.pixels) ch = static_cast<char>(rng());
  auto png = encode_png(img);
  ASSERT_TRUE(png.ok());
  ASSERT_GT(png->size(), 256u * 1024);
  ASSERT_TRUE(backend::write_image_png(*png).ok());
  EXPECT_EQ(sh("xclip -o -selection clipboard -t image/png"), *png);
  EXPECT_EQ(backend::read_image_png(kReadMax).value(), *png);
  // Only an image is on offer, and that counts as no text rather than as an error.
  EXPECT_EQ(backend::read_text(kReadMax).value(), std::nullopt);
  EXPECT_FALSE(backend::write_image_png("not png").ok());
}

TEST_F(X11Clip, CopiedFilesAreFilesNotText) {
  auto a = tmp.path() / "a file.txt";
  sync::write_text(a, "A");
  core::fs::create_directories(tmp.path() / "folder");
  // The space in "a file.txt" is written as %20 and must come back decoded. The replacement hits
  // the first space of the whole path, so the temporary folder's own path must not contain one.
  // The folder entry is listed as well but is left out of the files read back.
  std::string list =
      fmt::format("file://{}\nfile://{}/folder\n",
                  std::string(a).replace(std::string(a).find(' '), 1, "%20"), tmp.path().string());
  sync::write_text(tmp.path() / "list", list);
  ASSERT_TRUE(xclip_copy(tmp.path() / "list", "text/uri-list"));
  EXPECT_EQ(backend::read_text(kReadMax).value(), std::nullopt);
  auto files = backend::read_file_list(kReadMax).value();
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, std::vector<core::fs::path>{a});
}

// Another program that serves its text in INCR chunks of 1 KiB, one every 400 ms,
// for at most 30 s: a paste far slower than any read may take.
class SlowOwner {
 public:
  // Returns only once run() owns the clipboard; a read started earlier could still reach the
  // previous owner.
  SlowOwner() : thread_([this] { run(); }) {
    while (!ready_) usleep(10000);
  }
  // run() looks at stop_ between events, so the join waits for little more than one 400 ms pause.
  ~SlowOwner() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    Display* d = XOpenDisplay(nullptr);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
    const Atom targets = atom("TARGETS"), utf8 = atom("UTF8_STRING");
    XSetSelectionOwner(d, atom("CLIPBOARD"), w, CurrentTime);
    // The round trip makes the server process the claim before ready_ lets the constructor return.
    XSync(d, False);
    ready_ = true;
    Window requestor = 0;
    Atom prop = 0;
    const std::string chunk(1024, 'z');
    for (auto end = backend::Clock::now() + std::chrono::seconds(30);
         !stop_ && backend::Clock::now() < end;) {
      // Polls instead of blocking in XNextEvent, which would not notice stop_ or the 30 s end
      // while no event arrives.
      if (!XPending(d)) {
        usleep(10000);
        continue;
      }
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& rq = ev.xselectionrequest;
        if (rq.target == targets) {
          Atom offered[] = {targets, utf8};
          XChangeProperty(d, rq.requestor, rq.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(offered), 2);
        } else {
          // Xlib takes format 32 data as an array of long, whatever the size of long. The value
          // only announces a size; Conn::convert() looks at the INCR type and does not use it.
          long size = 1 << 20;
          // Must come before the reply: the reader's deletion of the INCR property asks for the
          // first chunk, and without this mask that event would not arrive.
          XSelectInput(d, rq.requestor, PropertyChangeMask);
          XChangeProperty(d, rq.requestor, rq.property, atom("INCR"), 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          requestor = rq.requestor;
          prop = rq.property;
        }
        XEvent reply{};
        reply.xselection = {SelectionNotify, 0,         True,        d,      rq.requestor,
                            rq.selection,    rq.target, rq.property, rq.time};
        XSendEvent(d, rq.requestor, False, 0, &reply);
      } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete &&
                 ev.xproperty.window == requestor && ev.xproperty.atom == prop) {
        // 400 ms is below the 1 s READ_WAIT, so no single wait runs out, and no empty chunk ever
        // closes the transfer. Only the deadline of the whole read can end it, after about 12
        // chunks in 5 s.
        usleep(400000);
        XChangeProperty(d, requestor, prop, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(chunk.data()),
                        static_cast<int>(chunk.size()));
      }
      XFlush(d);
    }
    XCloseDisplay(d);
  }

  // Declared before thread_, because members are initialised in this order and run() uses both
  // flags as soon as the thread starts.
  std::atomic<bool> ready_{false}, stop_{false};
  std::thread thread_;
};

TEST_F(X11Clip, ReadsEndAtTheSizeAndTimeLimits) {
  // 3 MiB leaves the owner as 12 chunks of 256 KiB. With a limit of 2 MiB, eight chunks just fit
  // and the ninth brings the total to 2304 KiB, which ends the read with an error instead of a cut
  // text.
  const std::string big(3 << 20, 'x');
  ASSERT_TRUE(backend::write_text(big).ok());
  auto over = backend::read_text(2 << 20);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "Pano içeriği okuma sınırını (2 MB) aşıyor");
  auto whole = backend::read_text(kReadMax);
  ASSERT_TRUE(whole.ok()) << whole.error();
  ASSERT_TRUE(whole.value());
  EXPECT_EQ(whole.value()->size(), big.size());
  // Compared as a bool, so a mismatch does not print two strings of 3 MiB.
  EXPECT_TRUE(*whole.value() == big);

  // Takes the clipboard away from our owner, which drops its content on SelectionClear.
  SlowOwner slow;
  auto slowly = backend::read_text(kReadMax);
  ASSERT_FALSE(slowly.ok());
  EXPECT_EQ(slowly.error(), "Pano 5 saniye içinde okunamadı");
}

TEST_F(X11Clip, CopyAndSendNowAgainstTheStandIn) {
  using sync::standin_url;
  REQUIRE_STANDIN();
  sync::standin("POST", "/__test/reset");
  ClipDevice a(tmp.path() / "A"), b(tmp.path() / "B");
  int64_t user = sync::fresh_user();
  a.enroll("A", user);
  b.enroll("B", user);
  ClipState& cs = a.app.state<ClipState>();
  // A long text from B arrives cut and is fetched whole.
  std::string long_text(3000, 'q');
  auto sent = send_item(b.app, b.st, long_text, std::nullopt);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(sent->textTruncated.value_or(false));
  auto copied = copy_item(a.st, cs, *sent);
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(sh("xclip -o -selection clipboard"), long_text);
  // The hash is that of the full 3000 characters, not of the cut text that arrived in the item.
  EXPECT_EQ(cs.inner->in.applied_hash, sync::sha_hex(long_text));

  // Send-now: every kind off before the configuration is loaded.
  auto r = send_now(a.app, a.st, cs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Metin gönderimi kapalı (Pano ayarları)");
  a.allow_all();
  r = send_now(a.app, a.st, cs);
  ASSERT_TRUE(r.ok()) << r.error();
  // The clipboard still holds long_text from copy_item() above; the returned item carries only its
  // first 1000 characters.
  EXPECT_EQ(r->text, long_text.substr(0, 1000));
  // 262145 is 256 * 1024 + 1, one byte over the limit.
  ASSERT_TRUE(backend::write_text(std::string(262145, 'x')).ok());
  r = send_now(a.app, a.st, cs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Metin 256 KB sınırını aşıyor");
}

// The image and file rows of the send-now errors; each row puts its content on
// the clipboard and sets the switches and the limit.
TEST_F(X11Clip, SendNowImageAndFileRows) {
  using sync::standin_url;
  REQUIRE_STANDIN();
  ClipDevice a(tmp.path() / "A");
  a.enroll("A");
  ClipState& cs = a.app.state<ClipState>();
  // 600 * 600 * 4 = 1440000 bytes of noise give a PNG between one and two times the 1 MB limit, so
  // its error can name the real size. The 1100 x 1100 image below exceeds 4 MiB, yet its row
  // expects "2.0 MB", twice the limit and not its true size.
  Rgba img{600, 600, std::string(600 * 600 * 4, '\0')};
  std::mt19937 rng(3);
  for (auto& ch : img.pixels) ch = static_cast<char>(rng());
  auto big_png = encode_png(img);
  ASSERT_TRUE(big_png.ok());
  ASSERT_GT(big_png->size(), MIB);
  Rgba huge{1100, 1100, std::string(1100 * 1100 * 4, '\0')};
  for (auto& ch : huge.pixels) ch = static_cast<char>(rng());
  auto huge_png = encode_png(huge);
  ASSERT_TRUE(huge_png.ok());
  ASSERT_GT(huge_png->size(), 4 * MIB);
  auto file = [&](const char* name, size_t size) {
    auto p = tmp.path() / name;
    sync::write_text(p, fresh_content(std::string(size, 'f')));
    return p;
  };
  // Paths go into the list without percent-encoding, so names used here must not need it.
  auto copy_files = [&](std::vector<core::fs::path> paths) {
    std::string list;
    for (const auto& p : paths) list += "file://" + p.string() + "\n";
    sync::write_text(tmp.path() / "list", list);
    ASSERT_TRUE(xclip_copy(tmp.path() / "list", "text/uri-list"));
  };
  // over.bin is one byte past 1 MiB, which is why its error reads "1.0 MB > sınır 1 MB": the
  // excess vanishes in rounding.
  auto one = file("one.txt", 10), over = file("over.bin", MIB + 1), three = file("three.txt", 5);
  core::fs::create_directories(tmp.path() / "folder");
  // A row without `error` expects success and must set last_name, which is compared with the
  // returned item. `sent` counts in failing rows too, since files before the failing one have
  // already gone out.
  struct Row {
    const char* what;
    std::function<void()> put;
    bool image_on, file_on;
    std::optional<std::string> error;
    size_t sent;  // "clip:sent" events of the row
    const char* last_name = nullptr;
  } rows[] = {
      {"image off", [&] { ASSERT_TRUE(backend::write_image_png(*big_png).ok()); }, false, true,
       "Görsel gönderimi kapalı (Pano ayarları)", 0},
      {"image over the limit", [&] { ASSERT_TRUE(backend::write_image_png(*big_png).ok()); }, true,
       true,
       fmt::format("Görsel {:.1f} MB > sınır 1 MB", static_cast<double>(big_png->size()) / MIB), 0},
      {"image over twice the limit", [&] { ASSERT_TRUE(backend::write_image_png(*huge_png).ok()); },
       true, true, "Görsel 2.0 MB > sınır 1 MB", 0},
      {"text over twice the limit",
       [&] { ASSERT_TRUE(backend::write_text(std::string(3 * MIB, 't')).ok()); }, true, true,
       "Metin 256 KB sınırını aşıyor", 0},
      {"files off", [&] { copy_files({one}); }, true, false,
       "Dosya gönderimi kapalı (Pano ayarları)", 0},
      {"second of three over the limit",
       [&] {
         // one.txt is sent, over.bin fails and three.txt is not tried: one event together with the
         // error.
         copy_files({one, over, three});
       },
       true, true, "over.bin 1.0 MB > sınır 1 MB", 1},
      {"two files",
       [&] {
         copy_files({one, three});
       },
       true, true, std::nullopt, 2, "three.txt"},
      {"only a folder", [&] { copy_files({tmp.path() / "folder"}); }, true, true,
       "Panoda metin, görsel ya da dosya yok", 0},
      // A regular file whose every read fails (at offset 0 nothing is mapped).
      {"an unreadable file after a sent one",
       [&] {
         copy_files({one, "/proc/self/mem"});
       },
       true, true, "mem okunamadı: Giriş/çıkış hatası (os error 5)", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    {
      // The inner block releases the state before send_now() is handed a.st. All four settings are
      // written for each row, so none carries over from the row before.
      auto in = a.st.locked();
      in->cfg.clipSendText = true;
      in->cfg.clipSendImage = row.image_on;
      in->cfg.clipSendFile = row.file_on;
      in->cfg.clipMaxMb = 1;
    }
    row.put();
    // Events pile up over the rows, so only the difference belongs to this one.
    size_t before = a.events("clip:sent").size();
    auto r = send_now(a.app, a.st, cs);
    if (row.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *row.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->fileName, row.last_name);
    }
    EXPECT_EQ(a.events("clip:sent").size() - before, row.sent);
  }
}

}  // namespace
}  // namespace clipsync
