/*
 * Calls shell commands by name through the shared router with a recording app, comparing fixed
 * answers as dumped JSON text and checking show, quit and host name by their effect on the app or
 * against uname.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "lib/commands.h"
#include "support/recording_app.h"

namespace {

using lib::Json;

TEST(ShellCommands, FixedAnswers) {
  testing_support::RecordingApp app;
  auto& r = lib::command_router();
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"app_platform", "{}", "\"linux-x86_64\""},
      {"android_move_to_back", "{}", "null"},
      {"android_manufacturer", "{}", "\"\""},
      {"android_open_app_settings", "{}", "null"},
      {"android_notif_request", "{}", "null"},
      {"android_notif_granted", "{}", "true"},
      {"android_battery_status", "{}", "true"},
      {"android_battery_exempt", "{}", "null"},
      {"android_bg_service", R"({"enable":false})", "null"},
      {"android_storage_request", "{}", "null"},
      {"android_storage_granted", "{}", "true"},
  };
  for (const auto& c : cases) {
    auto res = r.call({c.name, Json::parse(c.args)}, app);
    ASSERT_TRUE(res) << c.name << ": " << res.error();
    // Dumped text keeps JSON types apart, so a string answer carries its quotes in the table:
    // `"\"\""` is an empty string, while `null` is no value at all.
    EXPECT_EQ(core::dump(res.value()), c.want) << c.name;
  }
}

TEST(ShellCommands, ShowQuitAndHostname) {
  testing_support::RecordingApp app;
  auto& r = lib::command_router();
  EXPECT_TRUE(r.call({"app_show"}, app));
  EXPECT_EQ(app.shown(), 1);
  EXPECT_TRUE(r.call({"app_quit"}, app));
  EXPECT_EQ(app.exit_code(), 0);
  utsname u{};
  uname(&u);
  EXPECT_EQ(r.call({"app_hostname"}, app).value(), Json(u.nodename));
}

}  // namespace
