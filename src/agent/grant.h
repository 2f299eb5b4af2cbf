#pragma once
// What the user granted the assistant on this device, as this device recorded
// it when the user saved it here: whether jobs may run at all, on which saved
// connections, and whether jobs that ask to write may. A job is checked
// against this record, never against what the job itself claims.

#include <cstdint>
#include <vector>

#include "agent/agent.h"
#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"

namespace agent {

inline constexpr const char* kNoGrant = "Asistan erişimi bu cihazda açılmamış";
inline constexpr const char* kNoConnectionGrant = "Bu bağlantı için asistana izin verilmemiş";
inline constexpr const char* kNoWriteGrant = "Yazma işine bu cihazda izin verilmemiş";

struct Grant {
  int64_t deviceId = 0;
  bool enabled = false;
  bool allowAllConnections = false;
  std::vector<int64_t> connectionIds;
  bool allowWrites = false;
};

// Reads the access record the page saves for this device ({enabled,
// allowAllConnections, connectionIds, allowWrites}); what is missing or of
// another type grants nothing.
Grant grant_of(int64_t device_id, const core::Json& body);

// Records the grant for this device when `device_id` is this device's sync
// identity; another device's record is left to that device.
core::Status record_grant(core::AppHandle& app, int64_t device_id, const core::Json& body);

// No error when this device's recorded grant covers the job; else the refusal text.
core::Status check_grant(core::AppHandle& app, const AgentJob& job);

}  // namespace agent
