// Hostile values for every argument of every command and page service, sent
// as the page sends them (a JSON body through the bridge's routing): every
// call answers within seconds, no library's own text reaches an answer, and
// nothing outside the scratch folders changes. The sweep reads the command
// table and the service list, so a command is covered as soon as it is added.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "core/paths.h"
#include "host/bridge.h"
#include "host/context.h"
#include "host/services/services.h"
#include "lib/commands.h"
#include "support/recording_app.h"

namespace host {
namespace {

using core::Json;
namespace fs = core::fs;

// Leaves the program, installs or waits for a person: never run here.
const std::set<std::string> kLeftOut = {
    "app_quit",           "app_restart",           "sysdeps_install",
    "plugin:process|exit", "plugin:process|restart", "plugin:updater|install",
    "plugin:updater|download_and_install"};

// Keys that name a network peer: they only ever get a loopback address or a
// value of the wrong type, which is refused before anything is sent.
const std::set<std::string> kPeerKeys = {"host", "url", "api", "nodes"};

// Commands that retry a refused connection for their acquire time (30 s) by
// design: they get only values of a kind no argument of theirs takes.
const std::set<std::string> kRetryConnecting = {"db_connect"};

// Texts a library writes that must never reach the page.
const char* const kLibraryTexts[] = {"json.exception", "std::",       "bad_alloc",  "basic_string",
                                     "bad_any_cast",   "filesystem error", "vector::", "type must be",
                                     "parse error",    "syntax error", "stoi",      "what()"};

std::string json_text(const std::string& text) { return core::dump(Json(text)); }

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every value of another kind, and values no parser or reader should choke on.
std::vector<std::string> any_kind() {
  return {"null", "true",    "0",           "-1",          "1.5",     "\"x\"",     "[]",
          "{}",   "[[[1]]]", nested(60000), "\"\\ud800\"", "1e400",   "{\"a\":" + nested(600) + "}",
          "[" + std::string(20000, '1') + "]"};
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("bad-input-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    home_ = root_ / "home";
    sentinel_ = root_ / "sentinel";
    for (auto d : {home_ / "Downloads", home_ / "Desktop", root_ / "config", root_ / "cwd",
                   sentinel_})
      fs::create_directories(d);
    std::ofstream(root_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                   << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    std::ofstream(sentinel_ / "keep.txt") << "keep";
    fill_downloads();
    std::ofstream(home_ / "Downloads/k.zip") << "PK old archive";
    ASSERT_EQ(::chdir((root_ / "cwd").c_str()), 0);

    // A loopback port that is bound but never listens: connections are refused at once.
    port_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(port_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(port_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    origin_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const char* name : {"OMNIDESK_API_ORIGIN", "OMNIDESK_WEB_ORIGIN", "OMNIDESK_DOH_URL",
                             "OMNIDESK_GEOIP_URL"})
      ::setenv(name, origin_.c_str(), 1);
    set_app_context(build_context().value());
    sentinel_before_ = snapshot(sentinel_);
  }

  void TearDown() override {
    EXPECT_EQ(snapshot(sentinel_), sentinel_before_) << "a file outside the scratch folders changed";
    ::close(port_fd_);
  }

  // The scratch files of Downloads: a link out of it, a FIFO and a plain file.
  void fill_downloads() {
    fs::create_directory_symlink(sentinel_, home_ / "Downloads/out");
    ::mkfifo((home_ / "Downloads/fifo").c_str(), 0600);
    std::ofstream(home_ / "Downloads/file.txt") << "file";
  }

  // Names, sizes, modes and contents of everything below `dir`.
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      std::string& v = out[e.path().string()];
      v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
      if (S_ISREG(st.st_mode)) v += " " + core::read_file(e.path()).value();
    }
    return out;
  }

  std::string scratch(const char* name) const { return json_text((home_ / "Downloads" / name).string()); }

  // Paths a handler must refuse or keep to: devices, a FIFO, a link out of
  // scope, NUL, escapes. Only the page services, which check their scope,
  // get the folder outside the scratch folders.
  std::vector<std::string> hostile_paths(bool scoped) const {
    std::vector<std::string> v = {scratch("fifo"),    "\"/dev/zero\"",  "\"/dev/urandom\"",
                                  scratch("missing"), scratch("k.zip"), json_text("../escape"),
                                  json_text((home_ / "Downloads/k").string() + '\0' + ".zip")};
    if (scoped)
      for (const auto& p : {sentinel_ / "keep.txt", home_ / "Downloads/out/keep.txt",
                            home_ / "Downloads/../../sentinel/keep.txt", home_})
        v.push_back(json_text(p.string()));
    return v;
  }

  std::vector<std::string> hostile_texts(bool scoped) const {
    std::vector<std::string> v = {"\"\"", "\" \"", json_text(std::string(70000, 'a')),
                                  "\"a\\u0000b\"", "\"\\u0001\\u001b[2J\\r\\n\"", "\"\\u00ff\\ufffd\""};
    for (auto& p : hostile_paths(scoped)) v.push_back(p);
    return v;
  }

  // Right-typed values that are out of range, malformed or hostile, by type.
  std::vector<std::string> typed(const std::string& type, bool scoped) const {
    if (type == "text") return hostile_texts(scoped);
    if (type == "boolean") return {"\"true\"", "1", "0"};
    if (type == "integer")
      return {"9223372036854775807", "-9223372036854775808", "18446744073709551615",
              "18446744073709551616", "1e18", "-0"};
    if (type == "u16") return {"65535", "65536", "-1"};
    if (type == "u32") return {"4294967295", "4294967296", "-1"};
    if (type == "number") return {"3.5e38", "1e39", "-1e308"};
    if (type == "text_list") {
      std::vector<std::string> v = {"[\"\"]", "[1]", "[null]", "[" + scratch("file.txt") + ",5]"};
      for (auto& p : hostile_paths(false)) v.push_back("[" + p + "]");
      std::string many = "[";
      for (int i = 0; i < 2000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
      v.push_back(many + "]");
      return v;
    }
    if (type == "integer_list") return {"[1.5]", "[\"1\"]", "[18446744073709551616]", "[-1]"};
    if (type == "column_map") return {"{\"\":1}", "{\"a\\u0000\":1}", "{\"a\":[[[]]]}"};
    return {"{\"a\":1}", "[1]", "[[]]", "[{}]"};
  }

  // A plain value of the type, so that the hostile one is the only fault of a call.
  std::string base(const std::string& key, const std::string& type) const {
    if (key == "host") return "\"127.0.0.1\"";
    if (key == "port") return origin_.substr(origin_.rfind(':') + 1);
    if (key == "url" || key == "api") return json_text(origin_ + "/");
    if (key == "nodes") return "[\"127.0.0.1:" + origin_.substr(origin_.rfind(':') + 1) + "\"]";
    if (key == "format") return "\"zip\"";
    if (key == "output") return scratch("new.zip");
    if (key == "items") return "[" + scratch("file.txt") + "]";
    if (key == "dest") return scratch("dest");
    if (type == "text") return key == "path" ? scratch("file.txt") : "\"x\"";
    if (type == "boolean") return "false";
    if (type == "integer" || type == "u16" || type == "u32" || type == "number") return "1";
    if (type == "text_list") return "[\"x\"]";
    if (type == "integer_list") return "[1]";
    if (type == "column_map" || type == "any" || type == "record") return "{}";
    return "null";
  }

  // Runs one call as the page would, checks its answer and hands it back.
  core::Result<Json> answer_of(const std::string& name, const std::string& body) {
    auto promise = std::make_shared<std::promise<core::Result<Json>>>();
    auto answer = promise->get_future();
    route_ipc({name, body, false, {}}, app_,
              [promise](core::Result<Json> r) { promise->set_value(std::move(r)); });
    std::string shown = body.size() > 200 ? body.substr(0, 200) + "…" : body;
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << name << " " << shown << " gave no answer";
      // Its worker may never come back: nothing more can be trusted.
      std::_Exit(1);
    }
    auto r = answer.get();
    std::string text = r ? (r->is_binary() ? "" : core::dump(*r)) : r.error();
    for (const char* lib : kLibraryTexts)
      EXPECT_EQ(text.find(lib), std::string::npos) << name << " " << shown << " answered: " << text;
    return r;
  }
  void expect_answer(const std::string& name, const std::string& body) { (void)answer_of(name, body); }

  // A body with `key` set to `value` (left out when empty) and the others plain.
  static std::string body_with(const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::string& key, const std::string& value) {
    std::string body = "{";
    for (const auto& [k, v] : fields) {
      const std::string& text = k == key ? value : v;
      if (text.empty()) continue;
      if (body.size() > 1) body += ",";
      body += json_text(k) + ":" + text;
    }
    return body + "}";
  }

  void sweep(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& fields,
             const std::map<std::string, std::vector<std::string>>& values) {
    for (const char* whole : {"", "{", "[1]", "null", "\"x\"", "{\"a\":1,\"a\":2}"})
      expect_answer(name, whole);
    expect_answer(name, nested(60000));
    for (const auto& [key, hostile] : values)
      for (const auto& v : hostile) {
        expect_answer(name, body_with(fields, key, v));
      }
  }

  fs::path root_, home_, sentinel_;
  std::string origin_;
  int port_fd_ = -1;
  std::map<std::string, std::string> sentinel_before_;
  testing_support::RecordingApp app_{fs::path(testing::TempDir()) /
                                     ("bad-input-" + std::to_string(::getpid())) / "app"};
};

// The faults found by hand, each refused at once and leaving the files as they were.
TEST_F(BadInput, KnownFaultsAreRefused) {
  const std::string deep = nested(60000);
  const std::string fifo = scratch("fifo"), kzip = scratch("k.zip");
  struct Case {
    std::string name, body;
    std::string answer;  // the start of the expected error text
  };
  const Case cases[] = {
      {"app_platform", "{\"a\":" + deep + ",\"b\":1}", "invalid args for command `app_platform`"},
      {"agent_device_put", "{\"deviceId\":1,\"body\":" + deep + "}", "invalid args for command"},
      {"db_insert", "{\"sessionId\":\"s\",\"schema\":\"s\",\"table\":\"t\",\"values\":{\"a\":" + deep + "}}",
       "invalid args for command"},
      {"agent_run_job", "{\"job\":" + deep + "}", "invalid args for command"},
      {"plugin:store|set", "{\"rid\":1,\"key\":\"k\",\"value\":" + deep + "}", "invalid args for command"},
      {"plugin:http|fetch", "{\"url\":" + json_text(origin_) + ",\"headers\":" + deep + "}",
       "invalid args for command"},
      {"agent_device_put", "{\"deviceId\":1,\"body\":{\"a\":" + nested(600) + "}}",
       "invalid args for command `agent_device_put`: JSON nested deeper than 512 levels"},
      {"archive_create", "{\"format\":\"zip\",\"output\":" + kzip + ",\"items\":[" + scratch("missing") + "]}",
       "Dosya ya da klasör yok"},
      {"archive_create", "{\"format\":\"zip\",\"output\":" + kzip + ",\"items\":[" + fifo + "]}", ""},
      {"archive_create", "{\"format\":\"tar.gz\",\"output\":" + kzip + ",\"items\":[\"/dev/zero\"]}", ""},
      {"archive_create", "{\"format\":\"zip\",\"output\":" + kzip + ",\"items\":[\"/dev/urandom\"]}", ""},
      {"archive_create", "{\"format\":\"zip\",\"output\":" + json_text((home_ / "Downloads/k").string() + '\0' + ".zip") +
       ",\"items\":[" + scratch("file.txt") + "]}", "Yol NUL karakteri içeremez"},
      {"archive_create", "{\"format\":\"zip\",\"output\":" + fifo + ",\"items\":[" + scratch("file.txt") + "]}", ""},
      {"ssh_read_key_file", "{\"path\":" + fifo + "}", "Dosya okunamadı: normal bir dosya değil"},
      {"ssh_read_key_file", "{\"path\":\"/dev/zero\"}", "Dosya okunamadı: normal bir dosya değil"},
      {"plugin:fs|read_file", "{\"path\":" + fifo + "}", "normal bir dosya değil"},
      {"plugin:fs|write_file", "{\"path\":" + fifo + ",\"data\":\"aGk=\"}", "normal bir dosya değil"},
      {"plugin:fs|write_file", "{\"path\":" + scratch("b64.txt") + ",\"data\":\"not base64!\"}",
       "invalid args `data`: expected Base64"},
      {"plugin:fs|open", "{\"path\":" + scratch("o.txt") + ",\"createNew\":1}", "invalid args `createNew`"},
      {"plugin:fs|open", "{\"path\":" + scratch("o.txt") + ",\"append\":\"x\"}", "invalid args `append`"},
      {"plugin:fs|open", "{\"path\":" + scratch("o.txt") + ",\"truncate\":1}", "invalid args `truncate`"},
      {"plugin:fs|mkdir", "{\"path\":" + scratch("d") + ",\"recursive\":1}", "invalid args `recursive`"},
      {"plugin:fs|remove", "{\"path\":" + scratch("d") + ",\"recursive\":\"yes\"}", "invalid args `recursive`"},
      {"plugin:notification|notify", "{\"title\":1,\"body\":\"b\"}", "invalid args `title`"},
      {"plugin:notification|notify", "{\"options\":{\"title\":\"t\",\"body\":[]}}", "invalid args `body`"},
      {"plugin:path|join", "{\"paths\":\"a\"}", "invalid args `paths`"},
      {"plugin:path|join", "{\"paths\":null}", "invalid args `paths`"},
      {"plugin:path|join", "{\"paths\":[\"a\",1]}", "invalid args `paths`"},
      {"plugin:path|resolve", "{\"paths\":5}", "invalid args `paths`"},
      {"plugin:path|basename", "{\"path\":\"/a/b.txt\",\"ext\":1}", "invalid args `ext`"},
      {"plugin:http|fetch", "{\"url\":" + json_text(origin_ + "/") + ",\"method\":1}", "invalid args `method`"},
      {"plugin:http|fetch", "{\"url\":" + json_text(origin_ + "/") + ",\"bodyBase64\":\"%%%\"}",
       "invalid args `bodyBase64`"},
      {"plugin:http|fetch_read_body", "{\"rid\":987654}", "unknown fetch"},
      {"plugin:fs|write_file", "{\"path\":\"x\"", "invalid args for command `plugin:fs|write_file`: invalid JSON at byte"},
      {"db_query", "{\"sessionId\":\"s\",\"sql\":\"SELECT 1\",\"sql\":\"DROP TABLE t\"}",
       "invalid args for command `db_query`: duplicate field `sql`"},
      {"db_insert", "{\"sessionId\":\"s\",\"schema\":\"s\",\"table\":\"t\",\"values\":{\"a\":1,\"a\":2}}",
       "invalid args for command `db_insert`: duplicate field `a`"},
  };
  for (const auto& c : cases) {
    auto r = answer_of(c.name, c.body);
    ASSERT_FALSE(r.ok()) << c.name << " " << c.body.substr(0, 200);
    EXPECT_TRUE(r.error().starts_with(c.answer)) << c.name << ": " << r.error();
  }
  EXPECT_EQ(core::read_file(home_ / "Downloads/k.zip").value(), "PK old archive");
  struct stat st {};
  EXPECT_EQ(::lstat((home_ / "Downloads/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  for (const char* gone : {"k", "b64.txt"}) EXPECT_FALSE(fs::exists(home_ / "Downloads" / gone)) << gone;
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(home_ / "Downloads")) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"fifo", "file.txt", "k.zip", "out"}));

