/*
 * Checks both shapes of the reload notice: the bare text when nothing was open, and the text with
 * the list of open things filled in and appended.
 */
#include "host/crash_notice.h"

#include <gtest/gtest.h>

namespace {

TEST(CrashNotice, SaysWhatCameBack) {
  EXPECT_EQ(host::reloaded_notice(host::kCrashReloaded, ""),
            "Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi. Eşitleme arka planda sürüyor.");
  EXPECT_EQ(host::reloaded_notice(host::kMemoryReloaded, "1 terminal ve 1 aktarım"),
            "Sayfa bellek sınırını aştığı için kapandı ve yeniden yüklendi. Eşitleme arka planda "
            "sürüyor. Açık olanlar sayfaya geri geldi: 1 terminal ve 1 aktarım.");
}

}  // namespace
