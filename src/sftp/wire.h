#pragma once
// SFTP version 3 packets: building requests and reading answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sftp {

enum Fxp : uint8_t {
  FXP_INIT = 1,
  FXP_VERSION = 2,
  FXP_OPEN = 3,
  FXP_CLOSE = 4,
  FXP_READ = 5,
  FXP_WRITE = 6,
  FXP_OPENDIR = 11,
  FXP_READDIR = 12,
  FXP_REMOVE = 13,
  FXP_MKDIR = 14,
  FXP_RMDIR = 15,
  FXP_REALPATH = 16,
  FXP_RENAME = 18,
  FXP_STATUS = 101,
  FXP_HANDLE = 102,
  FXP_DATA = 103,
  FXP_NAME = 104,
  FXP_EXTENDED = 200,
};

inline constexpr uint32_t FX_OK = 0;
inline constexpr uint32_t FX_EOF = 1;

inline constexpr uint32_t FXF_READ = 0x01;
inline constexpr uint32_t FXF_WRITE = 0x02;
inline constexpr uint32_t FXF_CREAT = 0x08;
inline constexpr uint32_t FXF_TRUNC = 0x10;

// Appends big-endian fields to a packet body.
class Writer {
 public:
  Writer& u8(uint8_t v);
  Writer& u32(uint32_t v);
  Writer& u64(uint64_t v);
  Writer& str(std::string_view s);
  // An attribute set with no attributes.
  Writer& empty_attrs() { return u32(0); }
  // The body framed as a packet: length, then the bytes.
  std::string packet() const;
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// Reads big-endian fields; a read past the end clears ok() and answers zeros.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  uint8_t u8();
  uint32_t u32();
  uint64_t u64();
  std::string str();
  // A string field as a view into the data.
  std::string_view view();
  bool ok() const { return ok_; }
  bool done() const { return data_.empty(); }

 private:
  bool take(size_t n, std::string_view& out);
  std::string_view data_;
  bool ok_ = true;
};

struct Attrs {
  std::optional<uint64_t> size;
  std::optional<uint32_t> permissions;
  std::optional<uint32_t> mtime;
};

Attrs read_attrs(Reader& r);

// One entry of an SSH_FXP_NAME answer; the name is the server's bytes.
struct Name {
  std::string name;
  Attrs attrs;
};

// The text of an error status: "{status name}: {server message}".
std::string status_text(uint32_t code, std::string_view message);

}  // namespace sftp
