// Runs the real host and, once the page has loaded, evaluates the body of an
// async JavaScript function from a file in the page. Prints one line
// "PROBE <json>" with the value (or "PROBE-ERROR <text>"), then closes the
// window unless --keep-open is given. With --each-load the script runs again
// on every later load of the page, and the window stays open. With
// --feature NAME it first prints "FEATURE NAME 0|1", whether the window's web
// view has that engine feature on.
//
// While it runs, the page may tell the test where it stands:
// window.webkit.messageHandlers.probe.postMessage(value) prints
// "PROBE-NOTE <json>". Every context menu the engine is about to show prints
// "CONTEXT-MENU <json>", the actions of the items the host left in it. Each
// change of the window's link status line prints "LINK-STATUS <text>".
// With --download URL the probe asks the engine to download the address once
// the page has loaded, as the engine's own menu items do, prints
// "DOWNLOAD failed" and "DOWNLOAD finished" as the download reports them, and
// closes the window once it has finished.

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
  std::string download;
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

void on_note(WebKitUserContentManager*, JSCValue* value, gpointer) {
  char* json = jsc_value_to_json(value, 0);
  std::printf("PROBE-NOTE %s\n", json ? json : "undefined");
  std::fflush(stdout);
  g_free(json);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  std::string list = "[";
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    const GEnumValue* action =
        g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    if (list.size() > 1) list += ",";
    list += std::string("\"") + (action ? action->value_nick : "unknown") + "\"";
  }
  g_type_class_unref(actions);
  std::printf("CONTEXT-MENU %s]\n", list.c_str());
  std::fflush(stdout);
  return FALSE;
}

// What the line shows: its text while it is visible, else nothing; each change printed once.
void on_status_changed(GtkLabel* label, GParamSpec*, gpointer) {
  static std::string shown;
  const std::string now = gtk_widget_get_visible(GTK_WIDGET(label)) ? gtk_label_get_text(label) : "";
  if (now == shown) return;
  shown = now;
  std::printf("LINK-STATUS %s\n", now.c_str());
  std::fflush(stdout);
}

void watch_link_status(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && std::strcmp(gtk_widget_get_name(widget), "link-status") == 0) {
    g_signal_connect(widget, "notify::label", G_CALLBACK(on_status_changed), nullptr);
    g_signal_connect(widget, "notify::visible", G_CALLBACK(on_status_changed), nullptr);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { watch_link_status(child); }, nullptr);
  }
}

void print_feature(WebKitWebView* view, const std::string& name) {
  WebKitFeature* feature = morvane::find_engine_feature(name.c_str());
  if (!feature) return;
  const bool on = webkit_settings_get_feature_enabled(webkit_web_view_get_settings(view), feature);
  webkit_feature_unref(feature);
  std::printf("FEATURE %s %d\n", name.c_str(), on ? 1 : 0);
  std::fflush(stdout);
}

void print_download(const char* what) {
  std::printf("DOWNLOAD %s\n", what);
  std::fflush(stdout);
}

void start_download(WebKitWebView* view) {
  WebKitDownload* download = webkit_web_view_download_uri(view, g_probe.download.c_str());
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload*, GError*, gpointer) { print_download("failed"); }), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* ended, gpointer) {
                     print_download("finished");
                     gtk_widget_destroy(GTK_WIDGET(g_probe.window));
                     g_object_unref(ended);
                   }),
                   nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || (g_probe.done && !g_probe.each_load)) return;
  g_probe.done = true;
  if (!g_probe.download.empty()) {
    start_download(view);
    return;
  }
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
    if (std::strcmp(argv[i], "--download") == 0 && i + 1 < argc) g_probe.download = argv[++i];
  }

  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    g_probe.window = window;
    if (!g_probe.feature.empty()) print_feature(view, g_probe.feature);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    watch_link_status(GTK_WIDGET(window));
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_note), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "probe");
  };
  return morvane::run(hooks);
}
