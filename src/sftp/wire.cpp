/*
 * Turns integers and strings into big-endian SFTP fields and back, and renders error statuses as
 * text. Writing appends to one string and returns the Writer, so calls chain in wire order.
 * Reading goes through Reader::take, which consumes the input from the front and latches the first
 * failure, so a caller can read a whole structure and test ok() once at the end.
 */
#include "sftp/wire.h"

#include <fmt/format.h>

namespace sftp {

Writer& Writer::u8(uint8_t v) {
  out_.push_back(static_cast<char>(v));
  return *this;
}

Writer& Writer::u32(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<char>(v >> s));
  return *this;
}

Writer& Writer::u64(uint64_t v) {
  u32(static_cast<uint32_t>(v >> 32));
  return u32(static_cast<uint32_t>(v));
}

Writer& Writer::str(std::string_view s) {
  u32(static_cast<uint32_t>(s.size()));
  out_.append(s);
  return *this;
}

Writer& Writer::reserve(size_t n) {
  out_.reserve(out_.size() + n);
  return *this;
}

std::string Writer::packet() && {
  auto len = static_cast<uint32_t>(out_.size() - kLength);
  for (size_t i = 0; i < kLength; ++i) out_[i] = static_cast<char>(len >> (24 - 8 * i));
  return std::move(out_);
}

std::string Writer::packet() const& {
  return Writer(*this).packet();
}

bool Reader::take(size_t n, std::string_view& out) {
  // After one short read every later one fails too, even if enough bytes remain for it. The unread
  // bytes stay in data_.
  if (!ok_ || data_.size() < n) {
    ok_ = false;
    return false;
  }
  out = data_.substr(0, n);
  data_.remove_prefix(n);
  return true;
}

uint8_t Reader::u8() {
  std::string_view b;
  return take(1, b) ? static_cast<uint8_t>(b[0]) : 0;
}

uint32_t Reader::u32() {
  std::string_view b;
  if (!take(4, b)) return 0;
  uint32_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

uint64_t Reader::u64() {
  // The high half is read in its own statement because the operands of | have no fixed evaluation
  // order.
  uint64_t hi = u32();
  return (hi << 32) | u32();
}

std::string Reader::str() {
  return std::string(view());
}

std::string_view Reader::view() {
  uint32_t n = u32();
  std::string_view b;
  return take(n, b) ? b : std::string_view();
}

Attrs read_attrs(Reader& r) {
  constexpr uint32_t kSize = 0x1, kUidGid = 0x2, kPermissions = 0x4, kTimes = 0x8,
                     kExtended = 0x80000000;
  Attrs a;
  uint32_t flags = r.u32();
  if (flags & kSize) a.size = r.u64();
  // The uid and gid, four bytes each, are skipped as one u64 to reach the next field.
  if (flags & kUidGid) r.u64();
  if (flags & kPermissions) a.permissions = r.u32();
  if (flags & kTimes) {
    r.u32();
    a.mtime = r.u32();
  }
  if (flags & kExtended) {
    uint32_t n = r.u32();
    // Testing ok() ends the loop once the data runs out, however large a count was sent.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      r.str();
      r.str();
    }
  }
  return a;
}

std::string status_text(uint32_t code, std::string_view message) {
  static constexpr const char* kNames[] = {
      "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported"};
  // The code is the index: 8 is the last named one, and 9 gives "Unknown(9)".
  std::string name = code < std::size(kNames) ? kNames[code] : fmt::format("Unknown({})", code);
  return fmt::format("{}: {}", name, message);
}

}  // namespace sftp
