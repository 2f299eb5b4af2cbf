// The page's HTTP fetch: fetch (prepare), fetch_send (until the response
// head), fetch_read_body (all that is queued, an empty answer at the end, an
// error when the transfer broke off; the download pauses while 1 MiB waits
// unread; or, given a file handle, the body written into that file),
// fetch_cancel and fetch_cancel_body.
// Redirects are followed with each hop checked against the allow-list.

#include <glib.h>

#include <atomic>
#include <chrono>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/http.h"
#include "core/json.h"
#include "host/services/fetch_policy.h"
#include "host/services/services.h"

namespace host {
namespace {

using core::Json;

constexpr size_t kMaxQueued = 1 << 20;
constexpr size_t kPipeQueued = 4 << 20;
// The start of the text of a failed write into the page's file; the page
// tells it from a broken transfer by it.
constexpr const char* kWriteFailed = "Diske yazılamadı";

struct Fetch {
  core::HttpRequest request;
  core::AbortHandle abort;
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, head_ready = false, done = false, cancelled = false;
  bool piped = false;  // the body goes to a file: a longer queue, woken when full
  core::HttpResponse head;
  std::optional<std::string> error;
  std::deque<std::string> chunks;
  size_t queued = 0;
};

std::mutex g_mu;
std::unordered_map<int64_t, std::shared_ptr<Fetch>> g_fetches;
int64_t g_next = 1;

core::Result<std::shared_ptr<Fetch>> fetch_of(const Json& a) {
  if (!a.contains("rid") || !a["rid"].is_number_integer()) return core::err("invalid args `rid`");
  std::lock_guard lock(g_mu);
  auto it = g_fetches.find(a["rid"].get<int64_t>());
  if (it == g_fetches.end()) return core::err("unknown fetch");
  return it->second;
}

void drop(const Json& a) {
  std::lock_guard lock(g_mu);
  g_fetches.erase(a["rid"].get<int64_t>());
}

void finish(Fetch& f, std::optional<std::string> error) {
  std::lock_guard lock(f.mu);
  f.error = std::move(error);
  f.done = true;
  f.cv.notify_all();
}

// Stops the transfer and wakes whoever waits on it; a cancelled fetch also
// answers the page's waiting calls at once.
void stop(Fetch& f, bool cancelled) {
  f.abort.abort();
  std::lock_guard lock(f.mu);
  if (cancelled) f.cancelled = true;
  f.cv.notify_all();
}

// Runs the exchange.
void run(std::shared_ptr<Fetch> f) {
  core::HttpRequest req = f->request;
  const core::AbortToken token = f->abort.token();
  req.abort = &token;
  req.check_redirect = allowed_redirect;
  req.on_head = [&](const core::HttpResponse& head) {
    std::lock_guard lock(f->mu);
    f->head = head;
    f->head_ready = true;
    f->cv.notify_all();
    return true;
  };
  req.on_body = [&](std::string_view piece) {
    std::unique_lock lock(f->mu);
    f->cv.wait(lock, [&] {
      return f->queued < (f->piped ? kPipeQueued : kMaxQueued) || f->abort.aborted();
    });
    if (f->abort.aborted()) return false;
    f->chunks.emplace_back(piece);
    f->queued += piece.size();
    if (!f->piped || f->queued >= kPipeQueued) f->cv.notify_all();
    return true;
  };
  auto r = core::http_send(req);
  finish(*f, r ? std::nullopt : std::optional(r.error()));
}

// A method, header name or value that could end its line and start another.
bool breaks_line(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

core::Result<Json> prepare(const Json& a, core::AppHandle&) {
  const Json& cfg = a;
  OD_ASSIGN(std::string url, arg_text(cfg, "url"));
  if (!fetch_allowed(url, app_context()))
    return core::errf("url not allowed on the configured scope: {}", url);
  auto f = std::make_shared<Fetch>();
  f->request.url = url;
  OD_ASSIGN(f->request.method, arg_opt_text(cfg, "method", "GET"));
  if (breaks_line(f->request.method)) return core::err("invalid HTTP method");
  static const Json kNoHeaders = Json::array();
  const Json& headers = cfg.contains("headers") ? cfg["headers"] : kNoHeaders;
  if (!headers.is_array()) return core::err("invalid args `headers`: expected a sequence");
  for (const auto& h : headers)
    if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string()) {
      std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
      if (breaks_line(name) || breaks_line(value))
        return core::errf("invalid HTTP header: {}", core::dump(Json(name)));
      f->request.headers.push_back({std::move(name), std::move(value)});
    }
  if (cfg.contains("body") && cfg["body"].is_string())
    f->request.body = cfg["body"].get<std::string>();
  if (cfg.contains("bodyBase64") && cfg["bodyBase64"].is_string()) {
    OD_ASSIGN(f->request.body, arg_base64(cfg, "bodyBase64"));
  }
  if (cfg.contains("connectTimeout") && cfg["connectTimeout"].is_number_integer())
    f->request.connect_timeout = core::Millis(cfg["connectTimeout"].get<int64_t>());
  std::lock_guard lock(g_mu);
  g_fetches[g_next] = f;
  return g_next++;
}

core::Result<Json> send(const Json& a, core::AppHandle&) {
  OD_ASSIGN(auto f, fetch_of(a));
  {
    std::lock_guard lock(f->mu);
    if (f->started) return core::err("fetch already sent");
    f->started = true;
  }
  // A task, not pool work: at quit the runtime aborts its tasks, and the abort
  // stops the transfer (a download nobody reads any more would otherwise hold
  // the quit until the runtime gives up on it). Once the runtime is ending the
  // task never runs: the fetch ends at once.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto task = core::Runtime::get().spawn_task("http fetch", [f, ran](const core::AbortToken& quit) {
    *ran = true;
    quit.on_abort([f] { stop(*f, false); });
    run(f);
  });
  if (task.finished() && !*ran) finish(*f, "aborted");
  std::unique_lock lock(f->mu);
  f->cv.wait(lock, [&] { return f->head_ready || f->done || f->cancelled; });
  if (f->cancelled) return core::err("fetch cancelled");
  if (!f->head_ready) {
    std::string e = f->error.value_or("aborted");
    lock.unlock();
    drop(a);
    return core::err(e);
  }
  Json headers = Json::array();
  for (const auto& h : f->head.headers) headers.push_back(Json::array({h.name, h.value}));
  return Json{{"status", f->head.status},
              {"statusText", f->head.reason},
              {"headers", headers},
              {"url", f->head.url},
              {"rid", a["rid"]}};
}

