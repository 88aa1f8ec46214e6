// Round trips of host calls through the real host, against a bare custom
// scheme that answers at once (the floor), measured in the same page; then
// how the GUI thread and the page's frames fare during a read of a file at
// the read cap.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../floor_answer.h"
#include "fs_limits.h"
#include "gobject_ptr.h"
#include "run.h"

namespace {

using morvane::GCharPtr;
using Clock = std::chrono::steady_clock;

// Shared by every callback below: main fills the scripts and payloads before the host runs, and
// the window-created hook sets the window and view.
struct Bench {
  std::string latency_script;
  std::string frames_script;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool started = false;
  // Bodies echo serves: 1024 'k' bytes and 10 MiB of 'm', assigned in main and never resized
  // afterwards.
  std::vector<char> payload_1k;
  std::vector<char> payload_10m;
  // GUI-thread ticker: the longest gap between two ticks while measuring.
  Clock::time_point last_tick;
  // Reset to zero by on_latency, so it covers only the frames phase.
  double longest_gap_ms = 0;
  bool ticking = false;
};

Bench g_bench;

std::string read_text(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs every 4 ms on the GUI main loop; while ticking it keeps the largest interval between two
// runs, so a blocked loop shows as one long gap (ticks at 0, 4 and 30 ms give 26). last_tick is
// updated even when not ticking.
gboolean tick(gpointer) {
  const Clock::time_point now = Clock::now();
  if (g_bench.ticking) {
    const double gap = std::chrono::duration<double, std::milli>(now - g_bench.last_tick).count();
    if (gap > g_bench.longest_gap_ms) g_bench.longest_gap_ms = gap;
  }
  g_bench.last_tick = now;
  return G_SOURCE_CONTINUE;
}

// g_bytes_new copies the payload, so g_bench keeps its buffer and answer_ok frees only the copy.
void answer_1k(WebKitURISchemeRequest* request) {
  bench::answer_ok(request, g_bytes_new(g_bench.payload_1k.data(), g_bench.payload_1k.size()),
                   "application/octet-stream");
}

// The same answer handed to a worker thread and back, as every file operation
// of the host is: what the hop alone costs, which no read can go under.
gboolean answer_1k_back(gpointer request) {
  // Runs on the main thread; drops the reference echo took before the hop.
  answer_1k(static_cast<WebKitURISchemeRequest*>(request));
  g_object_unref(request);
  return G_SOURCE_REMOVE;
}

// Runs on a pool thread and schedules the answer on the default main context, so the request is
// finished on the main thread rather than the worker.
void hop_back(gpointer request, gpointer) { g_main_context_invoke(nullptr, &answer_1k_back, request); }

GThreadPool* hop_pool() {
  // Created once on first use: up to 4 shared threads; it is never freed.
  static GThreadPool* pool = g_thread_pool_new(&hop_back, nullptr, 4, FALSE, nullptr);
  return pool;
}

// The floor: answers like the channel does, with nothing in between.
void echo(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = bench::drain_and_path(request);
  if (path == "/1k-hop") {
    // The extra reference keeps the request alive across both hops until answer_1k_back releases
    // it.
    g_thread_pool_push(hop_pool(), g_object_ref(request), nullptr);
  } else if (path == "/1k") {
    answer_1k(request);
  } else if (path == "/10m") {
    bench::answer_ok(request, g_bytes_new(g_bench.payload_10m.data(), g_bench.payload_10m.size()),
                     "application/octet-stream");
  } else {
    // Any other path gets a fixed JSON string; 21 is its length in bytes, without a terminator.
    bench::answer_ok(request, g_bytes_new("\"/home/u/project/src\"", 21), "application/json");
  }
}

void print_result(const char* phase, GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("%s failed: %s\n", phase, error ? error->message : "unknown");
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  std::printf("%s %s\n", phase, json ? json : "null");
  g_free(json);
  g_object_unref(value);
  std::fflush(stdout);
}

void on_frames(GObject* source, GAsyncResult* result, gpointer) {
  // Stopped before printing, so the reported gap spans only the frames script.
  g_bench.ticking = false;
  print_result("FRAMES", source, result);
  std::printf("GUI %.1f\n", g_bench.longest_gap_ms);
  std::fflush(stdout);
  // The last step of the run: load, latency script, frames script, then the window closes.
  gtk_widget_destroy(GTK_WIDGET(g_bench.window));
}

void on_latency(GObject* source, GAsyncResult* result, gpointer) {
  print_result("LATENCY", source, result);
  g_bench.longest_gap_ms = 0;
  // Starting from now keeps the first counted gap from including the time before the frames phase.
  g_bench.last_tick = Clock::now();
  g_bench.ticking = true;
  webkit_web_view_call_async_javascript_function(g_bench.view, g_bench.frames_script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, &on_frames, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Later loads of the page must not start a second run.
  if (event != WEBKIT_LOAD_FINISHED || g_bench.started) return;
  g_bench.started = true;
  webkit_web_view_call_async_javascript_function(view, g_bench.latency_script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, &on_latency, nullptr);
}

// Fills the file with a repeating a to z pattern; the result is false if the file could not be
// opened or written.
bool write_file(const std::string& path, std::size_t size) {
  std::vector<char> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <latency.js> <frames.js> [calls]\n", argv[0]);
    return 2;
  }
  // Escaped so the home path can sit inside a JavaScript string literal in the prefix.
  GCharPtr quoted(g_strescape(g_get_home_dir(), nullptr));
  // An explicit count is clamped to at least 1, so "0" or a non-number gives 1; without one it is
  // 1000.
  const std::string calls = argc > 3 ? std::to_string(std::max(1, std::atoi(argv[3]))) : "1000";
  const std::string prefix =
      std::string("const BENCH_HOME = \"") + quoted.get() + "\";\nconst BENCH_CALLS = " + calls + ";\n";
  g_bench.latency_script = prefix + read_text(argv[1]);
  g_bench.frames_script = prefix + read_text(argv[2]);
  g_bench.payload_1k.assign(1024, 'k');
  g_bench.payload_10m.assign(10 * 1024 * 1024, 'm');
  const std::string folder = std::string(g_get_home_dir()) + "/bench";
  g_mkdir_with_parents(folder.c_str(), 0700);
  // A 1 KiB file, a 10 MiB file, and one exactly the host's read cap in size; any failure ends
  // with status 1.
  if (!write_file(folder + "/1k.bin", 1024) || !write_file(folder + "/10m.bin", 10 * 1024 * 1024) ||
      !write_file(folder + "/cap.bin", morvane::k_max_read_bytes)) {
    std::fprintf(stderr, "cannot write the bench files in %s\n", folder.c_str());
    return 1;
  }

  morvane::RunHooks hooks;
  hooks.on_window_created = [](GtkWindow* window, WebKitWebView* view) {
    g_bench.window = window;
    g_bench.view = view;
    WebKitWebContext* context = webkit_web_view_get_context(view);
    bench::register_bench_scheme(context, "bench-echo", &echo);
    // The ticker runs from window creation but counts gaps only while on_latency has set ticking.
    g_timeout_add(4, &tick, nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  };
  return morvane::run(hooks);
}
