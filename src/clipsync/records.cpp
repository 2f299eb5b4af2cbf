/*
 * Translates clipboard records to and from JSON and holds the number rules for the settings. A
 * limit from the configuration goes through effective_limit_mb before use, while normalise_max_mb
 * shapes a newly given one. The two treat 0 differently: stored it reads as 20, given it becomes
 * 1.
 */
#include "clipsync/records.h"

#include <algorithm>

#include "core/json_read.h"
#include "sync/config.h"

namespace clipsync {
using core::Json;

using core::opt_json;

core::Result<ClipItem> decode_clip_item(const Json& v) {
  // The order of the names is also the order of the array form, so [1,2,null,"text"] fills id,
  // deviceId, deviceName and kind. Four is the shortest length that reaches `kind`, the last
  // required field.
  OD_ASSIGN(auto f,
            core::FieldReader::of(v,
                                  {"id", "deviceId", "deviceName", "kind", "mime", "fileName",
                                   "size", "hash", "createdAt", "text", "textTruncated", "blocks"},
                                  4, "struct ClipItem"));
  ClipItem c;
  OD_ASSIGN(c.id, f.req("id", core::read_i64));
  OD_ASSIGN(c.deviceId, f.req("deviceId", core::read_i64));
  // opt accepts an absent or null value and leaves the field empty; req refuses both.
  OD_ASSIGN(c.deviceName, f.opt("deviceName", core::read_text));
  OD_ASSIGN(c.kind, f.req("kind", core::read_text));
  OD_ASSIGN(c.mime, f.opt("mime", core::read_text));
  OD_ASSIGN(c.fileName, f.opt("fileName", core::read_text));
  OD_ASSIGN(c.size, f.opt("size", core::read_i64));
  OD_ASSIGN(c.hash, f.opt("hash", core::read_text));
  OD_ASSIGN(c.createdAt, f.opt("createdAt", core::read_text));
  OD_ASSIGN(c.text, f.opt("text", core::read_text));
  OD_ASSIGN(c.textTruncated, f.opt("textTruncated", core::read_bool));
  OD_ASSIGN(c.blocks, f.opt("blocks", core::list_of<std::string, core::read_text>));
  return c;
}

core::Result<ClipItem> parse_clip_item(std::string_view body) {
  OD_ASSIGN(Json v, core::parse_json_strict(body));
  return decode_clip_item(v);
}

// Absent fields are written as null, not left out, so all twelve keys are present.
Json to_json(const ClipItem& c) {
  return Json{{"id", c.id},
              {"deviceId", c.deviceId},
              {"deviceName", opt_json(c.deviceName)},
              {"kind", c.kind},
              {"mime", opt_json(c.mime)},
              {"fileName", opt_json(c.fileName)},
              {"size", opt_json(c.size)},
              {"hash", opt_json(c.hash)},
              {"createdAt", opt_json(c.createdAt)},
              {"text", opt_json(c.text)},
              {"textTruncated", opt_json(c.textTruncated)},
              {"blocks", opt_json(c.blocks)}};
}

Json to_json(const ClipSkipped& s) {
  return Json{
      {"kind", s.kind}, {"size", s.size}, {"limitMb", s.limitMb}, {"name", opt_json(s.name)}};
}

Json to_json(const ClipSettings& s) {
  return Json{{"autoSend", s.autoSend},   {"autoReceiveFrom", s.autoReceiveFrom},
              {"maxMb", s.maxMb},         {"sendText", s.sendText},
              {"sendImage", s.sendImage}, {"sendFile", s.sendFile}};
}

uint32_t effective_limit_mb(uint32_t stored) {
  return stored == 0 ? 20 : std::min<uint32_t>(stored, 50);
}

ClipSettings settings_of(const sync::SyncConfig& c) {
  // Filled by position: the order must follow the fields of ClipSettings, or switches of the same
  // type would swap silently.
  return {c.clipAutoSend, c.clipAutoReceiveFrom, effective_limit_mb(c.clipMaxMb),
          c.clipSendText, c.clipSendImage,       c.clipSendFile};
}

std::vector<int64_t> normalise_ids(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring repeats, hence the sort before it: {5, 3, 5, 1} becomes {1, 3,
  // 5}.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

uint64_t read_limit(const sync::SyncConfig& c) {
  // A stored 0 gives 2 * 20 MiB = 41943040 bytes. The smallest result, 2 MiB, is still above
  // TEXT_LIMIT, which over_bound relies on for text.
  return 2 * uint64_t{effective_limit_mb(c.clipMaxMb)} * MIB;
}

uint32_t normalise_max_mb(std::optional<uint32_t> mb) {
  // 0 becomes 1 and 51 becomes 50, so the result is never the 0 that effective_limit_mb reads as
  // 20.
  return std::clamp<uint32_t>(mb.value_or(20), 1, 50);
}

}  // namespace clipsync
