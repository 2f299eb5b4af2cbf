#include "sftp/engine.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace sftp {
namespace {

constexpr auto kRequestLimit = std::chrono::seconds(30);
constexpr size_t kMaxWrite = 256 * 1024;
// How far the channel window is kept open for the server: more than all the
// reads a transfer keeps in flight.
constexpr uint32_t kWindow = 8 * 1024 * 1024;
constexpr uint32_t kReadChunk = 256 * 1024;
// What is read in one go before queued requests get their turn again.
constexpr size_t kReadBudget = 1024 * 1024;

}  // namespace

std::optional<std::string_view> next_packet(std::string_view in, size_t& pos) {
  if (in.size() - pos < 4) return std::nullopt;
  uint32_t len = Reader(in.substr(pos, 4)).u32();
  if (in.size() - pos - 4 < len) return std::nullopt;
  std::string_view packet = in.substr(pos + 4, len);
  pos += 4 + size_t{len};
  return packet;
}

bool oversized(std::string_view in) {
  return in.size() >= 4 && Reader(in.substr(0, 4)).u32() > kMaxPacket;
}

Pending Client::Engine::submit(uint8_t type, const std::function<void(Writer&)>& fill) {
  std::promise<core::Result<Reply>> promise;
  Pending p{next_id_++, promise.get_future()};
  // A write's payload is copied into its packet before the lock is taken.
  Writer w;
  w.u8(type).u32(p.id);
  fill(w);
  std::string packet = std::move(w).packet();
  std::lock_guard lock(mu_);
  if (failure_) {
    promise.set_value(core::err(*failure_));
    return p;
  }
  outgoing_.push_back(std::move(packet));
  pending_.emplace(p.id, std::move(promise));
  wake_.notify();
  return p;
}

core::Result<Reply> Client::Engine::wait(Pending& p) {
  if (p.answer.wait_for(kRequestLimit) != std::future_status::ready) {
    std::lock_guard lock(mu_);
    pending_.erase(p.id);
    return core::err("Timeout");
  }
  return p.answer.get();
}

void Client::Engine::stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  wake_.notify();
}

void Client::Engine::dispatch(std::string_view packet) {
  Reader r(packet);
  uint8_t type = r.u8();
  uint32_t id = r.u32();
  if (!r.ok()) return;
  Reply reply{type, std::string(packet.substr(5))};
  std::lock_guard lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  it->second.set_value(std::move(reply));
  pending_.erase(it);
}

void Client::Engine::fail_all(const std::string& why) {
  std::lock_guard lock(mu_);
  failure_ = why;
  for (auto& [id, promise] : pending_) promise.set_value(core::err(why));
  pending_.clear();
  outgoing_.clear();
}

void Client::Engine::run() {
  ssh_channel ch = channel->raw();
  // Bytes to send: out from `sent` on.
  std::string out, in;
  size_t sent = 0;
  auto buf = std::make_unique_for_overwrite<char[]>(kWindow);
  // libssh opens the window as far as one read asks for, and every read that
  // asks beyond the open window sends the server an adjustment; so the whole
  // buffer is asked for only once half of the window has been used.
  size_t since_grow = kWindow;
  std::string failure = "sender dropped";
  for (;;) {
    bool progress = false;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      // A large write's packet is sent from its own buffer; small packets
      // are gathered so that they go out together.
      if (sent == out.size() && !outgoing_.empty()) {
        out = std::move(outgoing_.front());
        outgoing_.pop_front();
        sent = 0;
      }
      while (!outgoing_.empty() && out.size() - sent + outgoing_.front().size() <= kMaxWrite) {
        if (sent > 0) {
          out.erase(0, sent);
          sent = 0;
        }
        out += outgoing_.front();
        outgoing_.pop_front();
      }
    }
    // Never write more than the window: a blocked write would stop the
    // reading that lets the server go on.
    size_t room = std::min<size_t>({out.size() - sent, ssh_channel_window_size(ch), kMaxWrite});
    if (room > 0) {
      int n = ssh_channel_write(ch, out.data() + sent, static_cast<uint32_t>(room));
      if (n < 0) {
        failure = "I/O: " + channel->error_text();
        break;
      }
      sent += static_cast<size_t>(n);
      progress = n > 0;
    }
    int n = 0;
    for (size_t got = 0; got < kReadBudget;) {
      uint32_t want = since_grow >= kWindow / 2 ? kWindow : kReadChunk;
      n = ssh_channel_read_timeout(ch, buf.get(), want, 0, 0);
      if (want == kWindow) since_grow = 0;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      since_grow += static_cast<size_t>(n);
      in.append(buf.get(), static_cast<size_t>(n));
      progress = true;
    }
    if (!in.empty()) {
      size_t pos = 0;
      while (auto packet = next_packet(in, pos)) dispatch(*packet);
      in.erase(0, pos);
      if (oversized(in)) {
        failure = "I/O: packet too long";
        break;
      }
    }
    bool ended = ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch);
    if (n < 0 && !ended) {
      failure = "I/O: " + channel->error_text();
      break;
    }
    if (n <= 0 && ended) break;
    // The reading may have taken in a window adjustment that lets the
    // waiting bytes go out now.
    if (sent < out.size() && ssh_channel_window_size(ch) > 0) progress = true;
    if (!progress) wake_.wait(channel->session(), 250);
  }
  fail_all(failure);
  channel.reset();
}

}  // namespace sftp
