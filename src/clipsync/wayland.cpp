/*
 * Reads and writes the clipboard through the compositor's wlr data-control protocol. A Reader
 * opens its own connection, learns the current selection and its types from listener callbacks
 * during a round trip, and has the owning client write the content into a pipe. Writing goes
 * through the single Owner, which keeps a connection and a thread, because a Wayland client must
 * itself serve each paste of what it copied. Its loop waits for the compositor and for content
 * handed over by other threads, and runs apply and the callbacks itself, so source_ and content_
 * need no lock.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <wayland-client.h>

#include "clipsync/display.h"
#include "clipsync/handoff.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace clipsync::backend::wayland {
namespace {

// The longest silence accepted on a pipe. It starts anew with each chunk; the whole transfer is
// bounded separately by a deadline.
constexpr auto WAIT = std::chrono::milliseconds(1000);

// Waits until `fd` is ready for `events` or `deadline` passes.
bool ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out again on each pass, so a poll cut short by a signal waits only for the rest. Less
    // than a millisecond left rounds to 0 and counts as passed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    // Also true when the other end hung up or failed, which poll reports unasked. The read or
    // write that follows tells the cases apart.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A connection with the first seat's data-control device; `dev` stays null when
// the compositor offers no data-control.
struct Conn {
  wl_display* d = nullptr;
  wl_registry* reg = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* mgr = nullptr;
  zwlr_data_control_device_v1* dev = nullptr;

  // Stops at the first step that fails and leaves the later members null, which the destructor
  // then passes over.
  Conn() {
    // Without the variable, libwayland would try its default socket name instead of giving up.
    if (!std::getenv("WAYLAND_DISPLAY")) return;
    d = wl_display_connect(nullptr);
    if (!d) return;
    reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &registry_events, this);
    // The registry callbacks run inside this round trip, so seat and mgr can be tested only after
    // it.
    if (wl_display_roundtrip(d) < 0 || !seat || !mgr) return;
    dev = zwlr_data_control_manager_v1_get_data_device(mgr, seat);
  }
  ~Conn() {
    // Objects go before the connection they belong to, so the disconnect is last.
    if (dev) zwlr_data_control_device_v1_destroy(dev);
    if (mgr) zwlr_data_control_manager_v1_destroy(mgr);
    if (seat) wl_seat_destroy(seat);
    if (reg) wl_registry_destroy(reg);
    if (d) wl_display_disconnect(d);
  }

  static void global(void* self, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    auto* c = static_cast<Conn*>(self);
    // Only the first seat is taken; further ones are ignored. Both globals are bound at version 1,
    // which limits the events that can arrive.
    if (!c->seat && std::strcmp(iface, wl_seat_interface.name) == 0)
      c->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
    else if (!c->mgr && std::strcmp(iface, zwlr_data_control_manager_v1_interface.name) == 0)
      c->mgr = static_cast<zwlr_data_control_manager_v1*>(
          wl_registry_bind(r, name, &zwlr_data_control_manager_v1_interface, 1));
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener registry_events{global, global_remove};
};

// A reading handle: the seat's current selection and the types it offers.
struct Reader : Handle {
  Conn c;
  ReadLimit limit;
  explicit Reader(const ReadLimit& l) : limit(l) {}
  zwlr_data_control_offer_v1* selection = nullptr;
  std::vector<std::pair<zwlr_data_control_offer_v1*, std::vector<std::string>>> offers;

  bool open() {
    if (!c.dev) return false;
    // The listener is attached before the round trip that delivers the first offers and the
    // selection, or those events would be lost.
    zwlr_data_control_device_v1_add_listener(c.dev, &device_events, this);
    return wl_display_roundtrip(c.d) >= 0;
  }
  ~Reader() override {
    // This body runs before the member c is destroyed, so the connection still exists here.
    for (auto& [o, _] : offers) zwlr_data_control_offer_v1_destroy(o);
  }

  std::vector<std::string> types() override {
    for (auto& [o, t] : offers)
      if (o == selection) return t;
    return {};
  }

  core::Result<std::optional<std::string>> read(const std::string& type) override {
    auto t = types();
    if (!selection || std::find(t.begin(), t.end(), type) == t.end()) return std::nullopt;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(selection, type.c_str(), fds[1]);
    wl_display_flush(c.d);
    // The request carries its own duplicate of this end. Ours has to be closed, because the read
    // end reports the end of the content only when no write end is left open.
    close(fds[1]);
    auto r = drain(fds[0]);
    close(fds[0]);
    return r;
  }

  // Everything the owner writes into `fd` until it closes it, within the limit.
  core::Result<std::optional<std::string>> drain(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
      // Two limits at once: an owner silent for a second yields nothing, while reaching the
      // overall deadline is an error. With 300 ms left, the wait is 300 ms and ends in too_slow.
      if (!ready(fd, POLLIN, std::min(Clock::now() + WAIT, limit.deadline))) {
        if (Clock::now() >= limit.deadline) return too_slow();
        return std::nullopt;
      }
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      // The owner closed its end, so the content is complete. An empty string here is real content
      // and differs from nullopt.
      if (n == 0) return out;
      out.append(buf, static_cast<size_t>(n));
      // Checked after appending, so exactly max_bytes still passes and the buffer exceeds the
      // limit by one chunk at most.
      if (out.size() > limit.max_bytes) return too_large(limit);
    }
  }

  static void offer_type(void* self, zwlr_data_control_offer_v1* o, const char* type) {
    for (auto& [x, t] : static_cast<Reader*>(self)->offers)
      if (x == o) t.emplace_back(type);
  }
  static constexpr zwlr_data_control_offer_v1_listener offer_events{offer_type};

  static void data_offer(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* o) {
    // The types of an offer arrive as events right after it, so its entry and listener must be in
    // place before this callback returns.
    static_cast<Reader*>(self)->offers.push_back({o, {}});
    zwlr_data_control_offer_v1_add_listener(o, &offer_events, self);
  }
  static void on_selection(void* self, zwlr_data_control_device_v1*,
                           zwlr_data_control_offer_v1* o) {
    // Null when the clipboard is empty; types() then matches no offer and returns an empty list.
    static_cast<Reader*>(self)->selection = o;
  }
  static void finished(void* self, zwlr_data_control_device_v1*) {
    static_cast<Reader*>(self)->selection = nullptr;
  }
  // The null entry is for primary_selection, an event of version 2, which cannot arrive at a
  // device from a manager bound at version 1.
  static constexpr zwlr_data_control_device_v1_listener device_events{data_offer, on_selection,
                                                                      finished, nullptr};
};

// Our selection owner: its own connection and thread, serving the last content
// written until another client replaces the selection.
class Owner : public SelectionOwner<Owner> {
 public:
  static constexpr const char* kNoConnection = "cannot reach the Wayland compositor's data-control";

 private:
  friend SelectionOwner<Owner>;
  Owner() {
    if (!conn_.dev || !handoff_.open()) {
      conn_.dev = nullptr;
      return;
    }
    zwlr_data_control_device_v1_add_listener(conn_.dev, &device_events, this);
    start();
  }

  core::Status apply(Content content) {
    content_ = std::move(content);
    // The source it replaces is destroyed when the compositor cancels it.
    source_ = zwlr_data_control_manager_v1_create_data_source(conn_.mgr);
    zwlr_data_control_source_v1_add_listener(source_, &source_events, this);
    // All types are offered before the source becomes the selection; the protocol treats a later
    // offer as an error.
    for (const auto& [type, _] : content_) zwlr_data_control_source_v1_offer(source_, type.c_str());
    zwlr_data_control_device_v1_set_selection(conn_.dev, source_);
    // The compositor has made it the selection once it answers the round trip.
    if (wl_display_roundtrip(conn_.d) < 0)
      return core::err(std::strerror(wl_display_get_error(conn_.d)));
    return {};
  }

  // Writes the content in `type` to a requestor's pipe, giving up when it stops
  // reading or has not taken everything within TRANSFER_TIME, so that a slow
  // reader holds up other pastes and writes only that long.
  void serve(const char* type, int fd) {
    auto it = content_.find(type);
    if (it != content_.end()) {
      // A blocking write larger than the free space in the pipe would hang past the deadline even
      // after poll reported room.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      const std::string& data = it->second;
      const auto deadline = Clock::now() + TRANSFER_TIME;
      size_t at = 0;
      while (at < data.size() && ready(fd, POLLOUT, std::min(Clock::now() + WAIT, deadline))) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        // EINTR and EAGAIN go back to waiting. Other errors, such as EPIPE from a closed pipe, end
        // the transfer.
        if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        if (n > 0) at += static_cast<size_t>(n);
      }
    }
    // Closed for an unknown type too, as the requestor reads until the end of the file.
    close(fd);
  }

  static void send(void* self, zwlr_data_control_source_v1* s, const char* type, int fd) {
    auto* o = static_cast<Owner*>(self);
    // A late request to a replaced source gets an empty pipe, not the new content.
    if (s != o->source_) return (void)close(fd);
    o->serve(type, fd);
  }
  static void cancelled(void* self, zwlr_data_control_source_v1* s) {
    auto* o = static_cast<Owner*>(self);
    zwlr_data_control_source_v1_destroy(s);
    // While apply waits for its round trip, the old source is cancelled with source_ already
    // naming the new one, so the new content must stay. If the current source is cancelled,
    // another client has taken the selection and the content is dropped.
    if (s != o->source_) return;
    o->source_ = nullptr;
    o->content_.clear();
  }
  static constexpr zwlr_data_control_source_v1_listener source_events{send, cancelled};

  // Offers of other clients are of no use to the owner.
  static void data_offer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
  static void on_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* o) {
    // Each selection brings a new offer object, our own included, and they would pile up on this
    // long-lived connection.
    if (o) zwlr_data_control_offer_v1_destroy(o);
  }
  static void finished(void*, zwlr_data_control_device_v1*) {}
  static constexpr zwlr_data_control_device_v1_listener device_events{data_offer, on_selection,
                                                                      finished, nullptr};

  void loop() {
    // A requestor that closes its pipe early must fail our write, not end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Blocks the signal for this thread alone; the write then fails with EPIPE, which serve
    // handles.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    wl_display* d = conn_.d;
    for (;;) {
      while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
      // Requests still buffered must go out before the wait, or the compositor could not answer
      // them.
      wl_display_flush(d);
      pollfd p[2] = {{wl_display_get_fd(d), POLLIN, 0}, {handoff_.fd(), POLLIN, 0}};
      if (poll(p, 2, -1) > 0 && p[0].revents) {
        if (wl_display_read_events(d) < 0) break;  // the compositor has gone
      } else {
        // A prepared read must be either carried out or cancelled. This path is taken when only
        // the handoff woke the poll, or when poll failed.
        wl_display_cancel_read(d);
      }
      if (wl_display_dispatch_pending(d) < 0) break;
      // Done after the prepared read is finished, because apply makes a round trip that reads from
      // the same connection.
      if (p[1].revents & POLLIN) handoff_.take([&](Content c) { return apply(std::move(c)); });
    }
    // Reached only when the connection fails, as the loop has no other way out.
    handoff_.end(std::string("lost the Wayland compositor: ") +
                 std::strerror(wl_display_get_error(d)));
  }

  Conn conn_;
  zwlr_data_control_source_v1* source_ = nullptr;  // owner thread only
  Content content_;                                // owner thread only
};

}  // namespace

bool offered() {
  // The temporary connection is closed again at the end of this statement.
  return Conn().dev != nullptr;
}

std::unique_ptr<Handle> open(const ReadLimit& limit) {
  auto r = std::make_unique<Reader>(limit);
  // Null when there is no data-control device or when the round trip failed.
  if (!r->open()) return nullptr;
  return r;
}

core::Status put(Content c) {
  return Owner::get().put(std::move(c));
}

}  // namespace clipsync::backend::wayland
