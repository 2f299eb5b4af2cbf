/*
 * Turns file operations into SFTP requests: a call builds a packet, submits it to the shared
 * engine and usually waits for the answer with its id, which the expect_ functions decode into a
 * value or an error text. Client::start shakes hands on the calling thread first, then gives the
 * channel to a runtime task that runs the engine, and only then asks for the server's limits,
 * since that request needs the running engine. The bulk transfers keep a queue of requests in
 * flight and settle them oldest first.
 */
#include "sftp/client.h"

#include <algorithm>
#include <deque>

#include "core/runtime.h"
#include "sftp/engine.h"

namespace sftp {
namespace {

// The most a write may carry; OpenSSH's packet limit is 256 KiB.
constexpr uint32_t kMaxWriteSize = 255 * 1024;
// Writes in flight are bounded by count and by bytes.
constexpr size_t kMaxWritesInFlight = 64;
constexpr size_t kWriteBytesInFlight = 4 * 1024 * 1024;
// The largest read OpenSSH serves; a server that answers less sets the size.
constexpr uint32_t kFirstReadSize = 255 * 1024;
// Reads kept in flight, and the least number of writes. Sixteen reads of 255 KiB come to just
// under 4 MiB, which fits in the engine's 8 MiB channel window.
constexpr size_t kInFlight = 16;

// Sends INIT and reads VERSION before the I/O thread takes the channel over;
// the whole exchange keeps to `limit`, and a VERSION longer than any packet
// may be is refused before it is read.
core::Status handshake(Client::Engine& e, std::chrono::milliseconds limit) {
  ssh_channel ch = e.channel->raw();
  Writer init;
  init.u8(FXP_INIT).u32(3);
  std::string packet = init.packet();
  if (ssh_channel_write(ch, packet.data(), static_cast<uint32_t>(packet.size())) < 0)
    return core::err("I/O: " + e.channel->error_text());
  const auto deadline = core::Clock::now() + limit;
  std::string in;
  char buf[4096];
  std::optional<std::string_view> version;
  size_t pos = 0;
  // The packet found is a view into `in`, so `in` must not change once the loop has ended.
  while (!(version = next_packet(in, pos))) {
    if (oversized(in)) return core::err("I/O: packet too long");
    // Rounding up keeps a last fraction of a millisecond as 1, so the timeout is declared only
    // once the deadline has really passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - core::Clock::now());
    if (left.count() <= 0) return core::err("Timeout");
    int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, static_cast<int>(left.count()));
    if (n == SSH_ERROR) return core::err("I/O: " + e.channel->error_text());
    // A read of 0 bytes means either that time ran out or that the channel ended; only the end
    // falls through to "sender dropped".
    if (n == 0 && !ssh_channel_is_eof(ch) && !ssh_channel_is_closed(ch))
      return core::err("Timeout");
    if (n <= 0) return core::err("sender dropped");
    in.append(buf, static_cast<size_t>(n));
  }
  Reader r(*version);
  if (r.u8() != FXP_VERSION) return core::err("Unexpected packet");
  r.u32();
  // What follows the version number is pairs of extension name and value; the values are skipped,
  // as the name alone turns a feature on.
  while (r.ok() && !r.done()) {
    std::string name = r.str();
    r.str();
    if (name == "fsync@openssh.com") e.has_fsync = true;
    if (name == "limits@openssh.com") e.has_limits = true;
  }
  return {};
}

// Without the server's own limits (or where it states none, as 0), writes
// keep to the 32 KiB that every server must take.
void ask_limits(Client::Engine& e) {
  if (!e.has_limits) return;
  Pending p = e.submit(FXP_EXTENDED, [](Writer& w) { w.str("limits@openssh.com"); });
  auto r = e.wait(p);
  if (!r || r->type != FXP_EXTENDED_REPLY) return;
  Reader rd(r->body);
  // The packet and read limits come first in the reply and are stepped over. A stated write limit
  // of 1 GiB is cut to 255 KiB, while 0 or a truncated reply leaves write_size as it was.
  rd.u64();
  rd.u64();
  uint64_t max_write = rd.u64();
  if (rd.ok() && max_write > 0)
    e.write_size = static_cast<uint32_t>(std::min<uint64_t>(max_write, kMaxWriteSize));
}

}  // namespace

