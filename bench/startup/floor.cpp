// The floor of this stack: a bare WebKitGTK window that loads the same
// client build from a custom scheme, read from disk into memory at start.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "measure.h"

namespace {

// Keyed by "/" plus the path relative to the build folder with forward slashes; filled once in
// main before the loop starts and only read after that.
std::map<std::string, std::string> g_files;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Empty or root paths serve index.html; unknown paths also get index.html's body, while the type
  // still follows the requested extension.
  if (path.empty() || path == "/") path = "/index.html";
  auto found = g_files.find(path);
  if (found == g_files.end()) found = g_files.find("/index.html");
  const std::string& body = found->second;
  const char* type = path.ends_with(".js") ? "text/javascript" : path.ends_with(".css") ? "text/css" : "text/html";
  // No copy and no destroy notify: the stream points into g_files' strings, which stay valid
  // because the map no longer changes.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Expects exactly one argument, the build folder; otherwise exits with 2.
  if (argc != 2) return 2;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    g_files["/" + std::filesystem::relative(entry.path(), argv[1]).generic_string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window, 1180, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Installed before the load starts, so the document-start watch script is in place for the first
  // page.
  bench::probe(window, WEBKIT_WEB_VIEW(view));
  // Quitting happens when the probe destroys the window after printing.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return 0;
}