// With `file` (a handle of fs|open) the body goes straight to that file, so
// its bytes never cross to the page: the answer is how many were written,
// half a second into the call (past at least one piece), at the end, or when
// the fetch is cancelled meanwhile; 0 after the end.
// Each answer stalls the transfer for a round trip through the page, so
// they come seldom. The queue then holds up to 4 MiB and is taken when full
// (or after 20 ms); its pieces are written as curl gave them (16 KiB): large
// writes get large page-cache folios, which cost several times more on this
// project's machines (bench/downloads/README.md).
core::Result<Json> read_body_into(const std::shared_ptr<Fetch>& f, const Json& a) {
  if (!a["file"].is_number_integer()) return core::err("invalid args `file`");
  OD_ASSIGN(int fd, write_handle_fd(a["file"].get<int64_t>()));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  uint64_t written = 0;
  std::unique_lock lock(f->mu);
  f->piped = true;
  f->cv.notify_all();
  for (;;) {
    auto ready = [&] { return !f->chunks.empty() || f->done || f->cancelled; };
    f->cv.wait_for(lock, std::chrono::milliseconds(20),
                   [&] { return f->queued >= kPipeQueued || f->done || f->cancelled; });
    if (written == 0)
      f->cv.wait(lock, ready);
    else if (!f->cv.wait_until(lock, until, ready))
      return written;
    // What reached the file is answered even when stopped: a paused download
    // resumes after those bytes; the next call finds the fetch gone.
    if (f->cancelled) {
      if (written > 0) return written;
      return core::err("fetch cancelled");
    }
    if (f->chunks.empty()) break;
    std::deque<std::string> taken;
    taken.swap(f->chunks);
    f->queued = 0;
    f->cv.notify_all();
    lock.unlock();
    for (const auto& piece : taken) {
      if (auto st = core::write_all(fd, piece); !st) {
        f->abort.abort();
        drop(a);
        return core::errf("{}: {}", kWriteFailed, st.error());
      }
      written += piece.size();
    }
    lock.lock();
  }
  if (written > 0) return written;
  std::optional<std::string> error = f->error;
  lock.unlock();
  drop(a);
  if (error) return core::err(*error);
  return 0;
}

core::Result<Json> read_body(const Json& a, core::AppHandle&) {
  OD_ASSIGN(auto f, fetch_of(a));
  {
    // Before fetch_send there is no body to wait for.
    std::lock_guard lock(f->mu);
    if (!f->started) return core::err("fetch not sent");
  }
  if (a.contains("file")) return read_body_into(f, a);
  std::unique_lock lock(f->mu);
  f->cv.wait(lock, [&] { return !f->chunks.empty() || f->done || f->cancelled; });
  if (f->cancelled) return core::err("fetch cancelled");
  if (f->chunks.empty()) {
    // A transfer broken off after the head is a failure, not the body's end.
    std::optional<std::string> error = f->error;
    lock.unlock();
    drop(a);
    if (error) return core::err(*error);
    return Json::binary({});
  }
  // Everything queued goes in one answer (at least one chunk, at most kMaxQueued).
  std::vector<uint8_t> out(f->chunks.front().begin(), f->chunks.front().end());
  f->chunks.pop_front();
  while (!f->chunks.empty() && out.size() + f->chunks.front().size() <= kMaxQueued) {
    out.insert(out.end(), f->chunks.front().begin(), f->chunks.front().end());
    f->chunks.pop_front();
  }
  f->queued -= out.size();
  f->cv.notify_all();
  return Json::binary(std::move(out));
}

core::Result<Json> cancel(const Json& a, core::AppHandle&) {
  OD_ASSIGN(auto f, fetch_of(a));
  stop(*f, true);
  drop(a);
  return Json();
}

}  // namespace

void add_http_ops(ServiceOps& ops) {
  ops["plugin:http|fetch"] = {false, prepare};
  ops["plugin:http|fetch_send"] = {false, send};
  ops["plugin:http|fetch_read_body"] = {false, read_body};
  ops["plugin:http|fetch_cancel"] = {false, cancel};
  ops["plugin:http|fetch_cancel_body"] = {false, cancel};
}

}  // namespace host