core::Status expect_ok(const Reply& r) {
  if (r.type != FXP_STATUS) return core::err("Unexpected packet");
  Reader rd(r.body);
  uint32_t code = rd.u32();
  std::string message = rd.str();
  if (code == FX_OK) return {};
  return core::err(status_text(code, message));
}

// The view returned points into r.body, so the reply must outlive it. Empty data is refused
// because read_to would ask for the same offset again without getting further, and more data than
// asked for would overlap the next read.
core::Result<std::optional<std::string_view>> expect_data(const Reply& r, uint32_t asked) {
  if (r.type == FXP_STATUS && Reader(r.body).u32() == FX_EOF)
    return std::optional<std::string_view>();
  if (r.type != FXP_DATA) {
    // An error status returns here with its own text; an OK status is no answer to a read and
    // falls through to the next line.
    OD_TRY(expect_ok(r));
    return core::err("Unexpected packet");
  }
  Reader rd(r.body);
  std::string_view data = rd.view();
  if (!rd.ok() || data.empty() || data.size() > asked) return core::err("Unexpected packet");
  return std::optional<std::string_view>(data);
}

core::Result<std::string> expect_handle(const Reply& r) {
  if (r.type == FXP_STATUS) {
    OD_TRY(expect_ok(r));
    return core::err("Unexpected packet");
  }
  if (r.type != FXP_HANDLE) return core::err("Unexpected packet");
  Reader rd(r.body);
  std::string handle = rd.str();
  if (!rd.ok()) return core::err("Unexpected packet");
  return handle;
}

core::Result<std::vector<Name>> expect_names(const Reply& r) {
  if (r.type == FXP_STATUS) {
    OD_TRY(expect_ok(r));
    return core::err("Unexpected packet");
  }
  if (r.type != FXP_NAME) return core::err("Unexpected packet");
  Reader rd(r.body);
  uint32_t count = rd.u32();
  std::vector<Name> names;
  // The count comes from the server, so the loop also stops at the first failed read; a partly
  // read list is then refused as a whole.
  for (uint32_t i = 0; i < count && rd.ok(); ++i) {
    Name n;
    n.name = rd.str();
    rd.str();
    n.attrs = read_attrs(rd);
    names.push_back(std::move(n));
  }
  if (!rd.ok()) return core::err("Unexpected packet");
  return names;
}

core::Result<std::shared_ptr<Client>> Client::start(std::unique_ptr<ssh::Channel> channel,
                                                    std::chrono::milliseconds handshake_limit) {
  auto engine = std::make_shared<Engine>(std::move(channel));
  OD_TRY(handshake(*engine, handshake_limit));
  // At quit the runtime aborts its tasks: the engine stops as a close stops it.
  auto io = core::Runtime::get().spawn_task("sftp io", [engine](const core::AbortToken& abort) {
    abort.on_abort([engine] { engine->stop(); });
    engine->run();
  });
  auto client = std::make_shared<Client>(engine, std::move(io));
  ask_limits(*engine);
  return client;
}

// The stop has to come before the wait: the engine's loop otherwise runs on for as long as the
// channel stays open, and the wait with it.
Client::~Client() {
  engine_->stop();
  io_.wait();
}

namespace {

// One request whose answer is a status.
core::Status status_call(Client::Engine& e, uint8_t type,
                         const std::function<void(Writer&)>& fill) {
  Pending p = e.submit(type, fill);
  OD_ASSIGN(Reply r, e.wait(p));
  return expect_ok(r);
}

}  // namespace

