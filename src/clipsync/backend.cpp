#include "clipsync/backend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "clipsync/png.h"
#include "core/text.h"

// Xlib last: it defines Status, None and Success as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace clipsync::backend {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto READ_WAIT = std::chrono::milliseconds(1000);
constexpr size_t INCR_CHUNK = 256 * 1024;

int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// Waits for the next event on `d` until `deadline`; false on timeout.
bool next_event(Display* d, XEvent& ev, Clock::time_point deadline) {
  while (!XPending(d)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  XNextEvent(d, &ev);
  return true;
}

// One display connection with a hidden window, closed when it goes.
struct Conn {
  Display* d = nullptr;
  Window w = 0;
  Conn() {
    d = XOpenDisplay(nullptr);
    if (!d) return;
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
  }
  ~Conn() {
    if (d) XCloseDisplay(d);
  }
  Atom atom(const char* name) const { return XInternAtom(d, name, False); }

  // Takes the property off our window; its type too.
  std::optional<std::string> take(Atom prop, Atom* type) {
    std::string out;
    long offset = 0;
    for (;;) {
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, prop, offset, 1 << 20, False, AnyPropertyType, type, &format, &n,
                             &after, &data) != Success)
        return std::nullopt;
      size_t unit = format == 32 ? sizeof(long) : format / 8;
      if (data) out.append(reinterpret_cast<char*>(data), n * unit);
      XFree(data);
      offset += static_cast<long>(n * unit / 4);
      if (after == 0) break;
    }
    XDeleteProperty(d, w, prop);
    return out;
  }

  // The clipboard's content in `target`, following INCR transfers.
  std::optional<std::string> convert(const char* target) {
    if (!d) return std::nullopt;
    Atom prop = atom("OMNIDESK_CLIP");
    XConvertSelection(d, atom("CLIPBOARD"), atom(target), prop, w, CurrentTime);
    auto deadline = Clock::now() + READ_WAIT;
    XEvent ev;
    for (;;) {
      if (!next_event(d, ev, deadline)) return std::nullopt;
      if (ev.type == SelectionNotify) break;
    }
    if (ev.xselection.property == None) return std::nullopt;
    Atom type = None;
    auto first = take(prop, &type);
    if (!first || type != atom("INCR")) return first;
    std::string out;
    for (;;) {
      if (!next_event(d, ev, Clock::now() + READ_WAIT)) return std::nullopt;
      if (ev.type != PropertyNotify || ev.xproperty.atom != prop ||
          ev.xproperty.state != PropertyNewValue)
        continue;
      auto part = take(prop, &type);
      if (!part) return std::nullopt;
      if (part->empty()) return out;
      out += *part;
    }
  }

  std::vector<std::string> targets() {
    std::vector<std::string> names;
    auto raw = convert("TARGETS");
    if (!raw) return names;
    const Atom* atoms = reinterpret_cast<const Atom*>(raw->data());
    for (size_t i = 0; i < raw->size() / sizeof(Atom); ++i) {
      char* n = XGetAtomName(d, atoms[i]);
      if (n) names.push_back(n);
      XFree(n);
    }
    return names;
  }
};

