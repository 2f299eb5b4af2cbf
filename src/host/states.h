#pragma once
// The state objects of the native subsystems, created at setup in a fixed
// order so that every one exists before the page's first command.

#include "core/app_handle.h"

namespace host {

// Creates SshState, SftpState, DbState, RedisState, VoiceState, SyncState,
// UploadState and ClipState in this order; one that exists already is kept.
void register_states(core::AppHandle& app);

}  // namespace host
