#include "host/file_choice.h"

#include <string>
#include <vector>

#include "host/host.h"
#include "upload/upload.h"

namespace host {
namespace {

namespace fs = core::fs;

upload::UploadState& uploads() { return Host::get().state<upload::UploadState>(); }

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  g_signal_handlers_disconnect_by_data(dialog, data);
  const std::vector<std::string> files = finish_chooser(dialog, response);
  if (files.empty()) {
    webkit_file_chooser_request_cancel(request);
  } else {
    upload::remember_chosen(uploads(), std::vector<fs::path>(files.begin(), files.end()));
    std::vector<const gchar*> names;
    for (const auto& f : files) names.push_back(f.c_str());
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
  }
  g_object_unref(request);
}

// The page's file input: the same native chooser as the dialog service.
// It is titled in Turkish, as the page names the act (GTK would title it with
// the program's name).
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  const bool many = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(many ? "Dosyaları seç" : "Dosya seç", Host::get().window(),
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, many);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), g_object_ref(request));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

// A drop's files are known from its data (the URI list) and its drop, which
// GTK may deliver in either order; only the two together record them.
struct Drag {
  GdkDragContext* context = nullptr;  // held, so a later drag cannot reuse its address
  std::vector<fs::path> files;
  bool dropped = false;
};
Drag g_drag;

// The state of the drag `context`, started afresh when it is a new drag.
Drag& drag_of(GdkDragContext* context) {
  if (g_drag.context != context) {
    if (g_drag.context) g_object_unref(g_drag.context);
    g_drag = {GDK_DRAG_CONTEXT(g_object_ref(context)), {}, false};
  }
  return g_drag;
}

// A drag that began in this program (the page's own) never counts as the user's choice.
bool from_outside(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr;
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                  guint, gpointer) {
  if (!from_outside(context)) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  Drag& drag = drag_of(context);
  drag.files.clear();
  for (gchar** u = uris; *u; ++u) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*u, &host, nullptr);
    if (path && !host) drag.files.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  if (drag.dropped) upload::remember_dropped(uploads(), drag.files);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  if (!from_outside(context)) return FALSE;
  Drag& drag = drag_of(context);
  drag.dropped = true;
  upload::remember_dropped(uploads(), drag.files);
  return FALSE;
}

}  // namespace

std::vector<std::string> finish_chooser(GtkNativeDialog* dialog, gint response) {
  std::vector<std::string> files;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) files.emplace_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  }
  // The chooser is still inside its own signal emission: let it go afterwards.
  g_idle_add(
      +[](gpointer d) {
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      dialog);
  return files;
}

void watch_file_choice(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

}  // namespace host
