// The mirror-root command: its normalisation and the move of existing mirror folders.
#include "sync/config_commands.h"

#include <gtest/gtest.h>

#include "support/recording_app.h"
#include "sync/state.h"
#include "test_util.h"

namespace sync {
namespace {

namespace fs = core::fs;

TEST(SyncMirrorRoot, Normalisation) {
  // A fixed HOME makes the expanded results independent of the machine running the test.
  ScopedEnv home("HOME", "/home/u");
  struct Case {
    std::optional<std::string> root;
    std::string expect;
  };
  // The cases cover both meanings of "nothing left after stripping" (default folder) and the forms
  // that pass through unchanged, such as a backslash after "~" or a relative path.
  const Case cases[] = {
      {std::nullopt, "/home/u/MirolaSync"},
      {"", "/home/u/MirolaSync"},
      {"/", "/home/u/MirolaSync"},
      {"///", "/home/u/MirolaSync"},
      {"/data/m//\\", "/data/m"},
      {"~", "/home/u/"},
      {"~/Mirrors", "/home/u/Mirrors"},
      {"~\\Mirrors", "~\\Mirrors"},
      {"rel/dir", "rel/dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root.value_or("(none)"));
    EXPECT_EQ(normalise_mirror_root(c.root), c.expect);
  }
}

TEST(SyncMirrorRoot, MovesKnownFoldersAndKeepsExistingTargets) {
  TempDir tmp;
  // Puts the default mirror root inside the temporary folder, so the test never touches the real
  // home.
  ScopedEnv home("HOME", (tmp.path() / "home").c_str());
  testing_support::RecordingApp app(tmp.path());
  SyncState st;
  init_dir(app, st);
  auto old_root = tmp.path() / "home" / "MirolaSync";
  write_text(old_root / "desk" / "a.txt", "a");
  write_text(old_root / "laptop" / "b.txt", "old");
  write_text(old_root / "stray" / "c.txt", "c");
  auto new_root = tmp.path() / "new";
  write_text(new_root / "laptop" / "b.txt", "new");
  {
    auto in = st.locked();
    // Only these two names are known, which is why "stray" has to stay behind. "laptop" exists in
    // both roots and tests the taken target.
    in->device_slugs = {{1, "desk"}, {2, "laptop"}};
    // A value other than 0, so that the later check proves the reset.
    in->cfg.lastSeq = 7;
  }
  // The added slash must be gone from both the answer and the stored value.
  auto r = set_mirror_root(app, st, new_root.string() + "/", true);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, new_root.string());
  EXPECT_EQ(read_text(new_root / "desk" / "a.txt"), "a");
  EXPECT_EQ(read_text(new_root / "laptop" / "b.txt"), "new");
  EXPECT_EQ(read_text(old_root / "laptop" / "b.txt"), "old");
  EXPECT_TRUE(fs::exists(old_root / "stray"));  // known names only
  EXPECT_EQ(st.config().mirrorRoot, new_root.string());
  EXPECT_EQ(st.config().lastSeq, 0);
  EXPECT_TRUE(st.pull_now.load());

  // Back to the default: stored as absent; without known names every folder moves.
  {
    auto in = st.locked();
    in->device_slugs.clear();
  }
  // With no names known, "desk" and "laptop" are both found by listing the new root. "desk" moves
  // back; "laptop" is skipped because the old root still has one.
  r = set_mirror_root(app, st, std::nullopt, true);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(st.config().mirrorRoot.has_value());
  EXPECT_EQ(read_text(old_root / "desk" / "a.txt"), "a");
}

TEST(SyncMirrorRoot, UncreatableRootChangesNothing) {
  TempDir tmp;
  testing_support::RecordingApp app(tmp.path());
  SyncState st;
  init_dir(app, st);
  // A plain file where a parent folder is needed makes create_directories fail, which happens
  // before the configuration is changed.
  write_text(tmp.path() / "file", "x");
  auto r = set_mirror_root(app, st, (tmp.path() / "file" / "sub").string(), false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Klasör oluşturulamadı: ")) << r.error();
  EXPECT_FALSE(st.config().mirrorRoot.has_value());
}

}  // namespace
}  // namespace sync
