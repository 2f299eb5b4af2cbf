/*
 * Produces new versions of a file in temporary files beside the target, either by streaming the
 * whole version or by joining local and downloaded blocks. Both paths create their file through
 * version_temp, which first sweeps the target's folder for leftovers. The sweeps share one
 * process-wide set of visited folders, guarded by a mutex. Nothing here commits a file: the caller
 * receives it open and decides. assemble_blocks separates declining (an empty optional) from
 * failing (an error).
 */
#include "sync/assemble.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/log.h"
#include "core/text.h"
#include "sync/blocks.h"
#include "sync/hash.h"

namespace sync {

namespace {

namespace fs = core::fs;

// Temporary files written before this moment belong to an earlier run of the program.
const fs::file_time_type kRunStart = fs::file_time_type::clock::now();

// Accepts a name only if it ends in a dot, eight lower-case hex digits and the suffix.
// "a.txt.0123abcd.mirola-tmp" passes with `unique` being ".0123abcd"; the shortest match, with
// nothing before that dot, has 20 characters.
bool is_leftover_temp(const fs::directory_entry& e) {
  constexpr std::string_view suffix = ".mirola-tmp";
  const std::string name = e.path().filename().string();
  if (name.size() < suffix.size() + 9 || !name.ends_with(suffix)) return false;
  const std::string_view unique(name.data() + name.size() - suffix.size() - 9, 9);
  if (unique[0] != '.' || !std::all_of(unique.begin() + 1, unique.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
      }))
    return false;
  std::error_code ec;
  // is_regular_file follows links, so links are excluded separately. A failed last_write_time
  // returns the minimum time, which would count as old; the closing !ec keeps such a file.
  return e.is_regular_file(ec) && !e.is_symlink(ec) && e.last_write_time(ec) < kRunStart && !ec;
}

// Sweeps `dir` unless this run did already; true the first time.
bool sweep_once(const fs::path& dir) {
  static std::mutex mu;
  static std::set<fs::path> swept;
  std::lock_guard lock(mu);
  // insert reports whether the path was new, so the test and the marking are one step under the
  // lock. Paths are compared as written, not resolved.
  return swept.insert(dir).second;
}

void sweep(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code rm;
    if (is_leftover_temp(e)) fs::remove(e.path(), rm);
  }
}

}  // namespace

void remove_leftover_temps(const fs::path& target) {
  const fs::path dir = target.parent_path();
  if (sweep_once(dir)) sweep(dir);
}

void remove_leftover_temps_below(const fs::path& top) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a `top` that is itself a link is skipped, as is a
  // missing one.
  if (!fs::is_directory(fs::symlink_status(top, ec))) return;
  // The recursive iterator yields only what lies below `top`, so `top` itself is swept here.
  if (sweep_once(top)) sweep(top);
  for (auto it =
           fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    // sweep_once comes last so that only real directories enter the set.
    if (it->is_directory(kind) && !it->is_symlink(kind) && sweep_once(it->path()))
      sweep(it->path());
  }
}

core::Result<core::AtomicFile> version_temp(const core::fs::path& target) {
  remove_leftover_temps(target);
  return core::AtomicFile::create(
      target, {.mode = 0666, .less_umask = true, .temp_prefix = ".", .temp_suffix = ".mirola-tmp"});
}

core::Result<FetchedVersion> fetch_version(
    const Client& cl, const std::string& api, int64_t version_id, const core::fs::path& target,
    uint64_t size_hint, const std::function<void(uint64_t written, uint64_t total)>& progress) {
  // What is kept of a refusal's body: enough for its error text.
  constexpr size_t kErrorBodyLimit = 65536;
  FetchedVersion out;
  uint64_t written = 0, total = 1;
  std::string write_error;
  bool success = false;
  core::HttpRequest req;
  req.url = fmt::format("{}/api/sync/versions/{}/download", api, version_id);
  // A nonzero low_speed_secs also keeps Client::send from applying its 600 s total limit, which
  // could cut off a long download that is still moving.
  req.low_speed_bytes = 1;
  req.low_speed_secs = 120;
  req.on_head = [&](const core::HttpResponse& head) {
    success = is_success(head);
    // Continuing after a refusal lets on_body collect the error text; no temporary file is created
    // in that case.
    if (!success) return true;
    uint64_t len = 0;
    if (auto text = head.header("content-length")) len = std::strtoull(text->c_str(), nullptr, 10);
    // A missing, zero or unparsable length falls back to the hint, then to 1, so `total` is never
    // zero for a progress division.
    total = len ? len : (size_hint ? size_hint : 1);
    auto created = version_temp(target);
    if (!created) {
      write_error = created.error();
      return false;
    }
    out.file = std::move(*created);
    return true;
  };
  req.on_body = [&](std::string_view piece) {
    if (!success) {
      out.refusal.body.append(piece);
      return out.refusal.body.size() < kErrorBodyLimit;
    }
    if (auto stored = out.file->write(piece); !stored) {
      write_error = stored.error();
      return false;
    }
    written += piece.size();
    if (progress) progress(written, total);
    return true;
  };
  auto resp = cl.send(std::move(req));
  // Checked before `resp`, so that a local create or write failure is reported by its own text and
  // not by how the send ended.
  if (!write_error.empty()) return core::err(write_error);
  if (!resp) return std::move(resp).take_error();
  if (!success) {
    // The collected body is set aside because assigning the response overwrites the whole of
    // `refusal`, body included.
    std::string body = std::move(out.refusal.body);
    out.refusal = std::move(*resp);
    out.refusal.body = std::move(body);
    out.file.reset();
  }
  return out;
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
      // Maps each block id to its index in the local file. The index advances even when emplace
      // finds a duplicate: "a,b,a" gives a=0 and b=1, and a following block gets 3. An empty piece
      // takes no index.
      if (end > start) have.emplace(local_blocks.substr(start, end - start), i++);
      start = end + 1;
    }
  }
  size_t local_count = 0;
  // Repeated blocks in the wanted list count each time, so this compares directly with
  // wanted.size() in the log line.
  for (const auto& w : wanted) local_count += have.count(w);
  if (local_count == 0) return std::nullopt;

  OD_ASSIGN(core::AtomicFile out, version_temp(local));
  for (const auto& w : wanted) {
    std::string bytes;
    if (auto it = have.find(w); it != have.end()) {
      OD_ASSIGN(bytes, read_block(local, it->second));
      // The local file may have changed since its block list was recorded, so the bytes are hashed
      // again before use.
      if (sha_hex(bytes) != w) return std::nullopt;
    } else {
      OD_ASSIGN(auto got, download_block(cl, api, w));
      if (!got) return std::nullopt;
      bytes = std::move(*got);
    }
    OD_TRY(out.write(bytes));
  }
  // Hashing the finished file also catches a wrong order or a missing block, which the checks on
  // single blocks can't see.
  auto h = hash_file(out.temp_path());
  if (!h || h->hash != hash) return std::nullopt;
  core::log_info("app_lib::sync", "sync: blok birleştirme {} → {}/{} blok yerelden",
                 core::lossy_utf8(local.native()), local_count, wanted.size());
  return std::optional<core::AtomicFile>(std::move(out));
}

}  // namespace sync
