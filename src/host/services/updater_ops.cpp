// The updater service: check reads {apiOrigin}/updates/latest.json and answers
// the newer release for this platform, or null.

#include "core/http.h"
#include "host/context.h"
#include "host/services/services.h"

namespace host {

void add_updater_ops(ServiceOps& ops) {
  ops["plugin:updater|check"] = {
      false, [](const core::Json&, core::AppHandle&) -> core::Result<core::Json> {
        const AppContext& ctx = app_context();
        core::HttpRequest req;
        req.url = ctx.api_origin + "/updates/latest.json";
        req.timeout = core::Millis(30000);
        OD_ASSIGN(auto res, core::http_send(req));
        if (res.status != 200) return core::errf("update check failed: status {}", res.status);
        OD_ASSIGN(core::Json manifest, core::parse_json(res.body));
        std::string version = manifest.value("version", "");
        if (!version.empty() && version[0] == 'v') version.erase(0, 1);
        int ma, mi, pa;
        if (!parse_semver(version, ma, mi, pa))
          return core::errf("update manifest: bad version {}", version);
        if (!ctx.older_than(ma, mi, pa)) return core::Json();
        const core::Json platforms = manifest.value("platforms", core::Json::object());
        if (!platforms.contains("linux-x86_64"))
          return core::err("update manifest: no linux-x86_64 package");
        return core::Json{{"currentVersion", ctx.version},
                          {"version", version},
                          {"date", manifest.value("pub_date", "")},
                          {"body", manifest.value("notes", "")},
                          {"rawJson", manifest}};
      }};
}

}  // namespace host
