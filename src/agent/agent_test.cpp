#include <gtest/gtest.h>

#include "agent/agent.h"
#include "agent/conn.h"

namespace agent {
namespace {

using core::Json;

TEST(Label, KindsAndNames) {
  AgentJob j{"1", "db_query"};
  EXPECT_EQ(label(j), "Asistan: bağlantı'da sorgu çalıştırıyor");
  j.connectionName = "";
  EXPECT_EQ(label(j), "Asistan: 'da sorgu çalıştırıyor");
  j.connectionName = "prod";
  j.kind = "DB_QUERY";
  EXPECT_EQ(label(j), "Asistan: prod'da iş yapıyor");
  j.kind = "redis_keys";
  EXPECT_EQ(label(j), "Asistan: prod'da Redis'e bakıyor");
}

TEST(TimeLimit, Clamp) {
  struct Case {
    std::optional<uint64_t> in;
    uint64_t want;
  } cases[] = {{std::nullopt, 60}, {0, 5}, {5, 5}, {6, 6}, {3600, 3600}, {3601, 3600}};
  for (const auto& c : cases) {
    AgentJob j{"1", "x"};
    j.timeoutSeconds = c.in;
    EXPECT_EQ(time_limit(j), c.want);
  }
}

}  // namespace
}  // namespace agent
