/*
 * Turns a stream of bytes into complete reply values and keeps its place when the bytes stop
 * halfway. feed() appends to one buffer, and next() takes elements from it. An aggregate with
 * children still to come becomes a frame on a stack of its own instead of a recursive call, so a
 * reply may span several feeds. A finished value goes into the top frame, which may finish that
 * one in turn. Byte and element counts run until a reply is whole, then restart at zero, while a
 * failure is final.
 */
#include "redisdb/resp.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace redisdb {
namespace {

// What a reply's first line may carry before its length or value is known.
constexpr size_t kMaxLine = 64 * 1024;

// from_chars takes a leading minus but no plus or space and stops at the first character that is
// no digit, so the check on its end turns away "12x". A number beyond int64_t sets ec and gives
// nothing too.
std::optional<int64_t> whole_number(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// A length as servers write it: -1 (nil) or a decimal without a sign or
// leading zeros ("-0", "+3" and "007" are no lengths).
std::optional<int64_t> length_of(std::string_view text) {
  if (text == "-1") return -1;
  if (text.empty() || text[0] < '0' || text[0] > '9' || (text[0] == '0' && text.size() > 1))
    return std::nullopt;
  return whole_number(text);
}

// The kind of an aggregate's type byte, or nothing for a scalar.
std::optional<Kind> aggregate_kind(char type) {
  switch (type) {
    case '*':
      return Kind::array;
    case '%':
      return Kind::map;
    case '~':
      return Kind::set;
    case '>':
      return Kind::push;
    case '|':
      return Kind::attribute;
    default:
      return std::nullopt;
  }
}

core::Result<Value> line_value(char type, std::string_view line) {
  switch (type) {
    case '+':
      return line == "OK" ? Value::of(Kind::ok) : Value::of(Kind::simple, std::string(line));
    case '-':
      return Value::of(Kind::error, std::string(line));
    case ':':
      if (auto i = whole_number(line)) return Value::of_int(*i);
      return core::err("Protocol error: bad integer value");
    case '_':
      return Value::of(Kind::nil);
    case ',': {
      Value v = Value::of(Kind::dbl);
      std::string text(line);
      char* end = nullptr;
      // strtod needs a terminating zero, which a view into the buffer lacks, hence the copy. It
      // also reads "inf", "-inf" and "nan".
      v.dbl = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size())
        return core::err("Protocol error: bad double value");
      return v;
    }
    case '#':
      if (line != "t" && line != "f") return core::err("Protocol error: bad bool value");
      {
        Value v = Value::of(Kind::boolean);
        v.boolean = line == "t";
        return v;
      }
    case '(':
      return Value::of(Kind::bignum, std::string(line));
    default:
      return core::errf("Protocol error: invalid type byte 0x{:02x}",
                        static_cast<unsigned char>(type));
  }
}

Value blob_value(char type, std::string_view body) {
  if (type == '!') return Value::of(Kind::error, std::string(body));
  if (type == '=') {
    // The body starts with a three-letter format and a colon: "txt:abcd" gives the tag "txt" and
    // the text "abcd". A body of four bytes or fewer has an empty text.
    Value v = Value::of(Kind::verbatim, std::string(body.size() > 4 ? body.substr(4) : ""));
    v.tag = std::string(body.substr(0, std::min<size_t>(body.size(), 3)));
    return v;
  }
  return Value::of(Kind::bulk, std::string(body));
}

}  // namespace

void RespReader::feed(const char* data, size_t n) {
  // Read bytes are dropped here and not after each element, since erasing moves the rest of the
  // buffer. A partly read buffer waits until more than kMaxLine bytes lie before pos_.
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > kMaxLine) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(data, n);
}

core::Error RespReader::fail(std::string text) {
  failed_ = text;
  stack_.clear();
  buf_.clear();
  pos_ = 0;
  return core::err(std::move(text));
}

