#pragma once
// What the user granted the assistant on this device, as this device recorded
// it when the user saved it here: whether jobs may run at all, on which saved
// connections and what each of them pointed at then, and whether jobs that
// can change something may. A job is checked against this record, never
// against what the job itself or the platform's copy of the record claims.

#include <cstdint>
#include <map>
#include <vector>

#include "agent/agent.h"
#include "agent/conn.h"
#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"

namespace agent {

inline constexpr const char* kNoGrant = "Asistan erişimi bu cihazda açılmamış";
inline constexpr const char* kNoConnectionGrant = "Bu bağlantı için asistana izin verilmemiş";
inline constexpr const char* kNoWriteGrant = "Yazma işine bu cihazda izin verilmemiş";
inline constexpr const char* kNoTargetGrant =
    "Bu bağlantının hedefi bu cihazda onaylanmamış; erişim panelinden onaylayın";

struct Grant {
  int64_t deviceId = 0;
  bool enabled = false;
  bool allowAllConnections = false;
  std::vector<int64_t> connectionIds;
  bool allowWrites = false;
  // What each approved connection pointed at when the user approved it (target_of).
  std::map<int64_t, core::Json> targets;
};

// Reads the access record the page saves for this device ({enabled,
// allowAllConnections, connectionIds, allowWrites, targets}, each target
// {id, kind, record} with the saved-connection record the user saw); what is
// missing or of another type grants nothing.
Grant grant_of(int64_t device_id, const core::Json& body);

// The family of a job kind as a connection kind: "ssh" (also the SFTP kinds),
// "database" or "redis"; empty for any other kind.
std::string family_of(const std::string& job_kind);

// What a connection points at for jobs of the connection kind `kind`:
// {kind, host, port, user, database} (the engine for a database, the index,
// cluster flag and nodes for Redis); what the record lacks is null.
core::Json target_of(const Conn& conn, const std::string& kind);

// Records the grant for this device when `device_id` is this device's sync
// identity; another device's record is left to that device. Targets approved
// before are kept unless the body approves another one for the connection.
core::Status record_grant(core::AppHandle& app, int64_t device_id, const core::Json& body);

// This device's recorded grant, or none.
std::optional<Grant> recorded_grant(core::AppHandle& app);
core::Json to_json(const Grant& g);

// Whether the job can change something: a command, an SFTP kind that writes,
// moves or removes, or a database or Redis job that asks to write (its other
// jobs run read-only, checked by the session).
bool job_writes(const AgentJob& job);

// This device's recorded grant when it covers the job; else the refusal text.
core::Result<Grant> check_grant(core::AppHandle& app, const AgentJob& job);

// No error when the grant approved the job's connection pointing where the
// fetched record `conn` points; else the refusal, naming what differs.
core::Status check_target(const Grant& g, const AgentJob& job, const Conn& conn);

}  // namespace agent
