/*
 * Fetches a job's saved connection from the platform and reads its settings leniently. get_conn
 * passes the answer to conn_of, which separates the settings from the record around them; the Conn
 * readers then look in the settings first and the record second. Connection settings and job
 * arguments share member and read_int, so both accept the same integer forms, and a value of the
 * wrong type reads as absent or false.
 */
#include "agent/conn.h"

#include "agent/platform.h"
#include "core/http.h"

namespace agent {
namespace {

// Accepts an optional sign and then digits up to the end, so "", "-", " 22" and "0x16" give
// nothing.
std::optional<int64_t> int_text(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int d = s[i] - '0';
    if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
    // Negative numbers are built downwards, "-12" as -1 and then -10 - 2, because INT64_MIN has no
    // positive counterpart to negate.
    if (neg ? __builtin_sub_overflow(v, d, &v) : __builtin_add_overflow(v, d, &v))
      return std::nullopt;
  }
  return v;
}

}  // namespace

// The pointer refers into `v`, so it holds only while that value lives unchanged.
const core::Json* member(const core::Json& v, const std::string& key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<int64_t> read_int(const core::Json& v) {
  // Must precede the signed test, which is also true for unsigned numbers and would let values
  // above INT64_MAX wrap.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_string()) return int_text(v.get<std::string>());
  return std::nullopt;
}

// Presence decides, not the value: a null in the settings still hides the record's member.
const core::Json* Conn::find(const std::string& key) const {
  const core::Json* v = member(data, key);
  return v ? v : member(record, key);
}

bool Conn::b(const std::string& key) const {
  const core::Json* v = find(key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<int64_t> Conn::n(const std::string& key) const {
  const core::Json* v = find(key);
  return v ? read_int(*v) : std::nullopt;
}

std::optional<std::string> Conn::s(const std::string& key) const {
  const core::Json* v = find(key);
  if (!v) return std::nullopt;
  // Empty text counts as unset, so callers fall back to their defaults; arg_s, by contrast,
  // returns it as it is.
  if (v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  if (v->is_number()) return core::dump(*v);
  return std::nullopt;
}

std::optional<int64_t> arg_n(const core::Json& args, const std::string& key) {
  const core::Json* v = member(args, key);
  return v ? read_int(*v) : std::nullopt;
}

std::optional<std::string> arg_s(const core::Json& args, const std::string& key) {
  const core::Json* v = member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

core::Result<Conn> get_conn(core::AppHandle& app, std::optional<int64_t> id) {
  if (!id) return core::err("İşte bağlantı yok");
  OD_ASSIGN(auto p, platform(app));
  OD_ASSIGN(auto resp, p.client.get(p.api + "/api/connections/" + std::to_string(*id)));
  if (resp.status < 200 || resp.status > 299)
    return core::http_err(resp.status,
                          fmt::format("Bağlantı bilgisi alınamadı (HTTP {})", resp.status));
  auto rec = core::parse_json(resp.body);
  if (!rec) return core::errf("error decoding response body: {}", rec.error());
  return conn_of(std::move(*rec));
}

Conn conn_of(core::Json record) {
  Conn c{nullptr, std::move(record)};
  if (const core::Json* d = member(c.record, "connectionData")) {
    c.data = *d;
    if (d->is_string()) {
      auto parsed = core::parse_json(d->get<std::string>());
      // Text that is not JSON stays a string, in which member finds nothing, so lookups fall
      // through to the record.
      if (parsed) c.data = std::move(*parsed);
    }
  }
  return c;
}

bool wants_write(const core::Json& args) {
  const core::Json* w = member(args, "write");
  return w && w->is_boolean() && w->get<bool>();
}

}  // namespace agent
