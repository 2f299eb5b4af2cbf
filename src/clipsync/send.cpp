/*
 * Carries a clipboard item to the platform. send_item checks the device and the fixed limits, then
 * posts text directly; for a payload, payload_body first cuts the data into blocks, asks
 * missing_blocks which ones the store lacks and uploads those. The record is posted last and
 * announced once the reply has been parsed. send_item does not look at the user's switches or size
 * setting, so callers ask send_allowed first.
 */
#include "clipsync/send.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/text.h"
#include "sync/blocks.h"
#include "sync/client.h"
#include "sync/hash.h"
#include "sync/state.h"

namespace clipsync {
using core::Json;

namespace {

using Target = sync::Platform;

// The names the store lacks: every name when it answers outside 2xx, none when
// a success reply cannot be read (also when it was cut short).
core::Result<std::set<std::string>> missing_blocks(const Target& t,
                                                   const std::vector<std::string>& names) {
  core::HttpRequest req;
  req.method = "POST";
  req.url = t.api + "/api/sync/blocks/check";
  req.body = core::dump(Json{{"hashes", names}});
  req.headers.push_back({"Content-Type", "application/json"});
  // A reply cut short then arrives as a response with a broken body and is handled like any
  // unreadable answer below.
  req.accept_cut_body = true;
  OD_ASSIGN(auto resp, t.client.send(std::move(req)));
  if (!sync::is_success(resp)) return std::set<std::string>(names.begin(), names.end());
  std::set<std::string> missing;
  auto body = core::parse_json(resp.body);
  if (!body || !body->is_object()) return missing;
  auto it = body->find("missing");
  if (it == body->end() || !it->is_array()) return missing;
  for (const auto& n : *it) {
    // One entry that is not a string makes the whole list unreadable, so names already collected
    // are dropped too.
    if (!n.is_string()) return std::set<std::string>();
    missing.insert(n.get<std::string>());
  }
  return missing;
}

core::Result<Json> payload_body(const Target& t, const Payload& p) {
  std::vector<std::string> names;
  // 52428800 bytes at 4194304 a block give 13 names, the last for 2097152 bytes. Empty data gives
  // none, yet the query below is still sent.
  for (uint64_t at = 0; at < p.data.size(); at += sync::BLOCK_SIZE)
    names.push_back(sync::sha_hex(std::string_view(p.data).substr(at, sync::BLOCK_SIZE)));
  OD_ASSIGN(auto missing, missing_blocks(t, names));
  // Walks positions, not distinct names, so a missing block that occurs twice is uploaded twice. A
  // failed upload returns before the record is posted; blocks already uploaded stay in the store.
  for (size_t i = 0; i < names.size(); ++i) {
    if (!missing.count(names[i])) continue;
    OD_TRY(sync::upload_block(t.client, t.api, names[i],
                              p.data.substr(i * sync::BLOCK_SIZE, sync::BLOCK_SIZE)));
  }
  // size and hash describe the whole data; blocks lists its pieces in order, repeats included.
  return Json{{"kind", p.kind},
              {"mime", p.mime},
              {"fileName", p.file_name},
              {"size", static_cast<uint64_t>(p.data.size())},
              {"hash", sync::sha_hex(p.data)},
              {"blocks", names}};
}

// Extension (lower case) to the first type that registers it.
std::map<std::string, std::string> load_mime_table() {
  // Stays empty when the system file cannot be opened, and mime_of then answers its fallback for
  // every name.
  std::map<std::string, std::string> first;
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, ext;
    words >> type;
    while (words >> ext) {
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      // emplace keeps an existing entry, which is what makes the first type win.
      first.emplace(ext, type);
    }
  }
  return first;
}

}  // namespace

core::Result<ClipItem> send_item(core::AppHandle& app, sync::SyncState& st,
                                 const std::optional<std::string>& text,
                                 const std::optional<Payload>& payload) {
  // Comes before the checks on the content, so an unregistered device gets that error even for an
  // oversized text or for nothing at all.
  OD_ASSIGN(Target t, st.platform(true));
  Json body;
  // Tests presence, not length: an empty text is still sent. When both arguments are given, the
  // text wins.
  if (text) {
    // Counts bytes, not characters: 131073 two-byte letters are 262146 bytes and refused.
    if (text->size() > TEXT_LIMIT) return core::err("Metin 256 KB'den büyük");
    body = Json{{"kind", "text"}, {"text", *text}};
  } else if (payload) {
    if (payload->data.size() > SERVER_LIMIT)
      return core::errf("{} sunucu sınırı {} MB'yi aşıyor", payload->file_name, 50);
    OD_ASSIGN(body, payload_body(t, *payload));
  } else {
    return core::err("Boş");
  }
  OD_ASSIGN(auto resp, t.client.send_json("POST", t.api + "/api/sync/clipboard", body));
  if (!sync::is_success(resp)) return core::http_err(resp.status, sync::api_err(resp));
  auto item = parse_clip_item(resp.body);
  if (!item) return core::errf("error decoding response body: {}", item.error());
  app.emit("clip:sent", to_json(*item));
  return item;
}

std::optional<ClipSkipped> send_allowed(const sync::SyncConfig& c, const std::string& kind,
                                        uint64_t size, std::optional<std::string> name) {
  // Any kind other than "text" and "image" follows the file switch.
  bool on = kind == "text" ? c.clipSendText : kind == "image" ? c.clipSendImage : c.clipSendFile;
  // 0 can stand for "switched off" because effective_limit_mb never answers 0.
  if (!on) return ClipSkipped{kind, size, 0, std::move(name)};
  uint32_t limit = effective_limit_mb(c.clipMaxMb);
  uint64_t max = kind == "text" ? TEXT_LIMIT : uint64_t{limit} * MIB;
  if (size > max) return ClipSkipped{kind, size, limit, std::move(name)};
  return std::nullopt;
}

ClipSkipped over_bound(const sync::SyncConfig& c, const std::string& kind, uint64_t max,
                       std::optional<std::string> name) {
  // value() throws if send_allowed lets the size through, so max must not lie below the limit of
  // the kind. With the bound from read_limit it cannot: a 20 MB setting gives 41943041 bytes
  // against 20971520.
  return send_allowed(c, kind, max + 1, std::move(name)).value();
}

std::string mime_of(const std::string& name) {
  // Loaded on the first call and kept for the life of the process, so later changes to the system
  // file go unnoticed.
  static const auto table = load_mime_table();
  size_t slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // A dot at position 0, as in ".bashrc", starts a hidden name and not an extension.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  std::string ext = base.substr(dot + 1);
  // Invalid UTF-8 is altered by lossy_utf8, so the comparison catches it.
  if (ext.empty() || core::lossy_utf8(ext) != ext) return "application/octet-stream";
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  auto it = table.find(ext);
  return it == table.end() ? "application/octet-stream" : it->second;
}

}  // namespace clipsync
