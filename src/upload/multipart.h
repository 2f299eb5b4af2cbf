#pragma once
// A multipart/form-data body (RFC 7578) whose file part is streamed from disk
// straight into the sender's buffer, with its exact length known in advance.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace upload {

using Pair = std::pair<std::string, std::string>;

// A text is refused as a part or header name when it holds CR, LF or NUL.
bool has_line_break(std::string_view text);

// True for a type/subtype MIME type with optional parameters.
bool valid_mime(std::string_view mime);

// True for an RFC 9110 token (header names, methods).
bool valid_token(std::string_view name);

class MultipartBody {
 public:
  struct FilePart {
    std::string field;
    std::string file_name;
    std::optional<std::string> mime;
    uint64_t size = 0;  // declared length of the file content
  };

  // Fails with the builder's text for a name with a line break or a malformed MIME type.
  static core::Result<MultipartBody> build(const std::vector<Pair>& fields, const FilePart& file);

  const std::string& boundary() const { return boundary_; }
  uint64_t length() const { return head_.size() + file_size_ + tail_.size(); }

  // Streams the body from `file`; `on_piece` sees the length of each file piece as it is read.
  // Answers 0 at the end, or early when the file ends before its declared size.
  std::function<size_t(char*, size_t)> reader(std::FILE* file,
                                              std::function<void(size_t)> on_piece) const;

 private:
  std::string boundary_, head_, tail_;
  uint64_t file_size_ = 0;
};

}  // namespace upload
