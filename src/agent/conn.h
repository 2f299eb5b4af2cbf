#pragma once
// The saved connection a job names, fetched from the platform for each job,
// and the lenient readers of its settings and of the job's arguments.

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"

namespace agent {

struct Conn {
  core::Json data;    // the settings: connectionData, parsed when it is JSON text
  core::Json record;  // the platform's whole answer

  bool b(const std::string& key) const;
  std::optional<int64_t> n(const std::string& key) const;
  std::optional<std::string> s(const std::string& key) const;

 private:
  const core::Json* find(const std::string& key) const;
};

core::Result<Conn> get_conn(core::AppHandle& app, std::optional<int64_t> id);
// The connection of a saved-connection record, its connectionData read as settings.
Conn conn_of(core::Json record);

std::optional<int64_t> arg_n(const core::Json& args, const std::string& key);
std::optional<std::string> arg_s(const core::Json& args, const std::string& key);

// Whether the job asks to write: only the JSON value true under "write" counts.
// The grant check lets such a job run only where the user allowed writes.
bool wants_write(const core::Json& args);

// The member `key` of an object; null for a missing key or a value that is no object.
const core::Json* member(const core::Json& v, const std::string& key);

// A signed 64-bit integer from a JSON integer or a whole decimal text with a sign.
std::optional<int64_t> read_int(const core::Json& v);

}  // namespace agent
