#include "sync/assemble.h"

#include <cstdio>
#include <map>
#include <memory>

#include "core/log.h"
#include "core/text.h"
#include "sync/blocks.h"
#include "sync/hash.h"

namespace sync {
namespace {
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;
}  // namespace

core::Result<bool> assemble_blocks(const Client& cl, const std::string& api, int64_t node_id,
                                   int64_t version_id, const core::fs::path& local,
                                   const std::string& local_blocks, const std::string& hash,
                                   const core::fs::path& tmp) {
  OD_ASSIGN(auto resp, cl.get(fmt::format("{}/api/sync/nodes/{}/versions", api, node_id)));
  if (!is_success(resp)) return false;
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
    if (blocks == v.end() || !blocks->is_array()) return false;
    for (const auto& b : *blocks)
      if (b.is_string()) wanted.push_back(b.get<std::string>());
    break;
  }
  if (!found || wanted.empty()) return false;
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
  if (local_count == 0) return false;

  File out(std::fopen(tmp.c_str(), "wb"));
  if (!out) return core::err(core::last_os_error());
  for (const auto& w : wanted) {
    std::string bytes;
    if (auto it = have.find(w); it != have.end()) {
      OD_ASSIGN(bytes, read_block(local, it->second));
      if (sha_hex(bytes) != w) return false;
    } else {
      OD_ASSIGN(auto got, download_block(cl, api, w));
      if (!got) return false;
      bytes = std::move(*got);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size())
      return core::err(core::last_os_error());
  }
  if (std::fclose(out.release()) != 0) return core::err(core::last_os_error());
  auto h = hash_file(tmp);
  if (!h || h->hash != hash) {
    std::error_code ec;
    core::fs::remove(tmp, ec);
    return false;
  }
  core::log_info("app_lib::sync", "sync: blok birleştirme {} → {}/{} blok yerelden",
                 core::lossy_utf8(local.native()), local_count, wanted.size());
  return true;
}

}  // namespace sync