core::Result<std::string> Client::open(const std::string& path, uint32_t flags) {
  Pending p = engine_->submit(FXP_OPEN, [&](Writer& w) { w.str(path).u32(flags).empty_attrs(); });
  OD_ASSIGN(Reply r, engine_->wait(p));
  return expect_handle(r);
}

core::Result<std::string> Client::opendir(const std::string& path) {
  Pending p = engine_->submit(FXP_OPENDIR, [&](Writer& w) { w.str(path); });
  OD_ASSIGN(Reply r, engine_->wait(p));
  return expect_handle(r);
}

core::Result<std::optional<std::vector<Name>>> Client::readdir(const std::string& handle) {
  Pending p = engine_->submit(FXP_READDIR, [&](Writer& w) { w.str(handle); });
  OD_ASSIGN(Reply r, engine_->wait(p));
  // The end of the folder arrives as a status, which expect_names would report as a failure, so it
  // is picked out first. A reply with zero names is an empty batch, not the end.
  if (r.type == FXP_STATUS && Reader(r.body).u32() == FX_EOF)
    return std::optional<std::vector<Name>>();
  OD_ASSIGN(std::vector<Name> names, expect_names(r));
  return std::optional<std::vector<Name>>(std::move(names));
}

core::Status Client::close(const std::string& handle) {
  return status_call(*engine_, FXP_CLOSE, [&](Writer& w) { w.str(handle); });
}

void Client::close_nowait(const std::string& handle) {
  // The returned Pending is dropped without blocking; the engine still matches the answer by id
  // and removes its entry, but a failed close goes unnoticed.
  engine_->submit(FXP_CLOSE, [&](Writer& w) { w.str(handle); });
}

core::Result<std::string> Client::realpath(const std::string& path) {
  Pending p = engine_->submit(FXP_REALPATH, [&](Writer& w) { w.str(path); });
  OD_ASSIGN(Reply r, engine_->wait(p));
  OD_ASSIGN(std::vector<Name> names, expect_names(r));
  if (names.empty()) return core::err("no file");
  return std::move(names.front().name);
}

core::Status Client::mkdir(const std::string& path) {
  return status_call(*engine_, FXP_MKDIR, [&](Writer& w) { w.str(path).empty_attrs(); });
}

core::Status Client::rmdir(const std::string& path) {
  return status_call(*engine_, FXP_RMDIR, [&](Writer& w) { w.str(path); });
}

core::Status Client::remove(const std::string& path) {
  return status_call(*engine_, FXP_REMOVE, [&](Writer& w) { w.str(path); });
}

core::Status Client::rename(const std::string& from, const std::string& to) {
  return status_call(*engine_, FXP_RENAME, [&](Writer& w) { w.str(from).str(to); });
}

core::Result<Attrs> Client::stat(const std::string& path) {
  Pending p = engine_->submit(FXP_STAT, [&](Writer& w) { w.str(path); });
  OD_ASSIGN(Reply r, engine_->wait(p));
  if (r.type == FXP_STATUS) {
    OD_TRY(expect_ok(r));
    return core::err("Unexpected packet");
  }
  if (r.type != FXP_ATTRS) return core::err("Unexpected packet");
  Reader rd(r.body);
  Attrs a = read_attrs(rd);
  if (!rd.ok()) return core::err("Unexpected packet");
  return a;
}

core::Result<std::optional<std::string>> Client::read(const std::string& handle, uint64_t offset,
                                                      uint32_t length) {
  Pending p = engine_->submit(FXP_READ, [&](Writer& w) { w.str(handle).u64(offset).u32(length); });
  OD_ASSIGN(Reply r, engine_->wait(p));
  OD_ASSIGN(auto data, expect_data(r, length));
  if (!data) return std::optional<std::string>();
  // Copies the bytes out of the reply, which ends with this call.
  return std::optional<std::string>(*data);
}

