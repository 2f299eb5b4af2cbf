/*
 * Runs the text helpers over tables of inputs and expected results, streaming the input on failure
 * to identify the row. The UTF-8 rows sit on the boundaries where the number of replacements
 * changes, and the errno rows rely on Linux numbering. The last test also sends errors through
 * core::context to see that code and kind survive.
 */
#include "core/text.h"

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

namespace {

// U+FFFD in UTF-8. As a plain pointer it cannot be added to another, so rows that join pieces wrap
// the first in std::string.
constexpr const char* R = "\xEF\xBF\xBD";

TEST(LossyUtf8, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
  struct Case {
    // std::string keeps the row with an embedded NUL whole, given its explicit length of 3.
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
    // Counted in bytes, not characters: "h" and a two-byte letter make 3. The literal after \xFF
    // is split because a hex escape would otherwise swallow the "cd".
    size_t want;
  } cases[] = {
      {"", 0}, {"plain", 5}, {"h\xC3\xA9", 3}, {"h\xC3", 1}, {"ab\xFF" "cd", 2}, {"\x80", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::utf8_valid_prefix(c.in), c.want) << c.in;
    // The same rows serve is_utf8: text is well-formed exactly when the prefix covers it all,
    // which includes the empty string.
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

TEST(OsErrorText, TurkishDescriptionThenCode) {
  struct Case {
    int errnum;
    const char* want;
  };
  // The expected numbers are Linux's; ENOTEMPTY is 39 and ECONNREFUSED 111 there.
  const Case cases[] = {
      {ENOENT, "Dosya ya da klasör yok (os error 2)"},
      {EACCES, "İzin yok (os error 13)"},
      {EEXIST, "Dosya zaten var (os error 17)"},
      {ENOTDIR, "Bir klasör değil (os error 20)"},
      {EISDIR, "Bir klasör (os error 21)"},
      {ENOSPC, "Diskte yer kalmadı (os error 28)"},
      {ENOTEMPTY, "Klasör boş değil (os error 39)"},
      {ECONNREFUSED, "Bağlantı reddedildi (os error 111)"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::os_error_text(c.errnum), c.want) << c.errnum;
}

TEST(OsErrorText, EveryTableEntryIsDistinctAndUnknownValuesKeepTheSystemText) {
  std::set<std::string> seen;
  // Goes by value, not by name, so names that share a number are tried once. Values without a
  // table row bring in the system's texts, which must differ from the Turkish ones too.
  for (int e = 1; e < 134; ++e) {
    std::string text = core::os_error_description(e);
    EXPECT_FALSE(text.empty()) << e;
    // insert answers false in second when an earlier value already gave the same text.
    EXPECT_TRUE(seen.insert(text).second) << e << ": " << text;
  }
  // EOWNERDEAD has no table row, so this reaches the strerror_r fallback; the English wording
  // holds for the default C locale.
  EXPECT_EQ(core::os_error_description(EOWNERDEAD), "Owner died");
}

// A failed call carries its errno, and a peer's errno values say that no answer came;
// a context added to the text keeps both.
TEST(OsErr, CarriesItsErrnoAndKindThroughAContext) {
  struct Case {
    int errnum;
    core::ErrorKind kind;
  };
  // ENOENT and ELOOP take the default branch of os_err; the others cover both kinds it sets for
  // network peers.
  const Case cases[] = {
      {ENOENT, core::ErrorKind::io},
      {ELOOP, core::ErrorKind::io},
      {ECONNREFUSED, core::ErrorKind::unreachable},
      {EHOSTUNREACH, core::ErrorKind::unreachable},
      {ETIMEDOUT, core::ErrorKind::timeout},
  };
  for (const auto& c : cases) {
    auto r = core::context("Okunamadı", core::Result<int>(core::os_err(c.errnum)));
    EXPECT_EQ(r.error(), "Okunamadı: " + core::os_error_text(c.errnum));
    EXPECT_EQ(r.failure().code, c.errnum);
    EXPECT_EQ(r.failure().kind, c.kind) << c.errnum;
  }
  // The brief form must lack the "(os error 2)" ending.
  EXPECT_EQ(core::brief_os_err(ENOENT).text, core::os_error_description(ENOENT));
}

}  // namespace
