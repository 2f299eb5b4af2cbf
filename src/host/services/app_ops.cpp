// The app, path, process, deep-link, opener and notification services.

#include <glib.h>
#include <webkit2/webkit2.h>

#include "host/context.h"
#include "host/deep_link.h"
#include "host/notify.h"
#include "host/services/scope.h"
#include "host/services/services.h"
#include "host/webview.h"

namespace host {
namespace {

using core::Json;
using Fn = core::Result<Json> (*)(const Json&, core::AppHandle&);

// The lambda holds its own copy of `value`, taken when the operation is registered, so each call
// answers that same value and ignores its arguments.
ServiceOp fixed(Json value) {
  return {false, [value](const Json&, core::AppHandle&) -> core::Result<Json> { return value; }};
}

core::Result<std::string> path_arg(const Json& a) {
  return arg_text(a, "path");
}

// `start` joined with each string of "paths", normalised.
core::Result<Json> joined(core::fs::path start, const Json& a) {
  // A null pointer stands for both a non-object argument and a missing key, so one check below
  // refuses them along with a value that is no array.
  const Json* paths = a.is_object() && a.contains("paths") ? &a["paths"] : nullptr;
  if (!paths || !paths->is_array()) return core::err("invalid args `paths`: expected a sequence");
  for (const auto& p : *paths) {
    if (!p.is_string()) return core::err("invalid args `paths`: expected a sequence of strings");
    // An absolute part replaces what was joined so far: "/a", "b", "/c" gives "/c".
    start /= p.get<std::string>();
  }
  // Normalising is done on the text alone, without following symbolic links: "/home/u" with "docs"
  // and "../x" gives "/home/u/x".
  return start.lexically_normal().string();
}

}  // namespace

void add_app_ops(ServiceOps& ops) {
  const AppContext& c = app_context();
  ops["plugin:app|name"] = fixed(c.product_name);
  ops["plugin:app|version"] = fixed(c.version);
  ops["plugin:app|identifier"] = fixed(c.identifier);
  // These functions report the WebKitGTK library loaded at run time, which can be newer than the
  // headers the program was built with.
  ops["plugin:app|framework_version"] =
      fixed(fmt::format("webkitgtk-{}.{}.{}", webkit_get_major_version(),
                        webkit_get_minor_version(), webkit_get_micro_version()));
  ops["plugin:process|exit"] = {
      true, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        // A missing code, or one that is not an integer, exits with 0: {"code": 3} exits with 3,
        // {"code": "3"} with 0.
        app.exit(a.contains("code") && a["code"].is_number_integer() ? a["code"].get<int>() : 0);
        return Json();
      }};
  ops["plugin:process|restart"] = {true,
                                   [](const Json&, core::AppHandle& app) -> core::Result<Json> {
                                     app.restart();
                                     return Json();
                                   }};
  ops["plugin:deep-link|get_current"] = {false,
                                         [](const Json&, core::AppHandle&) -> core::Result<Json> {
                                           auto links = current_links();
                                           // No link is answered as null, not as an empty list.
                                           if (links.empty()) return Json();
                                           return Json(links);
                                         }};
  ops["plugin:opener|open_url"] = {false,
                                   [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
                                     OD_ASSIGN(std::string url, arg_text(a, "url"));
                                     // The check comes before the open, so a refused address never
                                     // reaches the desktop's opener; the page gets an error naming
                                     // it.
                                     if (!opens_externally(url.c_str()))
                                       return core::errf("forbidden url: {}", url);
                                     OD_TRY(app.open(url));
                                     return Json();
                                   }};
  ops["plugin:opener|open_path"] = {
      false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        OD_ASSIGN(std::string raw, path_arg(a));
        // What is opened is the path that scoped_path hands back after checking it against the two
        // folders, not the text the page sent.
        OD_ASSIGN(auto path, scoped_path(raw, {BaseDir::home, BaseDir::download}, app));
        OD_TRY(app.open(path.string()));
        return Json();
      }};
  // The four permission queries are constants, so no prompt is ever shown; they differ only in the
  // shape of the answer: a boolean, a plain string or an object.
  ops["plugin:notification|is_permission_granted"] = fixed(true);
  ops["plugin:notification|request_permission"] = fixed("granted");
  ops["plugin:notification|permission_state"] = fixed("granted");
  ops["plugin:notification|check_permissions"] = fixed(Json{{"display", "granted"}});
  ops["plugin:notification|notify"] = {false,
                                       [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                         // The fields may sit under "options" or at the top level:
                                         // {"options": {"title": "A"}} and {"title": "A"} show the
                                         // same notification.
                                         const Json& o = a.contains("options") ? a["options"] : a;
                                         OD_ASSIGN(std::string title, arg_opt_text(o, "title", ""));
                                         OD_ASSIGN(std::string body, arg_opt_text(o, "body", ""));
                                         notify(title, body);
                                         return Json();
                                       }};
}

