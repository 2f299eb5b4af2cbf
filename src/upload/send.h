#pragma once
// upload_send: streams a staged upload as one multipart request.

#include <optional>
#include <string>
#include <string_view>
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

// An answer's body as UTF-8, decoded by the charset that `content_type` names
// (UTF-8 when it names none or one that iconv does not know).
std::string body_text(std::string_view body, std::string_view content_type);

// Answers {status, body} for any HTTP status, or the error text.
core::Result<core::Json> send_upload(core::AppHandle& app, UploadState& st, const SendArgs& args);

}  // namespace upload
