#pragma once
// Two devices of one account on the stand-in platform: A syncs its folder "Docs",
// B mirrors A's device into a folder of its own, so both write A's namespace.

#include <gtest/gtest.h>

#include <map>

#include "standin_test_util.h"
#include "support/standin_limits.h"
#include "sync/engine.h"
#include "sync/hash.h"
#include "sync/index.h"

namespace sync {

namespace fs = core::fs;
using core::Json;

inline std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 131 + i / 4096) % 251);
  return s;
}

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_STANDIN();
    user = fresh_user();
    // An earlier process of the same number may have left that user's devices and feed delay.
    standin("POST", "/__test/sync/wipe?user=" + std::to_string(user));
    token = token_of(user);
    a = std::make_unique<Device>(tmp.path() / "A");
    b = std::make_unique<Device>(tmp.path() / "B");
    a_root = tmp.path() / "A" / "Docs";
    fs::create_directories(a_root);
    a->must("sync_register", register_args("A", Json::array({dir_root(a_root, "Docs")}), token));
    b->must("sync_register", register_args("B", Json::array(), token));
    mirror = tmp.path() / "B" / "mirror";
    b->must("sync_set_mirrors",
            {{"mirrors",
              Json::array({{{"sourceDeviceId", a->id()}, {"sourcePath", ""}, {"enabled", true}}})},
             {"mirrorRoot", mirror.string()}});
    b_docs = mirror / fmt::format("dev{}", a->id()) / "Docs";
  }
  void scan_a() { ASSERT_TRUE(scan_and_commit(a->app, a->st, std::nullopt).ok()); }
  void scan_b() { ASSERT_TRUE(scan_and_commit(b->app, b->st, std::nullopt).ok()); }
  void pull_b() {
    auto r = pull(b->app, b->st);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  void pull_a() {
    auto r = pull(a->app, a->st);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // The body of a request of this test's user to the platform's API.
  std::string platform_bytes(const std::string& path, const std::string& method = "GET",
                             const Json& body = nullptr) {
    core::HttpRequest req = standin_request(method, path, body);
    req.headers.push_back({"Authorization", "Bearer " + token});
    auto r = core::http_send(std::move(req));
    return r ? r->body : "";
  }
  Json platform(const std::string& method, const std::string& path, const Json& body = nullptr) {
    auto j = core::parse_json(platform_bytes(path, method, body));
    return j ? *j : Json();
  }
  // The platform's live node at `rel` in A's namespace, or null.
  Json node(const std::string& rel) {
    const Json s = summary();
    for (const auto& n : s["nodes"])
      if (n["path"] == rel && !n["isDeleted"].get<bool>()) return n;
    return nullptr;
  }
  Json versions(const std::string& rel) {
    return platform("GET",
                    fmt::format("/api/sync/nodes/{}/versions", node(rel)["id"].get<int64_t>()));
  }
  // The node at `rel` has a version of this content, current or not.
  bool has_version(const std::string& rel, const std::string& content) {
    for (const auto& v : versions(rel))
      if (v["hash"] == sha_hex(content)) return true;
    return false;
  }
  // The platform keeps `content` for `rel`: as a version of its node, or as the file of a name
  // beside it (a copy that stepped aside for another device's file).
  bool kept_at(const std::string& rel, const std::string& content) {
    if (node(rel).is_object() && has_version(rel, content)) return true;
    for (const auto& [path, hash] : platform_files())
      if (is_beside(path, rel) && hash == sha_hex(content)) return true;
    return false;
  }
  // Platform path -> content hash of every regular file below `top` (as "Docs/...").
  static std::map<std::string, std::string> files_below(const fs::path& top) {
    std::map<std::string, std::string> out;
    if (!fs::exists(top)) return out;
    for (const auto& e : fs::recursive_directory_iterator(top))
      if (e.is_regular_file())
        out["Docs/" + fs::relative(e.path(), top).generic_string()] = sha_hex(read_text(e.path()));
    return out;
  }
  // The platform's live files of A's namespace, as files_below gives them.
  std::map<std::string, std::string> platform_files() {
    std::map<std::string, std::string> out;
    const Json s = summary();
    for (const auto& n : s["nodes"])
      if (!n["isDeleted"].get<bool>() && n["deviceId"] == a->id())
        out[n["path"].get<std::string>()] = n["hash"].get<std::string>();
    return out;
  }
  // Both folders hold exactly what the platform holds.
  void expect_agreement() {
    auto want = platform_files();
    EXPECT_EQ(files_below(a_root), want) << "A";
    EXPECT_EQ(files_below(b_docs), want) << "B";
  }
  Json summary() { return standin("GET", "/__test/sync/summary?user=" + std::to_string(user)); }
  Json downloads() { return summary()["downloads"]; }
  // A fault for this test's requests only.
  void fault(Json f) {
    f["auth"] = "Bearer " + token;
    standin("POST", "/__test/fault", f);
  }
  std::optional<IndexRow> b_row(const std::string& rel) {
    auto conn = db(b->st.dir());
    return idx_get(conn->get(), a->id(), rel);
  }

  TempDir tmp;
  int64_t user = 0;
  std::string token;
  std::unique_ptr<Device> a, b;
  fs::path a_root, mirror, b_docs;
};

}  // namespace sync
