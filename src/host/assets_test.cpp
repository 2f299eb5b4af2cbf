/*
 * Checks asset lookup against the embedded table, the mapping from extension to type, a corrupt
 * entry, and which argument lists yield a deep link. The lookup test needs the embedded table to
 * hold an index page, a stylesheet and an icon under fixed names, while the corrupt entry sits in
 * a table built on the spot.
 */
#include "host/assets.h"

#include <gtest/gtest.h>

#include "host/deep_link.h"

namespace host {
namespace {

TEST(Assets, ExactPathElseThePageShell) {
  const auto& table = embedded_assets();
  auto css = serve_asset(table, "/assets/index-fixture.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->path, "/assets/index-fixture.css");
  EXPECT_EQ(css->content_type, "text/css;charset=utf-8");
  EXPECT_NE(css->bytes.find("#app"), std::string::npos);

  // The third path misses because matching is case-sensitive; "/index.html?x=1" is a direct hit
  // once its query is cut.
  for (const char* path :
       {"/", "/storage/folder", "/assets/INDEX-fixture.css", "/index.html?x=1", "/nope.js"}) {
    auto page = serve_asset(table, path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->path, "/index.html") << path;
    EXPECT_EQ(page->content_type, "text/html;charset=utf-8");
    EXPECT_NE(page->bytes.find("<title>Mirola Omnidesk</title>"), std::string::npos);
  }
  // Without an icon entry the page shell would answer here and the type would be text/html.
  EXPECT_EQ(serve_asset(table, "/favicon.ico")->content_type, "image/x-icon");
}

TEST(Assets, ContentTypes) {
  EXPECT_EQ(content_type_for("/a/b.JS"), "text/javascript;charset=utf-8");
  EXPECT_EQ(content_type_for("/f.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/dir.v1/file"), "application/octet-stream");
}

TEST(Assets, BrokenEntryIsNotServed) {
  // "/" falls back to this entry, whose bytes do not decode, so the whole call yields nothing.
  std::vector<Asset> table = {{"/index.html", "not brotli", 10}};
  EXPECT_FALSE(serve_asset(table, "/"));
}

TEST(DeepLink, ExactlyOneLinkOfTheScheme) {
  EXPECT_EQ(link_from_args({"p", "mirola://share/abc"}, "mirola"), "mirola://share/abc");
  EXPECT_EQ(link_from_args({"p", "MIROLA:x"}, "mirola"), "MIROLA:x");
  EXPECT_FALSE(link_from_args({"p"}, "mirola"));
  // Two links give no result rather than the first one.
  EXPECT_FALSE(link_from_args({"p", "mirola://a", "mirola://b"}, "mirola"));
  EXPECT_FALSE(link_from_args({"p", "https://mirola.app"}, "mirola"));
  EXPECT_FALSE(link_from_args({"p", "mirolax://a"}, "mirola"));
  // A link in first place, where the program name stands, does not count.
  EXPECT_FALSE(link_from_args({"mirola://a"}, "mirola"));
  // Links the page turns into platform addresses hold nothing that leaves their path.
  for (const char* ok : {"mirola://s/AbC-9_x", "mirola://s/xyz?x=1", "mirola:/s/xyz",
                         "mirola://app/storage/notes", "mirola://mail?msg=%3Ca%40b%3E"})
    EXPECT_EQ(link_from_args({"p", ok}, "mirola"), ok) << ok;
  // Escaped forms are refused like plain ones: "%2E%2E" is ".." and "%2F" is a slash.
  for (const char* bad :
       {"mirola://s/../../evil", "mirola://s/%2E%2E/evil", "mirola://s/@evil.invalid",
        "mirola://s/a/b", "mirola://s/", "mirola://S/x.y", "mirola://s/a%2Fb", "mirola://x@s/abc",
        "mirola://app/../s/x", "mirola://app/a%5Cb", "mirola://share/@evil", "mirola:/s/..",
        "mirola://s/%ZZ"})
    EXPECT_FALSE(link_from_args({"p", bad}, "mirola")) << bad;
}

}  // namespace
}  // namespace host
