#include "redisdb/read_only.h"

#include <algorithm>

#include "core/text.h"

namespace redisdb {
namespace {

// Scripts and functions that the server itself runs read-only.
constexpr std::string_view kReadScripts[] = {"eval_ro", "evalsha_ro", "fcall_ro"};
constexpr std::string_view kWriteFlags[] = {"write", "admin", "dangerous", "may_replicate"};
constexpr std::string_view kWriteCategories[] = {"@write", "@admin", "@scripting"};

template <size_t N>
bool has_any(const Value& list, const std::string_view (&names)[N]) {
  for (const auto& v : list.items) {
    std::string t = core::ascii_lower(v.text);
    if (std::find(std::begin(names), std::end(names), t) != std::end(names)) return true;
  }
  return false;
}

// The description of one command ("name" or "container|sub"), or none when the
// server knows no such command.
core::Result<std::optional<Value>> describe(const Conn& conn, const std::string& name) {
  OD_ASSIGN(Value reply, run(conn, {"COMMAND", "INFO", name}));
  if (reply.items.empty() || reply.items[0].items.size() < 3) return std::optional<Value>();
  return std::optional<Value>(std::move(reply.items[0]));
}

bool writes(const Value& info) {
  if (has_any(info.items[2], kWriteFlags)) return true;
  return info.items.size() > 6 && has_any(info.items[6], kWriteCategories);
}

}  // namespace

core::Status check_read_only(const Conn& conn, const Command& command) {
  if (command.empty()) return core::err("Komut yok");
  std::string name = core::ascii_lower(command[0]);
  if (std::find(std::begin(kReadScripts), std::end(kReadScripts), name) != std::end(kReadScripts))
    return {};
  OD_ASSIGN(auto info, describe(conn, name));
  if (!info) return core::err(kNotRead);
  bool container = info->items.size() > 9 && !info->items[9].items.empty();
  if (container) {
    if (command.size() < 2) return core::err(kNotRead);
    OD_ASSIGN(info, describe(conn, name + "|" + core::ascii_lower(command[1])));
    if (!info) return core::err(kNotRead);
  }
  if (writes(*info)) return core::err(kNotRead);
  return {};
}

}  // namespace redisdb
