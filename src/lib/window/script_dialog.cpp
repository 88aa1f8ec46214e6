/*
 * Shows the page's prompt box as a modal GTK dialog and hands the typed text back to the engine.
 * install_script_dialogs connects on_script_dialog to the view's "script-dialog" signal, passing a
 * heap copy of the title. on_script_dialog builds the dialog, takes a reference on the request and
 * hands it with the entry to on_response in a heap OpenPrompt. on_response sets the text only on
 * OK, closes the request and destroys the dialog.
 */
#include "script_dialog.h"

#include <memory>

namespace morvane {

namespace {

// Drops the extra reference taken in on_script_dialog, which keeps the request alive until the
// dialog answers.
struct ScriptDialogUnref {
  void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};

struct OpenPrompt {
  std::unique_ptr<WebKitScriptDialog, ScriptDialogUnref> request;
  GtkEntry* entry;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes back the record released at connect time; freeing it on return drops the request's
  // reference after the close below.
  std::unique_ptr<OpenPrompt> prompt(static_cast<OpenPrompt*>(data));
  if (response == GTK_RESPONSE_OK) {
    webkit_script_dialog_prompt_set_text(prompt->request.get(), gtk_entry_get_text(prompt->entry));
  }
  // Close runs for every response, not only OK, so the waiting script always gets an answer.
  webkit_script_dialog_close(prompt->request.get());
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
  // FALSE leaves alert, confirm and other kinds to the engine.
  if (webkit_script_dialog_get_dialog_type(request) != WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;
  const char* title = static_cast<const char*>(data);
  // The dialog gets a parent only when the view sits in a real window.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(title, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                  static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                  "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* label = gtk_label_new(webkit_script_dialog_get_message(request));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* entry = gtk_entry_new();
  const char* given = webkit_script_dialog_prompt_get_default_text(request);
  // A null default text shows as an empty entry.
  gtk_entry_set_text(GTK_ENTRY(entry), given ? given : "");
  // Enter in the entry gives the default response, OK.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_container_add(GTK_CONTAINER(area), label);
  gtk_container_add(GTK_CONTAINER(area), entry);

  auto prompt = std::make_unique<OpenPrompt>(OpenPrompt{
      std::unique_ptr<WebKitScriptDialog, ScriptDialogUnref>(webkit_script_dialog_ref(request)), GTK_ENTRY(entry)});
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), prompt.release());
  gtk_widget_show_all(dialog);
  // TRUE means the engine shows no box of its own; the answer comes later through
  // webkit_script_dialog_close.
  return TRUE;
}

}  // namespace

void install_script_dialogs(WebKitWebView* view, const std::string& title) {
  // The destroy notify frees the title copy when the handler goes.
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(on_script_dialog), g_strdup(title.c_str()),
      [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_DEFAULT);
}

}  // namespace morvane
