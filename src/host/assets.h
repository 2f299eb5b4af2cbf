#pragma once
// The page's files, stored Brotli-compressed in the program and served by
// exact path; a path that is no asset answers the page shell "/index.html".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Asset {
  std::string_view path;        // "/index.html", "/assets/index-1a2b3c4d.js"
  std::string_view compressed;  // Brotli stream
  size_t size;                  // bytes once decompressed
};

struct ServedAsset {
  std::string path;  // the asset actually served
  std::string content_type;
  std::string bytes;
};

// The table generated at build time from the page folder.
const std::vector<Asset>& embedded_assets();

// The content type for a path's extension ("application/octet-stream" when unknown).
std::string content_type_for(std::string_view path);

// The asset for `path` (query and fragment ignored), else "/index.html";
// nothing when neither exists or an entry cannot be decompressed.
std::optional<ServedAsset> serve_asset(const std::vector<Asset>& table, std::string_view path);

}  // namespace host