core::Status Client::write_all(const std::string& handle, std::string_view data) {
  size_t taken = 0;
  return write_from(handle, [&](size_t most) -> core::Result<std::string_view> {
    // At the end of the data substr gives an empty view, which ends the writing. With 255 KiB
    // chunks, 600 KiB goes out as 255, 255 and 90 KiB.
    std::string_view piece = data.substr(taken, most);
    taken += piece.size();
    return piece;
  });
}

core::Status Client::write_from(const std::string& handle, const Source& source) {
  const uint32_t chunk = engine_->write_size;
  // With 255 KiB chunks 4 MiB holds 16 writes; with 32 KiB chunks it would hold 128, which is cut
  // to 64. The chunk must not be zero, which is why ask_limits ignores a stated limit of 0.
  const size_t most =
      std::clamp<size_t>(kWriteBytesInFlight / chunk, kInFlight, kMaxWritesInFlight);
  std::deque<Pending> inflight;
  uint64_t offset = 0;
  bool more = true;
  while (more || !inflight.empty()) {
    while (more && inflight.size() < most) {
      OD_ASSIGN(std::string_view piece, source(chunk));
      if (piece.empty()) {
        more = false;
        break;
      }
      // submit runs the lambda and copies the piece into the packet before it returns, so the
      // source may reuse its buffer and `offset` may move on right after.
      inflight.push_back(engine_->submit(FXP_WRITE, [&](Writer& w) {
        // The 16 bytes are the handle's 4-byte length, the 8-byte offset and the data's 4-byte
        // length.
        w.reserve(handle.size() + piece.size() + 16).str(handle).u64(offset).str(piece);
      }));
      offset += piece.size();
    }
    if (inflight.empty()) break;
    // Waiting for the oldest write frees one slot for the next piece. A failure returns at once,
    // though writes already sent may still be carried out.
    OD_ASSIGN(Reply r, engine_->wait(inflight.front()));
    inflight.pop_front();
    OD_TRY(expect_ok(r));
  }
  return {};
}

core::Status Client::fsync(const std::string& handle) {
  // Success without the extension means only that nothing was asked, not that the data is on disk.
  if (!engine_->has_fsync) return {};
  return status_call(*engine_, FXP_EXTENDED,
                     [&](Writer& w) { w.str("fsync@openssh.com").str(handle); });
}

core::Status Client::read_to(const std::string& handle, const Sink& sink) {
  // A data reply carries neither offset nor length, so both are kept beside the request.
  struct Read {
    uint64_t offset;
    uint32_t length;
    Pending pending;
  };
  std::deque<Read> inflight;
  // `size` counts the bytes accepted so far, and `next` is where the next request starts; they
  // differ by what is in flight.
  uint64_t size = 0, next = 0;
  uint32_t read_size = kFirstReadSize;
  for (;;) {
    while (inflight.size() < kInFlight) {
      inflight.push_back({next, read_size, engine_->submit(FXP_READ, [&](Writer& w) {
                            w.str(handle).u64(next).u32(read_size);
                          })});
      next += read_size;
    }
    Read front = std::move(inflight.front());
    inflight.pop_front();
    // Outdated reads are waited for as well, but their content is not looked at, so an end-of-file
    // answer from beyond a short read cannot end the transfer early.
    OD_ASSIGN(Reply r, engine_->wait(front.pending));
    // Answers beyond a short read are asked again from where it stopped.
    if (front.offset != size) continue;
    OD_ASSIGN(auto answer, expect_data(r, front.length));
    if (!answer) return {};
    std::string_view data = *answer;
    size += data.size();
    // If the read at 0 brings 64 KiB of the 255 KiB asked for, reading resumes at 64 KiB in 64 KiB
    // steps, and the 15 reads queued from 255 KiB on are passed over. The 4096 floor keeps a tail
    // of a few bytes from shrinking the requests to that size.
    if (data.size() < front.length) {
      next = size;
      read_size = std::max<uint32_t>(static_cast<uint32_t>(data.size()), 4096);
    }
    OD_TRY(sink(data));
  }
}

}  // namespace sftp
