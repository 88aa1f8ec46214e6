// The folder tree of the connections panel in the real host and the app's own
// page: a working folder of 40 folders with 40 entries each (41 listings and
// 1,640 joins, one after another), timed from the change of folder to the
// last row drawn. In the same run: the round trip of the two host calls the
// tree makes, and of a bare custom scheme that answers the same request shape
// at once (the floor).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../floor_answer.h"
#include "gobject_ptr.h"
#include "run.h"

namespace {

using morvane::GCharPtr;

constexpr int k_folders = 40;
constexpr int k_entries = 40;

struct Bench {
  std::string script;
  std::string listing;  // a read_dir answer of one folder of the tree
  std::string top;      // the read_dir answer of the tree's root
  GtkWindow* window = nullptr;
  bool started = false;
};

Bench g_bench;

std::string read_text(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Two identical trees, so that each timed build replaces every row on screen.
bool make_tree(const std::string& root) {
  for (int f = 0; f < k_folders; ++f) {
    const std::string folder = root + "/d" + two_digits(f);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
    for (int e = 0; e < k_entries; ++e) {
      if (!std::ofstream(folder + "/f" + two_digits(e) + ".txt")) return false;
    }
  }
  return true;
}

// The floor: answers like the channel does, with nothing in between.
void echo(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = bench::drain_and_path(request);
  const std::string answer = path == "/dir" ? g_bench.listing : path == "/top" ? g_bench.top : "\"/home/u/tree/a/d00\"";
  bench::answer_ok(request, g_bytes_new(answer.data(), answer.size()), "application/json");
}

void on_result(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("TREE-ERROR %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    GCharPtr json(jsc_value_to_json(value, 0));
    std::printf("TREE %s\n", json ? json.get() : "null");
    g_object_unref(value);
  }
  std::fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(g_bench.window));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_bench.started) return;
  g_bench.started = true;
  webkit_web_view_call_async_javascript_function(view, g_bench.script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_result, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <tree.js> <service-url> [builds]\n", argv[0]);
    return 2;
  }
  const std::string home = g_get_home_dir();
  for (const char* name : {"a", "b"}) {
    if (!make_tree(home + "/tree/" + name)) {
      std::fprintf(stderr, "cannot write the tree in %s/tree\n", home.c_str());
      return 1;
    }
  }
  g_bench.listing = "[";
  for (int e = 0; e < k_entries; ++e) {
    g_bench.listing += std::string(e ? "," : "") + "{\"name\":\"f" + two_digits(e) +
                       ".txt\",\"isDirectory\":false,\"isFile\":true,\"isSymlink\":false}";
  }
  g_bench.listing += "]";
  g_bench.top = "[";
  for (int f = 0; f < k_folders; ++f) {
    g_bench.top += std::string(f ? "," : "") + "{\"name\":\"d" + two_digits(f) +
                   "\",\"isDirectory\":true,\"isFile\":false,\"isSymlink\":false}";
  }
  g_bench.top += "]";
  GCharPtr quoted_home(g_strescape(home.c_str(), nullptr));
  GCharPtr quoted_url(g_strescape(argv[2], nullptr));
  const std::string builds = argc > 3 ? std::to_string(std::max(1, std::atoi(argv[3]))) : "20";
  g_bench.script = std::string("const BENCH_HOME = \"") + quoted_home.get() + "\";\nconst SERVICE = \"" +
                   quoted_url.get() + "\";\nconst BUILDS = " + builds + ";\n" + read_text(argv[1]);

  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    g_bench.window = window;
    WebKitWebContext* context = webkit_web_view_get_context(view);
    bench::register_bench_scheme(context, "bench-echo", &echo);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  };
  return morvane::run(hooks);
}
