#pragma once
// The clipboard commands' work, apart from their rows.

#include "clipsync/records.h"
#include "core/json.h"
#include "core/result.h"

namespace core {
class AppHandle;
}
namespace sync {
class SyncState;
}

namespace clipsync {

// Reads the clipboard (text, else image, else copied files) and sends it now.
core::Result<ClipItem> send_now(core::AppHandle& app, sync::SyncState& st, ClipState& cs);

// Puts an item into the local clipboard, fetching what is missing, and records
// its hash so that the watcher does not send it back.
core::Status copy_item(sync::SyncState& st, ClipState& cs, const ClipItem& item);

// Copies the item when the settings take items from its device automatically.
core::Result<bool> receive_item(sync::SyncState& st, ClipState& cs, const ClipItem& item);

}  // namespace clipsync
