#pragma once
// Archives: list zip, tar, tar.gz and RAR; extract those and 7z; create zip and
// tar.gz. The format comes from the file name alone. No entry is ever written
// outside the destination folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

// libarchive's `struct archive` takes the global name, so the code that uses it
// lives in this namespace; archive/archive.h holds the command rows.
namespace arc {

// "tar.gz", "tar", or the lower-cased extension of the last name component ("" when none).
std::string fmt_of(std::string_view name);

core::Result<core::Json> list(const std::string& path);
core::Result<uint32_t> extract(const std::string& path, const std::string& dest);
core::Status create(const std::string& format, const std::string& output,
                    const std::vector<std::string>& items);

}  // namespace arc
