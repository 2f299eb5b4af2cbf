// Platform paths to local paths and back, with the containment rules.
#include <gtest/gtest.h>

#include "sync/client.h"
#include "sync/mirrors.h"
#include "sync/records.h"
#include "sync/state.h"
#include "test_util.h"

namespace sync {
namespace {

using core::Json;

// Fills in the two fields that folder roots here share, kind "dir" and mode "rw". File and
// read-only roots are written out in full where a table needs them.
RootCfg dir(std::string local, std::string rel, bool enabled = true) {
  return {std::move(local), std::move(rel), "dir", "rw", enabled};
}

// Checks that to_rel swaps the root's local prefix for its platform prefix, joined by exactly one
// slash.
TEST(SyncToRel, Table) {
  struct Case {
    RootCfg root;
    const char* local;
    std::optional<std::string> rel;
  };
  // Prefixes "Docs" and "Docs/" both give "Docs/a/b.txt", and an empty prefix adds no leading
  // slash. The match ends at a folder boundary, so /home/u/Docs2/x is not below /home/u/Docs
  // although the string starts the same. A backslash in a local name comes out as a slash, and a
  // file root matches its own path only, with or without a trailing slash.
  const Case cases[] = {
      {dir("/home/u/Docs", "Docs"), "/home/u/Docs/a/b.txt", "Docs/a/b.txt"},
      {dir("/home/u/Docs", "Docs/"), "/home/u/Docs/a/b.txt", "Docs/a/b.txt"},
      {dir("/home/u/Docs", "Docs/"), "/home/u/Docs", "Docs/"},
      {dir("/home/u/Docs", ""), "/home/u/Docs/a/b.txt", "a/b.txt"},
      {dir("/home/u/Docs", "/"), "/home/u/Docs/a/b.txt", "/a/b.txt"},
      {dir("/home/u/Docs", "Docs"), "/home/u/Docs2/x", std::nullopt},
      {dir("/home/u/Docs", "R"), "/home/u/Docs/a\\b.txt", "R/a/b.txt"},
      {{"/home/u/f.txt", "F", "file", "rw", true}, "/home/u/f.txt/", "F"},
      {{"/home/u/f.txt", "F", "file", "rw", true}, "/home/u/g.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(to_rel(c.root, c.local), c.rel);
  }
}

TEST(SyncRootForRel, TableWithContainment) {
  TempDir tmp;
  auto base = tmp.path() / "Docs";
  core::fs::create_directories(base);
  core::fs::create_directories(tmp.path() / "out");
  // The link has to exist on disk: "Docs/link/x" looks contained as text, and only resolving the
  // link shows that it ends in the sibling folder "out".
  core::fs::create_symlink(tmp.path() / "out", base / "link");
  // "Docs/Work/a.txt" fits the first two roots and is expected under the first, so a more specific
  // root later in the list does not win.
  std::vector<RootCfg> roots{dir(base.string(), "Docs"),
                             dir("/x/Work", "Docs/Work"),
                             dir("/x/off", "Off", false),
                             {"/x/f", "File", "file", "rw", true}};
  struct Case {
    const char* rel;
    std::optional<std::string> local;
  };
  const std::string b = base.string();
  // A folder root asked for by its bare name yields its path with a trailing slash, while a file
  // root yields its exact path and takes nothing below it. "Docs/a/../../x" would climb out of the
  // root and is refused, as are a disabled root and a control character in a name.
  const Case cases[] = {
      {"Docs/Work/a.txt", b + "/Work/a.txt"},
      {"Docs//a.txt", b + "/a.txt"},
      {"Docs", b + "/"},
      {"Off/a", std::nullopt},
      {"File", "/x/f"},
      {"File/x", std::nullopt},
      {"Docs/../x", std::nullopt},
      {"Docs/a/../../x", std::nullopt},
      {"Docs/link/x", std::nullopt},
      {"Docs/a\x01", std::nullopt},
      {"Other", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto hit = root_for_rel(roots, c.rel);
    EXPECT_EQ(hit ? std::optional<std::string>(hit->second) : std::nullopt, c.local);
  }
  // Taken one after another with the folder check kept, the answers are the same, but for a
  // file whose own name is a link out of the root.
  CheckedFolder last;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto hit = root_for_rel_in_order(roots, c.rel, last);
    EXPECT_EQ(hit ? std::optional<std::string>(hit->second) : std::nullopt, c.local);
  }
  // The single lookup also resolves the last name, so it refuses the link that the ordered lookup
  // below accepts.
  EXPECT_FALSE(root_for_rel(roots, "Docs/link"));
  // The order matters, because `last` carries over from one call to the next. "Docs/link" is
  // accepted since its folder is Docs, then "Docs/link/y" has the link as its folder and must be
  // checked anew, and "Docs/b.txt" shows that this refusal does not stick. `rel + 4` drops "Docs"
  // and keeps "/b.txt".
  for (const char* rel : {"Docs/a.txt", "Docs/link", "Docs/link/y", "Docs/b.txt"}) {
    SCOPED_TRACE(rel);
    auto hit = root_for_rel_in_order(roots, rel, last);
    if (std::string_view(rel) == "Docs/link/y")
      EXPECT_FALSE(hit);
    else
      EXPECT_EQ(hit ? std::optional<std::string>(hit->second) : std::nullopt, b + (rel + 4));
  }
  // The explicit length of 8 keeps the NUL and the "b" after it. Without it the string would end
  // at "Docs/a", an acceptable path, and the case would test nothing.
  auto nul = root_for_rel(roots, std::string("Docs/a\0b", 8));
  EXPECT_FALSE(nul);
  // An empty platform prefix takes any relative path, but an absolute one is still refused instead
  // of being joined below /r.
  auto everything = root_for_rel({dir("/r", "")}, "a/b");
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->second, "/r/a/b");
  EXPECT_FALSE(root_for_rel({dir("/r", "")}, "/etc/passwd"));
}

TEST(SyncLocalTarget, MirrorsAndShares) {
  SyncConfig cfg;
  cfg.deviceId = 1;
  cfg.mirrorRoot = "/m";
  cfg.mirrors = {{42, "", true}, {7, "Docs", true}};
  cfg.shareMirrors = {{5, "ann", 42, "laptop", "Shared", "dir", "rw", true},
                      {6, "..", 43, "..", "Evil", "dir", "rw", true}};
  // Device 42 has no slug on purpose: its whole-device mirror then falls back to the folder
  // "device-42".
  SlugMap slugs{{7, "desk"}};
  auto target = [&](int64_t dev, const char* path) {
    NodeChange c;
    c.deviceId = dev;
    c.path = path;
    return local_target(cfg, slugs, c);
  };
  // Both the share and the whole-device mirror of 42 cover this path, and the share decides the
  // folder.
  EXPECT_EQ(target(42, "Shared/a"), "/m/ann/laptop/Shared/a");
  EXPECT_EQ(target(42, "Other/a"), "/m/device-42/Other/a");
  EXPECT_EQ(target(7, "Docs/a.txt"), "/m/desk/Docs/a.txt");
  EXPECT_EQ(target(7, "Docs"), "/m/desk/Docs");
  EXPECT_EQ(target(7, "Docs2/a.txt"), std::nullopt);
  EXPECT_EQ(target(42, "../etc"), std::nullopt);
  // An owner and a device named ".." by the platform stay inside the mirror folder.
  EXPECT_EQ(target(43, "Evil/a"), std::nullopt);
  EXPECT_EQ(target(9, "x"), std::nullopt);
}

TEST(SyncMirrorSources, Table) {
  SyncConfig cfg;
  cfg.mirrorRoot = "/m";
  RootsMap roots{
      {7,
       {dir("/r/w", "Docs/Work"), dir("/r/d", "Docs"), {"/r/ro", "Docs/Ro", "dir", "ro", true}}}};
  SlugMap slugs{{7, "desk"}};
  // The slashes around "Docs" are ignored when matching. The mirror covers all three roots of
  // device 7, but the read-only one yields no source, and the other two keep their order.
  cfg.mirrors = {{7, "/Docs/", true}};
  auto s = mirror_sources(cfg, slugs, roots);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].second.relPath, "Docs/Work");
  EXPECT_EQ(s[0].second.localPath, "/m/desk/Docs/Work");
  EXPECT_EQ(s[1].second.relPath, "Docs");
  // Here the mirror is narrower than the root that contains it, so the source is the mirrored
  // folder itself. The repeated entry yields one source, not two.
  cfg.mirrors = {{7, "Docs/Work", true}, {7, "Docs/Work", true}};
  roots[7] = {dir("/r/d", "Docs")};
  s = mirror_sources(cfg, slugs, roots);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].second.relPath, "Docs/Work");
  EXPECT_EQ(s[0].second.kind, "dir");
  // Without a slug for the device there is no source at all, unlike local_target, which falls back
  // to a name made from the id.
  EXPECT_TRUE(mirror_sources(cfg, {}, roots).empty());
}

