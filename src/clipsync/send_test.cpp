/*
 * Runs sending, receiving and the settings commands against a test platform and checks them by the
 * requests it logged and the events the app emitted. The ClipSend fixture enrolls a device and
 * marks the request log before each test, so counts cover that test alone. Its helpers call
 * send_item directly, which leaves the user's switches and size setting out of play. The settings
 * tests build their own devices on a directory and read the results back through commands.
 */
#include "clipsync/send.h"

#include <gtest/gtest.h>

#include "clipsync/ops.h"
#include "clipsync/test_util.h"
#include "sync/config.h"
#include "sync/hash.h"

namespace clipsync {
namespace {

using core::Json;
using sync::standin;

// Gives each test a newly enrolled device in its own temporary directory, helpers to send a text
// or a file from it, and a way to make the platform misbehave.
class ClipSend : public ::testing::Test {
 protected:
  void SetUp() override {
    using sync::standin_url;
    REQUIRE_STANDIN();
    dev = std::make_unique<ClipDevice>(tmp.path() / "A");
    dev->enroll("A");
    dev->mark_requests();
  }
  // A fault for this test's requests alone.
  void fault(Json f) {
    f["auth"] = dev->auth;
    standin("POST", "/__test/fault", f);
  }
  core::Result<ClipItem> text(std::string t) {
    return send_item(dev->app, dev->st, t, std::nullopt);
  }
  core::Result<ClipItem> file(std::string data, std::string name = "f.bin") {
    return send_item(dev->app, dev->st, std::nullopt,
                     Payload{"file", "application/octet-stream", name, std::move(data)});
  }
  // Declared before the device so that it is destroyed after it: the directory outlives its user.
  sync::TempDir tmp;
  std::unique_ptr<ClipDevice> dev;
};

// The third text has only 131073 letters, but each takes two bytes in UTF-8, which makes 262146
// bytes. The empty text must go through.
TEST_F(ClipSend, TextLimitsInBytes) {
  struct Case {
    std::string text;
    bool sent;
  } cases[] = {
      {std::string(262144, 'a'), true},
      {std::string(262145, 'a'), false},
      {[] {
         std::string s;
         for (int i = 0; i < 131073; ++i) s += "ğ";
         return s;
       }(),
       false},
      {"", true},
  };
  for (const auto& c : cases) {
    auto r = text(c.text);
    if (c.sent) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->kind, "text");
      EXPECT_EQ(r->deviceId, dev->id());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Metin 256 KB'den büyük");
    }
  }
  auto posts = dev->requests("/api/sync/clipboard");
  // Two of the four texts are accepted, and the refused ones cause no request. The second post is
  // therefore the empty text.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1]["body"], R"({"kind":"text","text":""})");
  EXPECT_EQ(dev->events("clip:sent").size(), 2u);
}

// Exactly SERVER_LIMIT must pass. 52428800 / 4194304 is 12.5, hence twelve full blocks and a half
// one.
TEST_F(ClipSend, FiftyMebibytesInThirteenBlocksAndOneMoreByteRefused) {
  std::string data(52428800, '\0');
  // Marks each block with its own number, 1 to 13, so that no two blocks share a hash.
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i / 4194304 + 1);
  data = fresh_content(std::move(data));
  auto r = file(data, "big.bin");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->blocks);
  EXPECT_EQ(r->blocks->size(), 13u);
  EXPECT_EQ(r->size, 52428800);
  EXPECT_EQ(r->hash, sync::sha_hex(data));
  auto puts = dev->requests("/api/sync/blocks/");
  // The path prefix matches the block query too, which puts the uploads at 1 to 13. The last holds
  // 52428800 - 12 * 4194304 = 2097152 bytes.
  ASSERT_EQ(puts.size(), 14u);  // the query and 13 uploads
  EXPECT_EQ(puts[13]["size"], 2097152);
  auto sent = dev->events("clip:sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], to_json(*r));

  // One byte over the limit, refused by name before any block is cut.
  data.push_back('x');
  auto over = file(std::move(data), "big.bin");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "big.bin sunucu sınırı 50 MB'yi aşıyor");
}

// The query reports a repeated block as one missing name, but payload_body goes by position: the
// same block is uploaded twice and listed twice.
TEST_F(ClipSend, EqualBlocksUploadedOncePerPosition) {
  std::string block = fresh_content(std::string(sync::BLOCK_SIZE, 'z'));
  auto r = file(block + block + "tail");
  ASSERT_TRUE(r.ok()) << r.error();
  std::string name = sync::sha_hex(block);
  EXPECT_EQ(*r->blocks, (std::vector<std::string>{name, name, sync::sha_hex("tail")}));
  EXPECT_EQ(dev->requests("/api/sync/blocks/" + name).size(), 2u);
}

