/*
 * Checks how the configuration is read, written, loaded and repaired, along with the helpers for
 * the fingerprint and the home folder. The read and write tests work on text alone through
 * parse_config and file_text. The file tests put a "config.json" below a temporary data folder,
 * run init_dir on a fresh SyncState and look at the resulting state and disk. Environment
 * variables and the working directory are set per test, because home and "~" handling depend on
 * them.
 */
#include "sync/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/paths.h"
#include "support/recording_app.h"
#include "sync/hash.h"
#include "sync/state.h"
#include "test_util.h"

namespace sync {
namespace {

using core::Json;

// Each text is either rejected as a whole or accepted; no partly read result exists. The rejected
// ones cover a missing required key, a wrong number type, null where only absence is allowed, a
// repeated key and text after the value.
TEST(SyncConfigRead, TableOfFiles) {
  struct Case {
    const char* name;
    const char* text;
    // Compared with a failed parse_config, since that is what makes init_dir keep its default
    // configuration.
    bool is_default;  // falls back to the default configuration
  };
  const Case cases[] = {
      {"empty object", "{}", true},
      {"no paused", R"({"roots":[],"mirrors":[],"lastSeq":0})", true},
      {"root without enabled",
       R"({"roots":[{"localPath":"/a","relPath":"a","kind":"dir","mode":"rw"}],"mirrors":[],"lastSeq":0,"paused":false})",
       true},
      {"lastSeq as float", R"({"roots":[],"mirrors":[],"lastSeq":5.0,"paused":false})", true},
      {"duplicate key", R"({"roots":[],"mirrors":[],"lastSeq":1,"lastSeq":2,"paused":false})",
       true},
      {"null paused", R"({"roots":[],"mirrors":[],"lastSeq":1,"paused":null})", true},
      {"negative clipMaxMb",
       R"({"roots":[],"mirrors":[],"lastSeq":1,"paused":false,"clipMaxMb":-1})", true},
      {"null clip flag",
       R"({"roots":[],"mirrors":[],"lastSeq":1,"paused":false,"clipSendText":null})", true},
      {"trailing garbage", R"({"roots":[],"mirrors":[],"lastSeq":1,"paused":false} x)", true},
      {"minimal", R"({"roots":[],"mirrors":[],"lastSeq":1,"paused":false})", false},
      {"unknown keys",
       R"({"x":1,"roots":[{"localPath":"/a","relPath":"a","kind":"dir","mode":"rw","enabled":true,"y":[1]}],"mirrors":[],"lastSeq":1,"paused":false})",
       false},
      {"positional", R"([null,null,null,null,[],[],null,1,false])", false},
      {"positional too short", R"([null,null,null,null,[],[],null,1])", true},
      {"positional root",
       R"({"roots":[["/a","a","dir","rw",true]],"mirrors":[],"lastSeq":1,"paused":false})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_config(c.text);
    EXPECT_EQ(!r.ok(), c.is_default) << (r.ok() ? "" : r.error());
  }
}

// Shows the two sets of defaults side by side: a file without the clipboard keys gives 20 and the
// three send flags on, while a SyncConfig built in code has 0 and the flags off.
TEST(SyncConfigRead, AbsentClipboardKeysTakeTheirReadValues) {
  auto r = parse_config(R"({"roots":[],"mirrors":[],"lastSeq":3,"paused":false})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->clipMaxMb, 20u);
  EXPECT_TRUE(r->clipSendText && r->clipSendImage && r->clipSendFile);
  EXPECT_FALSE(r->clipAutoSend || r->clipAutoReceive);
  EXPECT_FALSE(r->deviceId.has_value());
  SyncConfig dflt;
  EXPECT_EQ(dflt.clipMaxMb, 0u);
  EXPECT_FALSE(dflt.clipSendText);
}

// Compares the whole text, so key order, indentation, nulls for absent values and the missing
// final line break are all fixed. Renaming or moving a key in to_json fails here.
TEST(SyncConfigWrite, GoldenFileBytes) {
  SyncConfig c;
  c.deviceId = 7;
  c.deviceKey = "k";
  c.roots.push_back({"/home/u/Docs", "Docs", "dir", "rw", true});
  c.mirrors.push_back({3, "", false});
  c.lastSeq = 12;
  c.clipAutoReceiveFrom = {4, 5};
  const char* golden = R"({
  "deviceId": 7,
  "deviceKey": "k",
  "slug": null,
  "name": null,
  "roots": [
    {
      "localPath": "/home/u/Docs",
      "relPath": "Docs",
      "kind": "dir",
      "mode": "rw",
      "enabled": true
    }
  ],
  "mirrors": [
    {
      "sourceDeviceId": 3,
      "sourcePath": "",
      "enabled": false
    }
  ],
  "mirrorRoot": null,
  "lastSeq": 12,
  "paused": false,
  "clipAutoSend": false,
  "clipAutoReceive": false,
  "clipAutoReceiveFrom": [
    4,
    5
  ],
  "clipMaxMb": 0,
  "clipSendText": false,
  "clipSendImage": false,
  "clipSendFile": false,
  "shareMirrors": []
})";
  EXPECT_EQ(file_text(c), golden);
  // Reading back must give an equal record. The zero clipMaxMb survives only because it is written
  // out; if the key were left out, it would come back as 20.
  auto back = parse_config(file_text(c));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, c);
}

// Saving into a folder that does not exist yet also shows that the write creates it, with the
// modes checked below.
TEST(SyncConfigFile, SavedFileIsPrivateAndMaskedInReply) {
  TempDir tmp;
  SyncConfig c;
  // Present but empty: masking goes by presence, not by content, so this must still become "***".
  c.deviceKey = "";
  save_cfg(tmp.path() / "sync", c);
  EXPECT_EQ(file_mode(tmp.path() / "sync" / "config.json"), 0600);
  EXPECT_EQ(file_mode(tmp.path() / "sync"), 0700);
  EXPECT_EQ(masked(c)["deviceKey"], "***");
  EXPECT_EQ(masked(SyncConfig{})["deviceKey"], nullptr);
}

// The first init_dir finds no file, keeps the defaults and creates nothing on disk.
TEST(SyncConfigFile, LoadingCreatesNothingAndHappensOnce) {
  TempDir tmp;
  testing_support::RecordingApp app(tmp.path());
  SyncState st;
  init_dir(app, st);
  EXPECT_FALSE(core::fs::exists(tmp.path() / "data" / "sync"));
  EXPECT_EQ(st.config(), SyncConfig{});
  write_text(tmp.path() / "data" / "sync" / "config.json",
             R"({"roots":[],"mirrors":[],"lastSeq":9,"paused":true})");
  // The file now holds lastSeq 9, but sync_dir is already set, so the second call returns at once
  // and the state keeps 0.
  init_dir(app, st);
  EXPECT_EQ(st.config().lastSeq, 0);
}

// Follows a full repair. "a" is free in the home folder and moves; "b" is taken there, so the home
// copy wins and the literal one stays, which also keeps the literal folder from being removed.
TEST(SyncConfigFile, TildeMirrorRootRepair) {
  TempDir tmp;
  ScopedEnv home("HOME", (tmp.path() / "home").c_str());
  // The literal "~" folder is looked up relative to the working directory, so that has to be a
  // temporary one.
  ScopedCwd cwd(tmp.path() / "cwd");
  // A literal "~/MirolaSync" folder in the working directory with a file "a" and
  // a folder "b"; the real one already has a "b".
  write_text(tmp.path() / "cwd" / "~" / "MirolaSync" / "a", "A");
  write_text(tmp.path() / "cwd" / "~" / "MirolaSync" / "b" / "x", "literal");
  write_text(tmp.path() / "home" / "MirolaSync" / "b" / "x", "home");
  testing_support::RecordingApp app(tmp.path());
  write_text(tmp.path() / "data" / "sync" / "config.json",
             R"({"roots":[],"mirrors":[],"mirrorRoot":"~/MirolaSync","lastSeq":9,"paused":false})");
  SyncState st;
  init_dir(app, st);
  // The repaired path equals the default mirror root under this HOME, so it is stored as absent.
  EXPECT_FALSE(st.config().mirrorRoot.has_value());
  EXPECT_EQ(st.config().lastSeq, 0);
  EXPECT_EQ(read_text(tmp.path() / "home" / "MirolaSync" / "a"), "A");
  EXPECT_EQ(read_text(tmp.path() / "home" / "MirolaSync" / "b" / "x"), "home");
  EXPECT_EQ(read_text(tmp.path() / "cwd" / "~" / "MirolaSync" / "b" / "x"), "literal");
  // Reads the file again to show that the repair was saved and not only kept in memory.
  auto saved = parse_config(read_text(tmp.path() / "data" / "sync" / "config.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->lastSeq, 0);
  EXPECT_FALSE(saved->mirrorRoot.has_value());
}

// No literal folder exists in the working directory here, so only the stored text changes. "~x",
// absolute and empty values must pass through untouched.
TEST(SyncConfigFile, TildeValues) {
  struct Case {
    const char* value;
    std::optional<std::string> expect;  // nullopt: unchanged
  };
  TempDir tmp;
  ScopedEnv home("HOME", "/home/u");
  ScopedCwd cwd(tmp.path());
  const Case cases[] = {{"~", "/home/u"},
                        {"~x", std::nullopt},
                        {"/abs", std::nullopt},
                        {"", std::nullopt},
                        {"~/Other", "/home/u/Other"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A data folder of its own for each case keeps one case's saved file from being read by the
    // next.
    testing_support::RecordingApp app(tmp.path() / std::to_string(n++));
    Json j = Json::parse(R"({"roots":[],"mirrors":[],"lastSeq":9,"paused":false})");
    j["mirrorRoot"] = c.value;
    write_text(app.data_dir() / "sync" / "config.json", core::dump(j));
    SyncState st;
    init_dir(app, st);
    EXPECT_EQ(*st.config().mirrorRoot, c.expect.value_or(c.value));
    // lastSeq tells whether the repair ran: it falls to 0 after one and keeps the 9 from the file
    // otherwise.
    EXPECT_EQ(st.config().lastSeq, c.expect ? 0 : 9);
  }
}

// Walks through the fallbacks from the least to the most specific source, comparing with the hash
// of the exact joined text.
TEST(SyncFingerprint, MachineIdFilesAndUser) {
  TempDir tmp;
  auto dbus = tmp.path() / "dbus", etc = tmp.path() / "etc", none = tmp.path() / "none";
  write_text(etc, "etc-id\n");
  ScopedEnv user("USER", "ann");
  // The first file is missing, so the second is used, without its line break.
  EXPECT_EQ(fingerprint(none, etc), sha_hex("etc-idann"));
  write_text(dbus, "  dbus-id\n");
  EXPECT_EQ(fingerprint(dbus, etc), sha_hex("dbus-idann"));
  // A readable but empty file still decides: the machine part is empty and "etc-id" is not used.
  write_text(dbus, "");
  EXPECT_EQ(fingerprint(dbus, etc), sha_hex("ann"));
  EXPECT_EQ(fingerprint(none, none), sha_hex("unknown-machineann"));
  // USER is set but empty, so "bob" must not appear in the hashed text.
  ScopedEnv empty_user("USER", "");
  ScopedEnv username("USERNAME", "bob");
  EXPECT_EQ(fingerprint(none, none), sha_hex("unknown-machine"));
  // The default paths depend on the machine, so only the length is checked: SHA-256 is 32 bytes,
  // or 64 hex digits.
  EXPECT_EQ(fingerprint().size(), 64u);
}

TEST(SyncDefaultMirrorRoot, HomeRules) {
  {
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(default_mirror_root(), "/home/u/MirolaSync");
  }
  {
    // An empty HOME is used as it is, and path_join with an empty first part adds no slash, so the
    // result is a relative path.
    ScopedEnv home("HOME", "");
    EXPECT_EQ(default_mirror_root(), "MirolaSync");
  }
  {
    // With neither variable set, "." stands in for the home folder.
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", nullptr);
    EXPECT_EQ(default_mirror_root(), "./MirolaSync");
  }
}

}  // namespace
}  // namespace sync
