/*
 * Requests each subsystem's state once from the app handle, which creates a missing object and
 * returns an existing one, so the order of these calls is the creation order.
 */
#include "host/states.h"

#include "clipsync/records.h"
#include "db/db.h"
#include "redisdb/session.h"
#include "sftp/session.h"
#include "ssh/terminal.h"
#include "sync/state.h"
#include "upload/upload.h"
#include "voice/state.h"

namespace host {

void register_states(core::AppHandle& app) {
  app.state<ssh::SshState>();
  app.state<sftp::SftpState>();
  app.state<db::DbState>();
  app.state<redisdb::RedisState>();
  app.state<voice::VoiceState>();
  app.state<sync::SyncState>();
  app.state<upload::UploadState>();
  app.state<clipsync::ClipState>();
}

}  // namespace host
