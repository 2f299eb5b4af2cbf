/*
 * Puts the SFTP operations within reach of the router: each row names a command, its typed
 * arguments, what it is injected with and a handler that passes the arguments to the matching
 * function together with the shared SftpState. Statuses become null or an error, while listings
 * and resolved paths are returned as they come. Uploads and downloads take a detour through
 * transfer(), which records them as running and announces their end.
 */
#include "sftp/commands.h"

#include "sftp/file_ops.h"

#include <functional>

#include "core/text.h"

namespace sftp {
namespace {

using lib::Call;
using Answer = core::Result<core::Json>;

SftpState& state(Call& c) {
  return c.app.state<SftpState>();
}
const std::string& id(Call& c) {
  return c.args.text("sessionId");
}

// Runs a download or upload as one of the transfers in flight, and tells its
// end also as an "sftp://transfer_ended" event ({sessionId, direction,
// remotePath, localPath, error: text or null}): a page loaded again while it
// ran never gets the command's answer.
Answer transfer(Call& c, bool upload, const std::function<core::Status()>& run) {
  // Copied before the run, so that the record of the running transfer and the event name the same
  // paths.
  Transfer t{id(c), upload, c.args.text("remotePath"), c.args.text("localPath")};
  core::Status done;
  {
    // The inner scope ends the record before the event goes out, so a listener that reacts to the
    // event does not find this transfer still registered by this object.
    RunningTransfer running(state(c), t);
    done = run();
  }
  // Remote and local names may hold bytes that are not UTF-8, which JSON text cannot carry, so the
  // event's paths may differ from the real ones and are fit for display rather than for reuse.
  c.app.emit("sftp://transfer_ended", {{"sessionId", t.session_id},
                                       {"direction", upload ? "upload" : "download"},
                                       {"remotePath", core::lossy_utf8(t.remote_path)},
                                       {"localPath", core::lossy_utf8(t.local_path)},
                                       {"error", done ? core::Json() : core::Json(done.error())}});
  // `done` is moved from only here, after the event has read its error.
  return lib::null_or_error(std::move(done));
}

}  // namespace

void register_commands(lib::Router& r) {
  using lib::boolean;
  using lib::optional;
  using lib::text;
  // Shared by the rows that need only the session state; those that emit events or pass the
  // application on list "application" as well.
  const std::vector<std::string> injected = {"SftpState"};
  r.add({"sftp_close", lib::Runs::task, {text("sessionId")}, injected, [](Call& c) -> Answer {
           sftp_close(state(c), id(c));
           return core::Json();
         }});
  r.add({"sftp_rename",
         lib::Runs::task,
         {text("sessionId"), text("from"), text("to")},
         injected,
         [](Call& c) -> Answer {
           return lib::null_or_error(
               sftp_rename(state(c), id(c), c.args.text("from"), c.args.text("to")));
         }});
  r.add({"sftp_remove",
         lib::Runs::task,
         {text("sessionId"), text("path"), boolean("isDir")},
         injected,
         [](Call& c) -> Answer {
           return lib::null_or_error(
               sftp_remove(state(c), id(c), c.args.text("path"), c.args.boolean("isDir")));
         }});
  r.add({"sftp_mkdir",
         lib::Runs::task,
         {text("sessionId"), text("path")},
         injected,
         [](Call& c) -> Answer {
           return lib::null_or_error(sftp_mkdir(state(c), id(c), c.args.text("path")));
         }});
  r.add({"sftp_upload",
         lib::Runs::task,
         {text("sessionId"), text("localPath"), text("remotePath")},
         {"application", "SftpState"},
         [](Call& c) -> Answer {
           // The inner lambda holds `c` by reference, which is sound because transfer() runs it
           // before returning.
           return transfer(c, true, [&] {
             return sftp_upload(state(c), id(c), c.args.text("localPath"),
                                c.args.text("remotePath"));
           });
         }});
  r.add({"sftp_download",
         lib::Runs::task,
         {text("sessionId"), text("remotePath"), text("localPath")},
         {"application", "SftpState"},
         [](Call& c) -> Answer {
           // Remote and local trade places compared with the upload, but transfer() fetches both
           // by name, so the event has the same shape for either direction.
           return transfer(c, false, [&] {
             return sftp_download(state(c), id(c), c.args.text("remotePath"),
                                  c.args.text("localPath"));
           });
         }});
  r.add({"sftp_list",
         lib::Runs::task,
         {text("sessionId"), text("path")},
         injected,
         [](Call& c) -> Answer {
           auto listed = sftp_list(state(c), id(c), c.args.text("path"));
           // Only a folder that could be listed is noted; a failed listing leaves what was noted
           // before untouched.
           if (listed) note_folder(state(c), id(c), c.args.text("path"));
           return listed;
         }});
  r.add({"sftp_realpath",
         lib::Runs::task,
         {text("sessionId"), text("path")},
         injected,
         [](Call& c) -> Answer { return sftp_realpath(state(c), id(c), c.args.text("path")); }});
  r.add({"sftp_connect",
         lib::Runs::task,
         {text("sessionId"), lib::text("host"), lib::u16("port"), text("username"),
          optional(text("password")), optional(text("privateKey"))},
         {"application", "SftpState"},
         [](Call& c) -> Answer {
           // Password and private key may each be absent and are passed on as optionals; this row
           // does not insist on either.
           return lib::null_or_error(sftp_connect(c.app, state(c), id(c), c.args.text("host"),
                                                  c.args.u16("port"), c.args.text("username"),
                                                  c.args.opt_text("password"),
                                                  c.args.opt_text("privateKey")));
         }});
}

}  // namespace sftp
