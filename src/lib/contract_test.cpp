#include <gtest/gtest.h>

#include <map>

#include "core/json.h"
#include "core/json_read.h"
#include "core/paths.h"
#include "lib/commands.h"

namespace {

using core::Json;

// The page's fake bridge reads a row's name, raw-body flag and arguments: a record's name
// only for records, `list` only for a list of records, nothing of where the row runs.
TEST(CommandContract, RowsCarryWhatThePageChecks) {
  lib::Router r;
  auto none = [](lib::Call&) -> core::Result<Json> { return Json(); };
  r.add({"demo_put",
         lib::Runs::task,
         {lib::text("id"), lib::optional(lib::u16("port")),
          lib::record_list<int64_t>("items", "Item", core::read_i64)},
         {"SyncState"},
         none});
  r.add({"demo_chunk", lib::Runs::main_thread, {}, {"application"}, none, true});
  EXPECT_EQ(core::dump(lib::contract_rows(r)),
            R"([{"name":"demo_put","rawBody":false,"args":[)"
            R"({"key":"id","type":"text","optional":false},)"
            R"({"key":"port","type":"u16","optional":true},)"
            R"({"key":"items","type":"record","optional":false,"record":"Item","list":true}]},)"
            R"({"name":"demo_chunk","rawBody":true,"args":[]}])");
}

// The page's tests read the table from web/core/native/commands.json, which the build
// writes from the registered rows; a copy that differs was not built again.
TEST(CommandContract, PageCopyIsTheRegisteredTable) {
  auto text = core::read_file(PAGE_CONTRACT);
  ASSERT_TRUE(text) << text.error();
  auto file = core::parse_json(*text);
  ASSERT_TRUE(file && file->contains("commands")) << PAGE_CONTRACT;
  std::map<std::string, Json> copied;
  for (const auto& row : (*file)["commands"]) copied[row.value("name", "")] = row;
  std::string differ;
  for (const auto& row : lib::contract_rows(lib::command_router())) {
    auto it = copied.find(row["name"].get<std::string>());
    if (it == copied.end() || it->second != row) differ += " " + row["name"].get<std::string>();
    if (it != copied.end()) copied.erase(it);
  }
  for (const auto& [name, row] : copied) differ += " " + name + " (not registered)";
  EXPECT_EQ(differ, "") << PAGE_CONTRACT << " is not the registered table: build again";
}

}  // namespace
