// The chat rendering benchmark in the real host and the app's own page: on
// every load of the page it runs the probe script (which measures one variant,
// prepares the next and reloads) and prints its answer as one line. The page
// reads the CPU time of its web process's main thread from the bench-probe
// scheme, since the engine offers no task timing of its own.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "../floor_answer.h"
#include "gobject_ptr.h"
#include "run.h"

namespace {

using morvane::GCharPtr;

struct Bench {
  std::string script;
  GtkWindow* window = nullptr;
  bool done = false;
};

Bench g_bench;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// utime + stime of a /proc stat line, in clock ticks (the fields after the parenthesised name).
long long cpu_ticks(const std::string& stat_path) {
  const std::string line = read_text(stat_path);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// The web process: our child whose command name is the engine's web process.
long find_web_process() {
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  long found = -1;
  const std::string parent = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    const long pid = std::atol(entry->d_name);
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    if (read_text(base + "/comm").rfind("WebKitWebProces", 0) != 0) continue;
    const std::string stat = read_text(base + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    std::string ppid;
    fields >> state >> ppid;
    if (ppid == parent) found = pid;
  }
  closedir(proc);
  return found;
}

// {"main": ms, "process": ms}: CPU time of the web process's main thread and of the whole process.
void probe(WebKitURISchemeRequest* request, gpointer) {
  bench::drain_and_path(request);
  const long pid = find_web_process();
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::string answer = "null";
  if (pid > 0) {
    const std::string base = "/proc/" + std::to_string(pid);
    const long long main = cpu_ticks(base + "/task/" + std::to_string(pid) + "/stat");
    const long long all = cpu_ticks(base + "/stat");
    answer = "{\"main\":" + std::to_string(main * tick_ms) + ",\"process\":" + std::to_string(all * tick_ms) + "}";
  }
  bench::answer_ok(request, g_bytes_new(answer.data(), answer.size()), "application/json");
}

void on_result(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("CHAT-ERROR %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
    g_bench.done = true;
  } else {
    GCharPtr json(jsc_value_to_json(value, 0));
    std::printf("CHAT %s\n", json ? json.get() : "null");
    if (jsc_value_is_object(value)) {
      JSCValue* done = jsc_value_object_get_property(value, "done");
      g_bench.done = jsc_value_to_boolean(done);
      g_object_unref(done);
    }
    g_object_unref(value);
  }
  std::fflush(stdout);
  if (g_bench.done) gtk_widget_destroy(GTK_WIDGET(g_bench.window));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_bench.done) return;
  webkit_web_view_call_async_javascript_function(view, g_bench.script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_result, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <plan.json> <script.js>...\n", argv[0]);
    return 2;
  }
  g_bench.script = "const BENCH = " + read_text(argv[1]) + ";\n";
  for (int i = 2; i < argc; ++i) g_bench.script += read_text(argv[i]) + "\n";

  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    g_bench.window = window;
    WebKitWebContext* context = webkit_web_view_get_context(view);
    bench::register_bench_scheme(context, "bench-probe", &probe);
    // Profile runs load the sampling extension into the page's process (it starts with the first load, after this).
    if (const char* extensions = g_getenv("BENCH_EXTENSIONS"))
      webkit_web_context_set_web_extensions_directory(context, extensions);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  };
  return morvane::run(hooks);
}
