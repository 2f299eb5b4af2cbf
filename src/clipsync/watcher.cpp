/*
 * Sends new clipboard content to the user's other devices, one look per tick. A tick copies the
 * settings, asks the backend for a change, then tries text, image and file list in that order and
 * stops at the first kind it finds. What it finds is hashed and checked against the hashes in the
 * state shared with the clipboard commands. New content goes to send_item, and content the
 * settings refuse becomes a clip:skipped event.
 */
#include "clipsync/watcher.h"

#include "clipsync/backend.h"
#include "clipsync/local.h"
#include "clipsync/records.h"
#include "clipsync/send.h"
#include "core/app_handle.h"
#include "core/log.h"
#include "sync/hash.h"
#include "sync/state.h"

namespace clipsync {

namespace {
constexpr const char* LOG = "app_lib::clipsync";

// The content of a clipboard read; a read that failed (over the size or time
// limit) is logged and counts as nothing.
template <class T>
std::optional<T> or_nothing(core::Result<std::optional<T>> r) {
  if (r) return std::move(r).value();
  core::log_info(LOG, "pano okunamadı: {}", r.error());
  return std::nullopt;
}

}  // namespace

Watcher::Watcher(core::AppHandle& app, std::shared_ptr<SharedInner> clip, sync::SyncState& st)
    : app_(app), clip_(std::move(clip)), st_(st) {}

bool Watcher::running() {
  std::lock_guard l(clip_->mu);
  return clip_->in.running;
}

// Records the hash; false when it was seen last, written by us or copied as a secret.
bool Watcher::is_new(const std::string& hash) {
  std::lock_guard l(clip_->mu);
  if (hash == clip_->in.last_hash) return false;
  // Stored before the other two hashes are compared, so our own or secret content also counts as
  // last seen. Only one hash is kept: copying A, B, A is new three times, A, A once.
  clip_->in.last_hash = hash;
  return hash != clip_->in.applied_hash && hash != clip_->in.secret_hash;
}

void Watcher::skipped(const ClipSkipped& s) {
  app_.emit("clip:skipped", to_json(s));
}

void Watcher::skipped_over_bound(const sync::SyncConfig& cfg, const std::string& kind, uint64_t max,
                                 std::optional<std::string> name) {
  // The content was never read in full, so a fixed text per kind is hashed in its place. Two
  // different oversized texts in a row therefore give one notice.
  if (!is_new(sync::sha_hex("over the read bound: " + kind))) return;
  core::log_info(LOG, "pano: okuma sınırını aşan {} atlandı", kind);
  skipped(over_bound(cfg, kind, max, std::move(name)));
}

void Watcher::send(const std::optional<std::string>& text, const std::optional<Payload>& p) {
  if (auto r = send_item(app_, st_, text, p); !r)
    core::log_warn(LOG, "pano gönderilemedi: {}", r.error());
}

void Watcher::send_files(const sync::SyncConfig& cfg, const std::vector<core::fs::path>& files) {
  for (const auto& path : files) {
    CopiedFile f = copied_file(path);
    // Judged by size before the file is read, so a refused file is never loaded. A refused or
    // unreadable file does not stop the ones after it.
    if (auto no = send_allowed(cfg, "file", f.size, f.name)) {
      core::log_info(LOG, "pano: dosya atlandı {} ({} B)", f.name, f.size);
      skipped(*no);
      continue;
    }
    auto bytes = read_whole(path);
    if (!bytes) {
      core::log_warn(LOG, "pano: {} okunamadı: {}", f.name, bytes.error());
      continue;
    }
    send(std::nullopt, file_payload(path, f, std::move(*bytes)));
  }
}

void Watcher::tick() {
  ++ticks_;
  sync::SyncConfig cfg;
  {
    // The settings are copied so that the lock is not held during slow reads and sends.
    auto in = st_.locked();
    if (!in->cfg.clipAutoSend || in->token.empty()) return;
    cfg = in->cfg;
  }
  if (!backend::changed()) return;
  const uint64_t max = read_limit(cfg);
  auto read_text = on_pool([max] { return backend::read_text(max); });
  if (!read_text && backend::over_read_bound(read_text.failure()))
    return skipped_over_bound(cfg, "text", max, std::nullopt);
  if (auto text = or_nothing(std::move(read_text))) {
    if (!is_new(sync::sha_hex(*text))) return;
    // The hash is already recorded here, so refused content gives one notice and is not sent later
    // just because the setting changes.
    if (auto no = send_allowed(cfg, "text", text->size(), std::nullopt)) return skipped(*no);
    return send(text, std::nullopt);
  }
  // The count starts at 0 and rises first, so tick 1 stops here and tick 2 goes on to images and
  // files.
  if (ticks_ % 2 == 1) return;
  auto read_png = on_pool([max] { return backend::read_image_png(max); });
  if (!read_png && backend::over_read_bound(read_png.failure()))
    return skipped_over_bound(cfg, "image", max, "pano.png");
  if (auto png = or_nothing(std::move(read_png))) {
    if (!is_new(sync::sha_hex(*png))) return;
    if (auto no = send_allowed(cfg, "image", png->size(), "pano.png")) {
      core::log_info(LOG, "pano: görsel atlandı ({} B)", png->size());
      return skipped(*no);
    }
    return send(std::nullopt, image_payload(std::move(*png)));
  }
  if (auto files = or_nothing(on_pool([max] { return backend::read_file_list(max); }))) {
    if (!is_new(sync::sha_hex(fingerprint(*files)))) return;
    send_files(cfg, *files);
  }
}

void Watcher::run(const core::AbortToken& abort) {
  while (abort.sleep_for(std::chrono::seconds(1)) && running()) tick();
}

void start_once(core::AppHandle& app, sync::SyncState& st, ClipState& cs) {
  if (cs.started.exchange(true)) return;
  {
    std::lock_guard l(cs.inner->mu);
    // Set before the task exists, because run ends as soon as it finds this false.
    cs.inner->in.running = true;
  }
  auto w = std::make_shared<Watcher>(app, cs.inner, st);
  // The lambda shares ownership of the watcher, but app and st are held by reference and must
  // outlive the task.
  core::Runtime::get().spawn_task("clip-watcher", [w](const core::AbortToken& a) { w->run(a); });
}

}  // namespace clipsync
