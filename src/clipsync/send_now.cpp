/*
 * Sends what the clipboard holds at this moment, trying text, then an image, then copied files,
 * and stopping at the first kind present. Reads run on the pool under the bound from read_limit,
 * and each item must pass send_allowed before it goes to send_item. Refusals become messages for
 * the user.
 */
#include "clipsync/backend.h"
#include "clipsync/local.h"
#include "clipsync/ops.h"
#include "clipsync/send.h"
#include "sync/hash.h"
#include "sync/state.h"

namespace clipsync {

namespace {

std::string mb_text(uint64_t bytes) {
  // One decimal hides small excesses: 20971521 bytes print as "20.0 MB".
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / MIB);
}

core::Error text_refused(const ClipSkipped& no) {
  return core::err(no.limitMb == 0 ? "Metin gönderimi kapalı (Pano ayarları)"
                                   : "Metin 256 KB sınırını aşıyor");
}

core::Error image_refused(const ClipSkipped& no) {
  if (no.limitMb == 0) return core::err("Görsel gönderimi kapalı (Pano ayarları)");
  return core::errf("Görsel {} > sınır {} MB", mb_text(no.size), no.limitMb);
}

}  // namespace

core::Result<ClipItem> send_now(core::AppHandle& app, sync::SyncState& st, ClipState& cs) {
  sync::SyncConfig cfg;
  {
    // The settings are copied so that the lock is released before the slow reads and uploads.
    auto in = st.locked();
    cfg = in->cfg;
  }
  const uint64_t max = read_limit(cfg);
  auto read_text = on_pool([max] { return backend::read_text(max); });
  // Must precede the OD_ASSIGN below, which would return the raw read error instead of the size
  // refusal.
  if (!read_text && backend::over_read_bound(read_text.failure()))
    return text_refused(over_bound(cfg, "text", max, std::nullopt));
  OD_ASSIGN(auto text, std::move(read_text));
  if (text) {
    // Checked before the hash is recorded or anything is sent.
    if (cs.is_secret(sync::sha_hex(*text)))
      return core::err("Panodaki metin gizli olarak kopyalandı; gönderilmez");
    if (auto no = send_allowed(cfg, "text", text->size(), std::nullopt)) return text_refused(*no);
    // Recorded before sending, so the watcher's last seen hash already matches this text while the
    // request runs. It stays recorded if the send fails.
    cs.set_last(sync::sha_hex(*text));
    return send_item(app, st, text, std::nullopt);
  }
  auto read_png = on_pool([max] { return backend::read_image_png(max); });
  if (!read_png && backend::over_read_bound(read_png.failure()))
    return image_refused(over_bound(cfg, "image", max, std::nullopt));
  OD_ASSIGN(auto png, std::move(read_png));
  if (png) {
    if (auto no = send_allowed(cfg, "image", png->size(), std::nullopt)) return image_refused(*no);
    cs.set_last(sync::sha_hex(*png));
    return send_item(app, st, std::nullopt, image_payload(std::move(*png)));
  }
  OD_ASSIGN(auto files, on_pool([max] { return backend::read_file_list(max); }));
  if (!files) return core::err("Panoda metin, görsel ya da dosya yok");
  std::optional<ClipItem> last;
  // Files go out one by one: a refusal or failure ends the loop, but those sent before it stay
  // sent. On success the item of the last file is returned.
  for (const auto& path : *files) {
    CopiedFile f = copied_file(path);
    // Judged by metadata, before the file is read into memory. An unreadable file has size 0,
    // passes the size check and fails in read_whole with the system's reason.
    if (auto no = send_allowed(cfg, "file", f.size, f.name)) {
      if (no->limitMb == 0) return core::err("Dosya gönderimi kapalı (Pano ayarları)");
      return core::errf("{} {} > sınır {} MB", f.name, mb_text(f.size), no->limitMb);
    }
    auto bytes = read_whole(path);
    if (!bytes) return core::errf("{} okunamadı: {}", f.name, bytes.error());
    OD_ASSIGN(last, send_item(app, st, std::nullopt, file_payload(path, f, std::move(*bytes))));
  }
  // Reached with nothing sent only when the file list was empty.
  if (!last) return core::err("Panoda gönderilecek dosya yok");
  return *last;
}

}  // namespace clipsync
