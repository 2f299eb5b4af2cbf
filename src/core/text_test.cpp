#include "core/text.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* R = "\xEF\xBF\xBD";

TEST(LossyUtf8, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA7", "\xC3\xA7"},                                     // ç stays
      {"a\x80z", std::string("a") + R + "z"},                       // lone continuation
      {"\xC3", R},                                                  // truncated 2-byte
      {"\xE2\x82", R},                                              // truncated 3-byte: one U+FFFD
      {"\xE2\x82z", std::string(R) + "z"},
      {"\xF0\x9F\x98", R},                                          // truncated 4-byte
      {"\xC0\xAF", std::string(R) + R},                             // overlong: two
      {"\xED\xA0\x80", std::string(R) + R + R},                     // surrogate: three
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},             // above U+10FFFF
      {"\xFF\xFE", std::string(R) + R},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xE0\x80\x80", std::string(R) + R + R},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::lossy_utf8(c.in), c.want) << c.in;
}

TEST(Utf8ValidPrefix, EndsAtTheFirstIllFormedByte) {
  struct Case {
    std::string in;
    size_t want;
  } cases[] = {
      {"", 0}, {"plain", 5}, {"h\xC3\xA9", 3}, {"h\xC3", 1}, {"ab\xFF" "cd", 2}, {"\x80", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::utf8_valid_prefix(c.in), c.want) << c.in;
    EXPECT_EQ(core::is_utf8(c.in), c.want == c.in.size()) << c.in;
  }
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  x  ", "x"},
      {"\t\r\n x\x0B\x0C", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // NBSP, ideographic space
      {"\xE2\x80\xA8x\xE2\x80\x89", "x"},        // line separator, thin space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // zero width space is not White_Space
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xC2\x85x\xC2\x85", "x"},                // NEL
  };
  for (const auto& c : cases) EXPECT_EQ(core::trim(c.in), c.want) << c.in;
}

TEST(OsErrorText, DescriptionThenCode) {
  EXPECT_EQ(core::os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(core::os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