bool offers(const std::vector<std::string>& t, const char* name) {
  return std::find(t.begin(), t.end(), name) != t.end();
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Our selection owner: its own connection and thread, serving the last content
// written until another program takes the clipboard.
class Owner {
 public:
  static Owner& get() {
    static Owner* o = new Owner();  // lives for the process; its thread never ends
    return *o;
  }

  core::Status put(std::map<std::string, std::string> content) {
    std::unique_lock l(mu_);
    if (!conn_.d) return core::err("cannot open the X display for the clipboard");
    pending_ = std::move(content);
    has_pending_ = true;
    result_.reset();
    char b = 1;
    if (write(wake_[1], &b, 1) != 1) return core::err("clipboard owner is not running");
    cv_.wait(l, [&] { return result_.has_value(); });
    auto r = std::move(*result_);
    result_.reset();
    return r;
  }

 private:
  Owner() {
    if (!conn_.d) return;
    if (pipe(wake_) != 0) {
      XCloseDisplay(conn_.d);
      conn_.d = nullptr;
      return;
    }
    // A requestor that vanishes mid-transfer must not end the process.
    XSetErrorHandler(ignore_x_errors);
    std::thread([this] { loop(); }).detach();
  }

  struct Transfer {
    Window requestor;
    Atom prop;
    Atom type;
    std::string data;
    size_t at = 0;
  };

  void take_pending() {
    std::lock_guard l(mu_);
    if (!has_pending_) return;
    has_pending_ = false;
    content_ = std::move(pending_);
    XSetSelectionOwner(conn_.d, conn_.atom("CLIPBOARD"), conn_.w, CurrentTime);
    bool ok = XGetSelectionOwner(conn_.d, conn_.atom("CLIPBOARD")) == conn_.w;
    result_ = ok ? core::Status{} : core::Status(core::err("could not take the clipboard"));
    cv_.notify_all();
  }

  void answer(const XSelectionRequestEvent& rq) {
    Display* d = conn_.d;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = rq.requestor;
    reply.xselection.selection = rq.selection;
    reply.xselection.target = rq.target;
    reply.xselection.time = rq.time;
    reply.xselection.property = None;
    Atom prop = rq.property == None ? rq.target : rq.property;
    char* tname = XGetAtomName(d, rq.target);
    std::string target = tname ? tname : "";
    XFree(tname);
    if (target == "TARGETS") {
      std::vector<Atom> atoms{conn_.atom("TARGETS")};
      for (const auto& [name, _] : content_) atoms.push_back(conn_.atom(name.c_str()));
      XChangeProperty(d, rq.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
      reply.xselection.property = prop;
    } else if (auto it = content_.find(target); it != content_.end()) {
      const std::string& data = it->second;
      if (data.size() > INCR_CHUNK) {
        long size = static_cast<long>(data.size());
        XSelectInput(d, rq.requestor, PropertyChangeMask);
        XChangeProperty(d, rq.requestor, prop, conn_.atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        transfers_.push_back({rq.requestor, prop, rq.target, data});
      } else {
        XChangeProperty(d, rq.requestor, prop, rq.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
      }
      reply.xselection.property = prop;
    }
    XSendEvent(d, rq.requestor, False, 0, &reply);
    XFlush(d);
  }

  // The requestor deleted the property: the next chunk, or the closing empty one.
  void step(const XPropertyEvent& ev) {
    if (ev.state != PropertyDelete) return;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != ev.window || it->prop != ev.atom) continue;
      size_t n = std::min(INCR_CHUNK, it->data.size() - it->at);
      XChangeProperty(conn_.d, it->requestor, it->prop, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->data.data() + it->at),
                      static_cast<int>(n));
      it->at += n;
      if (n == 0) transfers_.erase(it);
      XFlush(conn_.d);
      return;
    }
  }

  void loop() {
    Display* d = conn_.d;
    for (;;) {
      pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (!XPending(d)) poll(p, 2, -1);
      if (p[1].revents & POLLIN) {
        char b[64];
        (void)!read(wake_[0], b, sizeof b);
        take_pending();
      }
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest)
          answer(ev.xselectionrequest);
        else if (ev.type == PropertyNotify)
          step(ev.xproperty);
        else if (ev.type == SelectionClear) {
          content_.clear();
          transfers_.clear();
        }
      }
    }
  }

  Conn conn_;
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> pending_;
  bool has_pending_ = false;
  std::optional<core::Status> result_;
  std::map<std::string, std::string> content_;  // owner thread only
  std::vector<Transfer> transfers_;
};

}  // namespace

std::vector<core::fs::path> parse_uri_list(const std::string& list) {
  std::vector<core::fs::path> out;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find('\n', at);
    std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? list.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("file://", 0) != 0) continue;
    std::string rest = line.substr(7);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) continue;
    std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string path;
    for (size_t i = slash; i < rest.size(); ++i) {
      if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
        path += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
        i += 2;
      } else {
        path += rest[i];
      }
    }
    out.emplace_back(path);
  }
  return out;
}

std::optional<std::string> read_text() {
  Conn c;
  if (!c.d) return std::nullopt;
  auto t = c.targets();
  if (offers(t, "text/uri-list")) {
    auto list = c.convert("text/uri-list");
    if (list && !parse_uri_list(*list).empty()) return std::nullopt;
  }
  auto text = c.convert(offers(t, "UTF8_STRING") || t.empty() ? "UTF8_STRING" : "STRING");
  if (!text || core::trim(*text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> read_image_png() {
  Conn c;
  if (!c.d || !offers(c.targets(), "image/png")) return std::nullopt;
  auto png = c.convert("image/png");
  if (!png) return std::nullopt;
  auto img = decode_png(*png);
  if (!img) return std::nullopt;
  auto out = encode_png(*img);
  return out ? std::optional<std::string>(std::move(out).value()) : std::nullopt;
}

std::optional<std::vector<core::fs::path>> read_file_list() {
  Conn c;
  if (!c.d || !offers(c.targets(), "text/uri-list")) return std::nullopt;
  auto list = c.convert("text/uri-list");
  if (!list) return std::nullopt;
  std::vector<core::fs::path> files;
  for (auto& p : parse_uri_list(*list)) {
    std::error_code ec;
    if (core::fs::is_regular_file(p, ec)) files.push_back(std::move(p));
  }
  if (files.empty()) return std::nullopt;
  return files;
}

core::Status write_text(const std::string& text) {
  return Owner::get().put({{"UTF8_STRING", text},
                           {"STRING", text},
                           {"TEXT", text},
                           {"text/plain", text},
                           {"text/plain;charset=utf-8", text}});
}

core::Status write_image_png(const std::string& png) {
  OD_ASSIGN(Rgba img, decode_png(png));
  OD_ASSIGN(std::string ours, encode_png(img));
  return Owner::get().put({{"image/png", std::move(ours)}});
}

}  // namespace clipsync::backend
