/*
 * Checks the clipboard rules that need no platform: record JSON, limits, the send switches, MIME
 * lookup, file URL lists and PNG conversion. Most tests run a table of inputs through one
 * function, with values on both sides of a boundary. The MIME test depends on the host's
 * /etc/mime.types knowing png and jpg.
 */
#include "clipsync/records.h"

#include <gtest/gtest.h>

#include "clipsync/backend.h"
#include "clipsync/png.h"
#include "clipsync/send.h"
#include "sync/config.h"

namespace clipsync {
namespace {

using core::Json;

// Three fields are set, so the other nine must appear as null. Comparing the whole string fixes
// the key order as well.
TEST(ClipItemRecord, WritesAllTwelveKeys) {
  ClipItem c;
  c.id = 1;
  c.deviceId = 2;
  c.kind = "text";
  EXPECT_EQ(
      core::dump(to_json(c)),
      R"({"id":1,"deviceId":2,"deviceName":null,"kind":"text","mime":null,"fileName":null,)"
      R"("size":null,"hash":null,"createdAt":null,"text":null,"textTruncated":null,"blocks":null})");
}

TEST(ClipItemRecord, ReadsTable) {
  // The array rows cover the positional form: four values are enough, while thirteen are one more
  // than the record has fields.
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"id":1,"deviceId":2,"kind":"text"})", nullptr},
      {R"({"id":1,"deviceId":2,"kind":"text","textTruncated":null,"extra":5})", nullptr},
      {R"({"id":1,"deviceId":2})", "missing field `kind`"},
      {R"({"id":1,"deviceId":2,"kind":null})", "invalid type: null"},
      {R"({"id":1,"deviceId":2,"kind":"text","kind":"image"})", "duplicate field `kind`"},
      {R"([1,2,null,"text"])", nullptr},
      {R"([1,2,null,"text",null,null,null,null,null,null,null,null,1])", "invalid length 13"},
      {R"({"id":1.5,"deviceId":2,"kind":"text"})", "invalid type"},
      {R"({"id":1,"deviceId":2,"kind":"text","blocks":[1]})", "invalid type"},
      {R"(5)", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = parse_clip_item(c.json);
    // Rows that read share these checks, so a new one must also carry id 1, deviceId 2 and kind
    // "text" and leave the tested optional fields empty.
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
      EXPECT_EQ(r->id, 1);
      EXPECT_EQ(r->deviceId, 2);
      EXPECT_EQ(r->kind, "text");
      EXPECT_FALSE(r->textTruncated || r->text || r->deviceName || r->blocks);
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      // Matched as a substring, so the text around the reason may vary.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << ": " << r.error();
    }
  }
}

TEST(ClipSettingsRules, LimitsAndIds) {
  for (auto [stored, eff] : {std::pair{0u, 20u}, {49u, 49u}, {50u, 50u}, {1000u, 50u}, {7u, 7u}})
    EXPECT_EQ(effective_limit_mb(stored), eff) << stored;
  EXPECT_EQ(normalise_max_mb(std::nullopt), 20u);
  // 4294967295 is the largest uint32_t and has to clamp to 50, not wrap.
  for (auto [given, stored] :
       {std::pair{0u, 1u}, {1u, 1u}, {50u, 50u}, {51u, 50u}, {4294967295u, 50u}})
    EXPECT_EQ(normalise_max_mb(given), stored) << given;
  EXPECT_EQ(normalise_ids({5, 3, 5, 1}), (std::vector<int64_t>{1, 3, 5}));
  EXPECT_EQ(normalise_ids({-2, 7, -9}), (std::vector<int64_t>{-9, -2, 7}));
  EXPECT_EQ(core::dump(to_json(ClipSkipped{"text", 262145, 20, std::nullopt})),
            R"({"kind":"text","size":262145,"limitMb":20,"name":null})");
}

// Each limit is tried at its last allowed byte and one above: 262144 for text, 20 * 1048576 =
// 20971520 for the default setting, and 52428800 for a stored 80, which is capped at 50. Refused
// text still reports 20, the setting for images and files; only 0 means switched off.
TEST(SendAllowed, Table) {
  sync::SyncConfig on;
  on.clipSendText = on.clipSendImage = on.clipSendFile = true;
  sync::SyncConfig big = on;
  big.clipMaxMb = 80;
  sync::SyncConfig off;
  struct Case {
    const sync::SyncConfig* cfg;
    const char* kind;
    uint64_t size;
    std::optional<uint32_t> limit;  // nothing: allowed
  } cases[] = {
      {&off, "text", 0, 0},
      {&off, "file", 0, 0},
      {&on, "text", 262144, std::nullopt},
      {&on, "text", 262145, 20},
      {&on, "image", 20971520, std::nullopt},
      {&on, "image", 20971521, 20},
      {&big, "file", 52428800, std::nullopt},
      {&big, "file", 52428801, 50},
  };
  for (const auto& c : cases) {
    auto r = send_allowed(*c.cfg, c.kind, c.size, "n");
    // Must stop the test on a mismatch, because the checks below dereference c.limit whenever r is
    // set.
    ASSERT_EQ(r.has_value(), c.limit.has_value()) << c.kind << " " << c.size;
    if (r) {
      EXPECT_EQ(r->limitMb, *c.limit);
      EXPECT_EQ(r->kind, c.kind);
      EXPECT_EQ(r->size, c.size);
      EXPECT_EQ(r->name, "n");
    }
  }
}

// The fallback rows cover a name without a dot, an empty extension, a leading dot, an unregistered
// extension, a byte that is not UTF-8, and a dot that belongs to the directory.
TEST(MimeOf, FromTheSystemTable) {
  struct Case {
    const char* name;
    const char* mime;
  } cases[] = {
      {"pano.png", "image/png"},
      {"/a/b/PANO.PNG", "image/png"},
      {"x.jpg", "image/jpeg"},
      {"README", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},
      {"x.nosuchext", "application/octet-stream"},
      {"x.\xff", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_of(c.name), c.mime) << c.name;
}

// Mixes CRLF and LF endings. The comment, the https link and the URL naming another host are
// dropped; an empty host and "localhost" both count as local, and %20 is decoded.
TEST(UriList, FileUrlsOnly) {
  auto paths = backend::parse_uri_list(
      "# comment\r\nfile:///tmp/a%20b.txt\r\nhttps://example.invalid/x\r\nfile://localhost/etc/"
      "hosts\nfile://otherhost/x\n");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/tmp/a b.txt");
  EXPECT_EQ(paths[1], "/etc/hosts");
}

TEST(Png, RoundTripIsDeterministicAndBounded) {
  // 3 x 2 pixels at 4 bytes each make 24. One byte differs from the rest, so the round trip also
  // checks position.
  Rgba img{3, 2, std::string(24, '\x7f')};
  img.pixels[0] = '\x01';
  auto a = encode_png(img), b = encode_png(img);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  auto back = decode_png(*a);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->pixels, img.pixels);
  EXPECT_FALSE(decode_png("not a png").ok());
  // One byte short of the 24 that the dimensions call for.
  Rgba short_buf{3, 2, std::string(23, 'x')};
  EXPECT_FALSE(encode_png(short_buf).ok());
}

}  // namespace
}  // namespace clipsync
