#include "redisdb/read_only.h"

#include <algorithm>

#include "core/text.h"

namespace redisdb {
namespace {

// Flags of commands that change data, the server or other clients: a write,
// an administrative or dangerous command, one that may replicate a change, and
// pubsub (a publish reaches every subscriber; a subscription holds the link).
constexpr std::string_view kWriteFlags[] = {"write", "admin", "dangerous", "may_replicate",
                                            "pubsub"};
// Categories of the same; scripts and functions among them, since a read-only
// script still stays in the server's cache and may hold the server busy.
constexpr std::string_view kWriteCategories[] = {"@write", "@admin", "@scripting", "@pubsub"};

template <size_t N>
bool has_any(const Value& list, const std::string_view (&names)[N]) {
  for (const auto& v : list.items) {
    std::string t = core::ascii_lower(v.text);
    if (std::find(std::begin(names), std::end(names), t) != std::end(names)) return true;
  }
  return false;
}

bool has(const Value& list, std::string_view name) {
  return std::any_of(list.items.begin(), list.items.end(),
                     [&](const Value& v) { return core::ascii_lower(v.text) == name; });
}

// The description of one command ("name" or "container|sub"), or none when the
// server knows no such command.
core::Result<std::optional<Value>> describe(const Conn& conn, const std::string& name) {
  OD_ASSIGN(Value reply, run(conn, {"COMMAND", "INFO", name}));
  if (reply.items.empty() || reply.items[0].items.size() < 3) return std::optional<Value>();
  return std::optional<Value>(std::move(reply.items[0]));
}

// Whether the description shows a read: no flag or category of a change, and,
// from a server that names no categories (before 6.0), the readonly flag, as
// its flags alone do not tell a script from a read.
bool reads(const Value& info) {
  if (has_any(info.items[2], kWriteFlags)) return false;
  if (info.items.size() <= 6) return has(info.items[2], "readonly");
  return !has_any(info.items[6], kWriteCategories);
}

}  // namespace

core::Status check_read_only(const Conn& conn, const Command& command) {
  if (command.empty()) return core::err("Komut yok");
  std::string name = core::ascii_lower(command[0]);
  OD_ASSIGN(auto info, describe(conn, name));
  if (!info) return core::err(kNotRead);
  bool container = info->items.size() > 9 && !info->items[9].items.empty();
  if (container) {
    if (command.size() < 2) return core::err(kNotRead);
    OD_ASSIGN(info, describe(conn, name + "|" + core::ascii_lower(command[1])));
    if (!info) return core::err(kNotRead);
  }
  if (!reads(*info)) return core::err(kNotRead);
  return {};
}

}  // namespace redisdb