core::Result<bool> RespReader::element(std::optional<Value>& scalar) {
  size_t eol = buf_.find("\r\n", pos_);
  if (eol == std::string::npos) {
    if (buf_.size() - pos_ > kMaxLine) return fail("Protocol error: line too long");
    return false;
  }
  char type = buf_[pos_];
  std::string_view line = std::string_view(buf_).substr(pos_ + 1, eol - pos_ - 1);
  size_t after = eol + 2;
  auto over_bytes = [&](size_t end) { return reply_bytes_ + (end - pos_) > limits_.max_bytes; };
  auto too_big = [&] {
    return fail(fmt::format("Redis yanıtı çok büyük (en fazla {} MiB)", limits_.max_bytes >> 20));
  };
  if (type == '$' || type == '=' || type == '!' || aggregate_kind(type)) {
    auto n = length_of(line);
    if (!n) return fail("Protocol error: bad length");
    if (*n == -1 && (type == '$' || type == '*')) {
      scalar = Value::of(Kind::nil);
    } else if (*n == -1) {
      return fail("Protocol error: bad length");
    } else if (auto kind = aggregate_kind(type)) {
      size_t count = static_cast<size_t>(*n);
      size_t left = *kind == Kind::map         ? 2 * count
                    : *kind == Kind::attribute ? 2 * count + 1
                                               : count;
      // count is tested alone first, so a huge length cannot wrap the sum after it. Under a limit
      // of 10, "%6" passes that test but fails the second with left = 12. An attribute has one
      // more child than its pairs: the value it describes.
      if (count > limits_.max_elements || reply_elements_ + left > limits_.max_elements)
        return fail(fmt::format("Redis yanıtı çok büyük (en fazla {} öğe)", limits_.max_elements));
      if (over_bytes(after)) return too_big();
      // An empty aggregate is already whole. It must not become a frame, because next() closes a
      // frame only when a child arrives.
      if (left == 0) {
        scalar = Value::of(*kind);
      } else {
        if (stack_.size() >= limits_.max_depth)
          return fail(fmt::format("Redis yanıtı çok derin (en fazla {} düzey)", limits_.max_depth));
        reply_elements_ += left;
        Frame f{Value::of(*kind), left};
        // A header may declare far more children than ever arrive, so the memory set aside in
        // advance stops at 4096 of them.
        f.value.items.reserve(std::min<size_t>(left, 4096));
        stack_.push_back(std::move(f));
      }
    } else {
      size_t size = static_cast<size_t>(*n);
      // The declared size is judged before the body arrives, so an oversized one is never buffered
      // in wait. Testing size alone first keeps after + size + 2 from wrapping.
      if (size > limits_.max_bytes || over_bytes(after + size + 2)) return too_big();
      // Nothing has changed yet: pos_ still points at the type byte, and the next call reads the
      // header again.
      if (buf_.size() - after < size + 2) return false;
      if (buf_.compare(after + size, 2, "\r\n") != 0) return fail("Protocol error: bad bulk end");
      scalar = blob_value(type, std::string_view(buf_).substr(after, size));
      after += size + 2;
    }
  } else {
    auto v = line_value(type, line);
    if (!v) return fail(v.error());
    scalar = std::move(*v);
  }
  if (over_bytes(after)) return too_big();
  reply_bytes_ += after - pos_;
  pos_ = after;
  return true;
}

core::Result<std::optional<Value>> RespReader::next() {
  if (failed_) return core::err(*failed_);
  for (;;) {
    std::optional<Value> scalar;
    OD_ASSIGN(bool whole, element(scalar));
    if (!whole) return std::optional<Value>();
    if (!scalar) continue;
    Value done = std::move(*scalar);
    for (;;) {
      if (stack_.empty()) {
        reply_bytes_ = 0;
        reply_elements_ = 0;
        return std::optional<Value>(std::move(done));
      }
      Frame& top = stack_.back();
      top.value.items.push_back(std::move(done));
      // In "*2 *0 *1 _" the empty array takes the outer frame from 2 to 1, and "*1" adds a frame.
      // The nil completes that frame, which then completes the outer one, so a single element can
      // close several levels.
      if (--top.left > 0) break;
      // The value is moved out before pop_back(), which destroys the frame that top refers to.
      done = std::move(top.value);
      stack_.pop_back();
    }
  }
}

}  // namespace redisdb
