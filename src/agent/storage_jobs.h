#pragma once
// Whole files between the remote machine and the user's storage on the
// platform ("Dosyalarım"), spooled through an unnamed temporary file so that
// neither direction holds the file in memory; a spool is bounded by the job's
// "maxBytes" and by the free space of its file system.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "agent/sftp_jobs.h"

namespace agent {

// Streams `size` bytes of `file` as the one part "file" of a multipart POST and
// answers {"fileId","fileName","size"} from the platform's reply.
core::Result<core::Json> upload_to_storage(core::AppHandle& app, std::FILE* file, uint64_t size,
                                           const std::string& name,
                                           std::optional<int64_t> folder_id,
                                           const core::AbortToken* stop = nullptr);
// Streams the stored file into `out`, piece by piece; an error of `out` ends
// the download and is its error.
core::Status download_from_storage(core::AppHandle& app, const std::string& file_id,
                                   const std::function<core::Status(std::string_view)>& out,
                                   const core::AbortToken* stop = nullptr);

// "sftp_fetch": the remote file at the path into the storage.
core::Result<core::Json> fetch_to_storage(const SftpCall& c);
// "sftp_put": the stored file "fileId" to the remote path, created once it has arrived whole.
core::Result<core::Json> put_from_storage(const SftpCall& c);

// The name a fetched file is stored under: the path's last segment, "dosya" when empty.
std::string upload_name(const std::string& path);

}  // namespace agent
