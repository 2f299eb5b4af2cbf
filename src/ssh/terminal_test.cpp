/*
 * Runs terminal sessions against an SSH server and checks what the page would see: the order and
 * size of output events, flow control by acknowledgement, taking a session up again, and the
 * single closing event. Tests send shell commands through the ssh_ functions, while each session's
 * task emits events into a RecordingApp; the fixture's helpers poll those recorded events, since
 * output arrives on another thread. Whoever waits for output must also acknowledge it, or a
 * session stops reading once its window is full. The key-file test at the end needs no server.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/runtime.h"
#include "lib/router/router.h"
#include "ssh/commands.h"
#include "ssh/terminal.h"
#include "support/recording_app.h"
#include "support/ssh_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::SshServer;

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SSH(srv_);
    root_ = testing_support::fresh_test_root("od-ssh-term");
    app_ = std::make_unique<testing_support::RecordingApp>(root_);
  }
  // A session's task emits into app_ until it ends: each one has ended
  // before the fixture goes.
  void TearDown() override {
    // This also runs after a skipped SetUp; opened_ is empty then, so app_ is not touched. Closing
    // a session that is already gone does nothing, and the wait is at most 200 times 50 ms, 10
    // seconds per identifier.
    for (const auto& [id, times] : opened_) {
      ssh::ssh_close(st_, id);
      for (int i = 0; i < 200 && closed(id) < times; ++i) std::this_thread::sleep_for(50ms);
    }
    fs::remove_all(root_);
  }

  core::Status open(const std::string& id, uint32_t cols = 80, uint32_t rows = 24) {
    auto opened = ssh::ssh_connect(*app_, st_, id, srv_.host, srv_.port, srv_.user, srv_.password,
                                   std::nullopt, cols, rows);
    // Only a successful connect starts a task and so leads to a closing event; counting a failed
    // one would make TearDown wait for an event that never comes.
    if (opened.ok()) ++opened_[id];
    return opened;
  }
  // Everything the session printed so far, in event order.
  std::string output(const std::string& id) {
    std::string out;
    for (const auto& e : app_->events_named("ssh://output")) {
      if (e.payload["session_id"] != id) continue;
      for (const auto& b : e.payload["data"]) out += static_cast<char>(b.get<int>());
    }
    return out;
  }
  // Acknowledges everything the session printed so far, as the page does once written.
  void ack_all(const std::string& id, ssh::SshState& st) {
    size_t printed = output(id).size();
    // ssh_ack takes an increment, not a total: with 500 bytes printed and 300 acknowledged before,
    // it is told 200.
    ssh::ssh_ack(st, id, printed - acked_[id]);
    acked_[id] = printed;
  }
  bool wait_output(const std::string& id, const std::string& needle) {
    return wait_output(id, needle, st_);
  }
  // Acknowledges in each round, because text that lies more than kOutputWindow bytes ahead would
  // otherwise never arrive. Gives up after about 10 seconds.
  bool wait_output(const std::string& id, const std::string& needle, ssh::SshState& st) {
    for (int i = 0; i < 200; ++i) {
      ack_all(id, st);
      if (output(id).find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits until the session's output has stopped growing for `quiet`.
  size_t settled_output(const std::string& id, std::chrono::milliseconds quiet) {
    size_t last = output(id).size();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(quiet);
      size_t now = output(id).size();
      if (now == last) return now;
      last = now;
    }
    return last;
  }
  size_t closed(const std::string& id) {
    size_t n = 0;
    for (const auto& e : app_->events_named("ssh://closed")) n += e.payload == id;
    return n;
  }

  SshServer srv_;
  // Running total per identifier, from which ack_all works out the next increment.
  std::map<std::string, size_t> acked_;
  std::map<std::string, size_t> opened_;  // times each session was opened
  fs::path root_;
  std::unique_ptr<testing_support::RecordingApp> app_;
  ssh::SshState st_;
};

TEST_F(Terminal, EchoWithMergedStandardErrorAndResize) {
  ASSERT_TRUE(open("t1", 80, 24).ok());
  // An empty write is accepted and queued, but the task sends nothing to the channel for it.
  ASSERT_TRUE(ssh::ssh_write(st_, "t1", "").ok());
  // The terminal echoes the typed line, so the tests search for a computed result: "42" and
  // "oops2" do not occur in the command itself and prove that the shell ran it.
  ASSERT_TRUE(ssh::ssh_write(st_, "t1", "echo $((40+2)); echo oops$((1+1)) 1>&2\n").ok());
  EXPECT_TRUE(wait_output("t1", "42")) << output("t1");
  EXPECT_TRUE(wait_output("t1", "oops2")) << output("t1");
  // ssh_resize takes columns first, while stty prints rows first, hence "50 132" below. The resize
  // is queued ahead of the write, so the shell already has the new size when stty runs.
  ssh::ssh_resize(st_, "t1", 132, 50);
  ASSERT_TRUE(ssh::ssh_write(st_, "t1", "stty size\n").ok());
  EXPECT_TRUE(wait_output("t1", "50 132")) << output("t1");
  ssh::ssh_close(st_, "t1");
}

TEST_F(Terminal, LargeOutputArrivesWholeAndInOrder) {
  auto opened = open("big");
  ASSERT_TRUE(opened.ok()) << opened.error();
  // The numbers take 1,088,895 digits and, as the terminal ends lines with "\r\n", 400,000 more
  // bytes. That is beyond the 1,048,576 bytes of kOutputWindow, so the end arrives only if
  // acknowledging reopens the window.
  ASSERT_TRUE(ssh::ssh_write(st_, "big", "stty -echo; seq 1 200000; echo done-$((1+1))\n").ok());
  ASSERT_TRUE(wait_output("big", "done-2"));
  std::string out = output("big");
  auto first = out.find("1\r\n2\r\n3\r\n");
  auto last = out.find("\r\n199999\r\n200000\r\n");
  ASSERT_NE(first, std::string::npos) << out.substr(0, 300);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, last);
  EXPECT_NE(out.find("\r\n100000\r\n100001\r\n"), std::string::npos);
  ssh::ssh_close(st_, "big");
}

// A server that prints without end is read only as far as the page has
// acknowledged; keystrokes still reach it, and acknowledging lets the rest in.
TEST_F(Terminal, AFloodIsReadOnlyAsFarAsThePageAcknowledges) {
  ASSERT_TRUE(open("flood").ok());
  ASSERT_TRUE(ssh::ssh_write(st_, "flood", "stty -echo; yes flood-line\n").ok());
  // The task reads until no room is left, and the last read may overshoot by up to kOutputRead, so
  // the total settles between 1,048,576 and 1,064,960 bytes.
  size_t held = settled_output("flood", 400ms);
  EXPECT_GE(held, ssh::kOutputWindow);
  EXPECT_LE(held, ssh::kOutputWindow + ssh::kOutputRead);
  for (const auto& e : app_->events_named("ssh://output"))
    EXPECT_LE(e.payload["data"].size(), ssh::kOutputChunk);
  EXPECT_NE(output("flood").find("flood-line\r\nflood-line\r\n"), std::string::npos);

  ssh::ssh_ack(st_, "flood", held);
  // With the first `held` bytes acknowledged the window is empty again, so about one more window
  // comes in, under the same bounds.
  size_t more = settled_output("flood", 400ms) - held;
  EXPECT_GE(more, ssh::kOutputWindow);
  EXPECT_LE(more, ssh::kOutputWindow + ssh::kOutputRead);
  // Keeps ack_all's total in step with the direct ssh_ack above.
  acked_["flood"] = held;

  // The byte of Ctrl-C, which the terminal turns into an interrupt for `yes`. The window is full
  // here, so the task is not watching the socket; queueing the write wakes it, and instructions
  // are carried out before the next read.
  ASSERT_TRUE(ssh::ssh_write(st_, "flood", "\x03").ok());
  ASSERT_TRUE(ssh::ssh_write(st_, "flood", "echo after-$((1+1))\n").ok());
  EXPECT_TRUE(wait_output("flood", "after-2"));
  ssh::ssh_close(st_, "flood");
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
}

// A page loaded again lists the session: its login, its latest output and
// the offset after it, which the output events that follow start from. What
// the page that is gone never acknowledged holds the server back no more.
TEST_F(Terminal, APageLoadedAgainTakesTheSessionUpWhereItIs) {
  ASSERT_TRUE(open("kept").ok());
  ASSERT_TRUE(ssh::ssh_write(st_, "kept", "stty -echo; echo before-$((1+1))\n").ok());
  ASSERT_TRUE(wait_output("kept", "before-2"));
  size_t shown = settled_output("kept", 300ms);
  core::Json listed = ssh::ssh_sessions(st_);
  ASSERT_EQ(listed.size(), 1u);
  const core::Json& one = listed[0];
  EXPECT_EQ(one["sessionId"], "kept");
  EXPECT_EQ(one["host"], srv_.host);
  EXPECT_EQ(one["port"], srv_.port);
  EXPECT_EQ(one["username"], srv_.user);
  EXPECT_EQ(one["end"].get<uint64_t>(), shown);
  std::string recent;
  for (const auto& b : one["output"]) recent += static_cast<char>(b.get<int>());
  // The whole output is still far below kRecentOutput, so nothing has been cut from the front.
  EXPECT_EQ(recent, output("kept"));

  size_t events_before = app_->events_named("ssh://output").size();
  ASSERT_TRUE(ssh::ssh_write(st_, "kept", "echo after-$((1+1))\n").ok());
  ASSERT_TRUE(wait_output("kept", "after-2"));
  auto events = app_->events_named("ssh://output");
  ASSERT_GT(events.size(), events_before);
  // Offsets count from the session's first byte, so the first event after the listing starts
  // exactly at its `end`, with no gap or overlap.
  EXPECT_EQ(events[events_before].payload["offset"].get<uint64_t>(), shown);

  // A flood nobody acknowledges fills the window; the next listing frees it
  // and keeps only the latest kRecentOutput bytes, from a line's start.
  ASSERT_TRUE(ssh::ssh_write(st_, "kept", "yes flood-line\n").ok());
  size_t held = settled_output("kept", 400ms);
  // Listing sets the acknowledged count to the emitted one and queues an empty acknowledgement.
  // That wakes the task, which with a full window sleeps without watching the socket.
  listed = ssh::ssh_sessions(st_);
  EXPECT_EQ(listed[0]["end"].get<uint64_t>(), held);
  EXPECT_LE(listed[0]["output"].size(), ssh::kRecentOutput);
  // A flood line is 12 bytes with its "\r\n", so a newline lies well within the 4096 bytes
  // keep_recent searches, and the kept text begins at a line's "f".
  EXPECT_EQ(listed[0]["output"][0].get<int>(), 'f');
  EXPECT_GE(settled_output("kept", 400ms) - held, ssh::kOutputWindow);
  ASSERT_TRUE(ssh::ssh_write(st_, "kept", "\x03").ok());
  ssh::ssh_close(st_, "kept");
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
  EXPECT_EQ(ssh::ssh_sessions(st_), core::Json::array());
}

TEST_F(Terminal, ExitEndsTheSessionWithOneClosedEvent) {
  ASSERT_TRUE(open("t2").ok());
  ASSERT_TRUE(ssh::ssh_write(st_, "t2", "exit\n").ok());
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
  EXPECT_EQ(ssh::ssh_write(st_, "t2", "x").error(), "Oturum bulunamadı");
  // Leaves time for a wrongly repeated closing event to show up.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(closed("t2"), 1u);
  EXPECT_EQ(app_->events().back().event, "ssh://closed");
}

// Quitting the program with a terminal open: the session ends with the
// runtime instead of holding the quit until the runtime gives up on it.
// Run in a process of its own, as the runtime does not start again.
TEST_F(Terminal, AQuitEndsAnOpenSession) {
  // This style starts the test program anew for the child, which runs SetUp itself. Sessions
  // opened there do not reach the parent's opened_, so the parent's TearDown has none to wait for.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 2 if the session never got going, 1 if shutdown did not bring exactly one
  // closing event, and 0 otherwise. _Exit skips TearDown and destructors.
  EXPECT_EXIT(
      {
        if (!open("quit").ok() || !ssh::ssh_write(st_, "quit", "echo up-$((6*7))\n").ok() ||
            !wait_output("quit", "up-42"))
          std::_Exit(2);
        core::Runtime::shutdown(30s);
        std::_Exit(closed("quit") == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Terminal, CloseRunsQueuedWritesThenEnds) {
  ASSERT_TRUE(open("t3").ok());
  ASSERT_TRUE(ssh::ssh_write(st_, "t3", "echo queued-$((6*7))\n").ok());
  // The close instruction lines up behind the write, but the entry is removed at once, so the next
  // write already finds no session.
  ssh::ssh_close(st_, "t3");
  EXPECT_EQ(ssh::ssh_write(st_, "t3", "x").error(), "Oturum bulunamadı");
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(closed("t3"), 1u);
  ssh::ssh_close(st_, "t3");
}

TEST_F(Terminal, UnknownIdentifiersAndFailedConnects) {
  EXPECT_EQ(ssh::ssh_write(st_, "never", "x").error(), "Oturum bulunamadı");
  ssh::ssh_resize(st_, "never", 10, 10);
  ssh::ssh_close(st_, "never");

  ASSERT_TRUE(open("t4").ok());
  // Authentication fails before ssh_connect touches the session map, so the open session under the
  // same identifier must keep working.
  auto bad = ssh::ssh_connect(*app_, st_, "t4", srv_.host, srv_.port, srv_.user,
                              std::string("wrong"), std::nullopt, 80, 24);
  EXPECT_EQ(bad.error(), "Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)");
  ASSERT_TRUE(ssh::ssh_write(st_, "t4", "echo still-$((1+1))\n").ok());
  EXPECT_TRUE(wait_output("t4", "still-2"));
  ssh::ssh_close(st_, "t4");
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
}

TEST_F(Terminal, AReplacedSessionEndsAndTheNewOneStays) {
  ASSERT_TRUE(open("t5").ok());
  // Storing the second session destroys the first one's CmdSender, which closes its queue and ends
  // its task. On its way out that task compares queues before erasing, so it leaves the new entry
  // alone.
  ASSERT_TRUE(open("t5").ok());
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
  ASSERT_TRUE(ssh::ssh_write(st_, "t5", "echo second-$((2+2))\n").ok());
  EXPECT_TRUE(wait_output("t5", "second-4"));
  ssh::ssh_close(st_, "t5");
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 2, 10s));
}

// Writes sent one after another as separate calls, while every thread of the
// blocking pool is busy, reach the shell in the order they were sent.
TEST_F(Terminal, WritesArriveInTheOrderSent) {
  lib::Router router;
  ssh::register_commands(router);
  // The routed commands work on the app's own state, not on st_, so the session is opened there.
  // It is missing from opened_ too, so the test closes it and waits itself.
  auto& st = app_->state<ssh::SshState>();
  ASSERT_TRUE(ssh::ssh_connect(*app_, st, "order", srv_.host, srv_.port, srv_.user, srv_.password,
                               std::nullopt, 80, 24)
                  .ok());
  auto write = [&](const std::string& data) {
    ASSERT_TRUE(
        router.invoke({"ssh_write", {{"sessionId", "order"}, {"data", data}}}, *app_,
                      [](core::Result<core::Json> r) { EXPECT_TRUE(r.ok()) << r.error(); }));
  };
  // With echo off, `cat` returns each line once, which makes the output a plain record of the
  // order of arrival.
  write("stty -echo; echo rea$((1+1))dy; cat\n");
  ASSERT_TRUE(wait_output("order", "rea2dy", st));
  std::atomic<bool> busy = true;
  for (int i = 0; i < 32; ++i)
    core::Runtime::get().spawn_blocking([&busy] {
      while (busy) std::this_thread::sleep_for(1ms);
    });
  const int n = 300;
  std::string want;
  for (int i = 0; i < n; ++i) {
    std::string line = "w" + std::to_string(i) + "\n";
    want += line;
    write(line);
    // Short extra jobs among the writes would upset the order if writes depended on the blocking
    // pool.
    if (i % 10 == 0) core::Runtime::get().spawn_blocking([] { std::this_thread::sleep_for(5ms); });
  }
  bool done = wait_output("order", "w" + std::to_string(n - 1) + "\r\n", st);
  // Cleared before the assertion, which returns on failure and would leave the jobs looping.
  busy = false;
  ASSERT_TRUE(done) << output("order");
  std::string got;
  // The typed line holds "rea$((1+1))dy", so the first "rea2dy" is the shell's answer. Skipping
  // its 6 characters and the carriage returns leaves just the lines from `cat`.
  for (char c : output("order").substr(output("order").find("rea2dy") + 6))
    if (c != '\r') got += c;
  EXPECT_EQ(got.substr(got.find('w')), want);
  ASSERT_TRUE(router.invoke({"ssh_close", {{"sessionId", "order"}}}, *app_, [](auto) {}));
  ASSERT_TRUE(app_->wait_for_events("ssh://closed", 1, 10s));
}

TEST(KeyFile, Table) {
  auto dir = fs::temp_directory_path() / ("od-keyfile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A dummy in the shape of a key file; the reader only checks size and encoding.
  const std::string label = std::string("OPENSSH PRIV") + "ATE KEY-----\n";
  std::string key = "-----BEGIN " + label + "abc\n-----END " + label;
  auto put = [&](const std::string& name, const std::string& text) {
    // A fatal assertion cannot be used in a lambda that returns a value.
    EXPECT_TRUE(core::write_atomic(dir / name, text).ok());
    return (dir / name).string();
  };
  // Padded to exactly 65,536 bytes, the largest size accepted; one byte more is refused below.
  std::string exact = key + std::string(65536 - key.size(), 'x');
  EXPECT_EQ(*ssh::ssh_read_key_file(put("key", key)), key);
  EXPECT_EQ(*ssh::ssh_read_key_file(put("exact", exact)), exact);
  EXPECT_EQ(ssh::ssh_read_key_file(put("big", exact + "x")).error(),
            "Bu bir anahtar dosyasına benzemiyor (64 KB'dan büyük)");
  EXPECT_TRUE(ssh::ssh_read_key_file(put("pub", "ssh-ed25519 AAAAC3Nza test\n"))
                  .error()
                  .starts_with("Dosyada özel anahtar bulunamadı"));
  // The key text is present, but the byte 0xff is not valid UTF-8, so this is reported as a read
  // failure, like the missing file below.
  EXPECT_TRUE(
      ssh::ssh_read_key_file(put("bin", key + "\xff")).error().starts_with("Dosya okunamadı: "));
  EXPECT_TRUE(
      ssh::ssh_read_key_file((dir / "missing").string()).error().starts_with("Dosya okunamadı: "));
  fs::remove_all(dir);
}

}  // namespace