TEST_F(ClipSend, FailingSecondUploadStopsTheSend) {
  // Skipping one match lets the first block through and fails the second with 507.
  fault({{"method", "PUT"},
         {"path", "/api/sync/blocks/"},
         {"skip", 1},
         {"status", 507},
         {"body", {{"error", "Depo dolu"}}}});
  std::string data =
      fresh_content(std::string(sync::BLOCK_SIZE, 'a') + std::string(sync::BLOCK_SIZE, 'b') + "c");
  auto r = file(data);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Depo dolu");
  // The data has three blocks; the third is never tried.
  EXPECT_EQ(dev->requests("/api/sync/blocks/").size(), 3u);  // query, first, failing second
  // No record may be posted that names blocks the store did not get.
  EXPECT_TRUE(dev->requests("/api/sync/clipboard").empty());
  auto state = standin("GET", "/__test/state");
  // Nothing is rolled back: the block uploaded before the failure is still in the store.
  EXPECT_TRUE(state["sync"]["blocks"].contains(
      sync::sha_hex(std::string_view(data).substr(0, sync::BLOCK_SIZE))));
}

TEST_F(ClipSend, BlockQueryAnswers) {
  // An error status: every block goes up. A success that cannot be read: none does.
  fault({{"path", "/api/sync/blocks/check"}, {"status", 500}});
  std::string one = fresh_content("one"), two = fresh_content("two");
  // missing_blocks answers every name after the 500, so the one block is uploaded and the send
  // succeeds.
  ASSERT_TRUE(file(one).ok());
  EXPECT_EQ(dev->requests("/api/sync/blocks/" + sync::sha_hex(one)).size(), 1u);
  fault({{"path", "/api/sync/blocks/check"}, {"status", 200}, {"body", "not json"}});
  auto r = file(two);
  // Nothing counts as missing here, so the record is posted with a block the store never received,
  // and the platform itself refuses it.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Eksik blok");
  EXPECT_TRUE(dev->requests("/api/sync/blocks/" + sync::sha_hex(two)).empty());
}

TEST_F(ClipSend, CutRepliesWhoseBodyIsNotTheAnswerGoOn) {
  // A block upload is answered by its status; a block query whose list is cut short
  // counts as naming nothing missing.
  std::string data = fresh_content("cut replies");
  std::string block = "/api/sync/blocks/" + sync::sha_hex(data);
  // The upload's reply breaks off after 3 bytes, yet its status alone decides, so the send goes
  // on.
  fault({{"method", "PUT"}, {"path", block}, {"cutAfterBytes", 3}});
  auto first = file(data);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(dev->requests(block).size(), 1u);
  // The same data again, with the query's reply cut after 5 bytes. It cannot be parsed, so no
  // block is uploaded, and the platform accepts the record because the first send stored the
  // block.
  fault({{"path", "/api/sync/blocks/check"}, {"cutAfterBytes", 5}});
  auto second = file(data);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(dev->requests(block).size(), 1u);
  EXPECT_EQ(dev->requests("/api/sync/clipboard").size(), 2u);
}

// Empty data has no blocks: the query goes out with an empty list, no upload follows, and the
// record carries size 0 with the hash of nothing.
TEST_F(ClipSend, EmptyPayload) {
  auto r = file("");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size, 0);
  EXPECT_EQ(r->hash, std::string(sync::EMPTY_HASH));
  auto q = dev->requests("/api/sync/blocks/");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]["body"], R"({"hashes":[]})");
  auto post = dev->requests("/api/sync/clipboard");
  ASSERT_EQ(post.size(), 1u);
  EXPECT_EQ(post[0]["body"],
            fmt::format(R"({{"kind":"file","mime":"application/octet-stream","fileName":"f.bin",)"
                        R"("size":0,"hash":"{}","blocks":[]}})",
                        sync::EMPTY_HASH));
}

