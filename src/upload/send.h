#pragma once
// upload_send: streams a staged upload as one multipart request.

#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/json.h"
#include "upload/multipart.h"
#include "upload/upload.h"

namespace upload {

struct SendArgs {
  std::string id;
  std::string url;
  std::string method = "POST";
  std::string field = "file";
  std::string file_name;
  std::optional<std::string> mime;
  std::vector<Pair> fields;
  std::vector<Pair> headers;
};

core::Result<SendArgs> decode_send_args(const core::Json& v);

// The configured API origin ($OMNIDESK_API_ORIGIN, else https://api.mirola.app).
std::string api_origin();

// Sends only to the API origin over https, or to loopback.
bool allowed_target(std::string_view url);

// Answers {status, body} for any HTTP status, or the error text.
core::Result<core::Json> send_upload(core::AppHandle& app, UploadState& st, const SendArgs& args);

}  // namespace upload
