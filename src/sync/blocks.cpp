/*
 * Wraps the block store's three requests, each sent through the Client so that its headers and
 * default timeout apply. Checking and uploading turn an answer outside 2xx into an error with
 * api_err's text, while downloading returns an empty optional, which lets assemble_blocks decline.
 */
#include "sync/blocks.h"

#include <algorithm>

#include "sync/hash.h"

namespace sync {

core::Result<std::set<std::string>> check_blocks(const Client& c, const std::string& api,
                                                 const std::vector<std::string>& ids) {
  std::set<std::string> missing;
  // With 12000 ids this sends 5000, 5000 and 2000. A failure in any batch returns at once and
  // discards what earlier batches reported.
  for (size_t at = 0; at < ids.size(); at += CHECK_BATCH) {
    core::Json hashes = core::Json::array();
    for (size_t i = at; i < std::min(ids.size(), at + CHECK_BATCH); ++i) hashes.push_back(ids[i]);
    OD_ASSIGN(auto resp, c.send_json("POST", api + "/api/sync/blocks/check", {{"hashes", hashes}}));
    if (!is_success(resp)) return core::err(api_err(resp));
    auto body = core::parse_json(resp.body);
    if (!body) return core::errf("error decoding response body: {}", body.error());
    // A successful answer without a "missing" array adds nothing, so its ids are treated as
    // present in the store.
    if (!body->is_object()) continue;
    auto it = body->find("missing");
    if (it == body->end() || !it->is_array()) continue;
    for (const auto& id : *it)
      if (id.is_string()) missing.insert(id.get<std::string>());
  }
  return missing;
}

core::Status upload_block(const Client& c, const std::string& api, const std::string& id,
                          std::string bytes) {
  core::HttpRequest req;
  req.method = "PUT";
  req.url = api + "/api/sync/blocks/" + id;
  req.body = std::move(bytes);
  req.headers.push_back({"Content-Type", "application/octet-stream"});
  req.accept_cut_body = true;  // the status is the answer; the body is never read
  OD_ASSIGN(auto resp, c.send(std::move(req)));
  if (!is_success(resp)) return core::err(api_err(resp));
  return {};
}

core::Result<std::optional<std::string>> download_block(const Client& c, const std::string& api,
                                                        const std::string& id) {
  core::HttpRequest req;
  req.url = api + "/api/sync/blocks/" + id;
  // Caps the answer at one block's size, so the store can't make this buffer more.
  req.max_body = BLOCK_SIZE;
  OD_ASSIGN(auto resp, c.send(std::move(req)));
  if (!is_success(resp)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(resp.body));
}

}  // namespace sync
