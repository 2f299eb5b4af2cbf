// The updater service: check reads {apiOrigin}/updates/latest.json and answers
// the newer release for this platform, or null; download fetches its package
// with "updater://progress" events (Started, Progress, Finished) and checks
// the signature; install puts it in place of the running executable.

#include <charconv>
#include <mutex>

#include "core/atomic_file.h"
#include "core/http.h"
#include "host/context.h"
#include "host/host.h"
#include "host/services/fetch_policy.h"
#include "host/services/services.h"
#include "host/services/update_package.h"

namespace host {
namespace {

using core::Json;

struct Pending {
  int64_t rid;
  std::string version, url, signature;
  std::optional<core::fs::path> package;  // downloaded and verified
};

// The manifest's key of this program's package, and the file name and platform
// that the signature of that package names in its trusted comment.
constexpr const char* kPlatform = "linux-x86_64";
constexpr const char* kPackageFile = "omnidesk";

// Progress events of a download come at most this often (and once more at its end).
constexpr core::Millis kProgressEvery{100};

std::mutex g_mu;
std::optional<Pending> g_update;
int64_t g_next = 1;

// The pending update named by the page's `rid`.
core::Result<Pending> pending(const Json& args) {
  std::lock_guard lock(g_mu);
  if (!g_update) return core::err("İndirilecek güncelleme yok; önce denetle");
  if (args.contains("rid") && args["rid"] != g_update->rid)
    return core::err("Bilinmeyen güncelleme");
  return *g_update;
}

core::Result<Json> check(const Json& args, core::AppHandle&) {
  const AppContext& ctx = app_context();
  core::HttpRequest req;
  req.url = ctx.api_origin + "/updates/latest.json";
  req.timeout = core::Millis(args.contains("timeout") && args["timeout"].is_number_integer()
                                 ? args["timeout"].get<int64_t>()
                                 : 30000);
  OD_ASSIGN(auto res, core::http_send(req));
  if (res.status == 204) return Json();
  if (res.status != 200)
    return core::http_err(res.status,
                          fmt::format("Güncelleme denetlenemedi (HTTP {})", res.status));
  OD_ASSIGN(Json manifest, core::parse_json(res.body));
  std::string version = manifest.value("version", "");
  if (!version.empty() && version[0] == 'v') version.erase(0, 1);
  int ma, mi, pa;
  if (!parse_semver(version, ma, mi, pa))
    return core::errf("Güncelleme bilgisinde geçersiz sürüm: {}", version);
  if (!ctx.older_than(ma, mi, pa)) return Json();
  Json platform = manifest.value("platforms", Json::object()).value(kPlatform, Json());
  if (!platform.is_object() || !platform.value("url", Json()).is_string() ||
      !platform.value("signature", Json()).is_string())
    return core::err("Güncelleme bilgisinde linux-x86_64 paketi yok");
  std::lock_guard lock(g_mu);
  g_update = Pending{g_next++, version, platform["url"], platform["signature"], std::nullopt};
  return Json{{"rid", g_update->rid},
              {"currentVersion", ctx.version},
              {"version", version},
              {"date", manifest.value("pub_date", "")},
              {"body", manifest.value("notes", "")},
              {"rawJson", manifest}};
}

// Checks that the trusted comment is that of this platform's program package
// of the pending version, and that the version is newer than the running
// program (an older signed package, or a signed file of another kind, listed
// under the newer version is refused).
core::Status check_comment(const std::string& comment, const Pending& p) {
  const AppContext& ctx = app_context();
  auto file = signed_field(comment, "file");
  auto platform = signed_field(comment, "platform");
  if (file != kPackageFile || platform != kPlatform)
    return core::errf("Güncelleme imzası {} paketi için değil (dosya {}, platform {})", kPlatform,
                      file.value_or("yok"), platform.value_or("yok"));
  auto version = signed_version(comment);
  if (!version) return core::err("Güncelleme imzası bir sürüm belirtmiyor");
  int ma, mi, pa;
  if (*version != p.version || !parse_semver(*version, ma, mi, pa))
    return core::errf("Güncelleme imzası {} sürümü için, {} için değil", *version, p.version);
  if (!ctx.older_than(ma, mi, pa))
    return core::errf("Güncelleme sürümü {}, {} sürümünden yeni değil", *version, ctx.version);
  return {};
}

core::Status verify_package(const core::fs::path& package, const Pending& p) {
  OD_ASSIGN(std::string comment,
            verify_minisign(package, p.signature, app_context().update_pubkey));
  return check_comment(comment, p);
}

// The Content-Length of a head; unknown when missing or no number.
Json content_length(const core::HttpResponse& head) {
  auto text = head.header("content-length");
  uint64_t n = 0;
  if (!text) return Json();
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size()) return Json();
  return n;
}

core::Result<Json> download(const Json& args, core::AppHandle& app) {
  OD_ASSIGN(Pending p, pending(args));
  if (!fetch_allowed(p.url, app_context()))
    return core::errf("Güncelleme paketinin adresine izin verilmiyor: {}", p.url);
  const std::string& key = app_context().update_pubkey;
  if (key.empty())
    return core::err("Güncelleme imza anahtarı yapılandırılmamış; güncelleme kurulamaz");
  // The package streams into a temporary file in the cache folder and takes its
  // place there only once its signature holds.
  const core::fs::path target = app.cache_dir() / "update" / "package";
  std::error_code ec;
  core::fs::create_directories(target.parent_path(), ec);
  OD_ASSIGN(core::AtomicFile file, core::AtomicFile::create(target));
  std::string write_error;
  uint64_t unreported = 0;
  auto last_report = core::Clock::now() - kProgressEvery;
  auto report = [&] {
    app.emit("updater://progress",
             {{"rid", p.rid}, {"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
    unreported = 0;
    last_report = core::Clock::now();
  };
  core::HttpRequest req;
  req.url = p.url;
  req.check_redirect = allowed_redirect;
  req.on_head = [&](const core::HttpResponse& head) {
    app.emit("updater://progress", {{"rid", p.rid},
                                    {"event", "Started"},
                                    {"data", {{"contentLength", content_length(head)}}}});
    return head.status == 200;
  };
  req.on_body = [&](std::string_view piece) {
    if (auto stored = file.write(piece); !stored) {
      write_error = stored.error();
      return false;
    }
    unreported += piece.size();
    if (core::Clock::now() - last_report >= kProgressEvery) report();
    return true;
  };
  OD_ASSIGN(auto res, core::http_send(req));
  if (!write_error.empty()) return core::errf("Güncelleme indirilemedi: {}", write_error);
  if (res.status != 200)
    return core::http_err(res.status, fmt::format("Güncelleme indirilemedi (HTTP {})", res.status));
  if (unreported > 0) report();
  OD_TRY(verify_package(file.temp_path(), p));
  OD_TRY(file.commit());
  app.emit("updater://progress", {{"rid", p.rid}, {"event", "Finished"}});
  std::lock_guard lock(g_mu);
  if (g_update && g_update->rid == p.rid) g_update->package = target;
  return Json();
}

core::Result<Json> install(const Json& args, core::AppHandle&) {
  std::lock_guard lock(g_mu);
  if (!g_update || !g_update->package) return core::err("Kurulacak indirilmiş güncelleme yok");
  if (args.contains("rid") && args["rid"] != g_update->rid)
    return core::err("Bilinmeyen güncelleme");
  const Pending& p = *g_update;
  OD_TRY(install_executable(*p.package, program_path(), p.signature, app_context().update_pubkey,
                            [&](const std::string& comment) { return check_comment(comment, p); }));
  g_update.reset();
  return Json();
}

}  // namespace

void add_updater_ops(ServiceOps& ops) {
  ops["plugin:updater|check"] = {false, check};
  ops["plugin:updater|download"] = {false, download};
  ops["plugin:updater|install"] = {false, install};
  ops["plugin:updater|download_and_install"] = {
      false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        OD_TRY(download(a, app));
        return install(a, app);
      }};
}

}  // namespace host
