/*
 * Reads and writes the local clipboard through one of two display systems, with the same choice
 * serving both directions. A read opens a handle carrying a byte cap and a deadline, looks at the
 * offered types, then fetches one and turns it into text, PNG bytes or paths. Absent or unusable
 * content comes back as nothing, while going over a limit is an error. A write builds a map from
 * type to bytes and hands it over to be served.
 */
#include "clipsync/backend.h"

#include <algorithm>

#include "clipsync/display.h"
#include "clipsync/png.h"
#include "core/text.h"

namespace clipsync::backend {
namespace {

// Decided once per process: data-control where the compositor offers it, else X11.
bool on_wayland() {
  static const bool w = wayland::offered();
  return w;
}

std::unique_ptr<Handle> open(uint64_t max_bytes) {
  // The deadline is fixed here, so successive reads on one handle share it: a file list that takes
  // 3 of the 5 seconds leaves 2 for the text.
  ReadLimit limit{max_bytes, Clock::now() + TRANSFER_TIME};
  return on_wayland() ? wayland::open(limit) : x11::open(limit);
}

core::Status put(Content c) {
  return on_wayland() ? wayland::put(std::move(c)) : x11::put(std::move(c));
}

bool offers(const std::vector<std::string>& t, const char* name) {
  return std::find(t.begin(), t.end(), name) != t.end();
}

// The UTF-8 text type to ask for; an owner that names no types is asked for UTF8_STRING.
const char* text_type(const std::vector<std::string>& t) {
  // The order of this list decides, not the order of the offer. An owner offering just image/png
  // gives null, which read_text turns into nothing.
  for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"})
    if (offers(t, name)) return name;
  return t.empty() ? "UTF8_STRING" : nullptr;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

core::Error too_large(const ReadLimit& limit) {
  return core::errf(core::ErrorKind::refused, "Pano içeriği okuma sınırını ({} MB) aşıyor",
                    limit.max_bytes / (1024 * 1024));
}

bool over_read_bound(const core::Error& error) {
  // Matches on the kind alone, so it relies on too_large using refused; the timeout from too_slow
  // gives false.
  return error.is(core::ErrorKind::refused);
}

core::Error too_slow() {
  return core::errf(core::ErrorKind::timeout, "Pano {} saniye içinde okunamadı",
                    std::chrono::duration_cast<std::chrono::seconds>(TRANSFER_TIME).count());
}

std::vector<core::fs::path> parse_uri_list(const std::string& list) {
  std::vector<core::fs::path> out;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find('\n', at);
    std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? list.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("file://", 0) != 0) continue;
    std::string rest = line.substr(7);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) continue;
    std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string path;
    for (size_t i = slash; i < rest.size(); ++i) {
      // A percent sign without two hex digits after it is kept as it stands. For %20 the digits
      // give 2 * 16 + 0 = 32, a space.
      if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
        path += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
        i += 2;
      } else {
        path += rest[i];
      }
    }
    out.emplace_back(path);
  }
  return out;
}

core::Result<std::optional<std::string>> read_text(uint64_t max_bytes) {
  auto h = open(max_bytes);
  if (!h) return std::nullopt;
  auto t = h->types();
  if (offers(t, "text/uri-list")) {
    OD_ASSIGN(auto list, h->read("text/uri-list"));
    // Only local file paths count as copied files, so a list holding nothing but web links falls
    // through to the text types.
    if (list && !parse_uri_list(*list).empty()) return std::nullopt;
  }
  const char* type = text_type(t);
  if (!type) return std::nullopt;
  OD_ASSIGN(auto text, h->read(type));
  if (!text || core::trim(*text).empty()) return std::nullopt;
  return text;
}

core::Result<std::optional<std::string>> read_image_png(uint64_t max_bytes) {
  auto h = open(max_bytes);
  if (!h || !offers(h->types(), "image/png")) return std::nullopt;
  OD_ASSIGN(auto png, h->read("image/png"));
  if (!png) return std::nullopt;
  auto img = decode_png(*png);
  // An image that does not decode counts as no image here, whereas write_image_png reports it as
  // an error.
  if (!img) return std::nullopt;
  auto out = encode_png(*img);
  if (!out) return std::nullopt;
  return std::optional<std::string>(std::move(out).value());
}

core::Result<std::optional<std::vector<core::fs::path>>> read_file_list(uint64_t max_bytes) {
  auto h = open(max_bytes);
  if (!h || !offers(h->types(), "text/uri-list")) return std::nullopt;
  OD_ASSIGN(auto list, h->read("text/uri-list"));
  if (!list) return std::nullopt;
  std::vector<core::fs::path> files;
  for (auto& p : parse_uri_list(*list)) {
    std::error_code ec;
    // With the error code a missing or unreadable path gives false instead of throwing, so it is
    // dropped like a folder.
    if (core::fs::is_regular_file(p, ec)) files.push_back(std::move(p));
  }
  if (files.empty()) return std::nullopt;
  return std::optional(std::move(files));
}

core::Status write_text(const std::string& text, bool secret) {
  Content c{{"UTF8_STRING", text},
            {"STRING", text},
            {"TEXT", text},
            {"text/plain", text},
            {"text/plain;charset=utf-8", text}};
  if (secret) c["x-kde-passwordManagerHint"] = "secret";
  return put(std::move(c));
}

core::Status write_image_png(const std::string& png) {
  // Decoding comes first, so bad input fails before the clipboard is touched.
  OD_ASSIGN(Rgba img, decode_png(png));
  OD_ASSIGN(std::string ours, encode_png(img));
  return put({{"image/png", std::move(ours)}});
}

}  // namespace clipsync::backend