TEST(SyncApplyMirrors, OrderDoesNotCountAFlagDoes) {
  TempDir tmp;
  SyncState st;
  {
    auto in = st.locked();
    in->sync_dir = tmp.path();
    in->cfg.mirrors = {{1, "a", true}, {2, "", false}};
    in->cfg.lastSeq = 5;
  }
  // The same entries in another order are no change, so the feed position stays at 5 and no pull
  // is asked for.
  EXPECT_FALSE(apply_mirrors_local(st, {{2, "", false}, {1, "a", true}}));
  EXPECT_EQ(st.config().lastSeq, 5);
  EXPECT_FALSE(st.pull_now.load());
  st.locked()->device_slugs[1] = "x";
  // One flipped flag is a change: the position returns to 0 so that the feed is read again from
  // its start, and the cached slugs are dropped.
  EXPECT_TRUE(apply_mirrors_local(st, {{2, "", true}, {1, "a", true}}));
  EXPECT_EQ(st.config().lastSeq, 0);
  EXPECT_TRUE(st.pull_now.load());
  EXPECT_TRUE(st.locked()->device_slugs.empty());
  // A wait of zero milliseconds cannot block, so it succeeds only if the wake-up was already
  // signalled.
  EXPECT_TRUE(st.wake.wait_for(std::chrono::milliseconds(0)));
}

