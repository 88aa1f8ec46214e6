#include "drop_guard.h"

#include <array>

namespace morvane {

void accept_only_text_drops(WebKitWebView* view) {
  // The engine's own list, less the forms in which an address or a file
  // comes: what is left of a link or a file is its text.
  GtkTargetList* targets = gtk_drag_dest_get_target_list(GTK_WIDGET(view));
  if (!targets) return;
  constexpr std::array<const char*, 3> k_address_forms{"text/uri-list", "_NETSCAPE_URL", "text/x-moz-url"};
  for (const char* address : k_address_forms) {
    gtk_target_list_remove(targets, gdk_atom_intern_static_string(address));
  }
}

}  // namespace morvane
