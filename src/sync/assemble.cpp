#include "sync/assemble.h"

#include <map>
#include <optional>

#include "core/log.h"
#include "core/text.h"
#include "sync/blocks.h"
#include "sync/hash.h"

namespace sync {

core::Result<core::AtomicFile> version_temp(const core::fs::path& target) {
  return core::AtomicFile::create(target, {.mode = 0666,
                                           .less_umask = true,
                                           .temp_prefix = target.filename().string() + ".",
                                           .temp_suffix = ".mirola-tmp"});
}

core::Result<std::optional<core::AtomicFile>> assemble_blocks(
    const Client& cl, const std::string& api, int64_t node_id, int64_t version_id,
    const core::fs::path& local, const std::string& local_blocks, const std::string& hash) {
  OD_ASSIGN(auto resp, cl.get(fmt::format("{}/api/sync/nodes/{}/versions", api, node_id)));
  if (!is_success(resp)) return std::nullopt;
  auto list = core::parse_json(resp.body);
  if (!list || !list->is_array())
    return core::errf("error decoding response body: {}", list ? "not a list" : list.error());
  std::vector<std::string> wanted;
  bool found = false;
  for (const auto& v : *list) {
    if (!v.is_object()) continue;
    auto id = v.find("id");
    if (id == v.end() || !id->is_number_integer() || id->get<int64_t>() != version_id) continue;
    found = true;
    auto blocks = v.find("blocks");
    if (blocks == v.end() || !blocks->is_array()) return std::nullopt;
    for (const auto& b : *blocks)
      if (b.is_string()) wanted.push_back(b.get<std::string>());
    break;
  }
  if (!found || wanted.empty()) return std::nullopt;
  std::map<std::string, uint64_t> have;
  {
    uint64_t i = 0;
    size_t start = 0;
    while (start <= local_blocks.size()) {
      size_t end = local_blocks.find(',', start);
      if (end == std::string::npos) end = local_blocks.size();
      if (end > start) have.emplace(local_blocks.substr(start, end - start), i++);
      start = end + 1;
    }
  }
  size_t local_count = 0;
  for (const auto& w : wanted) local_count += have.count(w);
  if (local_count == 0) return std::nullopt;

  OD_ASSIGN(core::AtomicFile out, version_temp(local));
  for (const auto& w : wanted) {
    std::string bytes;
    if (auto it = have.find(w); it != have.end()) {
      OD_ASSIGN(bytes, read_block(local, it->second));
      if (sha_hex(bytes) != w) return std::nullopt;
    } else {
      OD_ASSIGN(auto got, download_block(cl, api, w));
      if (!got) return std::nullopt;
      bytes = std::move(*got);
    }
    OD_TRY(out.write(bytes));
  }
  auto h = hash_file(out.temp_path());
  if (!h || h->hash != hash) return std::nullopt;
  core::log_info("app_lib::sync", "sync: blok birleştirme {} → {}/{} blok yerelden",
                 core::lossy_utf8(local.native()), local_count, wanted.size());
  return std::optional<core::AtomicFile>(std::move(out));
}

}  // namespace sync
