// The job runner: decoding, the label, the size limit, the result POSTs and the
// order of one job's events.

#include <chrono>
#include <future>

#include "agent/agent.h"
#include "agent/grant.h"
#include "agent/platform.h"
#include "core/http.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/runtime.h"

namespace agent {
namespace {

// How long a cancelled job may take to wind down before handle_job reports the time-out.
constexpr auto kStopGrace = std::chrono::seconds(3);

// Counts the bytes of the serialized text, so quotes, escapes and multi-byte characters all add to
// the size.
size_t size_of(const core::Json& v) {
  return core::dump(v).size();
}

core::Json event(const AgentJob& job, const std::string& lbl, const char* status,
                 const std::optional<std::string>& error) {
  return {
      {"jobId", job.jobId}, {"kind", job.kind}, {"connectionName", job.connectionName.value_or("")},
      {"status", status},   {"label", lbl},     {"error", core::opt_json(error)}};
}

// Only logs: a post that fails does not stop the job or change its outcome.
void warn_failed(const AgentJob& job, const core::Status& s) {
  if (!s) core::log_warn("app_lib::agent", "ajan {}: {}", job.jobId, s.error());
}

}  // namespace

core::Result<AgentJob> decode_job(const core::Json& v) {
  OD_ASSIGN(auto f,
            core::FieldReader::of(
                v, {"jobId", "kind", "connectionId", "connectionName", "args", "timeoutSeconds"}, 2,
                "struct AgentJob"));
  AgentJob job;
  OD_ASSIGN(job.jobId, f.req("jobId", core::read_text));
  OD_ASSIGN(job.kind, f.req("kind", core::read_text));
  OD_ASSIGN(job.connectionId, f.opt("connectionId", core::read_i64));
  OD_ASSIGN(job.connectionName, f.opt("connectionName", core::read_text));
  // The arguments are kept as raw JSON; their meaning depends on the kind and is read later.
  job.args = f.raw("args");
  OD_ASSIGN(job.timeoutSeconds, f.opt("timeoutSeconds", core::read_u64));
  return job;
}

std::string label(const AgentJob& job) {
  static const std::pair<const char*, const char*> kActs[] = {
      {"ssh_exec", "komut çalıştırıyor"},
      {"sftp_list", "klasör listeliyor"},
      {"sftp_read", "dosya okuyor"},
      {"sftp_fetch", "dosya alıyor"},
      {"sftp_write", "dosya yazıyor"},
      {"sftp_mkdir", "klasör oluşturuyor"},
      {"sftp_delete", "siliyor"},
      {"sftp_rename", "yeniden adlandırıyor"},
      {"sftp_put", "dosya gönderiyor"},
      {"db_query", "sorgu çalıştırıyor"},
      {"db_tables", "şemaya bakıyor"},
      {"db_columns", "şemaya bakıyor"},
      {"redis_command", "Redis komutu çalıştırıyor"},
      {"redis_get", "Redis'e bakıyor"},
      {"redis_keys", "Redis'e bakıyor"}};
  // Stays in place for a kind the table lacks. For sftp_read on a connection named web the label
  // becomes "Asistan: web'da dosya okuyor".
  std::string act = "iş yapıyor";
  for (const auto& [k, a] : kActs)
    if (job.kind == k) act = a;
  return fmt::format("Asistan: {}'da {}", job.connectionName.value_or("bağlantı"), act);
}

uint64_t time_limit(const AgentJob& job) {
  if (!job.timeoutSeconds) return 60;
  // A given 0 is not the same as no value: it is raised to 5, while a missing value gives 60.
  // 10000 is lowered to 3600.
  return std::clamp<uint64_t>(*job.timeoutSeconds, 5, 3600);
}

// Shrinks in stages, stopping as soon as the result fits: long texts are cut first, then lists
// lose their tails, and what is still too large is replaced by a short error object.
core::Json fit(core::Json v) {
  if (size_of(v) <= kResultLimit) return v;
  const core::Json fallback = {{"error", "Sonuç 256 KB sınırını aşıyor"}, {"truncated", true}};
  if (!v.is_object()) return fallback;
  for (const char* key : {"stdout", "stderr", "content"}) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) continue;
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > kTextCut) {
      // s[end] is the first byte dropped. If it continues a UTF-8 character, end moves back to
      // that character's lead byte, so the character goes as a whole and the text stays valid.
      size_t end = kTextCut;
      while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
      *it = s.substr(0, end);
    }
    v["truncated"] = true;
  }
  for (const char* key : {"rows", "items", "keys", "tables", "columns"}) {
    while (true) {
      auto it = v.find(key);
      if (it == v.end() || !it->is_array() || it->size() < 2) break;
      if (size_of(v) <= kResultLimit) break;
      // Keeps the first half, so 5 rows become 2 and then 1. A list is not emptied; if its single
      // row is still too big, the fallback is returned.
      it->erase(it->begin() + static_cast<std::ptrdiff_t>(it->size() / 2), it->end());
      v["truncated"] = true;
    }
  }
  return size_of(v) <= kResultLimit ? v : fallback;
}

