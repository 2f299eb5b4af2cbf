// upload_send against the stand-in's streaming multipart target.
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/http.h"
#include "lib/router/router.h"
#include "support/hostile_http.h"
#include "support/recording_app.h"
#include "support/standin_limits.h"
#include "upload/multipart.h"
#include "upload/send.h"
#include "upload/upload.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

std::string sha256_hex(std::string_view data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  std::string out;
  for (unsigned char c : d) out += fmt::format("{:02x}", c);
  return out;
}

// A JSON array of [name, value] pairs (a braced list alone would become an object).
Json pairs(std::initializer_list<std::pair<const char*, const char*>> items) {
  Json out = Json::array();
  for (const auto& [a, b] : items) out.push_back(Json::array({a, b}));
  return out;
}

struct SendTest : ::testing::Test {
  std::string base;
  // Each test process sends under its own prefix, so tests running side by
  // side never see each other's uploads.
  std::string scope = "/api/uploads/p" + std::to_string(::getpid());
  fs::path root = fs::temp_directory_path() / ("upload-send-" + std::to_string(::getpid()));
  testing_support::RecordingApp app{root};
  lib::Router router;

  void SetUp() override {
    const char* url = std::getenv("OMNIDESK_STANDIN_URL");
    if (!url) GTEST_SKIP() << "OMNIDESK_STANDIN_URL not set (run through scripts/test)";
    base = url;
    fs::remove_all(root);
    upload::register_commands(router);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path staged(const std::string& id) { return root / "cache" / "uploads" / id; }
  void stage(const std::string& id, const std::string& data) {
    ASSERT_TRUE(router.call({"upload_open", {{"id", id}}}, app));
    for (size_t at = 0; at < data.size() || at == 0; at += 4194304) {
      lib::Invocation inv{"upload_chunk"};
      inv.body = data.substr(at, 4194304);
      inv.headers = {{"x-upload-id", id}};
      ASSERT_TRUE(router.call(std::move(inv), app));
      if (data.empty()) break;
    }
  }
  core::Result<Json> send(Json args) {
    return router.call({"upload_send", {{"args", std::move(args)}}}, app);
  }
  Json uploads() {
    core::HttpRequest get{"GET", base + "/__test/state"};
    get.max_body = testing_support::kStandinAnswerLimit;
    auto r = core::http_send(get);
    Json state = core::parse_json(r->body).value();
    Json mine = Json::array();
    for (const auto& u : state["uploads"])
      if (u["path"].get<std::string>().starts_with(scope + "/")) mine.push_back(u);
    return mine;
  }
};

TEST_F(SendTest, TenMiBStreamsExactBytesWithOneEventPerMiB) {
  std::string data(10 * 1048576, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  stage("big", data);
  auto r =
      send({{"id", "big"},
            {"url", base + scope + "/big"},
            {"fileName", "data \"x\".bin"},
            {"mime", "application/octet-stream"},
            {"fields", pairs({{"a", "1"}, {"b", "iki"}})},
            {"headers", pairs({{"Authorization", "Bearer t"}, {"X-Dup", "1"}, {"X-Dup", "2"}})}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  EXPECT_FALSE(fs::exists(staged("big")));

  auto events = app.events_named("upload://progress");
  ASSERT_EQ(events.size(), 10u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(core::dump(events[i].payload), fmt::format(R"({{"id":"big","sent":{},"total":{}}})",
                                                         (i + 1) * 1048576, data.size()));
  }

  Json seen = uploads()[0];
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_TRUE(seen["complete"].get<bool>());
  EXPECT_TRUE(seen["transferEncoding"].is_null());
  EXPECT_TRUE(seen["expect"].is_null());
  EXPECT_EQ(seen["contentLength"], std::to_string(seen["received"].get<uint64_t>()));
  ASSERT_EQ(seen["parts"].size(), 3u);
  EXPECT_EQ(seen["parts"][0]["name"], "a");
  EXPECT_EQ(seen["parts"][0]["value"], "1");
  EXPECT_EQ(seen["parts"][1]["value"], "iki");
  Json file = seen["parts"][2];
  EXPECT_EQ(file["name"], "file");
  EXPECT_EQ(file["filename"], "data %22x%22.bin");
  EXPECT_EQ(file["contentType"], "application/octet-stream");
  EXPECT_EQ(file["size"], data.size());
  EXPECT_EQ(file["sha256"], sha256_hex(data));
  std::vector<std::string> dup;
  for (size_t i = 0; i + 1 < seen["headers"].size(); i += 2)
    if (seen["headers"][i] == "X-Dup") dup.push_back(seen["headers"][i + 1]);
  EXPECT_EQ(dup, (std::vector<std::string>{"1", "2"}));
}

TEST_F(SendTest, EmptyFileWithoutMimeSendsAnEmptyUntypedPartAndNoEvent) {
  stage("e", "");
  auto r = send({{"id", "e"},
                 {"url", base + scope + "/e"},
                 {"fileName", "e.txt"},
                 {"mime", nullptr},
                 {"field", "doc"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(app.events_named("upload://progress").empty());
  Json part = uploads()[0]["parts"][0];
  EXPECT_EQ(uploads()[0]["parts"].size(), 1u);
  EXPECT_EQ(part["name"], "doc");
  EXPECT_TRUE(part["contentType"].is_null());
  EXPECT_EQ(part["size"], 0);
}

TEST_F(SendTest, MethodTableAndEveryStatusIsAnAnswer) {
  struct Case {
    std::string method, sent, query;
    int status;
  } cases[] = {{"put", "PUT", "", 200},
               {"Put", "PUT", "", 200},
               {"PATCH", "POST", "", 200},
               {"GET", "POST", "", 200},
               {"", "POST", "", 200},
               {"POST", "POST", "?status=404", 404},
               {"POST", "POST", "?status=500", 500}};
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "m" + std::to_string(n);
    stage(id, "payload");
    auto r = send({{"id", id},
                   {"url", base + scope + "/x" + c.query},
                   {"method", c.method},
                   {"fileName", "f"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["status"], c.status) << c.method;
    if (c.status != 200) {
      EXPECT_EQ((*r)["body"], fmt::format("status {}", c.status));
    }
    EXPECT_EQ(uploads()[n]["method"], c.sent) << c.method;
    ++n;
  }
}

TEST(BodyText, DecodedByTheNamedCharset) {
  struct Case {
    std::string body, type, text;
  } cases[] = {
      {"\xe7\xf0\xfe\xdd", "text/plain; charset=windows-1254", "çğşİ"},
      {"\xe7\xf0\xfe\xdd", "text/plain; charset=\"ISO-8859-9\"", "çğşİ"},
      {"\xe7\xe9", "text/plain; charset=latin1", "çé"},
      {"\xe7\xe9", "text/plain; charset=us-ascii", "çé"},
      {"çğ", "application/json; charset=UTF-8", "çğ"},
      {"çğ", "application/json", "çğ"},
      {"ok \xff", "text/plain; charset=no-such-charset", "ok \xef\xbf\xbd"},
      {"a\x81" "b", "text/plain; charset=windows-1254", "a\xef\xbf\xbd" "b"},
      {"", "text/plain; charset=windows-1254", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upload::body_text(c.body, c.type), c.text) << c.type;
}

TEST_F(SendTest, RefusalsDeleteTheStagingFile) {
  struct Case {
    Json extra;
    std::string url, error;
  } cases[] = {
      {{{"headers", pairs({{"Bad Name", "v"}})}},
       "/x",
       "builder error: invalid HTTP header name \"Bad Name\""},
      {{{"headers", pairs({{"X-A", "v\r\nX-B: w"}})}},
       "/x",
       "builder error: invalid HTTP header value for X-A"},
      {{{"mime", "not a mime"}},
       "/x",
       "builder error: invalid MIME type \"not a mime\""},
      {{{"field", "a\r\nb"}},
       "/x",
       "builder error: invalid form field name \"a\\r\\nb\""},
      {Json::object(), "https://elsewhere.example/upload",
       "Bu adrese yükleme yapılamaz: https://elsewhere.example/upload"},
  };
  for (const auto& c : cases) {
    stage("r", "x");
    Json args = {
        {"id", "r"}, {"url", c.url.starts_with("/") ? base + scope + c.url : c.url}, {"fileName", "f"}};
    args.update(c.extra);
    auto r = send(args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(staged("r")));
  }
  EXPECT_TRUE(uploads().empty());
}

TEST_F(SendTest, SecondSendAndMalformedArgs) {
  auto bad = send({{"id", "nope"},
                   {"url", base},
                   {"fileName", "f"},
                   {"fields", Json::array({Json::array({"a"})})}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `args` for command `upload_send`: invalid length 1, expected a tuple of "
            "size 2");
  stage("s", "x");
  ASSERT_TRUE(send({{"id", "s"}, {"url", base + scope + "/s"}, {"fileName", "f"}}));
  EXPECT_EQ(send({{"id", "s"}, {"url", base + scope + "/s"}, {"fileName", "f"}}).error(),
            "yükleme bulunamadı");
}

TEST_F(SendTest, CountLargerThanFileFailsWithTheClientError) {
  stage("short", "abc");
  {
    // The staged count says more than the file holds (a piece failed after being counted).
    auto& st = app.state<upload::UploadState>();
    std::lock_guard lock(st.pending_mu);
    st.pending["short"]->written = 1000;
  }
  std::string url = base + scope + "/short";
  auto r = send({{"id", "short"}, {"url", url}, {"fileName", "f"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), core::send_error_text(url));
  EXPECT_FALSE(fs::exists(staged("short")));
}

TEST_F(SendTest, DroppedConnectionMidBodyGivesTheClientError) {
  stage("d", std::string(8 * 1048576, 'd'));
  std::string url = base + scope + "/d?dropAfter=1048576";
  auto r = send({{"id", "d"}, {"url", url}, {"fileName", "f"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), core::send_error_text(url));
  EXPECT_FALSE(fs::exists(staged("d")));
}

TEST_F(SendTest, AReplyCutShortIsStillTheAnswerAndTheFileGoesOnce) {
  struct Case {
    const char* reply;
    int status;
    const char* body;
  } cases[] = {{"HTTP/1.1 201 Created\r\nContent-Length: 40\r\n\r\n{\"id\":7", 201, "{\"id\":7"},
               {"HTTP/1.1 201 Created\r\nContent-Length: 40\r\n\r\n", 201, ""},
               {"HTTP/1.1 500 Oops\r\nContent-Length: 40\r\n\r\nbroken", 500, "broken"}};
  for (const auto& c : cases) {
    std::string received;
    testing_support::HostileHttp server([&](int fd, const std::string& request) {
      received = request;
      testing_support::HostileHttp::send_all(fd, c.reply);
    });
    stage("cut", "the payload");
    auto r = send({{"id", "cut"}, {"url", server.url("/up")}, {"fileName", "f"}});
    ASSERT_TRUE(r) << c.reply << ": " << r.error();
    EXPECT_EQ((*r)["status"], c.status) << c.reply;
    EXPECT_EQ((*r)["body"], c.body) << c.reply;
    EXPECT_EQ(server.requests(), 1) << c.reply;
    EXPECT_TRUE(received.ends_with("--\r\n")) << "the whole form arrived: " << c.reply;
    EXPECT_FALSE(fs::exists(staged("cut")));
  }
}

TEST_F(SendTest, CancelMidFlightAnswersCancelledAndLeavesNothing) {
  stage("c", std::string(16 * 1048576, 'c'));
  auto pending = std::async(std::launch::async, [&] {
    return send({{"id", "c"}, {"url", base + scope + "/c?slowMs=20"}, {"fileName", "f"}});
  });
  ASSERT_TRUE(app.wait_for_events("upload://progress", 1, std::chrono::seconds(20)));
  ASSERT_TRUE(router.call({"upload_cancel", {{"id", "c"}}}, app));
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Yükleme iptal edildi");
  EXPECT_FALSE(fs::exists(staged("c")));
  auto& st = app.state<upload::UploadState>();
  std::lock_guard lock(st.abort_mu);
  EXPECT_EQ(st.abort_handles.count("c"), 0u);
}

TEST_F(SendTest, ChosenFileIsSentInPlaceAndKept) {
  std::string data(3 * 1048576 + 17, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 40503u) >> 7);
  fs::create_directories(root / "home");
  fs::path mine = root / "home" / "picked.bin";
  std::ofstream(mine, std::ios::binary) << data;
  auto& st = app.state<upload::UploadState>();
  upload::remember_chosen(st, {mine});
  int64_t modified = st.chosen[mine].modified_ms;
  auto opened = router.call(
      {"upload_open_chosen",
       {{"id", "p"}, {"name", "picked.bin"}, {"size", data.size()}, {"modified", modified}}},
      app);
  ASSERT_TRUE(opened && *opened == true);
  auto r = send({{"id", "p"}, {"url", base + scope + "/p"}, {"fileName", "picked.bin"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  Json file = uploads()[0]["parts"][0];
  EXPECT_EQ(file["size"], data.size());
  EXPECT_EQ(file["sha256"], sha256_hex(data));
  auto events = app.events_named("upload://progress");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload["sent"], data.size());
  EXPECT_EQ(fs::file_size(mine), data.size());
}

TEST_F(SendTest, ChosenFileChangedSinceTheChoiceIsNotSent) {
  fs::create_directories(root / "home");
  fs::path mine = root / "home" / "notes.txt";
  auto& st = app.state<upload::UploadState>();
  struct Case {
    std::string what;
    std::function<void()> change;
  } cases[] = {
      {"grown", [&] { std::ofstream(mine, std::ios::app) << "more"; }},
      {"replaced",
       [&] {
         std::ofstream(root / "home" / "new", std::ios::binary) << "version 1";
         fs::rename(root / "home" / "new", mine);
       }},
  };
  for (const auto& c : cases) {
    std::ofstream(mine, std::ios::binary) << "version 1";
    upload::remember_chosen(st, {mine});
    auto opened = router.call({"upload_open_chosen",
                               {{"id", "n"},
                                {"name", "notes.txt"},
                                {"size", 9},
                                {"modified", st.chosen[mine].modified_ms}}},
                              app);
    ASSERT_TRUE(opened && *opened == true) << c.what;
    c.change();
    auto r = send({{"id", "n"}, {"url", base + scope + "/n"}, {"fileName", "notes.txt"}});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), upload::kChosenChanged) << c.what;
    EXPECT_TRUE(fs::exists(mine)) << c.what;
  }
  EXPECT_TRUE(uploads().empty());
}

}  // namespace
