#pragma once
// What stays open in this process while the page comes and goes: terminals,
// SFTP panels and their transfers, database and Redis sessions. A page loaded
// again (after its web process ended) lists them with app_sessions and takes
// them up.

#include <string>

#include "core/app_handle.h"
#include "lib/router/router.h"

namespace lib {

// {terminals, sftp, transfers, databases, redis}: the lists of ssh_sessions,
// sftp_sessions, sftp_transfers, db_sessions and redis_sessions.
Json open_sessions(core::AppHandle& app);

// What open_sessions holds, in words for the window's notice ("2 terminal,
// 1 SFTP paneli ve 1 aktarım"); "" when nothing is open.
std::string open_sessions_text(core::AppHandle& app);

void register_session_commands(Router& r);

}  // namespace lib