void add_path_ops(ServiceOps& ops) {
  ops["plugin:path|resolve_directory"] = {
      false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
        OD_ASSIGN(std::string name, arg_text(a, "directory"));
        auto which = base_dir_named(name);
        // An unknown name and a known folder that this system lacks are separate errors, so the
        // page can tell a typing mistake from a missing folder.
        if (!which) return core::errf("unknown base directory: {}", name);
        auto dir = base_dir(*which, app);
        if (!dir) return core::errf("no {} folder", name);
        // Without a string "path" the folder itself is answered. An empty one adds a trailing
        // slash ("/home/u" becomes "/home/u/"), and an absolute one replaces the folder, as path
        // joining does.
        if (a.contains("path") && a["path"].is_string())
          return (*dir / a["path"].get<std::string>()).lexically_normal().string();
        return dir->string();
      }};
  ops["plugin:path|join"] = {false, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                               // Starting from an empty path keeps relative parts relative: "a"
                               // and "../b" give "b", while "a" and ".." give ".".
                               return joined({}, a);
                             }};
  ops["plugin:path|resolve"] = {false, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                  // The working directory is read on each call and only matters
                                  // while no part is absolute.
                                  return joined(core::fs::current_path(), a);
                                }};
  ops["plugin:path|normalize"] = {false, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                    OD_ASSIGN(std::string p, path_arg(a));
                                    return core::fs::path(p).lexically_normal().string();
                                  }};
  ops["plugin:path|dirname"] = {false, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                  OD_ASSIGN(std::string p, path_arg(a));
                                  // "/a/b.txt" gives "/a" and a bare "b.txt" gives an empty
                                  // string; a trailing slash counts as an empty last name, so
                                  // "/a/b/" gives "/a/b".
                                  return core::fs::path(p).parent_path().string();
                                }};
  ops["plugin:path|basename"] = {false, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                   OD_ASSIGN(std::string p, path_arg(a));
                                   std::string base = core::fs::path(p).filename().string();
                                   OD_ASSIGN(std::string ext, arg_opt_text(a, "ext", ""));
                                   // The suffix is compared as plain text, dot included:
                                   // "a.tar.gz" with ".gz" gives "a.tar", but with "gz" it gives
                                   // "a.tar.". A suffix that does not match leaves the name whole.
                                   if (!ext.empty() && base.ends_with(ext))
                                     base.resize(base.size() - ext.size());
                                   return base;
                                 }};
  ops["plugin:path|extname"] = {false, [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                  OD_ASSIGN(std::string p, path_arg(a));
                                  std::string ext = core::fs::path(p).extension().string();
                                  // The standard library keeps the dot, which is cut here:
                                  // "a.tar.gz" gives "gz". A name such as ".profile" has no
                                  // extension, and the test for empty is needed because substr(1)
                                  // on an empty string throws.
                                  return ext.empty() ? ext : ext.substr(1);
                                }};
  ops["plugin:path|is_absolute"] = {false,
                                    [](const Json& a, core::AppHandle&) -> core::Result<Json> {
                                      OD_ASSIGN(std::string p, path_arg(a));
                                      // Only a leading slash makes a path absolute here; "~/x" is
                                      // not expanded and answers false.
                                      return core::fs::path(p).is_absolute();
                                    }};
}

}  // namespace host
