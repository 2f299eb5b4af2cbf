// Test builds only: `test_dialog_respond` answers the dialog on screen the way
// a user would. It waits for a chooser or message dialog to show, puts the
// given paths into a chooser (folder, selection or name) and waits until the
// chooser itself reports them, then clicks the button of the response
// ("accept", "cancel", "ok", "yes", "no") or closes the dialog ("close").
// It answers what the dialog showed: title, action, filters, text, type.

#include "host/test_hooks.h"

#ifdef OMNIDESK_TEST_HOOKS
#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "core/paths.h"
#include "host/host.h"
#include "lib/commands.h"

namespace host {
namespace {

using core::Json;
namespace fs = core::fs;

// The caller owns both the list and the strings in it, so the names are copied out and everything
// is freed together.
std::vector<std::string> chosen(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) out.emplace_back(static_cast<const char*>(n->data));
  g_slist_free_full(names, g_free);
  return out;
}

// Maps the response names of the command to GTK's ids. describe_message also walks it to find out
// which buttons a dialog has, so its order is the order of the reported names.
const std::pair<const char*, GtkResponseType> kResponses[] = {{"accept", GTK_RESPONSE_ACCEPT},
                                                              {"ok", GTK_RESPONSE_OK},
                                                              {"cancel", GTK_RESPONSE_CANCEL},
                                                              {"yes", GTK_RESPONSE_YES},
                                                              {"no", GTK_RESPONSE_NO}};

Json describe_chooser(GtkWindow* dialog) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Indexed by GtkFileChooserAction, whose values run from 0 for open to 3 for create-folder, so
  // the order must stay.
  static const char* const actions[] = {"open", "save", "select-folder", "create-folder"};
  Json filters = Json::array();
  GSList* list = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = list; f; f = f->next)
    filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  // Only the list belongs to the caller; the filters stay with the chooser, so they are not
  // released.
  g_slist_free(list);
  return {{"dialog", "chooser"},
          {"action", actions[gtk_file_chooser_get_action(chooser)]},
          {"multiple", bool(gtk_file_chooser_get_select_multiple(chooser))},
          {"filters", filters}};
}

Json describe_message(GtkWindow* dialog) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  gchar* text = nullptr;
  // g_object_get hands out a copy of the text, which is freed once the JSON holds its own.
  g_object_get(dialog, "message-type", &type, "text", &text, nullptr);
  // Indexed by GtkMessageType, from 0 for info to 4 for other.
  static const char* const types[] = {"info", "warning", "question", "error", "other"};
  Json buttons = Json::array();
  // A dialog with OK and Cancel buttons gives ["ok", "cancel"], whatever their order on screen.
  // "accept" is never reported for a message dialog.
  for (auto [name, id] : kResponses)
    if (id != GTK_RESPONSE_ACCEPT && gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id))
      buttons.push_back(name);
  Json out = {{"dialog", "message"},
              {"type", types[type]},
              {"text", text ? text : ""},
              {"buttons", buttons}};
  g_free(text);
  return out;
}

