/*
 * Publishes the SSH terminal functions to the router as named commands and reads private-key files
 * for the user. Each registration names the command, where it runs, its arguments and the state it
 * needs, followed by a handler that unpacks the arguments and calls the function. Work that can
 * block, reading a file or connecting, runs as a task; the remaining commands run on the main
 * thread.
 */
#include "ssh/commands.h"

#include "core/paths.h"
#include "core/text.h"
#include "ssh/terminal.h"

namespace ssh {

core::Result<std::string> ssh_read_key_file(const std::string& path) {
  constexpr size_t kMaxKeyFile = 65536;
  // Asking for one byte more than the limit separates a file of exactly 65536 bytes, which is
  // accepted, from a longer one, without reading all of a huge file.
  auto text = core::read_file(path, kMaxKeyFile + 1);
  if (!text) return core::errf("Dosya okunamadı: {}", text.error());
  if (text->size() > kMaxKeyFile)
    return core::err("Bu bir anahtar dosyasına benzemiyor (64 KB'dan büyük)");
  // The text goes back to the caller as a JSON string, which must be UTF-8.
  if (!core::is_utf8(*text))
    return core::err("Dosya okunamadı: stream did not contain valid UTF-8");
  // The phrase occurs in the header of OpenSSH, RSA and encrypted PEM keys but not in a normal
  // .pub file. This is only a marker test: the key is not decoded here, so a damaged one still
  // passes.
  if (text->find("PRIVATE KEY") == std::string::npos)
    return core::err(
        "Dosyada özel anahtar bulunamadı (PEM/OpenSSH 'PRIVATE KEY' bloğu yok). .pub dosyasını "
        "değil, özel anahtarı seç.");
  return std::move(text).value();
}

// ssh_write, ssh_resize, ssh_ack and ssh_close only queue an instruction for the
// session's own task, its one writer, so they run where they arrive: a task of
// the blocking pool each could reach the queue in either order, and keystrokes
// must reach the shell in the order they were typed.
void register_commands(lib::Router& r) {
  using lib::optional;
  using lib::text;
  using lib::u16;
  using lib::u32;
  // The state list is empty because the handler uses nothing but its path argument.
  r.add({"ssh_read_key_file",
         lib::Runs::task,
         {text("path")},
         {},
         [](lib::Call& c) -> core::Result<core::Json> {
           OD_ASSIGN(std::string key, ssh_read_key_file(c.args.text("path")));
           return core::Json(std::move(key));
         }});
  r.add({"ssh_close",
         lib::Runs::main_thread,
         {text("sessionId")},
         {"SshState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           ssh_close(c.app.state<SshState>(), c.args.text("sessionId"));
           return core::Json();
         }});
  r.add({"ssh_resize",
         lib::Runs::main_thread,
         {text("sessionId"), u32("cols"), u32("rows")},
         {"SshState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           ssh_resize(c.app.state<SshState>(), c.args.text("sessionId"), c.args.u32("cols"),
                      c.args.u32("rows"));
           return core::Json();
         }});
  r.add({"ssh_ack",
         lib::Runs::main_thread,
         {text("sessionId"), u32("bytes")},
         {"SshState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           ssh_ack(c.app.state<SshState>(), c.args.text("sessionId"), c.args.u32("bytes"));
           return core::Json();
         }});
  r.add({"ssh_write",
         lib::Runs::main_thread,
         {text("sessionId"), text("data")},
         {"SshState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           // A failure of ssh_write is returned to the caller, whereas the close, resize and ack
           // handlers always answer with an empty result.
           OD_TRY(
               ssh_write(c.app.state<SshState>(), c.args.text("sessionId"), c.args.text("data")));
           return core::Json();
         }});
  // The handler also hands c.app to ssh_connect, hence "application" beside "SshState" in the
  // list. The password and the key are both optional, and an absent one is passed on as such.
  r.add({"ssh_connect",
         lib::Runs::task,
         {text("sessionId"), text("host"), u16("port"), text("username"),
          optional(text("password")), optional(text("privateKey")), u32("cols"), u32("rows")},
         {"application", "SshState"},
         [](lib::Call& c) -> core::Result<core::Json> {
           OD_TRY(ssh_connect(c.app, c.app.state<SshState>(), c.args.text("sessionId"),
                              c.args.text("host"), c.args.u16("port"), c.args.text("username"),
                              c.args.opt_text("password"), c.args.opt_text("privateKey"),
                              c.args.u32("cols"), c.args.u32("rows")));
           return core::Json();
         }});
}

}  // namespace ssh
