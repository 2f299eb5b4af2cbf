#pragma once
// The one road by which a clipboard item leaves this device, and the rules the
// callers apply before they use it.

#include <optional>
#include <string>

#include "clipsync/records.h"
#include "core/result.h"

namespace core {
class AppHandle;
}
namespace sync {
class SyncState;
struct SyncConfig;
}  // namespace sync

namespace clipsync {

// An image or a copied file.
struct Payload {
  std::string kind;
  std::string mime;
  std::string file_name;
  std::string data;
};

// Registers a text (or, without one, the payload, through the block store) with
// the platform, announces it with "clip:sent" and answers the stored item.
core::Result<ClipItem> send_item(core::AppHandle& app, sync::SyncState& st,
                                 const std::optional<std::string>& text,
                                 const std::optional<Payload>& payload);

// Nothing when the user's switches and size limit let the item go.
std::optional<ClipSkipped> send_allowed(const sync::SyncConfig& c, const std::string& kind,
                                        uint64_t size, std::optional<std::string> name);

// The notice for content of `kind` that a read stopped at its bound `max`: its
// size counts as one byte over the bound, far over any limit.
ClipSkipped over_bound(const sync::SyncConfig& c, const std::string& kind, uint64_t max,
                       std::optional<std::string> name);

// The first MIME type the system's table registers for the name's extension.
std::string mime_of(const std::string& name);

}  // namespace clipsync