// The chooser's file list (its one tree view).
GtkTreeView* file_list(GtkWidget* w) {
  // Searches depth first and stops at the first tree view; null means that there is none below
  // this widget.
  if (GTK_IS_TREE_VIEW(w)) return GTK_TREE_VIEW(w);
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkTreeView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* c = children; c && !found; c = c->next) found = file_list(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Holds the state of one answer across several tries. step() is called repeatedly until it returns
// a value: nothing means try again, while a result, good or bad, ends the wait. Only placed_
// changes between tries.
class DialogAnswer {
 public:
  DialogAnswer(std::string response, std::vector<std::string> paths)
      : response_(std::move(response)), paths_(std::move(paths)) {}

  // One try on the main thread; nothing while the dialog is not ready yet.
  std::optional<core::Result<Json>> step() {
    GtkWindow* dialog = shown_dialog();
    if (!dialog) return std::nullopt;
    bool chooser = GTK_IS_FILE_CHOOSER_DIALOG(dialog);
    // Without paths the chooser is answered as it stands. With paths it must first report them, or
    // the click would return some other selection.
    if (chooser && !paths_.empty() && !place(GTK_FILE_CHOOSER(dialog))) return std::nullopt;
    // The description is taken before the click, because the response may destroy the dialog.
    Json seen = chooser ? describe_chooser(dialog) : describe_message(dialog);
    const char* title = gtk_window_get_title(dialog);
    seen["title"] = title ? title : "";
    seen["modal"] = bool(gtk_window_get_modal(dialog));
    seen["overMain"] = gtk_window_get_transient_for(dialog) == Host::get().window();
    OD_TRY(respond(GTK_DIALOG(dialog)));
    return seen;
  }

 private:
  static GtkWindow* shown_dialog() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    // Dialogs that exist but are not mapped are passed over. With several on screen, the last one
    // in the list is taken.
    for (GList* w = all; w; w = w->next)
      if ((GTK_IS_FILE_CHOOSER_DIALOG(w->data) || GTK_IS_MESSAGE_DIALOG(w->data)) &&
          gtk_widget_get_mapped(GTK_WIDGET(w->data)))
        found = GTK_WINDOW(w->data);
    g_list_free(all);
    return found;
  }

  // Puts the paths into the chooser once; true when the chooser reports them.
  bool place(GtkFileChooser* chooser) {
    // Relies on step() calling this only with at least one path. All files are expected in the
    // folder of the first.
    fs::path first(paths_.front());
    GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
    // Setting the folder starts loading it in the background, so the first try only sets it and
    // reports not ready. Setting it again on every try would restart the loading.
    if (!placed_) {
      placed_ = true;
      if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
        gtk_file_chooser_set_current_folder(chooser, first.c_str());
      } else {
        // For "/tmp/a/b.txt" the folder becomes "/tmp/a", and a save dialog also gets the name
        // "b.txt".
        gtk_file_chooser_set_current_folder(chooser, first.parent_path().c_str());
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
          gtk_file_chooser_set_current_name(chooser, first.filename().c_str());
      }
      return false;
    }
    // Repeated on each try, since the rows appear only when the folder has loaded.
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) select_all(chooser);
    auto now = chosen(chooser), wanted = paths_;
    // Sorting makes the order irrelevant, but the strings must match exactly, so the paths have to
    // be spelled the way the chooser reports them.
    std::sort(now.begin(), now.end());
    std::sort(wanted.begin(), wanted.end());
    return now == wanted;
  }

  // Selecting a file moves the cursor, which drops the rest of the selection;
  // so each row is found that way and then added, as a Ctrl+click does.
  void select_all(GtkFileChooser* chooser) const {
    GtkTreeView* list = file_list(GTK_WIDGET(chooser));
    // Nothing is selected in this case, so the comparison in place() fails and the next try looks
    // again.
    if (!list) return;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(list);
    GList* rows = nullptr;
    // With files A and B, the first pass notes the row of A, and the second notes the row of B
    // while A drops out. The loop after it adds both rows to the selection, so A and B end up
    // selected together.
    for (const auto& p : paths_) {
      gtk_file_chooser_select_filename(chooser, p.c_str());
      rows = g_list_concat(rows, gtk_tree_selection_get_selected_rows(selection, nullptr));
    }
    for (GList* r = rows; r; r = r->next)
      gtk_tree_selection_select_path(selection, static_cast<GtkTreePath*>(r->data));
    // The selected rows are returned as copies owned by the caller, so the paths are freed along
    // with the list.
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  }

  core::Status respond(GtkDialog* dialog) const {
    // Closing has no button and so no entry in kResponses; it is handled before the lookup.
    if (response_ == "close") {
      gtk_window_close(GTK_WINDOW(dialog));
      return {};
    }
    for (auto [name, id] : kResponses) {
      if (response_ != name) continue;
      // Clicking the real button means a response the dialog does not offer gives an error instead
      // of being sent anyway.
      GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, id);
      if (!button) return core::errf("the dialog has no {} button", name);
      gtk_button_clicked(GTK_BUTTON(button));
      return {};
    }
    return core::errf("unknown response {}", response_);
  }

  std::string response_;
  std::vector<std::string> paths_;
  bool placed_ = false;
};

}  // namespace

void install_dialog_test_hooks() {
  lib::command_router().add(
      {"test_dialog_respond",
       lib::Runs::task,
       {lib::text("response"), lib::optional(lib::text_list("paths"))},
       {},
       [](lib::Call& c) -> core::Result<Json> {
         // The command runs as a task because it sleeps between tries; on the main thread that
         // would hold up the event loop which has to show the dialog.
         auto paths = c.args.opt<std::vector<std::string>>("paths");
         DialogAnswer answer(c.args.text("response"), paths ? *paths : std::vector<std::string>());
         // A steady clock keeps the limit at 20 s even if the system time is changed. At 20 ms per
         // pause this allows about 1000 tries at most.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         while (std::chrono::steady_clock::now() < deadline) {
           // A promise delivers one value only, so each try gets a new one. Waiting for it also
           // keeps the locals captured by reference alive while the main thread uses them.
           std::promise<std::optional<core::Result<Json>>> done;
           on_main_thread([&] { done.set_value(answer.step()); });
           if (auto r = done.get_future().get()) return std::move(*r);
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
         return core::err("no dialog was ready to answer within 20 s");
       }});
}

}  // namespace host
#endif
