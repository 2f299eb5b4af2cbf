#include "core/text.h"
#include "lib/router/router.h"
#include "upload/send.h"
#include "upload/upload.h"

namespace upload {
namespace {

// A header value of tabs and visible ASCII (the blank included) only.
bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

// The host marks a JSON body handed to a raw-body command with a JSON content type.
bool json_body(const lib::Call& c) {
  return core::ascii_lower(c.header("content-type").value_or("")).starts_with("application/json");
}

}  // namespace

void register_commands(lib::Router& r) {
  using lib::Call;
  using lib::Json;
  r.add({"upload_cancel",
         lib::Runs::task,
         {lib::text("id")},
         {"UploadState"},
         [](Call& c) -> core::Result<Json> {
           cancel_upload(c.app.state<UploadState>(), c.args.text("id"));
           return Json();
         }});
  r.add({"upload_send",
         lib::Runs::task,
         {lib::record<SendArgs>("args", "SendArgs", decode_send_args)},
         {"application", "UploadState"},
         [](Call& c) -> core::Result<Json> {
           return send_upload(c.app, c.app.state<UploadState>(), c.args.record<SendArgs>("args"));
         }});
  lib::Command chunk{
      "upload_chunk", lib::Runs::task, {}, {"UploadState"}, [](Call& c) -> core::Result<Json> {
        auto id = c.header("x-upload-id");
        if (!id || !visible_ascii(*id)) return core::err("x-upload-id yok");
        if (json_body(c)) return core::err("ham gövde bekleniyor");
        OD_ASSIGN(uint64_t written, append_chunk(c.app.state<UploadState>(), *id, c.body));
        return written;
      }};
  chunk.raw_body = true;
  r.add(std::move(chunk));
  r.add({"upload_open",
         lib::Runs::task,
         {lib::text("id")},
         {"application", "UploadState"},
         [](Call& c) -> core::Result<Json> {
           OD_TRY(open_upload(c.app, c.app.state<UploadState>(), c.args.text("id")));
           return Json();
         }});
  r.add({"upload_open_chosen",
         lib::Runs::task,
         {lib::text("id"), lib::text("name"), lib::integer("size"), lib::integer("modified")},
         {"UploadState"},
         [](Call& c) -> core::Result<Json> {
           OD_ASSIGN(bool opened,
                     open_chosen(c.app.state<UploadState>(), c.args.text("id"), c.args.text("name"),
                                 c.args.integer("size"), c.args.integer("modified")));
           return opened;
         }});
  // A drop whose event reached the page without files: the files the host saw
  // dropped, as the page's File objects would show them, to open by
  // `upload_open_chosen`. Each drop's list is answered once.
  r.add({"upload_take_dropped",
         lib::Runs::task,
         {},
         {"UploadState"},
         [](Call& c) -> core::Result<Json> {
           Json files = Json::array();
           for (const ChosenFile& f : take_dropped(c.app.state<UploadState>()))
             files.push_back({{"name", f.path.filename().string()},
                              {"size", f.size},
                              {"modified", f.modified_ms}});
           return files;
         }});
}

}  // namespace upload
