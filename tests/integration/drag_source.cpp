// A small window of another program that the tests drag from, as a user drags
// a link out of a browser or a file out of a file manager.
//
//   drag_source uri ADDRESS    offers the address as a link: a URI list, a
//                              Netscape URL and plain text
//   drag_source text TEXT      offers plain text only
//
// The window is titled "drag-source" and filled by one button to press on.

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace {

enum Target : guint { uri_list, netscape_url, plain_text };

std::string g_payload;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  switch (info) {
    case uri_list: {
      const gchar* uris[] = {g_payload.c_str(), nullptr};
      gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
      break;
    }
    case netscape_url: {
      const std::string text = g_payload + "\nlink";
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(text.data()),
                             static_cast<gint>(text.size()));
      break;
    }
    default:
      gtk_selection_data_set_text(data, g_payload.c_str(), -1);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3 || (std::strcmp(argv[1], "uri") != 0 && std::strcmp(argv[1], "text") != 0)) {
    g_printerr("usage: %s uri|text PAYLOAD\n", argv[0]);
    return 2;
  }
  g_payload = argv[2];
  const bool link = std::strcmp(argv[1], "uri") == 0;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  // Beside the app's window, which opens at the top left.
  gtk_window_move(GTK_WINDOW(window), 1300, 50);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  gtk_container_add(GTK_CONTAINER(window), button);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (link) {
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, uri_list);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("_NETSCAPE_URL"), 0, netscape_url);
  }
  gtk_target_list_add_text_targets(targets, plain_text);
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, nullptr, 0,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
  gtk_drag_source_set_target_list(button, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