  // A prepared but unsent request has no body to wait for.
  auto rid = answer_of("plugin:http|fetch", "{\"url\":" + json_text(origin_ + "/") + "}");
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto body = answer_of("plugin:http|fetch_read_body", "{\"rid\":" + core::dump(*rid) + "}");
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "fetch not sent");
}

TEST_F(BadInput, EveryCommandAnswersEveryHostileArgument) {
  for (const auto& cmd : lib::command_router().commands()) {
    if (kLeftOut.count(cmd.name)) continue;
    std::vector<std::pair<std::string, std::string>> fields;
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& a : cmd.args) {
      std::string type = lib::arg_type_name(a.type);
      fields.emplace_back(a.key, base(a.key, type));
      auto& v = values[a.key];
      if (kRetryConnecting.count(cmd.name)) {
        v = {"[]", "{}", nested(60000)};
        continue;
      }
      v = any_kind();
      v.push_back("");  // missing
      if (!kPeerKeys.count(a.key))
        for (auto& t : typed(type, false)) v.push_back(t);
    }
    SCOPED_TRACE(cmd.name);
    sweep(cmd.name, fields, values);
  }
}

TEST_F(BadInput, EveryPageServiceAnswersEveryHostileArgument) {
  // Every key an operation reads, with a plain value; "" leaves it out.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"path", scratch("written.txt")}, {"data", "\"aGk=\""},    {"text", ""},
      {"rid", "1"},                     {"key", "\"k\""},        {"value", "1"},
      {"url", json_text(origin_ + "/x")},  {"method", ""},          {"headers", ""},
      {"body", ""},                     {"bodyBase64", ""},      {"file", ""},
      {"paths", "[\"a\",\"b\"]"},       {"ext", ""},             {"directory", "\"home\""},
      {"options", ""},                  {"title", ""},           {"createNew", ""},
      {"append", ""},                   {"truncate", ""},        {"recursive", ""},
      {"connectTimeout", ""}};
  std::map<std::string, std::vector<std::string>> values;
  for (const auto& [key, plain] : fields) {
    auto& v = values[key];
    v = any_kind();
    v.push_back("");
    if (!kPeerKeys.count(key))
      for (auto& t : hostile_texts(true)) v.push_back(t);
  }
  for (const auto& [name, op] : service_ops()) {
    // The dialogs wait for a person.
    if (kLeftOut.count(name) || op.start) continue;
    SCOPED_TRACE(name);
    sweep(name, fields, values);
    // A sweep may remove or replace the scratch files; the next one starts afresh.
    fs::remove_all(home_ / "Downloads");
    fs::create_directories(home_ / "Downloads");
    fill_downloads();
  }
}

}  // namespace
}  // namespace host
