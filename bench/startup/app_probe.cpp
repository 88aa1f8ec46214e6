// The real host (run() with its built-in configuration), timed from exec to
// the first painted frame of the page, then its memory once the page shows.

#include <cstdio>

#include "measure.h"
#include "run.h"

namespace {

GtkWindow* g_window = nullptr;
bool g_done = false;

gboolean report_memory(gpointer) {
  std::printf("PSS_KB %ld\n", bench::tree_pss_kb(getpid()));
  std::fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(g_window));
  return G_SOURCE_REMOVE;
}

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  const double ms = bench::ms_since_exec();
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  std::printf("PAINT_MS %.1f\n", ms);
  g_timeout_add(1500, report_memory, nullptr);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_done) return;
  g_done = true;
  webkit_web_view_call_async_javascript_function(view, bench::k_painted_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, nullptr);
}

}  // namespace

int main() {
  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    g_window = window;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  };
  return morvane::run(hooks);
}
