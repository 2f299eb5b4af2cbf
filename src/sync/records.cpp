#include "sync/records.h"

#include "core/json_read.h"
#include "core/numfmt.h"
#include "sync/fields.h"

namespace sync {

using core::Json;
using core::Result;

namespace {
Result<std::vector<std::string>> read_texts(const Json& v) {
  return core::read_list<std::string>(v, core::read_text);
}
Result<std::vector<CommitResult>> read_results(const Json& v) {
  return core::read_list<CommitResult>(v, decode_commit_result);
}
Result<std::vector<NodeChange>> read_changes(const Json& v) {
  return core::read_list<NodeChange>(v, decode_node_change);
}
template <class T>
void put_opt(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}
template <class T>
Json opt_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}  // namespace

Json to_json(const Change& c) {
  Json j = Json::object();
  j["path"] = c.path;
  j["kind"] = c.kind;
  put_opt(j, "movedFrom", c.movedFrom);
  put_opt(j, "size", c.size);
  put_opt(j, "hash", c.hash);
  put_opt(j, "blocks", c.blocks);
  put_opt(j, "mtime", c.mtime);
  put_opt(j, "baseVersionId", c.baseVersionId);
  put_opt(j, "delete", c.del);
  return j;
}

Json to_json(const NodeChange& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["deviceId"] = c.deviceId;
  j["path"] = c.path;
  j["kind"] = c.kind;
  j["versionId"] = opt_json(c.versionId);
  j["size"] = opt_json(c.size);
  j["hash"] = opt_json(c.hash);
  j["isDeleted"] = c.isDeleted;
  j["hasConflict"] = c.hasConflict;
  j["authorDeviceId"] = opt_json(c.authorDeviceId);
  j["seq"] = c.seq;
  return j;
}

Result<CommitResult> decode_commit_result(const Json& v) {
  OD_ASSIGN(auto f, Fields::of(v,
                               {"path", "status", "nodeId", "versionId", "headVersionId",
                                "missingBlocks", "message"},
                               2, "struct CommitResult"));
  CommitResult r;
  OD_ASSIGN(r.path, f.req(0, core::read_text));
  OD_ASSIGN(r.status, f.req(1, core::read_text));
  OD_ASSIGN(r.nodeId, f.opt(2, core::read_i64));
  OD_ASSIGN(r.versionId, f.opt(3, core::read_i64));
  OD_ASSIGN(r.headVersionId, f.opt(4, core::read_i64));
  OD_ASSIGN(r.missingBlocks, f.opt(5, read_texts));
  OD_ASSIGN(r.message, f.opt(6, core::read_text));
  return r;
}

Result<NodeChange> decode_node_change(const Json& v) {
  OD_ASSIGN(auto f, Fields::of(v,
                               {"id", "deviceId", "path", "kind", "versionId", "size", "hash",
                                "isDeleted", "hasConflict", "authorDeviceId", "seq"},
                               11, "struct NodeChange"));
  NodeChange c;
  OD_ASSIGN(c.id, f.req(0, core::read_i64));
  OD_ASSIGN(c.deviceId, f.req(1, core::read_i64));
  OD_ASSIGN(c.path, f.req(2, core::read_text));
  OD_ASSIGN(c.kind, f.req(3, core::read_text));
  OD_ASSIGN(c.versionId, f.opt(4, core::read_i64));
  OD_ASSIGN(c.size, f.opt(5, core::read_i64));
  OD_ASSIGN(c.hash, f.opt(6, core::read_text));
  OD_ASSIGN(c.isDeleted, f.or_default(7, core::read_bool, false));
  OD_ASSIGN(c.hasConflict, f.or_default(8, core::read_bool, false));
  OD_ASSIGN(c.authorDeviceId, f.opt(9, core::read_i64));
  OD_ASSIGN(c.seq, f.req(10, core::read_i64));
  return c;
}

Result<CommitResp> parse_commit_resp(std::string_view body) {
  OD_ASSIGN(Json v, core::parse_json_strict(body));
  OD_ASSIGN(auto f, Fields::of(v, {"seq", "results"}, 2, "struct CommitResp"));
  CommitResp r;
  OD_ASSIGN(r.seq, f.req(0, core::read_i64));
  OD_ASSIGN(r.results, f.req(1, read_results));
  return r;
}

Result<ChangesResp> parse_changes_resp(std::string_view body) {
  OD_ASSIGN(Json v, core::parse_json_strict(body));
  OD_ASSIGN(auto f, Fields::of(v, {"seq", "more", "changes"}, 3, "struct ChangesResp"));
  ChangesResp r;
  OD_ASSIGN(r.seq, f.req(0, core::read_i64));
  OD_ASSIGN(r.more, f.req(1, core::read_bool));
  OD_ASSIGN(r.changes, f.req(2, read_changes));
  return r;
}

Json to_json(const Transfer& t) {
  return Json{{"name", t.name},
              {"progress", Json::parse(core::fmt_plain_float(t.progress))},
              {"dir", t.dir}};
}

Json to_json(const Status& s) {
  Json j = Json::object();
  j["state"] = s.state;
  j["queued"] = s.queued;
  j["transferring"] = s.transferring ? to_json(*s.transferring) : Json(nullptr);
  j["lastSyncAt"] = opt_json(s.lastSyncAt);
  j["error"] = opt_json(s.error);
  j["lastSeq"] = s.lastSeq;
  return j;
}

Json to_json(const ConflictInfo& c) {
  return Json{{"nodeId", c.nodeId},
              {"path", c.path},
              {"deviceId", c.deviceId},
              {"versionId", c.versionId},
              {"headVersionId", c.headVersionId},
              {"at", c.at}};
}

}  // namespace sync
