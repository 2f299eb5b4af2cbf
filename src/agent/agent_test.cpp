/*
 * Checks the agent's helpers that need no server or app handle: the label and time limit derived
 * from a job, job decoding, the bounds on error and result size, and the lenient readers of
 * settings and arguments. Inputs are built in memory and mostly compared with exact output, so a
 * changed limit, Turkish text or conversion rule shows up here.
 */
#include <gtest/gtest.h>

#include "agent/agent.h"
#include "agent/conn.h"

namespace agent {
namespace {

using core::Json;

// A missing name falls back to the word bağlantı, while an empty one is kept and leaves a bare
// 'da. Kinds match by case, so DB_QUERY gets the generic text.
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

// No value means 60 seconds; a given one is clamped to 5..3600, so 0 becomes 5 and 3601 becomes
// 3600.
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

TEST(DecodeJob, ObjectArrayAndRejections) {
  auto j = decode_job(Json::parse(R"({"jobId":"a","kind":"db_query","connectionId":-3,
      "connectionName":null,"timeoutSeconds":9,"extra":1})"));
  ASSERT_TRUE(j.ok()) << j.error();
  EXPECT_EQ(j->connectionId, -3);
  EXPECT_FALSE(j->connectionName);
  EXPECT_TRUE(j->args.is_null());
  EXPECT_EQ(j->timeoutSeconds, 9u);
  // The array form is positional: jobId, kind, connectionId, connectionName, args. Trailing fields
  // may be left out, but a seventh element is rejected below.
  auto a = decode_job(Json::parse(R"(["b","ssh_exec",null,"n",{"command":"x"}])"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->connectionName, "n");
  EXPECT_EQ(a->args["command"], "x");
  for (const char* bad : {R"({"jobId":1,"kind":"x"})", R"({"jobId":"1"})",
                          R"({"jobId":"1","kind":"x","connectionId":1.5})",
                          R"({"jobId":"1","kind":"x","timeoutSeconds":-1})",
                          R"({"jobId":"1","kind":"x","connectionId":9223372036854775808})",
                          R"(["1","x",null,null,null,null,7])", R"(["1"])", R"("job")"})
    EXPECT_FALSE(decode_job(Json::parse(bad)).ok()) << bad;
}

TEST(CutError, CountsCharacters) {
  EXPECT_EQ(cut_error(std::string(600, 'e')), std::string(500, 'e'));
  std::string two;
  // ç takes two bytes in UTF-8, so this text is 500 characters but 1000 bytes and must survive
  // whole.
  for (int i = 0; i < 500; ++i) two += "ç";
  EXPECT_EQ(cut_error(two + "ç"), two);
}

size_t size_of(const Json& v) {
  return core::dump(v).size();
}

TEST(Fit, LimitBoundaryAndTexts) {
  Json exact = {{"stdout", ""}};
  // The empty shell is measured first, so the filler lands the dump exactly on kResultLimit, which
  // still passes unchanged.
  exact["stdout"] = std::string(kResultLimit - size_of(exact), 'a');
  EXPECT_EQ(fit(exact), exact);
  Json over = exact;
  over["stdout"] = over["stdout"].get<std::string>() + "a";
  Json f = fit(over);
  EXPECT_EQ(f["stdout"].get<std::string>().size(), kTextCut);
  EXPECT_EQ(f["truncated"], true);

  Json big = {{"stdout", std::string(300000, 'a')}, {"stderr", "err"}};
  f = fit(big);
  EXPECT_EQ(f["stdout"].get<std::string>().size(), 87381u);
  EXPECT_EQ(f["stderr"], "err");
  // Keys keep insertion order: sorted, stderr would come first.
  EXPECT_EQ(f.begin().key(), "stdout");
  EXPECT_EQ((--f.end()).key(), "truncated");

  // The ç fills bytes 87381 and 87382, so a cut at 87381 would split it; the whole character goes
  // instead.
  std::string split = std::string(87380, 'a') + "ç" + std::string(200000, 'b');
  EXPECT_EQ(fit(Json{{"stdout", split}})["stdout"].get<std::string>().size(), 87380u);
}

TEST(Fit, ListsHalveAndFallback) {
  Json rows = Json::array();
  for (int i = 0; i < 1000; ++i) rows.push_back(std::string(1000, 'r'));
  Json f = fit(Json{{"rows", rows}});
  // 1000 rows of about 1 KB are halved to 500, then to 250, the first count under 256 KB.
  EXPECT_EQ(f["rows"].size(), 250u);
  EXPECT_EQ(f["truncated"], true);

  // Halving leaves the 300000-character row alone and still too big, so the whole result gives way
  // to the error object.
  Json one = Json::array({std::string(300000, 'x'), "y"});
  Json fallback = {{"error", "Sonuç 256 KB sınırını aşıyor"}, {"truncated", true}};
  EXPECT_EQ(fit(Json{{"rows", one}}), fallback);
  EXPECT_EQ(fit(Json(std::string(300000, 'x'))), fallback);
  EXPECT_EQ(fit(Json{{"other", std::string(300000, 'x')}}), fallback);
}

TEST(Readers, ConnLookupAndForms) {
  Conn c{Json::parse(R"({"port":"+22","empty":"","nul":null,"flag":true,"one":1,
      "f":22.0,"big":9223372036854775808,"neg":"-0","blank":" 22","hex":"0x16","sign":"-",
      "num":5432,"frac":1.5,"min":"-9223372036854775808","over":"9223372036854775808"})"),
         Json::parse(R"({"host":"top","empty":"top","nul":"top"})")};
  EXPECT_EQ(c.n("port"), 22);
  EXPECT_EQ(c.n("neg"), 0);
  EXPECT_EQ(c.n("min"), INT64_MIN);
  for (const char* k : {"blank", "hex", "sign", "f", "big", "empty", "over", "missing"})
    EXPECT_FALSE(c.n(k)) << k;
  EXPECT_EQ(c.s("host"), "top");
  // A key present in the settings hides the record's, even when its value is empty or null.
  EXPECT_FALSE(c.s("empty"));
  EXPECT_FALSE(c.s("nul"));
  EXPECT_FALSE(c.s("flag"));
  EXPECT_EQ(c.s("num"), "5432");
  EXPECT_EQ(c.s("frac"), "1.5");
  EXPECT_TRUE(c.b("flag"));
  EXPECT_FALSE(c.b("one"));
  EXPECT_FALSE(c.b("port"));

  Json args = {{"e", ""}, {"n", 5}, {"t", "50"}};
  EXPECT_EQ(arg_s(args, "e"), "");
  EXPECT_FALSE(arg_s(args, "n"));
  EXPECT_EQ(arg_n(args, "t"), 50);
  EXPECT_FALSE(arg_s(nullptr, "e"));
  EXPECT_FALSE(arg_n(nullptr, "n"));
}

}  // namespace
}  // namespace agent
