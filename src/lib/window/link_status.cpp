/*
 * Shows the address of the hovered link in a label laid over the bottom-left corner of the web
 * view. The mouse-target-changed signal sets the label to link_status_text of the link and shows
 * it, or hides it when the pointer is off a link. Leaving the view also hides it.
 */
#include "link_status.h"

#include <cstdio>

#include "gobject_ptr.h"

namespace morvane {

namespace {

constexpr const char* k_line_style =
    "#link-status { background-color: @theme_bg_color; color: @theme_fg_color; padding: 2px 8px;"
    " border-top: 1px solid @borders; border-right: 1px solid @borders; border-top-right-radius: 4px; }";

bool hidden_or_control(gunichar c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT || type == G_UNICODE_LINE_SEPARATOR ||
         type == G_UNICODE_PARAGRAPH_SEPARATOR || type == G_UNICODE_UNASSIGNED;
}

void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  auto* line = GTK_LABEL(data);
  const char* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  // An empty address hides the line, just as a target that is not a link does.
  if (!uri || !*uri) {
    gtk_widget_hide(GTK_WIDGET(line));
    return;
  }
  gtk_label_set_text(line, link_status_text(uri).c_str());
  gtk_widget_show(GTK_WIDGET(line));
}

gboolean on_leave(GtkWidget*, GdkEvent*, gpointer data) {
  gtk_widget_hide(GTK_WIDGET(data));
  return FALSE;
}

}  // namespace

// Walks the address one UTF-8 sequence at a time. A valid, visible character is copied whole. An
// invalid byte is escaped on its own, and a hidden character has each of its bytes escaped.
// Example: U+202E (bytes E2 80 AE) becomes "%E2%80%AE", and a stray 0xFF byte becomes "%FF".
std::string link_status_text(std::string_view uri) {
  std::string shown;
  for (std::size_t at = 0; at < uri.size();) {
    const gunichar c = g_utf8_get_char_validated(uri.data() + at, static_cast<gssize>(uri.size() - at));
    // Invalid and cut-off sequences come back as (gunichar)-1 and -2.
    const bool valid = c <= 0x10FFFF;
    // A valid character's length comes from its lead byte. An invalid one moves ahead a single
    // byte, so the walk picks up again at the next byte.
    const std::size_t length = valid ? g_utf8_skip[static_cast<guchar>(uri[at])] : 1;
    if (!valid || hidden_or_control(c)) {
      for (std::size_t i = at; i < at + length; ++i) {
        char escaped[4];
        // Four bytes hold "%XX" plus its terminator.
        std::snprintf(escaped, sizeof(escaped), "%%%02X", static_cast<unsigned char>(uri[i]));
        shown += escaped;
      }
    } else {
      shown.append(uri.substr(at, length));
    }
    at += length;
  }
  return shown;
}

GtkWidget* add_link_status(WebKitWebView* view) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));

  GtkWidget* line = gtk_label_new(nullptr);
  gtk_widget_set_name(line, "link-status");
  gtk_widget_set_halign(line, GTK_ALIGN_START);
  gtk_widget_set_valign(line, GTK_ALIGN_END);
  // Long addresses keep their start, where the host is, and their end.
  gtk_label_set_ellipsize(GTK_LABEL(line), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_single_line_mode(GTK_LABEL(line), TRUE);
  GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
  gtk_css_provider_load_from_data(style.get(), k_line_style, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(line), GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), line);
  // The line never takes the pointer from the page beneath it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), line, TRUE);
  // Without no-show-all, showing the window would also show the empty line. The line appears only
  // through on_mouse_target.
  gtk_widget_set_no_show_all(line, TRUE);

  g_signal_connect(view, "mouse-target-changed", G_CALLBACK(on_mouse_target), line);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_leave), line);
  return overlay;
}

}  // namespace morvane
