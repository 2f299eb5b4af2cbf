/*
 * Converts the sync records to and from JSON. Records going out are built field by field by the
 * to_json overloads. A reply body goes through a parse function, which parses the whole text first
 * and then hands the list elements to the matching decode function. Reading stops at the first
 * step that fails, so a caller gets a complete record or an error.
 */
#include "sync/records.h"

#include "core/json_read.h"
#include "core/numfmt.h"

namespace sync {

using core::Json;
using core::Result;

namespace {
using core::opt_json;
template <class T>
void put_opt(Json& j, const char* key, const std::optional<T>& v) {
  // Tests whether a value is held, not the value itself: a size of 0 or a "delete" of false is
  // still written.
  if (v) j[key] = *v;
}
}  // namespace

// A change with just a path and del = true gives path, kind "file" and "delete": true, with no
// other key.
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

// Unlike a Change, the optional fields keep their keys here even when they hold nothing.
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
  OD_ASSIGN(auto f, core::FieldReader::of(v,
                                          {"path", "status", "nodeId", "versionId", "headVersionId",
                                           "missingBlocks", "message"},
                                          2, "struct CommitResult"));
  CommitResult r;
  OD_ASSIGN(r.path, f.req("path", core::read_text));
  // Any text is accepted, so callers must cope with a status they do not know.
  OD_ASSIGN(r.status, f.req("status", core::read_text));
  OD_ASSIGN(r.nodeId, f.opt("nodeId", core::read_i64));
  OD_ASSIGN(r.versionId, f.opt("versionId", core::read_i64));
  OD_ASSIGN(r.headVersionId, f.opt("headVersionId", core::read_i64));
  OD_ASSIGN(r.missingBlocks, f.opt("missingBlocks", core::list_of<std::string, core::read_text>));
  OD_ASSIGN(r.message, f.opt("message", core::read_text));
  return r;
}

Result<NodeChange> decode_node_change(const Json& v) {
  OD_ASSIGN(auto f,
            core::FieldReader::of(v,
                                  {"id", "deviceId", "path", "kind", "versionId", "size", "hash",
                                   "isDeleted", "hasConflict", "authorDeviceId", "seq"},
                                  11, "struct NodeChange"));
  NodeChange c;
  OD_ASSIGN(c.id, f.req("id", core::read_i64));
  OD_ASSIGN(c.deviceId, f.req("deviceId", core::read_i64));
  OD_ASSIGN(c.path, f.req("path", core::read_text));
  OD_ASSIGN(c.kind, f.req("kind", core::read_text));
  OD_ASSIGN(c.versionId, f.opt("versionId", core::read_i64));
  OD_ASSIGN(c.size, f.opt("size", core::read_i64));
  OD_ASSIGN(c.hash, f.opt("hash", core::read_text));
  // A node sent without this flag counts as live, and likewise as free of conflict below.
  OD_ASSIGN(c.isDeleted, f.if_absent("isDeleted", core::read_bool, false));
  OD_ASSIGN(c.hasConflict, f.if_absent("hasConflict", core::read_bool, false));
  OD_ASSIGN(c.authorDeviceId, f.opt("authorDeviceId", core::read_i64));
  OD_ASSIGN(c.seq, f.req("seq", core::read_i64));
  return c;
}

Result<CommitResp> parse_commit_resp(std::string_view body) {
  OD_ASSIGN(Json v, core::parse_json_strict(body));
  OD_ASSIGN(auto f, core::FieldReader::of(v, {"seq", "results"}, 2, "struct CommitResp"));
  CommitResp r;
  OD_ASSIGN(r.seq, f.req("seq", core::read_i64));
  OD_ASSIGN(r.results, f.req("results", core::list_of<CommitResult, decode_commit_result>));
  return r;
}

Result<ChangesResp> parse_changes_resp(std::string_view body) {
  OD_ASSIGN(Json v, core::parse_json_strict(body));
  OD_ASSIGN(auto f, core::FieldReader::of(v, {"seq", "more", "changes"}, 3, "struct ChangesResp"));
  ChangesResp r;
  OD_ASSIGN(r.seq, f.req("seq", core::read_i64));
  // Required rather than defaulted: a reply without "more" is an error and is not mistaken for the
  // last one.
  OD_ASSIGN(r.more, f.req("more", core::read_bool));
  OD_ASSIGN(r.changes, f.req("changes", core::list_of<NodeChange, decode_node_change>));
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
  // Both arms of the conditional must be Json, hence the spelled-out null; the key is present even
  // when nothing is moving.
  j["transferring"] = s.transferring ? to_json(*s.transferring) : Json(nullptr);
  j["lastSyncAt"] = opt_json(s.lastSyncAt);
  j["error"] = opt_json(s.error);
  j["lastSeq"] = s.lastSeq;
  return j;
}

// No field is optional, so an id that was never set goes out as 0.
Json to_json(const ConflictInfo& c) {
  return Json{{"nodeId", c.nodeId},
              {"path", c.path},
              {"deviceId", c.deviceId},
              {"versionId", c.versionId},
              {"headVersionId", c.headVersionId},
              {"at", c.at}};
}

}  // namespace sync
