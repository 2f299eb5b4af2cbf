#pragma once
// The file operations on an open SFTP session, answering the page's JSON.

#include <string>

#include "core/json.h"
#include "core/result.h"
#include "sftp/session.h"

namespace sftp {

// A listing row: {"name","is_dir","size","mtime","permissions"}, the name decoded lossily.
core::Json file_entry(const Name& n);

// The folder's entries without "." and "..": the batch the server sent last first.
core::Result<core::Json> sftp_list(SftpState& st, const std::string& id, const std::string& path);
core::Result<core::Json> sftp_realpath(SftpState& st, const std::string& id,
                                       const std::string& path);
core::Status sftp_mkdir(SftpState& st, const std::string& id, const std::string& path);
core::Status sftp_rename(SftpState& st, const std::string& id, const std::string& from,
                         const std::string& to);
core::Status sftp_remove(SftpState& st, const std::string& id, const std::string& path,
                         bool is_dir);
core::Status sftp_upload(SftpState& st, const std::string& id, const std::string& local_path,
                         const std::string& remote_path);
core::Status sftp_download(SftpState& st, const std::string& id, const std::string& remote_path,
                           const std::string& local_path);

}  // namespace sftp