TEST_F(ClipSend, UnregisteredDeviceSendsNothing) {
  ClipDevice fresh(tmp.path() / "B");
  fresh.mark_requests();
  // Both inputs would also fail on their own, one for its length and one for holding nothing. The
  // registration error shows that the platform lookup comes first.
  for (auto r : {send_item(fresh.app, fresh.st, std::string(300000, 'a'), std::nullopt),
                 send_item(fresh.app, fresh.st, std::nullopt, std::nullopt)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cihaz kayıtlı değil");
  }
  EXPECT_TRUE(fresh.requests("/api/sync/").empty());
}

TEST_F(ClipSend, ReceivedRulesThatRefuse) {
  ClipState cs;
  int64_t own = dev->id();
  {
    auto in = dev->st.locked();
    // The device's own id is listed on purpose, so that its refusal below cannot come from the
    // list.
    in->cfg.clipAutoReceiveFrom = {own, 77};
  }
  auto item = [](int64_t from, const char* kind) {
    ClipItem c;
    c.id = 1;
    c.deviceId = from;
    c.kind = kind;
    c.text = "x";
    return c;
  };
  // One row for each reason: a sender that is not listed, the device itself, and a listed sender
  // whose item is a file.
  for (const auto& c : {item(5, "text"), item(dev->id(), "text"), item(77, "file")}) {
    auto r = receive_item(dev->st, cs, c);
    ASSERT_TRUE(r.ok()) << r.error();
    // A refusal is a successful false, not an error, and leaves neither a request nor an applied
    // hash.
    EXPECT_FALSE(*r);
  }
  EXPECT_TRUE(dev->requests("/api/sync/").empty());
  EXPECT_TRUE(cs.inner->in.applied_hash.empty());
}

// Fixes the order inside copy_item: the content is downloaded first, and only then is the file
// kind refused.
TEST_F(ClipSend, CopyOfAFileItemIsDownloadedThenRefused) {
  auto sent = file("payload");
  ASSERT_TRUE(sent.ok()) << sent.error();
  ClipState cs;
  auto r = copy_item(dev->st, cs, *sent);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Dosya öğeleri panoya kopyalanamaz; indir");
  auto dl = dev->requests(fmt::format("/api/sync/clipboard/{}/download", sent->id));
  ASSERT_EQ(dl.size(), 1u);
  EXPECT_EQ(dl[0]["query"]["inline"], "true");
}

TEST(ClipSettingsCommands, RoundTripThroughConfigFile) {
  // The watcher started here lives for the process, and so does its device.
  static sync::TempDir tmp;
  static auto* a = new ClipDevice(tmp.path());
  auto r = a->call("clip_settings");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(core::dump(*r), R"({"autoSend":false,"autoReceiveFrom":[],"maxMb":20,)"
                            R"("sendText":false,"sendImage":false,"sendFile":false})");
  // The answer shows the values as stored: the ids sorted without the repeated 5, and 0 raised to
  // 1. A null switch stays as it was.
  r = a->call("clip_set_settings", {{"autoSend", false},
                                    {"autoReceiveFrom", {5, 3, 5, 1}},
                                    {"maxMb", 0},
                                    {"sendText", true},
                                    {"sendImage", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(core::dump(*r), R"({"autoSend":false,"autoReceiveFrom":[1,3,5],"maxMb":1,)"
                            R"("sendText":true,"sendImage":false,"sendFile":false})");
  // The watcher counts as started even though autoSend is false here.
  EXPECT_TRUE(a->app.state<ClipState>().started);
  r = a->call("clip_set_settings",
              {{"autoSend", true}, {"autoReceiveFrom", Json::array()}, {"sendFile", true}});
  ASSERT_TRUE(r.ok()) << r.error();
  // An omitted maxMb means 20 and does not keep the earlier 1. An omitted switch does keep its
  // value, as sendText shows at the end.
  EXPECT_EQ((*r)["maxMb"], 20);
  // A negative limit fails the whole call; the empty autoReceiveFrom read back below shows that
  // its other values were not stored either.
  EXPECT_FALSE(
      a->call("clip_set_settings", {{"autoSend", true}, {"autoReceiveFrom", {1}}, {"maxMb", -1}})
          .ok());
  // A second device on the same directory sees only what reached the config file.
  ClipDevice fresh(tmp.path());
  r = fresh.call("clip_settings");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(core::dump(*r), R"({"autoSend":true,"autoReceiveFrom":[],"maxMb":20,)"
                            R"("sendText":true,"sendImage":false,"sendFile":true})");
  auto in = fresh.st.locked();
  EXPECT_FALSE(in->cfg.clipAutoReceive);
}

TEST(ClipSettingsCommands, ConfigWithoutClipKeysAndStoredLimits) {
  sync::TempDir tmp;
  // -1 stands for leaving the key out, which shows as 20; 49 is kept and 1000 is capped at 50.
  for (auto [stored, shown] : {std::pair{-1, 20}, {49, 49}, {1000, 50}}) {
    auto cfg = sync::to_json(sync::SyncConfig{});
    for (const char* k : {"clipAutoSend", "clipAutoReceive", "clipAutoReceiveFrom", "clipMaxMb",
                          "clipSendText", "clipSendImage", "clipSendFile"})
      cfg.erase(k);
    if (stored >= 0) cfg["clipMaxMb"] = stored;
    // Written before the device is made on this directory, so that its settings come from this
    // file.
    sync::write_text(tmp.path() / "data" / "sync" / "config.json", core::dump(cfg));
    ClipDevice d(tmp.path());
    auto r = d.call("clip_settings");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["maxMb"], shown);
    // A switch missing from the file reads as on, unlike in a default SyncConfig, where it is off.
    EXPECT_EQ((*r)["sendText"], true);
  }
}

}  // namespace
}  // namespace clipsync
