#pragma once
// The SFTP kinds and the storage transfers, each on an SFTP session that the
// SSH frame has started; one request at a time.

#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"
#include "core/runtime.h"
#include "sftp/client.h"

namespace agent {

// What an SFTP kind works with; `stop` fires when the job's time is up.
struct SftpCall {
  core::AppHandle& app;
  sftp::Client& client;
  const std::string& path;
  const core::Json& args;
  const core::AbortToken& stop;
};

using SftpJob = core::Result<core::Json> (*)(const SftpCall& c);

// The handler of an SFTP kind, or null for a kind that has none.
SftpJob sftp_job(std::string_view kind);

// The bytes of one remote read or write request.
inline constexpr uint32_t kSftpPiece = 64 * 1024;

// An open remote file; one not closed by finish() is closed without waiting
// when it goes out of scope.
class RemoteFile {
 public:
  RemoteFile(sftp::Client& client, std::string handle)
      : client_(client), handle_(std::move(handle)) {}
  ~RemoteFile() {
    if (open_) client_.close_nowait(handle_);
  }
  RemoteFile(const RemoteFile&) = delete;
  RemoteFile& operator=(const RemoteFile&) = delete;
  const std::string& handle() const { return handle_; }

  // Flushes and closes a written file; errors of both are ignored.
  void finish() {
    (void)client_.fsync(handle_);
    (void)client_.close(handle_);
    open_ = false;
  }

 private:
  sftp::Client& client_;
  std::string handle_;
  bool open_ = true;
};

}  // namespace agent