TEST(SyncApiErr, DecisionOrder) {
  struct Case {
    long status;
    std::string body;
    std::string text;
  };
  const std::string long_body(300, 'x');
  // Each letter takes two bytes in UTF-8, so this tells a cut after 160 characters from one after
  // 160 bytes.
  const std::string letters = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "ş";
    return s;
  }();
  std::string cut_letters;
  for (int i = 0; i < 160; ++i) cut_letters += "ş";
  // A string under "error" wins over everything, even when it is empty or the status is 503. Next,
  // 502 and 503 give the text about trying again, whatever the body. An empty or HTML body gives
  // the plain server error, with tags recognised in either case. Anything else is quoted after the
  // status, up to 160 characters, with leading blanks kept.
  const Case cases[] = {
      {503, R"({"error":"bakımda"})", "bakımda"},
      {503, "<html><body>x</body></html>",
       "Sunucuya şu an ulaşılamıyor (HTTP 503), birazdan tekrar denenecek"},
      {500, "  <!DOCTYPE html><p>", "Sunucu hatası (HTTP 500)"},
      {401, "", "Sunucu hatası (HTTP 401)"},
      {404, "  yok", "HTTP 404:   yok"},
      {400, long_body, "HTTP 400: " + long_body.substr(0, 160)},
      {400, letters, "HTTP 400: " + cut_letters},
      {400, R"({"error":""})", ""},
      {400, R"({"error":5})", R"(HTTP 400: {"error":5})"},
      {502, "[1]", "Sunucuya şu an ulaşılamıyor (HTTP 502), birazdan tekrar denenecek"},
      {418, "<p>a</p><BODY>", "Sunucu hatası (HTTP 418)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 30));
    core::HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    EXPECT_EQ(api_err(r), c.text);
  }
}

