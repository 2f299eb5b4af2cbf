/*
 * Checks the registered commands against the expected table in both directions. One test walks the
 * router's commands and compares each with its row, the other walks the table and looks each name
 * up in the router. Together they report extra, missing and differing commands.
 */
#include <gtest/gtest.h>

#include <map>

#include "lib/command_table.h"
#include "lib/commands.h"

namespace {

TEST(CommandTable, EveryRegisteredRowMatchesTheTable) {
  std::map<std::string, const lib::table::CommandRow*> expected;
  for (const auto& row : lib::table::expected_commands()) expected[row.name] = &row;
  for (const auto& cmd : lib::command_router().commands()) {
    SCOPED_TRACE(cmd.name);
    auto it = expected.find(cmd.name);
    ASSERT_NE(it, expected.end()) << "a command the table does not have";
    const auto& row = *it->second;
    EXPECT_EQ(cmd.runs == lib::Runs::main_thread, row.main_thread);
    EXPECT_EQ(cmd.raw_body, row.raw_body);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the table's
    // size.
    ASSERT_EQ(cmd.args.size(), row.args.size());
    for (size_t i = 0; i < row.args.size(); ++i) {
      EXPECT_EQ(cmd.args[i].key, row.args[i].key);
      EXPECT_STREQ(lib::arg_type_name(cmd.args[i].type), row.args[i].type) << row.args[i].key;
      EXPECT_EQ(cmd.args[i].optional, row.args[i].optional) << row.args[i].key;
      EXPECT_EQ(cmd.args[i].record, row.args[i].record) << row.args[i].key;
      EXPECT_EQ(cmd.args[i].list, row.args[i].list) << row.args[i].key;
    }
    std::vector<std::string> injected(row.injected.begin(), row.injected.end());
    EXPECT_EQ(cmd.injected, injected);
  }
}

TEST(CommandTable, AllCommandsAreRegistered) {
  // Gathers the names, so one failure lists all missing commands instead of only the first.
  std::string missing;
  for (const auto& row : lib::table::expected_commands())
    if (!lib::command_router().find(row.name)) missing += std::string(" ") + row.name;
  EXPECT_EQ(lib::table::expected_commands().size(), 119u);
  EXPECT_EQ(missing, "") << "not registered";
}

}  // namespace
