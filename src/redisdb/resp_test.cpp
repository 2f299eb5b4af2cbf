/*
 * Checks the reader against literal wire texts. read_all() feeds a text to a fresh reader and
 * joins the replies, or the failure that ended them, into one string through describe(). One table
 * covers the kinds of reply, fed whole and byte by byte, and the other covers limits and malformed
 * input.
 */
#include "redisdb/resp.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace redisdb {
namespace {

// A short text of a value tree: kind letter, content, children in brackets.
std::string describe(const Value& v) {
  // The letters are looked up by the numeric value of Kind, so their order must follow the enum's.
  // A kind added in the middle there needs its entry at the same place here.
  static constexpr const char* kLetters[] = {"nil",  "int",  "bulk", "arr",  "simple",
                                             "ok",   "map",  "attr", "set",  "dbl",
                                             "bool", "verb", "big",  "push", "err"};
  std::string out = kLetters[static_cast<int>(v.kind)];
  switch (v.kind) {
    case Kind::integer:
      out += fmt::format(" {}", v.integer);
      break;
    case Kind::dbl:
      out += fmt::format(" {}", v.dbl);
      break;
    case Kind::boolean:
      out += v.boolean ? " t" : " f";
      break;
    default:
      if (!v.tag.empty()) out += " " + v.tag + ":";
      if (!v.text.empty()) out += " " + v.text;
  }
  if (!v.items.empty()) {
    out += " [";
    for (size_t i = 0; i < v.items.size(); ++i) out += (i ? ", " : "") + describe(v.items[i]);
    out += "]";
  }
  return out;
}

// Every reply the reader gives for `wire`, fed whole or byte by byte, or its failure.
std::string read_all(std::string_view wire, bool bytewise, RespLimits limits = {}) {
  RespReader reader(limits);
  std::string out;
  auto drain = [&]() -> bool {
    for (;;) {
      auto r = reader.next();
      if (!r) {
        out += "error: " + r.error();
        return false;
      }
      // A result without an error may still hold no reply, which means the reader wants more
      // bytes.
      if (!*r) return true;
      out += (out.empty() ? "" : " | ") + describe(**r);
    }
  };
  if (!bytewise) {
    reader.feed(wire.data(), wire.size());
    drain();
    return out;
  }
  // Draining after each byte stops the reader at every possible cut, also between "\r" and "\n"
  // and inside a bulk's body, so a partial read that moved its position would show.
  for (char c : wire) {
    reader.feed(&c, 1);
    if (!drain()) break;
  }
  return out;
}

// Gives depth one-element arrays around the integer 1: nested(2) is "*1\r\n*1\r\n:1\r\n". The
// integer needs no frame, so depth is exactly the number of frames on the stack.
std::string nested(int depth) {
  std::string wire;
  for (int i = 0; i < depth; ++i) wire += "*1\r\n";
  return wire + ":1\r\n";
}

TEST(RespReader, EveryKindWholeAndInPieces) {
  struct Case {
    std::string wire;
    const char* value;
  } cases[] = {
      {"+OK\r\n", "ok"},
      {"+PONG\r\n", "simple PONG"},
      {"-ERR wrong\r\n", "err ERR wrong"},
      {":-7\r\n", "int -7"},
      {"$3\r\na\r\n\r\n", "bulk a\r\n"},
      {"$0\r\n\r\n", "bulk"},
      {"$-1\r\n", "nil"},
      {"*-1\r\n", "nil"},
      {"*0\r\n", "arr"},
      {"*2\r\n$1\r\na\r\n:1\r\n", "arr [bulk a, int 1]"},
      {"%1\r\n+k\r\n:1\r\n", "map [simple k, int 1]"},
      {"~1\r\n:1\r\n", "set [int 1]"},
      {">2\r\n+message\r\n+x\r\n", "push [simple message, simple x]"},
      {"|1\r\n+k\r\n+v\r\n:1\r\n", "attr [simple k, simple v, int 1]"},
      {"_\r\n", "nil"},
      {",1.5\r\n", "dbl 1.5"},
      {",-inf\r\n", "dbl -inf"},
      {"#t\r\n", "bool t"},
      {"(3492890328409238509324850943850943825024385\r\n",
       "big 3492890328409238509324850943850943825024385"},
      {"=8\r\ntxt:abcd\r\n", "verb txt: abcd"},
      {"!7\r\nERR bad\r\n", "err ERR bad"},
      {nested(9), "arr [arr [arr [arr [arr [arr [arr [arr [arr [int 1]]]]]]]]]"},
      {"*2\r\n*0\r\n*1\r\n_\r\n:5\r\n", "arr [arr, arr [nil]] | int 5"},
  };
  // Both ways of feeding must give the same text. The last case holds two replies in one wire, so
  // it also shows that reading goes on after a whole reply.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(read_all(c.wire, false), c.value);
    EXPECT_EQ(read_all(c.wire, true), c.value);
  }
}

