/*
 * Puts an item from the sync server on the local clipboard, either on request or after checking
 * that its sender is accepted. The content is taken from the item or fetched, its hash is recorded
 * in the clipboard state, and then the write runs through on_pool.
 */
#include <algorithm>

#include "clipsync/backend.h"
#include "clipsync/local.h"
#include "clipsync/ops.h"
#include "sync/client.h"
#include "sync/hash.h"
#include "sync/state.h"

namespace clipsync {

namespace {

core::Result<std::string> full_text(const sync::Client& client, const std::string& api,
                                    const ClipItem& item) {
  // A missing truncation flag means the text is whole. A truncated or absent text is fetched by
  // id.
  if (!item.textTruncated.value_or(false) && item.text) return *item.text;
  OD_ASSIGN(auto resp, client.get(fmt::format("{}/api/sync/clipboard/{}", api, item.id)));
  auto fetched = parse_clip_item(resp.body);
  if (!fetched) return core::errf("error decoding response body: {}", fetched.error());
  return fetched->text.value_or("");
}

}  // namespace

core::Status copy_item(sync::SyncState& st, ClipState& cs, const ClipItem& item) {
  OD_ASSIGN(const auto target, st.platform());
  const auto& [client, api] = target;
  if (item.kind == "text") {
    OD_ASSIGN(std::string text, full_text(client, api, item));
    // Recorded before the write, so the hash is in place by the time the clipboard changes.
    cs.set_applied(sync::sha_hex(text));
    return on_pool([text = std::move(text)] { return backend::write_text(text); });
  }
  core::HttpRequest req;
  req.url = fmt::format("{}/api/sync/clipboard/{}/download?inline=true", api, item.id);
  req.max_body = SERVER_LIMIT;
  OD_ASSIGN(auto resp, client.send(std::move(req)));
  if (!sync::is_success(resp)) return core::http_err(resp.status, sync::api_err(resp));
  if (item.kind != "image") return core::err("Dosya öğeleri panoya kopyalanamaz; indir");
  // Hashed before the body is moved into the job below.
  cs.set_applied(sync::sha_hex(resp.body));
  return on_pool([png = std::move(resp.body)] { return backend::write_image_png(png); });
}

core::Result<bool> receive_item(sync::SyncState& st, ClipState& cs, const ClipItem& item) {
  bool listed = false, own = false;
  {
    // The lock covers just these two lookups and is released before copy_item, which may wait on
    // the network.
    auto in = st.locked();
    const auto& from = in->cfg.clipAutoReceiveFrom;
    listed = std::find(from.begin(), from.end(), item.deviceId) != from.end();
    own = in->cfg.deviceId == item.deviceId;
  }
  // The device's own items are passed over even when its id is in the list.
  if (!listed || own || item.kind == "file") return false;
  OD_TRY(copy_item(st, cs, item));
  return true;
}

}  // namespace clipsync
