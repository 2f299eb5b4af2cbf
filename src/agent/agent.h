#pragma once
// The device agent: jobs that the platform pushes through the page run here, on
// the saved connection they name, and their outcome goes back to the platform.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agent/cancel.h"
#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"

namespace lib {
class Router;
}

namespace agent {

inline constexpr size_t kResultLimit = 262144;
inline constexpr size_t kTextCut = kResultLimit / 3;
inline constexpr size_t kErrorCut = 500;
// What work stopped by its job's time limit answers; the runner reports the time-out instead.
inline constexpr const char* kStopped = "İş durduruldu";

struct AgentJob {
  std::string jobId;
  std::string kind;
  std::optional<int64_t> connectionId;
  std::optional<std::string> connectionName;
  core::Json args;  // null when absent
  std::optional<uint64_t> timeoutSeconds;
};

// Reads the job as an object or as the array of its values in field order.
core::Result<AgentJob> decode_job(const core::Json& v);

std::string label(const AgentJob& job);
// The time limit in seconds: timeoutSeconds clamped to 5..3600, 60 when absent.
uint64_t time_limit(const AgentJob& job);
// Shrinks a result whose compact JSON is over 262144 bytes.
core::Json fit(core::Json v);
// The first 500 characters of an error text.
std::string cut_error(const std::string& text);

core::Status post_result(core::AppHandle& app, const std::string& job_id, const core::Json& body);
// The whole job: events, POSTs and the dispatcher under the time limit.
void handle_job(core::AppHandle& app, AgentJob job);
struct Conn;
// Checks the connection record fetched for a job before anything is opened on it.
using ConnCheck = std::function<core::Status(const Conn&)>;

// Routes the job by its kind's family; `cancel` is fired when the time limit
// passes. `check`, when given, sees the fetched connection record first.
core::Result<core::Json> run(core::AppHandle& app, const AgentJob& job, Cancel& cancel,
                             const ConnCheck& check = nullptr);
// "Bilinmeyen iş: {kind}".
core::Error unknown_kind(const std::string& kind);

void register_commands(lib::Router& r);

}  // namespace agent
