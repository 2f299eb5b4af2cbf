#pragma once
// An SFTP version 3 client over one SSH channel. One thread owns the channel
// and does all its I/O; any number of threads send requests at once, answers
// are matched by request id, and transfers keep several requests in flight,
// so a listing is answered while a large transfer runs on the same session.
// Failures read as the SFTP failure texts ("No such file: ...", "Timeout",
// "sender dropped", "I/O: ...", "Unexpected packet", "no file").

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "sftp/wire.h"
#include "ssh/client.h"

namespace sftp {

class Client {
 public:
  static constexpr std::chrono::milliseconds kHandshakeLimit{30000};
  // Runs the version 3 handshake on a channel whose "sftp" subsystem was
  // requested; it fails with "Timeout" when it has not ended within the limit.
  static core::Result<std::shared_ptr<Client>> start(
      std::unique_ptr<ssh::Channel> channel,
      std::chrono::milliseconds handshake_limit = kHandshakeLimit);
  // Stops the I/O thread and waits for it; requests still waiting fail with
  // "sender dropped".
  ~Client();

  core::Result<std::string> open(const std::string& path, uint32_t flags);
  core::Result<std::string> opendir(const std::string& path);
  // The next batch of a folder's entries, or nothing at its end.
  core::Result<std::optional<std::vector<Name>>> readdir(const std::string& handle);
  core::Status close(const std::string& handle);
  void close_nowait(const std::string& handle);
  core::Result<std::string> realpath(const std::string& path);
  core::Status mkdir(const std::string& path);
  core::Status rmdir(const std::string& path);
  core::Status remove(const std::string& path);
  core::Status rename(const std::string& from, const std::string& to);
  // The attributes of a path, following symbolic links.
  core::Result<Attrs> stat(const std::string& path);
  // One read of up to `length` bytes at `offset`; nothing at the end of the file.
  core::Result<std::optional<std::string>> read(const std::string& handle, uint64_t offset,
                                                uint32_t length);
  // Writes `data` from offset 0 and waits until every write is acknowledged.
  core::Status write_all(const std::string& handle, std::string_view data);
  // Writes from offset 0 what `source` hands out, up to the size it is asked
  // for each time, until it hands out nothing; several writes stay in flight
  // and every one is acknowledged before this returns. A failing source ends
  // the writing with its failure. The view must stay valid until the next call.
  using Source = std::function<core::Result<std::string_view>(size_t most)>;
  core::Status write_from(const std::string& handle, const Source& source);
  // Asks the server to commit the file to disk when it offers fsync@openssh.com.
  core::Status fsync(const std::string& handle);
  // Reads from offset 0 until the server reports the end and hands the
  // content to `sink` in order, piece by piece as it arrives, while further
  // reads are in flight. A failing sink ends the reading with its failure.
  using Sink = std::function<core::Status(std::string_view)>;
  core::Status read_to(const std::string& handle, const Sink& sink);

  struct Engine;
  Client(std::shared_ptr<Engine> engine, core::TaskHandle io)
      : engine_(std::move(engine)), io_(std::move(io)) {}

 private:
  std::shared_ptr<Engine> engine_;
  core::TaskHandle io_;
};

}  // namespace sftp
