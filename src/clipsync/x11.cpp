#include "clipsync/display.h"
#include "clipsync/handoff.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// Xlib last: it defines Status, None and Success as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace clipsync::backend::x11 {
namespace {

constexpr auto READ_WAIT = std::chrono::milliseconds(1000);
constexpr size_t INCR_CHUNK = 256 * 1024;

int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// Waits for the next event on `d` until `deadline`; false only once the deadline has passed.
bool next_event(Display* d, XEvent& ev, Clock::time_point deadline) {
  while (!XPending(d)) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  XNextEvent(d, &ev);
  return true;
}

// One display connection with a hidden window, closed when it goes.
struct Conn : Handle {
  Display* d = nullptr;
  Window w = 0;
  ReadLimit limit{UINT64_MAX, Clock::time_point::max()};
  Conn() {
    d = XOpenDisplay(nullptr);
    if (!d) return;
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
  }
  ~Conn() override {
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

  core::Result<std::optional<std::string>> read(const std::string& type) override {
    return convert(type.c_str());
  }

  // The end of one wait: a second, or the handle's deadline when that comes first.
  Clock::time_point wait_end() const { return std::min(Clock::now() + READ_WAIT, limit.deadline); }

  // A wait that ran out: past the deadline an error, else an owner that does not answer.
  core::Result<std::optional<std::string>> timed_out() const {
    if (Clock::now() >= limit.deadline) return too_slow();
    return std::nullopt;
  }

  // The clipboard's content in `target`, following INCR transfers.
  core::Result<std::optional<std::string>> convert(const char* target) {
    Atom prop = atom("OMNIDESK_CLIP");
    XConvertSelection(d, atom("CLIPBOARD"), atom(target), prop, w, CurrentTime);
    XEvent ev;
    for (;;) {
      if (!next_event(d, ev, wait_end())) return timed_out();
      if (ev.type == SelectionNotify) break;
    }
    if (ev.xselection.property == None) return std::nullopt;
    Atom type = None;
    auto first = take(prop, &type);
    if (first && first->size() > limit.max_bytes) return too_large(limit);
    if (!first || type != atom("INCR")) return first;
    std::string out;
    for (;;) {
      if (!next_event(d, ev, wait_end())) return timed_out();
      if (ev.type != PropertyNotify || ev.xproperty.atom != prop ||
          ev.xproperty.state != PropertyNewValue)
        continue;
      auto part = take(prop, &type);
      if (!part) return std::nullopt;
      if (part->empty()) return out;
      out += *part;
      if (out.size() > limit.max_bytes) return too_large(limit);
    }
  }

  std::vector<std::string> types() override {
    std::vector<std::string> names;
    auto raw = convert("TARGETS");
    if (!raw || !*raw) return names;
    const std::string& list = **raw;
    const Atom* atoms = reinterpret_cast<const Atom*>(list.data());
    for (size_t i = 0; i < list.size() / sizeof(Atom); ++i) {
      char* n = XGetAtomName(d, atoms[i]);
      if (n) names.push_back(n);
      XFree(n);
    }
    return names;
  }
};

// Our selection owner: its own connection and thread, serving the last content
// written until another program takes the clipboard.
class Owner : public SelectionOwner<Owner> {
 public:
  static constexpr const char* kNoConnection = "cannot open the X display for the clipboard";

 private:
  friend SelectionOwner<Owner>;
  Owner() {
    if (!conn_.d) return;
    if (!handoff_.open()) {
      XCloseDisplay(conn_.d);
      conn_.d = nullptr;
      return;
    }
    // A requestor that vanishes mid-transfer must not end the process.
    XSetErrorHandler(ignore_x_errors);
    start();
  }

  // An INCR paste in progress; a requestor that has not taken all by `deadline` gets no more.
  struct Transfer {
    Window requestor;
    Atom prop;
    Atom type;
    std::string data;
    Clock::time_point deadline;
    size_t at = 0;
  };

  core::Status apply(Content content) {
    content_ = std::move(content);
    XSetSelectionOwner(conn_.d, conn_.atom("CLIPBOARD"), conn_.w, CurrentTime);
    if (XGetSelectionOwner(conn_.d, conn_.atom("CLIPBOARD")) != conn_.w)
      return core::err("could not take the clipboard");
    return {};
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
        // A requestor that went away mid-transfer may come back under the same
        // window id: its new paste replaces what was left of the old one.
        std::erase_if(transfers_, [&](const Transfer& t) {
          return t.requestor == rq.requestor && t.prop == prop;
        });
        transfers_.push_back({rq.requestor, prop, rq.target, data, Clock::now() + TRANSFER_TIME});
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

  // Milliseconds until the first transfer's deadline; -1 (no limit) without transfers.
  int until_first_deadline() const {
    if (transfers_.empty()) return -1;
    auto first = std::min_element(transfers_.begin(), transfers_.end(), [](auto& a, auto& b) {
                   return a.deadline < b.deadline;
                 })->deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0) + 1);
  }

  void loop() {
    Display* d = conn_.d;
    for (;;) {
      pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {handoff_.fd(), POLLIN, 0}};
      if (!XPending(d)) poll(p, 2, until_first_deadline());
      std::erase_if(transfers_,
                    [now = Clock::now()](const Transfer& t) { return t.deadline <= now; });
      if (p[1].revents & POLLIN) handoff_.take([&](Content c) { return apply(std::move(c)); });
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
  Content content_;  // owner thread only
  std::vector<Transfer> transfers_;
};

}  // namespace

std::unique_ptr<Handle> open(const ReadLimit& limit) {
  auto c = std::make_unique<Conn>();
  if (!c->d) return nullptr;
  c->limit = limit;
  return c;
}

core::Status put(Content c) {
  return Owner::get().put(std::move(c));
}

}  // namespace clipsync::backend::x11