TEST(SyncClient, HeadersAndControlCharacters) {
  Inner in;
  in.token = "t\tok";
  auto c = client(in);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->headers().size(), 1u);
  in.cfg.deviceId = -3;
  c = client(in);
  EXPECT_EQ(c->headers().size(), 1u);  // a device id without a key sends no device headers
  // An empty key still counts as set, so both device headers are sent, the second with an empty
  // value.
  in.cfg.deviceKey = "";
  c = client(in);
  ASSERT_EQ(c->headers().size(), 3u);
  EXPECT_EQ(c->headers()[1].value, "-3");
  EXPECT_EQ(c->headers()[2].value, "");
  for (const auto& h : c->headers()) EXPECT_TRUE(h.secret) << h.name;
  in.cfg.deviceKey = "a\nb";
  EXPECT_EQ(client(in).error(), "key");
  // The key is still bad here, so this also pins the order: the token is checked first.
  in.token = "a\nb";
  EXPECT_EQ(client(in).error(), "token");
}

TEST(SyncRecords, ReadersTable) {
  struct Case {
    const char* name;
    const char* body;
    bool ok;
  };
  // A field that may be absent is not always one that may be null: "hash" takes null, "isDeleted"
  // does not. Records may also come as arrays, where the positions stand for the keys and a change
  // needs all 11.
  const Case changes[] = {
      {"minimal", R"({"seq":1,"more":false,"changes":[]})", true},
      {"no more", R"({"seq":1,"changes":[]})", false},
      {"extra key", R"({"seq":1,"more":false,"changes":[],"x":{}})", true},
      {"null changes", R"({"seq":1,"more":false,"changes":null})", false},
      {"null hash, no size",
       R"({"seq":1,"more":false,"changes":[{"id":1,"deviceId":2,"path":"p","kind":"file","hash":null,"seq":3}]})",
       true},
      {"null isDeleted",
       R"({"seq":1,"more":false,"changes":[{"id":1,"deviceId":2,"path":"p","kind":"file","isDeleted":null,"seq":3}]})",
       false},
      {"positional 11",
       R"({"seq":1,"more":false,"changes":[[1,2,"p","file",null,null,null,false,false,null,3]]})",
       true},
      {"positional 10",
       R"({"seq":1,"more":false,"changes":[[1,2,"p","file",null,null,null,false,false,null]]})",
       false},
      {"duplicate", R"({"seq":1,"seq":2,"more":false,"changes":[]})", false},
      {"float seq", R"({"seq":1.0,"more":false,"changes":[]})", false},
      {"array form", R"([1,false,[]])", true},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_changes_resp(c.body).ok(), c.ok);
  }
  // One result without a status fails the whole answer, and an array with a surplus element is
  // refused, not cut. 12.0 is no integer here, although its value is whole.
  const Case commits[] = {
      {"path and status only", R"({"seq":1,"results":[{"path":"a","status":"ok"}]})", true},
      {"no status", R"({"seq":1,"results":[{"path":"a","status":"ok"},{"path":"b"}]})", false},
      {"fraction", R"({"seq":12.0,"results":[]})", false},
      {"positional result", R"({"seq":1,"results":[["a","conflict",1,2,3]]})", true},
      {"too long", R"([1,[],3])", false},
  };
  for (const auto& c : commits) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_commit_resp(c.body).ok(), c.ok);
  }
}

TEST(SyncRecords, Writers) {
  Change del;
  del.path = "a";
  del.del = true;
  // The dumped text is compared, so key order counts too. A change leaves its unset fields out,
  // while a status writes them as null.
  EXPECT_EQ(core::dump(to_json(del)), R"({"path":"a","kind":"file","delete":true})");
  EXPECT_EQ(
      core::dump(to_json(Status{})),
      R"({"state":"idle","queued":0,"transferring":null,"lastSyncAt":null,"error":null,"lastSeq":0})");
  Status s;
  // 0.5 is exact in binary, so the float prints without stray digits.
  s.transferring = Transfer{"x", 0.5f, "up"};
  EXPECT_EQ(core::dump(to_json(s)["transferring"]), R"({"name":"x","progress":0.5,"dir":"up"})");
  EXPECT_EQ(core::dump(to_json(ConflictInfo{0, "p", 1, 0, 0, "t"})),
            R"({"nodeId":0,"path":"p","deviceId":1,"versionId":0,"headVersionId":0,"at":"t"})");
}

}  // namespace
}  // namespace sync
