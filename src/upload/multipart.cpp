#include "upload/multipart.h"

#include <algorithm>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace upload {
namespace {

std::string random_boundary() {
  std::random_device rd;
  return fmt::format("{:016x}{:016x}", (uint64_t(rd()) << 32) | rd(),
                     (uint64_t(rd()) << 32) | rd());
}

// A quoted parameter value; '"' is written as %22 like browsers do.
std::string quoted_param(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("%22") : std::string(1, c);
  return out + "\"";
}

bool tchar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

bool has_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

bool valid_token(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 128 && tchar(c); });
}

bool valid_mime(std::string_view mime) {
  auto semi = mime.find(';');
  std::string_view essence = mime.substr(0, semi);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t'))
    essence.remove_suffix(1);
  auto slash = essence.find('/');
  if (slash == essence.npos || !valid_token(essence.substr(0, slash)) ||
      !valid_token(essence.substr(slash + 1)))
    return false;
  return !has_line_break(mime);
}

core::Result<MultipartBody> MultipartBody::build(const std::vector<Pair>& fields,
                                                 const FilePart& file) {
  for (const auto& [name, value] : fields)
    if (has_line_break(name))
      return core::errf("builder error: invalid form field name {:?}", name);
  if (has_line_break(file.field))
    return core::errf("builder error: invalid form field name {:?}", file.field);
  if (has_line_break(file.file_name))
    return core::errf("builder error: invalid file name {:?}", file.file_name);
  if (file.mime && !valid_mime(*file.mime))
    return core::errf("builder error: invalid MIME type {:?}", *file.mime);

  MultipartBody b;
  b.boundary_ = random_boundary();
  for (const auto& [name, value] : fields)
    b.head_ += fmt::format("--{}\r\nContent-Disposition: form-data; name={}\r\n\r\n{}\r\n",
                           b.boundary_, quoted_param(name), value);
  b.head_ += fmt::format("--{}\r\nContent-Disposition: form-data; name={}; filename={}\r\n",
                         b.boundary_, quoted_param(file.field), quoted_param(file.file_name));
  if (file.mime) b.head_ += fmt::format("Content-Type: {}\r\n", *file.mime);
  b.head_ += "\r\n";
  b.tail_ = fmt::format("\r\n--{}--\r\n", b.boundary_);
  b.file_size_ = file.size;
  return b;
}

std::function<size_t(char*, size_t)> MultipartBody::reader(
    std::FILE* file, std::function<void(size_t)> on_piece) const {
  struct Cursor {
    std::string head, tail;
    uint64_t file_left;
    std::FILE* file;
    std::function<void(size_t)> on_piece;
    size_t head_pos = 0, tail_pos = 0;
    bool short_file = false;
  };
  auto cur = std::make_shared<Cursor>(Cursor{head_, tail_, file_size_, file, std::move(on_piece)});
  return [cur](char* buf, size_t cap) -> size_t {
    Cursor& c = *cur;
    if (c.head_pos < c.head.size()) {
      size_t n = std::min(cap, c.head.size() - c.head_pos);
      std::memcpy(buf, c.head.data() + c.head_pos, n);
      c.head_pos += n;
      return n;
    }
    if (c.file_left > 0) {
      if (c.short_file) return 0;
      size_t got =
          std::fread(buf, 1, static_cast<size_t>(std::min<uint64_t>(cap, c.file_left)), c.file);
      if (got == 0) {
        c.short_file = true;
        return 0;
      }
      c.file_left -= got;
      c.on_piece(got);
      return got;
    }
    size_t n = std::min(cap, c.tail.size() - c.tail_pos);
    std::memcpy(buf, c.tail.data() + c.tail_pos, n);
    c.tail_pos += n;
    return n;
  };
}

}  // namespace upload
