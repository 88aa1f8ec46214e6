// Runs the real host and, once the page has loaded, evaluates the body of an
// async JavaScript function from a file in the page. Prints one line
// "PROBE <json>" with the value (or "PROBE-ERROR <text>"), then closes the
// window unless --keep-open is given. With --each-load the script runs again
// on every later load of the page, and the window stays open. With
// --feature NAME it first prints "FEATURE NAME 0|1", whether the window's web
// view has that engine feature on.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "painting.h"
#include "run.h"

namespace {

struct Probe {
  std::string script;
  bool keep_open = false;
  bool each_load = false;
  bool done = false;
  std::string feature;
  GtkWindow* window = nullptr;
};

Probe g_probe;

void on_result(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("PROBE-ERROR %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("PROBE %s\n", json ? json : "undefined");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
  if (!g_probe.keep_open) gtk_widget_destroy(GTK_WIDGET(g_probe.window));
}

void print_feature(WebKitWebView* view, const std::string& name) {
  WebKitFeature* feature = morvane::find_engine_feature(name.c_str());
  if (!feature) return;
  const bool on = webkit_settings_get_feature_enabled(webkit_web_view_get_settings(view), feature);
  webkit_feature_unref(feature);
  std::printf("FEATURE %s %d\n", name.c_str(), on ? 1 : 0);
  std::fflush(stdout);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || (g_probe.done && !g_probe.each_load)) return;
  g_probe.done = true;
  webkit_web_view_call_async_javascript_function(view, g_probe.script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_result, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <script.js> [--keep-open] [--each-load]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  g_probe.script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (int i = 2; i < argc; ++i) {
    g_probe.each_load = g_probe.each_load || std::strcmp(argv[i], "--each-load") == 0;
    g_probe.keep_open = g_probe.keep_open || g_probe.each_load || std::strcmp(argv[i], "--keep-open") == 0;
    if (std::strcmp(argv[i], "--feature") == 0 && i + 1 < argc) g_probe.feature = argv[++i];
  }

  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    g_probe.window = window;
    if (!g_probe.feature.empty()) print_feature(view, g_probe.feature);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  };
  return morvane::run(hooks);
}
