/*
 * Registers the clipboard commands with the router and adapts their arguments and results to the
 * clipboard operations. A handler takes the shared sync and clipboard states from the application,
 * calls the operation and answers with JSON or passes its error on. Commands that read or change
 * the settings, or start the subsystem, run sync::init_dir before they use the sync state.
 */
#include "clipsync/backend.h"
#include "clipsync/clipsync.h"
#include "clipsync/ops.h"
#include "clipsync/records.h"
#include "clipsync/watcher.h"
#include "lib/router/router.h"
#include "sync/config.h"
#include "sync/hash.h"
#include "sync/state.h"

namespace clipsync {
using core::Json;

namespace {

// Stores the new settings and returns what is now in force. The ids and the size limit are
// normalised before the lock is taken, and the answer carries those normalised values rather than
// the raw arguments.
ClipSettings set_settings(lib::Call& c) {
  auto& app = c.app;
  auto& st = app.state<sync::SyncState>();
  sync::init_dir(app, st);
  auto ids = normalise_ids(c.args.integer_list("autoReceiveFrom"));
  uint32_t mb = normalise_max_mb(c.args.opt_u32("maxMb"));
  bool auto_send = c.args.boolean("autoSend");
  {
    auto in = st.locked();
    auto& cfg = in->cfg;
    cfg.clipAutoSend = auto_send;
    cfg.clipAutoReceiveFrom = ids;
    // Derived from the list, never set by the caller: an empty list turns automatic receiving off,
    // one id turns it on.
    cfg.clipAutoReceive = !ids.empty();
    cfg.clipMaxMb = mb;
    // An absent switch keeps its stored value, unlike maxMb, which is overwritten even when the
    // caller leaves it out.
    if (auto v = c.args.opt_boolean("sendText")) cfg.clipSendText = *v;
    if (auto v = c.args.opt_boolean("sendImage")) cfg.clipSendImage = *v;
    if (auto v = c.args.opt_boolean("sendFile")) cfg.clipSendFile = *v;
    sync::save_cfg(in->sync_dir, cfg);
  }
  start_once(app, st, app.state<ClipState>());
  // The first lock ended with its block, before start_once was given the same state. This second
  // one reads the three switches back, since the call may have left some of them out.
  auto in = st.locked();
  return {auto_send, ids, mb, in->cfg.clipSendText, in->cfg.clipSendImage, in->cfg.clipSendFile};
}

}  // namespace

void register_commands(lib::Router& r) {
  using lib::Runs;
  // The names in the fourth field match the states the handler fetches; keep them in step when a
  // handler starts using another one. The answer is false, not an error, when receive_item passes
  // over the item.
  r.add({"clip_received",
         Runs::task,
         {lib::record<ClipItem>("item", "ClipItem", decode_clip_item)},
         {"SyncState", "ClipState"},
         [](lib::Call& c) -> core::Result<Json> {
           OD_ASSIGN(bool taken,
                     receive_item(c.app.state<sync::SyncState>(), c.app.state<ClipState>(),
                                  c.args.record<ClipItem>("item")));
           return Json(taken);
         }});
  r.add({"clip_copy",
         Runs::task,
         {lib::record<ClipItem>("item", "ClipItem", decode_clip_item)},
         {"SyncState", "ClipState"},
         [](lib::Call& c) -> core::Result<Json> {
           return lib::null_or_error(copy_item(c.app.state<sync::SyncState>(),
                                               c.app.state<ClipState>(),
                                               c.args.record<ClipItem>("item")));
         }});
  r.add({"clip_send_now",
         Runs::task,
         {},
         {"application", "SyncState", "ClipState"},
         [](lib::Call& c) -> core::Result<Json> {
           OD_ASSIGN(ClipItem item,
                     send_now(c.app, c.app.state<sync::SyncState>(), c.app.state<ClipState>()));
           return to_json(item);
         }});
  // Takes no arguments and answers null; clip_set_settings reaches the same start_once after
  // saving.
  r.add({"clip_start",
         Runs::main_thread,
         {},
         {"application", "SyncState", "ClipState"},
         [](lib::Call& c) -> core::Result<Json> {
           auto& st = c.app.state<sync::SyncState>();
           sync::init_dir(c.app, st);
           start_once(c.app, st, c.app.state<ClipState>());
           return Json(nullptr);
         }});
  r.add({"clip_set_settings",
         Runs::main_thread,
         {lib::boolean("autoSend"), lib::integer_list("autoReceiveFrom"),
          lib::optional(lib::u32("maxMb")), lib::optional(lib::boolean("sendText")),
          lib::optional(lib::boolean("sendImage")), lib::optional(lib::boolean("sendFile"))},
         {"application", "SyncState", "ClipState"},
         [](lib::Call& c) -> core::Result<Json> { return to_json(set_settings(c)); }});
  // Reads the settings without calling start_once, so asking for them does not start the
  // subsystem.
  r.add({"clip_settings",
         Runs::main_thread,
         {},
         {"application", "SyncState"},
         [](lib::Call& c) -> core::Result<Json> {
           auto& st = c.app.state<sync::SyncState>();
           sync::init_dir(c.app, st);
           auto in = st.locked();
           return to_json(settings_of(in->cfg));
         }});
  r.add({"clip_write_text",
         Runs::task,
         {lib::text("text"), lib::optional(lib::boolean("secret"))},
         {"ClipState"},
         [](lib::Call& c) -> core::Result<Json> {
           const std::string& text = c.args.text("text");
           // A missing flag counts as not secret, and then no hash is recorded.
           const bool secret = c.args.opt_boolean("secret").value_or(false);
           // Recorded before the clipboard changes, so the watcher never sees it unrecorded.
           if (secret) c.app.state<ClipState>().set_secret(sync::sha_hex(text));
           return lib::null_or_error(backend::write_text(text, secret));
         }});
}

}  // namespace clipsync
