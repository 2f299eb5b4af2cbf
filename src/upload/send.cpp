#include "upload/send.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/http.h"
#include "core/json_read.h"
#include "core/text.h"

namespace upload {
namespace {

core::Result<Pair> read_pair(const core::Json& v) {
  if (!v.is_array()) return core::err(core::type_mismatch(v, "a tuple of size 2"));
  if (v.size() != 2) return core::errf("invalid length {}, expected a tuple of size 2", v.size());
  OD_ASSIGN(std::string a, core::read_text(v[0]));
  OD_ASSIGN(std::string b, core::read_text(v[1]));
  return Pair{std::move(a), std::move(b)};
}

// `bytes` in `charset` as UTF-8, each byte that does not decode as U+FFFD;
// nothing when iconv does not know the charset.
std::optional<std::string> iconv_utf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    char* o = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &in, &left, &o, &room);
    out.append(buf, o - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {  // a byte that does not decode
      out += "\xEF\xBF\xBD";
      ++in;
      --left;
    }
  }
  char* o = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &room);
  out.append(buf, o - buf);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string body_text(std::string_view body, std::string_view content_type) {
  std::string type = core::ascii_lower(content_type);
  auto at = type.find("charset=");
  std::string charset = at == type.npos ? "utf-8" : type.substr(at + 8);
  charset = std::string(core::trim(charset.substr(0, charset.find(';'))));
  if (charset.size() >= 2 && charset.front() == '"')
    charset = charset.substr(1, charset.size() - 2);
  if (charset == "us-ascii" || charset == "latin1") charset = "iso-8859-1";
  if (charset == "utf-8" || charset == "utf8") return core::lossy_utf8(body);
  return iconv_utf8(body, charset).value_or(core::lossy_utf8(body));
}

namespace {

core::Json progress(const std::string& id, uint64_t sent, uint64_t total) {
  core::Json p = core::Json::object();
  p["id"] = id;
  p["sent"] = sent;
  p["total"] = total;
  return p;
}

// Streams the staging file to the target; reports progress at each whole MiB and at the end.
// A chosen file is sent only while it is still the file the user chose.
core::Result<core::Json> upload_task(core::AppHandle& app, const fs::path& path,
                                     const std::optional<ChosenFile>& chosen, const SendArgs& a,
                                     uint64_t total, const core::AbortToken& abort) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return core::last_os_err();
  if (chosen) {
    OD_ASSIGN(ChosenFile now, describe_open(fileno(file.get()), path));
    if (now.device != chosen->device || now.inode != chosen->inode || now.size != chosen->size ||
        now.modified_ms != chosen->modified_ms)
      return core::err(kChosenChanged);
  }
  OD_ASSIGN(MultipartBody form,
            MultipartBody::build(a.fields, {a.field, a.file_name, a.mime, total}));

  core::HttpRequest req;
  req.method = core::ascii_lower(a.method) == "put" ? "PUT" : "POST";
  req.url = a.url;
  req.connect_timeout = core::Millis(0);
  req.follow_redirects = false;
  for (const auto& [name, value] : a.headers) {
    if (!valid_token(name)) return core::errf("builder error: invalid HTTP header name {:?}", name);
    if (has_line_break(value))
      return core::errf("builder error: invalid HTTP header value for {}", name);
    req.headers.push_back({name, value});
  }
  req.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + form.boundary()});
  auto sent = std::make_shared<std::atomic<uint64_t>>(0);
  auto reported = std::make_shared<uint64_t>(0);
  std::string id = a.id;
  req.body_stream = form.reader(file.get(), [&app, sent, reported, id, total](size_t n) {
    uint64_t now = sent->fetch_add(n) + n;
    if (now - *reported >= 1048576 || now >= total) {
      *reported = now;
      app.emit("upload://progress", progress(id, now, total));
    }
  });
  req.body_size = form.length();
  req.abort = &abort;
  // Every status is an answer, with as much of its body as arrived: a cut reply to a
  // stored upload must not invite a second upload.
  req.accept_cut_body = true;
  OD_ASSIGN(core::HttpResponse resp, core::http_send(std::move(req)));
  core::Json answer = core::Json::object();
  answer["status"] = static_cast<uint16_t>(resp.status);
  answer["body"] = body_text(resp.body, resp.header("content-type").value_or(""));
  return answer;
}

}  // namespace

core::Result<SendArgs> decode_send_args(const core::Json& v) {
  OD_ASSIGN(auto r, core::FieldReader::of(v, "struct SendArgs"));
  SendArgs a;
  OD_ASSIGN(a.id, r.req("id", core::read_text));
  OD_ASSIGN(a.url, r.req("url", core::read_text));
  OD_ASSIGN(a.method, r.or_default("method", core::read_text, std::string("POST")));
  OD_ASSIGN(a.field, r.or_default("field", core::read_text, std::string("file")));
  OD_ASSIGN(a.file_name, r.req("fileName", core::read_text));
  OD_ASSIGN(a.mime, r.opt("mime", core::read_text));
  OD_ASSIGN(a.fields, r.or_default("fields", core::list_of<Pair, read_pair>, std::vector<Pair>()));
  OD_ASSIGN(a.headers,
            r.or_default("headers", core::list_of<Pair, read_pair>, std::vector<Pair>()));
  return a;
}

std::string api_origin() {
  const char* env = std::getenv("OMNIDESK_API_ORIGIN");
  return env && *env ? env : "https://api.mirola.app";
}

bool allowed_target(std::string_view url) {
  if (core::is_loopback_url(url)) return true;
  std::string origin = core::url_origin(url);
  return origin.starts_with("https://") && origin == core::url_origin(api_origin());
}

core::Result<core::Json> send_upload(core::AppHandle& app, UploadState& st, const SendArgs& args) {
  auto entry = st.take(args.id);
  if (!entry) return core::err("yükleme bulunamadı");
  entry->file.reset();
  fs::path path = entry->file_path;
  std::optional<ChosenFile> chosen = entry->chosen;
  uint64_t total = entry->written;

  auto outcome = std::make_shared<std::optional<core::Result<core::Json>>>();
  core::TaskHandle task;
  if (allowed_target(args.url)) {
    task = core::Runtime::get().spawn_task(
        "upload_task", [&app, path, chosen, args, total, outcome](const core::AbortToken& t) {
          auto r = upload_task(app, path, chosen, args, total, t);
          if (!t.aborted()) *outcome = std::move(r);
        });
    {
      std::lock_guard lock(st.abort_mu);
      st.abort_handles[args.id] = task;
    }
    task.wait();
    {
      std::lock_guard lock(st.abort_mu);
      st.abort_handles.erase(args.id);
    }
  } else {
    *outcome = core::errf("Bu adrese yükleme yapılamaz: {}", args.url);
  }
  std::error_code ec;
  if (!chosen) fs::remove(path, ec);
  if (!outcome->has_value()) return core::err("Yükleme iptal edildi");
  return std::move(**outcome);
}

}  // namespace upload
