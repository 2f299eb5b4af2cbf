/*
 * Checks the SFTP wire layer without a server. Packets and attribute sets are built with Writer,
 * then taken apart by next_packet, Reader and read_attrs, and the decoded attributes go on into
 * the JSON of a file entry.
 */
#include <gtest/gtest.h>

#include "sftp/engine.h"
#include "sftp/file_ops.h"

namespace {

TEST(SftpWire, StatusTexts) {
  EXPECT_EQ(sftp::status_text(2, "No such file"), "No such file: No such file");
  EXPECT_EQ(sftp::status_text(3, ""), "Permission denied: ");
  EXPECT_EQ(sftp::status_text(4, "x"), "Failure: x");
  EXPECT_EQ(sftp::status_text(8, "y"), "Operation unsupported: y");
}

TEST(SftpWire, PacketsAreTakenWholeOnly) {
  sftp::Writer w;
  w.u8(sftp::FXP_STATUS).u32(7).u32(0).str("ok").str("");
  std::string framed = w.packet();
  // Six bytes hold the length and only two bytes of the body, so nothing may be taken and pos must
  // stay put.
  std::string in = framed.substr(0, 6);
  size_t pos = 0;
  EXPECT_FALSE(sftp::next_packet(in, pos).has_value());
  EXPECT_EQ(pos, 0u);
  in += framed.substr(6) + framed.substr(0, 2);
  auto p = sftp::next_packet(in, pos);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, w.bytes());
  EXPECT_EQ(pos, framed.size());
  // Two bytes of a second packet are left, too few even for its length field.
  EXPECT_FALSE(sftp::next_packet(in, pos).has_value());
}

TEST(SftpWire, AttributesAndEntries) {
  sftp::Writer w;
  // size, uid/gid, permissions, times and one extended pair.
  w.u32(0x1 | 0x2 | 0x4 | 0x8 | 0x80000000).u64(1234).u32(1).u32(2).u32(0120777).u32(5).u32(99);
  // The final zero lies after the attributes; reading it back shows that read_attrs stopped
  // exactly behind the extended pair.
  w.u32(1).str("k").str("v").u32(0);
  sftp::Reader r(w.bytes());
  sftp::Attrs a = sftp::read_attrs(r);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_TRUE(r.done());

  struct Case {
    sftp::Name name;
    const char* json;
  };
  // Octal 0120777 is 41471, a symbolic link and so no directory; 040755 is 16877, a directory.
  // Absent attributes come out as 0.
  const std::vector<Case> cases = {
      {{"link", a}, R"({"name":"link","is_dir":false,"size":1234,"mtime":99,"permissions":41471})"},
      {{"sub", {std::nullopt, 040755u, std::nullopt}},
       R"({"name":"sub","is_dir":true,"size":0,"mtime":0,"permissions":16877})"},
      {{"bare", {}}, R"({"name":"bare","is_dir":false,"size":0,"mtime":0,"permissions":0})"},
      {{"bad\xff.txt", {}},
       R"({"name":"bad�.txt","is_dir":false,"size":0,"mtime":0,"permissions":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::dump(sftp::file_entry(c.name)), c.json);
}

TEST(SftpWire, ShortInputClearsOk) {
  sftp::Writer w;
  // The length promises ten bytes but one follows.
  w.u32(10).u8(1);
  sftp::Reader r(w.bytes());
  EXPECT_EQ(r.str(), "");
  EXPECT_FALSE(r.ok());
}

}  // namespace
