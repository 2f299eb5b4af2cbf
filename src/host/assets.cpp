/*
 * Turns a requested path into a decompressed file with its content type. serve_asset cuts the
 * query or fragment, looks the path up in the table, falls back to the page shell, then hands the
 * entry to the decompressor and to the extension lookup. Nothing is cached, so each request scans
 * the table and decompresses again.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

namespace host {
namespace {

// The match is case-sensitive, and the pointer aims into `table`, so it holds only while that
// vector lives unchanged.
const Asset* find(const std::vector<Asset>& table, std::string_view path) {
  auto it =
      std::find_if(table.begin(), table.end(), [&](const Asset& a) { return a.path == path; });
  return it == table.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const Asset& a) {
  std::string out(a.size, '\0');
  // `size` goes in as the capacity of `out` and comes back as the bytes written, so a stream
  // shorter than declared is refused too.
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(a.compressed.size(),
                                    reinterpret_cast<const uint8_t*>(a.compressed.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != a.size) return std::nullopt;
  return out;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".eot", "application/vnd.ms-fontobject"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},  {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},         {".mp4", "video/mp4"},
      {".webm", "video/webm"}};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/dir.v1/file" the dot is at 4 and the
  // slash at 7, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) {
      std::string t(type);
      if (t.starts_with("text/") || t == "application/json" || t == "image/svg+xml")
        t += ";charset=utf-8";
      return t;
    }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const std::vector<Asset>& table, std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  const Asset* a = find(table, path);
  if (!a) a = find(table, "/index.html");
  if (!a) return std::nullopt;
  auto bytes = decompress(*a);
  if (!bytes) return std::nullopt;
  // Path and type come from the entry found, not from the request, so a fallback is labelled as
  // the HTML page.
  return ServedAsset{std::string(a->path), content_type_for(a->path), std::move(*bytes)};
}

}  // namespace host
