// The key-value store service: JSON object files in the application data
// folder, cached in memory, written atomically with mode 0600 on every change.

#include <mutex>
#include <unordered_map>

#include "host/services/services.h"

namespace host {
namespace {

using core::Json;

// Guards both maps and g_next. It is held for the full length of an operation, file reads and
// writes included, so store operations run one at a time.
std::mutex g_mu;
// Entries are added by load and not removed, so every id in g_rids has a loaded object here.
std::unordered_map<std::string, Json> g_stores;      // file path -> object
// Holds at most one id per file, because load looks for an existing one before it adds another.
std::unordered_map<int64_t, core::fs::path> g_rids;  // resource id -> file path
int64_t g_next = 1;

// Accepts a bare file name only: "settings.json" maps into the data folder, while "a/b.json" and
// even "a..b" are refused. The file need not exist.
core::Result<core::fs::path> store_file(const Json& args, core::AppHandle& app) {
  OD_ASSIGN(std::string name, arg_text(args, "path"));
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
    return core::errf("invalid store name: {}", name);
  return app.data_dir() / name;
}

// A missing file, an unreadable one, invalid JSON and a non-object such as [1,2] all give an empty
// object, so callers cannot tell these cases apart.
Json read_store(const core::fs::path& file) {
  auto text = core::read_file(file);
  if (!text) return Json::object();
  auto v = core::parse_json(text.value());
  return v && v.value().is_object() ? v.value() : Json::object();
}

core::Status save(const core::fs::path& file, const Json& v) {
  // The folder comes first, so that a save also works before the data folder exists.
  OD_TRY(core::make_private_dirs(file.parent_path()));
  return core::write_atomic(file, core::dump(v, 2), 0600);
}

using StoreFn =
    std::function<core::Result<Json>(Json& store, const Json& args, const core::fs::path& file)>;

// An operation on a loaded store, named by its resource id.
ServiceOp store_op(StoreFn fn) {
  // The callback runs with g_mu held and must not lock it again, since std::mutex is not
  // recursive.
  return {false, [fn = std::move(fn)](const Json& args, core::AppHandle&) -> core::Result<Json> {
            // An id sent as text, "1", or as a fraction, 1.0, is refused before the lock is taken.
            if (!args.contains("rid") || !args["rid"].is_number_integer())
              return core::err("invalid args `rid`");
            std::lock_guard lock(g_mu);
            auto it = g_rids.find(args["rid"].get<int64_t>());
            if (it == g_rids.end()) return core::err("store is not loaded");
            // Passes a reference to the cached object, so callbacks edit it in place.
            return fn(g_stores[it->second.string()], args, it->second);
          }};
}

core::Result<std::string> key_of(const Json& args) {
  return arg_text(args, "key");
}

}  // namespace

void add_store_ops(ServiceOps& ops) {
  ops["plugin:store|load"] = {false, [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
                                OD_ASSIGN(auto file, store_file(a, app));
                                std::lock_guard lock(g_mu);
                                // The file is read on the first load only; loading it again keeps
                                // changes not yet saved.
                                if (!g_stores.count(file.string()))
                                  g_stores[file.string()] = read_store(file);
                                // A repeated load returns the id already given out.
                                for (const auto& [rid, path] : g_rids)
                                  if (path == file) return rid;
                                g_rids[g_next] = file;
                                // Returns the id just stored, then advances: the first file gets
                                // 1, the next 2.
                                return g_next++;
                              }};
  ops["plugin:store|get_store"] = {false,
                                   [](const Json& a, core::AppHandle& app) -> core::Result<Json> {
                                     OD_ASSIGN(auto file, store_file(a, app));
                                     std::lock_guard lock(g_mu);
                                     for (const auto& [rid, path] : g_rids)
                                       if (path == file) return rid;
                                     // A store not yet loaded yields null; the file is not read
                                     // here.
                                     return Json();
                                   }};
  ops["plugin:store|get"] =
      store_op([](Json& s, const Json& a, const core::fs::path&) -> core::Result<Json> {
        OD_ASSIGN(std::string key, key_of(a));
        // Checking first keeps a lookup from inserting the key. An absent key and a stored null
        // both give null; has tells them apart.
        return s.contains(key) ? s[key] : Json();
      });
  ops["plugin:store|set"] =
      store_op([](Json& s, const Json& a, const core::fs::path&) -> core::Result<Json> {
        OD_ASSIGN(std::string key, key_of(a));
        // Changes the cached object only; the save operation writes it to disk. Without a value,
        // null is stored.
        s[key] = a.contains("value") ? a["value"] : Json();
        return Json();
      });
  ops["plugin:store|has"] =
      store_op([](Json& s, const Json& a, const core::fs::path&) -> core::Result<Json> {
        OD_ASSIGN(std::string key, key_of(a));
        return s.contains(key);
      });
  ops["plugin:store|delete"] =
      store_op([](Json& s, const Json& a, const core::fs::path&) -> core::Result<Json> {
        OD_ASSIGN(std::string key, key_of(a));
        // True only if the key was present.
        return s.erase(key) > 0;
      });
  auto clear = [](Json& s, const Json&, const core::fs::path&) -> core::Result<Json> {
    // Assigning an empty object, not null, keeps the store usable by the other operations.
    s = Json::object();
    return Json();
  };
  ops["plugin:store|clear"] = store_op(clear);
  ops["plugin:store|reset"] = store_op(clear);
  ops["plugin:store|keys"] =
      store_op([](Json& s, const Json&, const core::fs::path&) -> core::Result<Json> {
        Json out = Json::array();
        // keys, values and entries walk the object in the same order, so their positions match
        // while the store is unchanged.
        for (auto& [k, v] : s.items()) out.push_back(k);
        return out;
      });
  ops["plugin:store|values"] =
      store_op([](Json& s, const Json&, const core::fs::path&) -> core::Result<Json> {
        Json out = Json::array();
        for (auto& [k, v] : s.items()) out.push_back(v);
        return out;
      });
  ops["plugin:store|entries"] =
      store_op([](Json& s, const Json&, const core::fs::path&) -> core::Result<Json> {
        Json out = Json::array();
        // The explicit array call makes each entry a pair: {"a":1} becomes [["a",1]].
        for (auto& [k, v] : s.items()) out.push_back(Json::array({k, v}));
        return out;
      });
  ops["plugin:store|length"] = store_op(
      [](Json& s, const Json&, const core::fs::path&) -> core::Result<Json> { return s.size(); });
  ops["plugin:store|reload"] =
      store_op([](Json& s, const Json&, const core::fs::path& file) -> core::Result<Json> {
        // Drops unsaved changes; if the file is missing, the store becomes empty.
        s = read_store(file);
        return Json();
      });
  ops["plugin:store|save"] =
      store_op([](Json& s, const Json&, const core::fs::path& file) -> core::Result<Json> {
        // A failed write leaves the cached object as it was, so the caller can try again.
        OD_TRY(save(file, s));
        return Json();
      });
}

}  // namespace host