// Rows that name no limits get 10 elements and 1 MiB, small enough to pass with short input, while
// {} restores the reader's defaults for the depth rows. In "too many elements in all" the headers
// add up to 2 + 5 + 5 = 12, though none exceeds 10 alone. The two bulks of 600000 bytes fail at
// the second header, before its body is sent. The line without end has 70000 bytes, over the 65536
// a line may have.
TEST(RespReader, LimitsAndDamageEndTheStream) {
  struct Case {
    const char* name;
    std::string wire;
    const char* outcome;  // null: read whole
    RespLimits limits = {.max_depth = 512, .max_elements = 10, .max_bytes = 1024 * 1024};
  } cases[] = {
      {"512 deep", nested(512), nullptr, {}},
      {"513 deep", nested(513), "error: Redis yanıtı çok derin (en fazla 512 düzey)", {}},
      {"too many elements declared", "*11\r\n", "error: Redis yanıtı çok büyük (en fazla 10 öğe)"},
      {"too many elements in all", "*2\r\n*5\r\n:1\r\n:1\r\n:1\r\n:1\r\n:1\r\n*5\r\n",
       "error: Redis yanıtı çok büyük (en fazla 10 öğe)"},
      {"a map counts its keys and values", "%6\r\n",
       "error: Redis yanıtı çok büyük (en fazla 10 öğe)"},
      {"a bulk over the size, before its bytes", "$1048577\r\n",
       "error: Redis yanıtı çok büyük (en fazla 1 MiB)"},
      {"bulks over the size together",
       "*2\r\n$600000\r\n" + std::string(600000, 'x') + "\r\n$600000\r\n",
       "error: Redis yanıtı çok büyük (en fazla 1 MiB)"},
      {"an unknown type", "?1\r\n", "error: Protocol error: invalid type byte 0x3f"},
      {"a length that is no number", "$x\r\n", "error: Protocol error: bad length"},
      {"a negative length", "*-2\r\n", "error: Protocol error: bad length"},
      {"a negative zero length", "*-0\r\n", "error: Protocol error: bad length"},
      {"a negative zero bulk length", "$-0\r\n\r\n", "error: Protocol error: bad length"},
      {"a length with a leading zero", "*01\r\n:1\r\n", "error: Protocol error: bad length"},
      {"a length with a plus sign", "$+1\r\nx\r\n", "error: Protocol error: bad length"},
      {"a bulk without its end", "$1\r\nab\r\n", "error: Protocol error: bad bulk end"},
      {"a line without end", std::string(70000, '+'), "error: Protocol error: line too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = read_all(c.wire, false, c.limits);
    // The full text of 512 nested arrays would be unreadable in a failure, so only its beginning
    // is compared. rfind with position 0 matches at the start alone, which an "error: " text
    // cannot pass.
    if (c.outcome)
      EXPECT_EQ(got, c.outcome);
    else
      EXPECT_EQ(got.rfind("arr [arr [", 0), 0u) << got;
  }
}

}  // namespace
}  // namespace redisdb