std::string cut_error(const std::string& text) {
  size_t chars = 0, i = 0;
  // Counts characters, not bytes: each round takes one byte and the continuation bytes after it.
  // With a limit of 2, "aşı" stops at byte 3 and gives "aş".
  while (i < text.size() && chars < kErrorCut) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return text.substr(0, i);
}

core::Status post_result(core::AppHandle& app, const std::string& job_id, const core::Json& body) {
  OD_ASSIGN(auto p, platform(app));
  OD_ASSIGN(
      auto resp,
      p.client.send_json(
          "POST", p.api + "/api/device-agent/jobs/" + core::url_encode(job_id) + "/result", body));
  if (resp.status < 200 || resp.status > 299)
    return core::http_err(resp.status, fmt::format("sonuç gönderilemedi: HTTP {}", resp.status));
  return {};
}

void handle_job(core::AppHandle& app, AgentJob job) {
  const std::string lbl = label(job);
  // Checked before the "running" report, so a refused job starts no work and is posted with the
  // refused mark.
  auto granted = check_grant(app, job);
  if (!granted) {
    const std::string& e = granted.error();
    (void)post_result(app, job.jobId, {{"status", "error"}, {"error", e}, {"refused", true}});
    app.emit("agent:job", event(job, lbl, "error", e));
    return;
  }
  app.emit("agent:job", event(job, lbl, "running", std::nullopt));
  warn_failed(job, post_result(app, job.jobId, {{"status", "running"}}));
  const uint64_t limit = time_limit(job);
  // After a time-out the work may still be running when this function returns, so it shares
  // ownership of the job and the cancel flag instead of referring to locals. app is captured by
  // reference and must outlive the work.
  auto shared = std::make_shared<AgentJob>(job);
  auto cancel = std::make_shared<Cancel>();
  // The record fetched for the job must point where the user approved it.
  ConnCheck check = [g = std::move(*granted), shared](const Conn& conn) {
    return check_target(g, *shared, conn);
  };
  auto fut = core::Runtime::get().blocking(
      [&app, shared, cancel, check] { return run(app, *shared, *cancel, check); });
  // The time-out is the starting value and stays unless the work finishes within the limit.
  core::Result<core::Json> out = core::errf("Zaman aşımı ({} sn)", limit);
  if (fut.wait_for(std::chrono::seconds(limit)) == std::future_status::ready) {
    // Whatever the work throws is this job's failure, reported as any other.
    try {
      // get rethrows what the work threw, which is why it sits inside the try.
      out = fut.get();
    } catch (const std::exception& e) {
      core::log_error("app_lib::agent", "ajan {}: {}", job.jobId, e.what());
      out = core::errf("{}: beklenmeyen hata", job.kind);
    } catch (...) {
      out = core::errf("{}: beklenmeyen hata", job.kind);
    }
  } else {
    // The stopped work gets a moment to end and remove its session before the
    // time-out is reported; whatever it answers then is dropped.
    cancel->cancel();
    (void)fut.wait_for(kStopGrace);
  }
  if (out) {
    warn_failed(
        job, post_result(app, job.jobId, {{"status", "done"}, {"result", fit(std::move(*out))}}));
    // Emitted even if the post failed; the app's view follows the work, not the delivery.
    app.emit("agent:job", event(job, lbl, "done", std::nullopt));
    return;
  }
  // The platform and the app receive the same shortened text.
  std::string e = cut_error(out.error());
  (void)post_result(app, job.jobId, {{"status", "error"}, {"error", e}});
  app.emit("agent:job", event(job, lbl, "error", e));
}

}  // namespace agent
