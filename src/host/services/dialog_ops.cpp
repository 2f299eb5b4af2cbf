// The dialog service: GTK's native file chooser for open and save, and a
// message dialog. Each is shown without a nested main loop and answers when
// the user responds; a chooser that is cancelled or closed answers null.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/json_read.h"
#include "core/text.h"
#include "host/file_choice.h"
#include "host/host.h"
#include "host/services/scope.h"
#include "host/services/services.h"

namespace host {
namespace {

using core::Json;
namespace fs = core::fs;

// One entry of the chooser's filter list. Extensions come without their dot, or as "*" for every
// file; pattern_for turns them into patterns.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// Its signature fits core::list_of, so read_chooser uses it for each element of "filters". The
// name may be left out, the extensions may not.
core::Result<Filter> read_filter(const Json& v) {
  OD_ASSIGN(auto f, core::FieldReader::of(v, "a filter {name, extensions}"));
  OD_ASSIGN(std::string name, f.or_default("name", core::read_text, std::string()));
  OD_ASSIGN(auto extensions, f.req("extensions", core::list_of<std::string, core::read_text>));
  return Filter{std::move(name), std::move(extensions)};
}

struct ChooserRequest {
  std::optional<std::string> title, default_path;
  bool directory = false, multiple = false;
  std::vector<Filter> filters;
};

// Reads the options of both open and save. Every field may be missing, but one that fails to read
// ends the call before a dialog exists.
core::Result<ChooserRequest> read_chooser(const Json& args) {
  OD_ASSIGN(auto f, core::FieldReader::of(args, "the dialog options"));
  ChooserRequest r;
  OD_ASSIGN(r.title, f.opt("title", core::read_text));
  OD_ASSIGN(r.default_path, f.opt("defaultPath", core::read_text));
  OD_ASSIGN(r.directory, f.or_default("directory", core::read_bool, false));
  OD_ASSIGN(r.multiple, f.or_default("multiple", core::read_bool, false));
  OD_ASSIGN(r.filters, f.or_default("filters", core::list_of<Filter, read_filter>, {}));
  return r;
}

// "zip" becomes "*.[zZ][iI][pP]": file systems keep the case of a name, so a
// filter matches the extension in either case.
std::string pattern_for(const std::string& extension) {
  // Without this case "*" would become "*.*", which misses names that have no dot.
  if (extension == "*") return "*";
  std::string out = "*.";
  for (char ch : extension) {
    // Only ASCII letters get a bracket pair; digits, dots and the bytes of other UTF-8 letters are
    // copied: "7z" becomes "*.7[zZ]" and "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
    if (g_ascii_isalpha(ch))
      out += {'[', g_ascii_tolower(ch), g_ascii_toupper(ch), ']'};
    else
      out += ch;
  }
  return out;
}

// A folder opens the chooser there; a file path opens its folder and selects
// the file (open) or proposes its name (save); a bare name is only proposed.
void apply_default_path(GtkFileChooser* chooser, const std::string& text, bool save) {
  // With an error code passed in, a path that cannot be examined counts as absent instead of
  // throwing out of a GTK call.
  std::error_code ec;
  fs::path path(text);
  if (path.is_absolute() && fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    // Going on would propose the folder's own name as a file name when saving.
    return;
  }
  // For "/home/u/new.txt" that does not exist yet, the chooser opens in /home/u; save then
  // proposes "new.txt", while open selects nothing. If the parent is missing too, save still
  // proposes the name.
  if (path.is_absolute() && fs::is_directory(path.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  if (save)
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  else if (path.is_absolute() && fs::exists(path, ec))
    gtk_file_chooser_select_filename(chooser, path.c_str());
}

// What the response handler needs once show_chooser has returned. It lives on the heap, with the
// signal connection as its only holder until the response arrives.
struct PendingChooser {
  lib::Reply reply;
  bool list;  // answer a list of paths rather than one
  bool directory, save;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Ownership is taken back first, so every return below frees it.
  std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
  // Disconnected before the dialog is finished, so that no further response can reach the handler
  // with a freed pointer.
  g_signal_handlers_disconnect_by_data(dialog, data);
  Json paths = Json::array();
  // What the user chose is theirs to give: it joins the file services' scope.
  for (const auto& file : finish_chooser(dialog, response)) {
    // The grant takes the path as the chooser gave it, before it is turned into text for the
    // answer. A chosen folder and a save target pass true as the last argument, a file picked to
    // open passes false.
    grant_chosen(file, pending->directory, pending->directory || pending->save);
    paths.push_back(core::lossy_utf8(file));
  }
  // Nothing chosen is null even when a list was asked for; with `list` set, a single file still
  // comes as a list of one.
  if (paths.empty()) return pending->reply(Json());
  pending->reply(pending->list ? paths : paths[0]);
}

// `reply` is used on one of two ways: at once when the options are bad, or moved into the pending
// record and called by the handler. The function itself returns while the dialog is still open.
void show_chooser(const Json& args, lib::Reply reply, bool save) {
  auto req = read_chooser(args);
  if (!req) return reply(core::errf("invalid args: {}", req.error()));
  // Save wins over "directory", which is ignored then.
  GtkFileChooserAction action = save             ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : req->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Untitled, GTK would title the chooser with the program's name: name the act.
  const char* title = req->title ? req->title->c_str()
                      : save     ? "Kaydet"
                      : action == GTK_FILE_CHOOSER_ACTION_OPEN
                          ? (req->multiple ? "Dosyaları seç" : "Dosya seç")
                          : "Klasör seç";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, Host::get().window(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // GTK's save mode takes a single name, so "multiple" counts only for opening.
  gtk_file_chooser_set_select_multiple(chooser, !save && req->multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  for (const Filter& f : req->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // A file passes the filter when any one of its patterns matches. The chooser takes over the
    // new filter's floating reference, so it is not released here.
    for (const std::string& e : f.extensions)
      gtk_file_filter_add_pattern(filter, pattern_for(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (req->default_path) apply_default_path(chooser, *req->default_path, save);
  auto* pending =
      new PendingChooser{std::move(reply), !save && req->multiple, !save && req->directory, save};
  // Connected before the dialog is shown, so no response can be missed; from here on the handler
  // owns `pending`.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageRequest {
  std::string message, title;
  GtkMessageType type = GTK_MESSAGE_INFO;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
};

// Kind and buttons are closed sets: an unknown word, or "Info" with a capital, is an error and not
// a silent default.
core::Result<MessageRequest> read_message(const Json& args) {
  OD_ASSIGN(auto f, core::FieldReader::of(args, "the dialog options"));
  MessageRequest r;
  OD_ASSIGN(r.message, f.req("message", core::read_text));
  OD_ASSIGN(auto title, f.opt("title", core::read_text));
  // Only a missing title falls back to the product name; an empty one is kept as given.
  r.title = title ? *title : std::string(app_context().product_name);
  OD_ASSIGN(std::string kind, f.or_default("kind", core::read_text, std::string("info")));
  if (kind == "warning")
    r.type = GTK_MESSAGE_WARNING;
  else if (kind == "error")
    r.type = GTK_MESSAGE_ERROR;
  else if (kind != "info")
    return core::errf("unknown kind `{}`, expected info, warning or error", kind);
  OD_ASSIGN(std::string buttons, f.or_default("buttons", core::read_text, std::string("ok")));
  if (buttons == "ok-cancel")
    r.buttons = GTK_BUTTONS_OK_CANCEL;
  else if (buttons == "yes-no")
    r.buttons = GTK_BUTTONS_YES_NO;
  else if (buttons != "ok")
    return core::errf("unknown buttons `{}`, expected ok, ok-cancel or yes-no", buttons);
  return r;
}

struct PendingMessage {
  lib::Reply reply;
  bool choice;  // two buttons: answer which one
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // The same ownership steps as for the chooser: take the record back, disconnect, then destroy
  // the dialog, all before the page is answered.
  std::unique_ptr<PendingMessage> pending(static_cast<PendingMessage*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!pending->choice) return pending->reply(Json());
  // Cancel, No and closing the window, which GTK reports as a response of its own, all answer
  // false. With a lone OK button the answer is null however the dialog ended.
  pending->reply(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

void show_message(const Json& args, lib::Reply reply) {
  auto req = read_message(args);
  if (!req) return reply(core::errf("invalid args: {}", req.error()));
  // The text goes through "%s" because GTK reads this argument as a printf format; a message such
  // as "100% done" would otherwise be misread.
  GtkWidget* dialog = gtk_message_dialog_new(Host::get().window(), GTK_DIALOG_MODAL, req->type,
                                             req->buttons, "%s", req->message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), req->title.c_str());
  auto* pending = new PendingMessage{std::move(reply), req->buttons != GTK_BUTTONS_OK};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

// The plain function slot is null and the one taking a Reply is filled, since the answer comes
// only after the user responds.
void add_dialog_ops(ServiceOps& ops) {
  ops["plugin:dialog|open"] = {true, nullptr,
                               [](const Json& a, core::AppHandle&, lib::Reply reply) {
                                 show_chooser(a, std::move(reply), false);
                               }};
  ops["plugin:dialog|save"] = {true, nullptr,
                               [](const Json& a, core::AppHandle&, lib::Reply reply) {
                                 show_chooser(a, std::move(reply), true);
                               }};
  ops["plugin:dialog|message"] = {
      true, nullptr,
      [](const Json& a, core::AppHandle&, lib::Reply reply) { show_message(a, std::move(reply)); }};
}

}  // namespace host
