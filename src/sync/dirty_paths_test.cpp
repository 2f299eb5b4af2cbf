// The paths a partial scan covers.
#include "sync/dirty_paths.h"

#include <gtest/gtest.h>

namespace sync {
namespace {

TEST(SyncDirtyPaths, CoversTheReportedPathsTheirFoldersAndWhatIsAbove) {
  const DirtyPaths dirty(std::vector<core::fs::path>{"/r/Docs/sub/a.txt", "/r/Docs/x/y/"});
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/r/Docs/sub/a.txt", true},   // reported
      {"/r/Docs/sub/b.txt", true},   // beside it: its folder is covered
      {"/r/Docs/sub/deep/c", true},  // below its folder
      {"/r/Docs/x/y/z", true},       // below a reported folder, given with a "/"
      {"/r/Docs/x/w", true},         // beside the reported folder
      {"/r/Docs", true},             // above
      {"/r", true},                  //
      {"/r/Docs/other.txt", false},  // a sibling of the folders
      {"/r/Docs/subway/a.txt", false},
      {"/r/Doc", false},
      {"/q/Docs/sub/a.txt", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(dirty.related(path), want) << path;
  EXPECT_TRUE(DirtyPaths(std::nullopt).related("/anything"));
  EXPECT_FALSE(DirtyPaths(std::vector<core::fs::path>{}).related("/anything"));
}

}  // namespace
}  // namespace sync
