// The watcher, driven one tick at a time, against a private Xvfb and the stand-in.
#include "clipsync/watcher.h"

#include <gtest/gtest.h>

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
    if (IsSkipped()) return;
    using sync::standin_url;
    REQUIRE_STANDIN();
    user = sync::fresh_user();
    dev = std::make_unique<ClipDevice>(tmp.path() / "A");
    dev->enroll("A", user);
    dev->allow_all();
    set_auto_send(true);
    watcher = std::make_unique<Watcher>(dev->app, cs().inner, dev->st);
  }
  ClipState& cs() { return dev->app.state<ClipState>(); }
  void set_auto_send(bool on) {
    auto l = dev->st.lock();
    dev->st.in.cfg.clipAutoSend = on;
  }
  // Another program copies `text`; waits until the clipboard holds it.
  void copy(const std::string& text) {
    sync::write_text(tmp.path() / "in", text);
    ASSERT_TRUE(xclip_copy(tmp.path() / "in", "UTF8_STRING"));
    ASSERT_EQ(backend::read_text(), text);
  }
  std::vector<std::string> sent_texts() {
    std::vector<std::string> out;
    for (const auto& e : dev->events("clip:sent")) out.push_back(e["text"].get<std::string>());
    return out;
  }
  int64_t user = 0;
  std::unique_ptr<ClipDevice> dev;
  std::unique_ptr<Watcher> watcher;
};

TEST_F(ClipWatcher, EachChangeIsSentAndARepeatIsNot) {
  for (const char* t : {"A", "A", "B", "A"}) {
    copy(t);
    watcher->tick();
    watcher->tick();
  }
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(ClipWatcher, WhatWeCopiedIsNotSentBack) {
  ClipDevice other(tmp.path() / "B");
  other.enroll("B", user);
  auto text = send_item(other.app, other.st, std::string("from B"), std::nullopt);
  ASSERT_TRUE(text.ok()) << text.error();
  auto png = encode_png(Rgba{2, 2, std::string(16, '\x7f')});
  ASSERT_TRUE(png.ok());
  auto image = send_item(other.app, other.st, std::nullopt, image_payload(*png));
  ASSERT_TRUE(image.ok()) << image.error();
  for (const auto& item : {*text, *image}) {
    auto copied = copy_item(dev->st, cs(), item);
    ASSERT_TRUE(copied.ok()) << copied.error();
    watcher->tick();
    watcher->tick();
  }
  EXPECT_TRUE(dev->events("clip:sent").empty());
  copy("mine");
  watcher->tick();
  EXPECT_EQ(sent_texts(), std::vector<std::string>{"mine"});
}

TEST_F(ClipWatcher, SkippedOncePerDistinctContent) {
  {
    auto l = dev->st.lock();
    dev->st.in.cfg.clipSendText = false;
  }
  copy("off");
  watcher->tick();
  watcher->tick();
  {
    auto l = dev->st.lock();
    dev->st.in.cfg.clipSendText = true;
  }
  for (char c : {'y', 'z'}) {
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

TEST_F(ClipWatcher, IdleWhileAutomaticSendingIsOff) {
  set_auto_send(false);
  mark_requests();
  copy("waiting");
  for (int i = 0; i < 3; ++i) watcher->tick();
  EXPECT_TRUE(cs().inner->in.last_hash.empty());
  EXPECT_TRUE(requests("/api/").empty());
  set_auto_send(true);
  watcher->tick();
  EXPECT_EQ(sent_texts(), std::vector<std::string>{"waiting"});
}

}  // namespace
}  // namespace clipsync
