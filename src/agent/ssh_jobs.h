#pragma once
// The SSH family of jobs: the login from the saved connection, "ssh_exec", and
// the frame that starts SFTP on the login for the file kinds.

#include <string>

#include "agent/agent.h"
#include "agent/conn.h"
#include "ssh/client.h"

namespace agent {

// Logs in with the connection's host, port, username, password and privateKey,
// under the terminal's host-key policy and known-hosts file.
core::Result<ssh::Handle> ssh_handle(core::AppHandle& app, const Conn& conn);

// Runs one command and answers {"exitCode","stdout","stderr"}, both outputs read
// side by side and each kept to its first 512 KiB.
core::Result<core::Json> ssh_exec(core::AppHandle& app, const Conn& conn,
                                  const std::string& command, Cancel& cancel);

// Runs an "ssh_" or "sftp_" kind on the job's connection; the login ends with it.
core::Result<core::Json> run_ssh(core::AppHandle& app, const AgentJob& job, const Conn& conn,
                                 Cancel& cancel);

}  // namespace agent
