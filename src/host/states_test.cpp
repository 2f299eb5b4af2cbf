/*
 * Checks that registration creates the states in a fixed order, that repeating it changes nothing,
 * and that a state can also come into being on first use. RecordingApp supplies the list of
 * created types to compare with.
 */
#include "host/states.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <vector>

#include "clipsync/records.h"
#include "db/db.h"
#include "redisdb/session.h"
#include "sftp/session.h"
#include "ssh/terminal.h"
#include "support/recording_app.h"
#include "sync/state.h"
#include "upload/upload.h"
#include "voice/state.h"

namespace {

// Must list the same types in the same order as register_states; a new state needs an entry in
// both.
const std::vector<std::type_index> kOrder = {
    typeid(ssh::SshState),       typeid(sftp::SftpState),    typeid(db::DbState),
    typeid(redisdb::RedisState), typeid(voice::VoiceState),  typeid(sync::SyncState),
    typeid(upload::UploadState), typeid(clipsync::ClipState)};

TEST(States, SetupCreatesTheEightInTheirOrderAndCommandsGetTheSameObjects) {
  testing_support::RecordingApp app;
  host::register_states(app);
  EXPECT_EQ(app.state_types(), kOrder);

  // Comparing addresses shows that the object itself was kept, not replaced by an equal one.
  auto* db_state = &app.state<db::DbState>();
  host::register_states(app);
  EXPECT_EQ(&app.state<db::DbState>(), db_state);
  EXPECT_EQ(app.state_types(), kOrder);
}

TEST(States, WithoutSetupAStateIsCreatedOnFirstUse) {
  testing_support::RecordingApp app;
  auto& voice_state = app.state<voice::VoiceState>();
  EXPECT_FALSE(voice_state.session.has_value());
  EXPECT_EQ(app.state_types(), std::vector<std::type_index>{typeid(voice::VoiceState)});

  host::register_states(app);
  EXPECT_EQ(&app.state<voice::VoiceState>(), &voice_state);
  // The voice state was created ahead of the others here, so only the number is compared, not the
  // order.
  EXPECT_EQ(app.state_types().size(), kOrder.size());
}

}  // namespace
