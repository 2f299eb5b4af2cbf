// The watcher, driven one tick at a time, against a private Xvfb and the stand-in.
#include "clipsync/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clipsync/backend.h"
#include "clipsync/local.h"
#include "clipsync/ops.h"
#include "clipsync/png.h"
#include "clipsync/send.h"
#include "clipsync/test_util.h"
#include "clipsync/x11_fixture.h"
#include "sync/hash.h"

namespace clipsync {
namespace {

class ClipWatcher : public X11Clip {
 protected:
  void SetUp() override {
    X11Clip::SetUp();
    // A skip in the base class returns only from its own SetUp, so it has to be checked again
    // before anything is built on the display.
    if (IsSkipped()) return;
    using sync::standin_url;
    REQUIRE_STANDIN();
    user = sync::fresh_user();
    dev = std::make_unique<ClipDevice>(tmp.path() / "A");
    dev->enroll("A", user);
    dev->allow_all();
    set_auto_send(true);
    // The watcher gets the same shared state that the device's commands use, which is how it
    // learns the hashes of what those commands copied.
    watcher = std::make_unique<Watcher>(dev->app, cs().inner, dev->st);
  }
  ClipState& cs() { return dev->app.state<ClipState>(); }
  void set_auto_send(bool on) {
    auto in = dev->st.locked();
    in->cfg.clipAutoSend = on;
  }
  // Another program copies `text`; waits until the clipboard holds it.
  void copy(const std::string& text) {
    sync::write_text(tmp.path() / "in", text);
    ASSERT_TRUE(xclip_copy(tmp.path() / "in", "UTF8_STRING"));
    ASSERT_EQ(backend::read_text(kReadMax).value(), text);
  }
  std::vector<std::string> sent_texts() {
    std::vector<std::string> out;
    for (const auto& e : dev->events("clip:sent")) out.push_back(e["text"].get<std::string>());
    return out;
  }
  int64_t user = 0;
  // Declared before the watcher, which keeps references to its app and state: members are
  // destroyed in reverse, so the watcher goes first.
  std::unique_ptr<ClipDevice> dev;
  std::unique_ptr<Watcher> watcher;
};

TEST_F(ClipWatcher, EachChangeIsSentAndARepeatIsNot) {
  // The second "A" is a fresh copy of the same content and must stay unsent. The last one follows
  // "B" and counts as new again, since only the latest hash is remembered.
  for (const char* t : {"A", "A", "B", "A"}) {
    copy(t);
    watcher->tick();
    watcher->tick();
  }
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(ClipWatcher, WhatWeCopiedIsNotSentBack) {
  ClipDevice other(tmp.path() / "B");
  // Enrolled for the same user as the fixture's device, so that its items are ones this device can
  // copy.
  other.enroll("B", user);
  auto text = send_item(other.app, other.st, std::string("from B"), std::nullopt);
  ASSERT_TRUE(text.ok()) << text.error();
  // Two by two pixels at four bytes each make the 16 bytes.
  auto png = encode_png(Rgba{2, 2, std::string(16, '\x7f')});
  ASSERT_TRUE(png.ok());
  auto image = send_item(other.app, other.st, std::nullopt, image_payload(*png));
  ASSERT_TRUE(image.ok()) << image.error();
  for (const auto& item : {*text, *image}) {
    auto copied = copy_item(dev->st, cs(), item);
    ASSERT_TRUE(copied.ok()) << copied.error();
    // Two ticks per item, so that one of them has an even count and looks at images too.
    watcher->tick();
    watcher->tick();
  }
  EXPECT_TRUE(dev->events("clip:sent").empty());
  // Shows that the silence above came from the hashes and not from a watcher that sends nothing at
  // all.
  copy("mine");
  watcher->tick();
  EXPECT_EQ(sent_texts(), std::vector<std::string>{"mine"});
}

// A text the page copies as a secret stays local: the watcher and send-now
// never send it, and clipboard managers are told to keep no copy.
TEST_F(ClipWatcher, ASecretCopyIsNeverSent) {
  auto wrote = dev->call("clip_write_text", {{"text", "recovery-1234"}, {"secret", true}});
  ASSERT_TRUE(wrote.ok()) << wrote.error();
  EXPECT_EQ(sh("xclip -o -selection clipboard -t x-kde-passwordManagerHint"), "secret");
  // Three ticks include an even one, so the checks for images and files run as well if the text is
  // passed over.
  for (int i = 0; i < 3; ++i) watcher->tick();
  auto now = send_now(dev->app, dev->st, cs());
  ASSERT_FALSE(now.ok());
  EXPECT_EQ(now.error(), "Panodaki metin gizli olarak kopyalandı; gönderilmez");
  // An ordinary write has to clear the hint left by the secret one, and its text has to be sent as
  // usual.
  ASSERT_TRUE(dev->call("clip_write_text", {{"text", "plain"}}).ok());
  EXPECT_EQ(sh("xclip -o -selection clipboard -t x-kde-passwordManagerHint"), "");
  watcher->tick();
  EXPECT_EQ(sent_texts(), std::vector<std::string>{"plain"});
  // The flag must be a boolean: a string is refused, not taken as true or false.
  EXPECT_FALSE(dev->call("clip_write_text", {{"text", "x"}, {"secret", "yes"}}).ok());
}

// `png` with a text chunk before its end: the same picture, other bytes.
std::string with_text_chunk(const std::string& png) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The checksum that ends a PNG chunk, worked out bit by bit. It covers the chunk's type and data
  // but not its length field.
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xffffffff;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  std::string body = std::string("tEXt") + "Comment" + '\0' + "made elsewhere";
  // The length field counts the data without the four type bytes. Here the body is 4 + 7 + 1 + 14
  // = 26 bytes, so the length written is 22.
  std::string chunk = be32(static_cast<uint32_t>(body.size() - 4)) + body + be32(crc(body));
  const size_t iend = png.size() - 12;  // length, "IEND", CRC
  return png.substr(0, iend) + chunk + png.substr(iend);
}

// An image from another device whose bytes our encoder would write otherwise
// is read back as our own encoding, so it counts as new once, and only once.
TEST_F(ClipWatcher, AForeignPngIsSentBackOnce) {
  ClipDevice other(tmp.path() / "B");
  other.enroll("B", user);
  auto ours = encode_png(Rgba{2, 2, std::string(16, '\x40')});
  ASSERT_TRUE(ours.ok());
  std::string foreign = with_text_chunk(*ours);
  // Makes sure the altered file is still a valid picture, so that a later failure cannot come from
  // a broken chunk.
  ASSERT_TRUE(decode_png(foreign).ok());
  auto item = send_item(other.app, other.st, std::nullopt, image_payload(foreign));
  ASSERT_TRUE(item.ok()) << item.error();
  auto copied = copy_item(dev->st, cs(), *item);
  ASSERT_TRUE(copied.ok()) << copied.error();
  // Six ticks hold three looks at images. The first finds the re-encoded bytes, whose hash differs
  // from that of the copied item, and sends them; the other two find the hash just recorded.
  for (int i = 0; i < 6; ++i) watcher->tick();
  auto sent = dev->events("clip:sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["kind"], "image");
}

// The watcher as started for the program, on its own one-second rhythm.
TEST_F(ClipWatcher, ARunningWatcherSendsACopiedTextWithinTwoSeconds) {
  {
    std::lock_guard l(cs().inner->mu);
    // Set by hand, as start_once would do it, because run leaves its loop when this is false.
    cs().inner->in.running = true;
  }
  core::AbortHandle stop;
  std::thread runner([&] { watcher->run(stop.token()); });
  copy("typed elsewhere");
  auto copied = std::chrono::steady_clock::now();
  // Polls for the event so the test ends early on success. Two seconds leave room for one full
  // wait of the watcher plus the send.
  while (dev->events("clip:sent").empty() &&
         std::chrono::steady_clock::now() - copied < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The thread uses the token, the watcher and the device, so it is stopped and joined before the
  // result is checked and the test returns.
  stop.abort();
  runner.join();
  EXPECT_EQ(sent_texts(), std::vector<std::string>{"typed elsewhere"});
}

TEST_F(ClipWatcher, SkippedOncePerDistinctContent) {
  {
    auto in = dev->st.locked();
    // With text off even three bytes are refused, which gives the first of the three notices. The
    // second tick on the same text must add none.
    in->cfg.clipSendText = false;
  }
  copy("off");
  watcher->tick();
  watcher->tick();
  {
    auto in = dev->st.locked();
    in->cfg.clipSendText = true;
  }
  for (char c : {'y', 'z'}) {
    // Both texts are one byte over 256 KiB and differ only in their letter. Their hashes differ,
    // so each gets a notice of its own although size and reason are the same.
    ASSERT_TRUE(backend::write_text(std::string(262145, c)).ok());
    watcher->tick();
    watcher->tick();
  }
  auto skipped = dev->events("clip:skipped");
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_EQ(core::dump(skipped[0]), R"({"kind":"text","size":3,"limitMb":0,"name":null})");
  EXPECT_EQ(skipped[1]["limitMb"], 20);
  EXPECT_EQ(skipped[2]["size"], 262145);
  EXPECT_TRUE(dev->events("clip:sent").empty());
}

// Content far over the limit, which reads stop at twice the limit, gets its
// notice once, as content just over the limit does.
TEST_F(ClipWatcher, ContentOverTheReadBoundGetsItsNotice) {
  {
    auto in = dev->st.locked();
    in->cfg.clipMaxMb = 1;
  }
  Rgba huge{1100, 1100, std::string(1100 * 1100 * 4, '\0')};
  uint32_t seed = 7;
  // Pseudo-random bytes hardly compress, so the PNG stays close to the 4,840,000 bytes of raw
  // pixels and well over the read bound. The fixed seed gives the same picture on every run.
  for (auto& ch : huge.pixels) ch = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  auto png = encode_png(huge);
  ASSERT_TRUE(png.ok());
  ASSERT_GT(png->size(), 4 * MIB);
  // The limit is 1 MB and reads stop at twice that, so 3 MiB cannot be read in full.
  ASSERT_TRUE(backend::write_text(std::string(3 * MIB, 't')).ok());
  for (int i = 0; i < 4; ++i) watcher->tick();
  ASSERT_TRUE(backend::write_image_png(*png).ok());
  for (int i = 0; i < 4; ++i) watcher->tick();
  auto skipped = dev->events("clip:skipped");
  ASSERT_EQ(skipped.size(), 2u);
  // The size reported is the bound plus one, 2 * 1048576 + 1, and not the real 3 MiB, because
  // reading stopped before the real size was known.
  EXPECT_EQ(core::dump(skipped[0]), R"({"kind":"text","size":2097153,"limitMb":1,"name":null})");
  EXPECT_EQ(core::dump(skipped[1]),
            R"({"kind":"image","size":2097153,"limitMb":1,"name":"pano.png"})");
  EXPECT_TRUE(dev->events("clip:sent").empty());
}

// Off, or signed out (the engine stopped empties the token): nothing is read
// or sent until both hold again.
TEST_F(ClipWatcher, IdleWhileAutomaticSendingIsOffOrSignedOut) {
  // Kept so that the signed-out case can put the same token back afterwards.
  const std::string token = [&] {
    auto in = dev->st.locked();
    return in->token;
  }();
  ASSERT_FALSE(token.empty());
  auto set_token = [&](const std::string& t) {
    auto in = dev->st.locked();
    in->token = t;
  };
  struct Case {
    const char* name;
    bool auto_send;
    bool signed_in;
  };
  for (const Case& c : {Case{"auto send off", false, true}, Case{"signed out", true, false}}) {
    SCOPED_TRACE(c.name);
    set_auto_send(c.auto_send);
    set_token(c.signed_in ? token : "");
    // Leaves out the requests made by enrolling and by the previous case.
    dev->mark_requests();
    std::string text = std::string("waiting: ") + c.name;
    const std::string seen = cs().inner->in.last_hash;
    const size_t sent = sent_texts().size();
    copy(text);
    for (int i = 0; i < 3; ++i) watcher->tick();
    // An unchanged hash shows that no content got as far as is_new, so the text still counts as
    // new later.
    EXPECT_EQ(cs().inner->in.last_hash, seen);
    EXPECT_TRUE(dev->requests("/api/sync/").empty());
    EXPECT_EQ(sent_texts().size(), sent);
    set_auto_send(true);
    set_token(token);
    // One tick is enough whatever the count, since text is looked at on odd ticks too. It also
    // shows that a copy made while idle is picked up afterwards.
    watcher->tick();
    EXPECT_EQ(sent_texts().back(), text);
  }
  // One text for each of the two cases, with nothing sent twice.
  EXPECT_EQ(sent_texts().size(), 2u);
}

}  // namespace
}  // namespace clipsync
