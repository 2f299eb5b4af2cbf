// The RESP reader against hiredis on RESP2: wherever both read a reply, they
// read the same one. (hiredis takes what ours refuses: lengths with signs or
// leading zeros, bulk ends that are not CRLF, replies nested deeper than 7,
// and ours reads RESP3, so only replies that both read are compared.)
#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "redisdb/resp.h"

namespace {

using redisdb::Kind;
using redisdb::Value;

bool same(const redisReply* h, const Value& v) {
  switch (h->type) {
    case REDIS_REPLY_STRING:
      return v.kind == Kind::bulk && std::string_view(h->str, h->len) == v.text;
    case REDIS_REPLY_STATUS:
      if (v.kind == Kind::ok) return std::string_view(h->str, h->len) == "OK";
      return v.kind == Kind::simple && std::string_view(h->str, h->len) == v.text;
    case REDIS_REPLY_ERROR:
      return v.kind == Kind::error && std::string_view(h->str, h->len) == v.text;
    case REDIS_REPLY_INTEGER:
      return v.kind == Kind::integer && h->integer == v.integer;
    case REDIS_REPLY_NIL:
      return v.kind == Kind::nil;
    case REDIS_REPLY_ARRAY:
      if (v.kind != Kind::array || h->elements != v.items.size()) return false;
      for (size_t i = 0; i < h->elements; ++i)
        if (!same(h->element[i], v.items[i])) return false;
      return true;
    default:
      return false;
  }
}

// RESP2 only, and no aggregate so large that hiredis's allocation of it is the finding.
bool worth_comparing(std::string_view in) {
  for (size_t at = 0; at < in.size();) {
    char type = in[at];
    if (!std::strchr("+-:$*", type)) return false;
    size_t eol = in.find("\r\n", at);
    if (eol == std::string_view::npos) return true;
    if (type == '*' && std::atoll(std::string(in.substr(at + 1, eol - at - 1)).c_str()) > 4096)
      return false;
    at = eol + 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (!worth_comparing(in)) return 0;
  redisdb::RespReader ours;
  ours.feed(in.data(), in.size());
  redisReader* theirs = redisReaderCreate();
  redisReaderFeed(theirs, in.data(), in.size());
  for (;;) {
    auto mine = ours.next();
    void* reply = nullptr;
    int rc = redisReaderGetReply(theirs, &reply);
    if (!mine || rc != REDIS_OK || !*mine || !reply) {
      if (reply) freeReplyObject(reply);
      break;
    }
    bool equal = same(static_cast<redisReply*>(reply), **mine);
    freeReplyObject(reply);
    if (!equal) std::abort();
  }
  redisReaderFree(theirs);
  return 0;
}
