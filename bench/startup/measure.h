#pragma once

// Shared by the app probe and the floor program: time since exec, the
// proportional memory of a process and all of its descendants, and the probe
// that prints both once the page has painted.

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double process_start_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  return static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Milliseconds since this process was started (boot-time clock, as /proc uses).
inline double ms_since_exec() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return now_ms - process_start_ms(getpid());
}

inline pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

inline long pss_kb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

// PSS of the process and every descendant (the web engine's helper processes).
inline long tree_pss_kb(pid_t root) {
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      bool known = false;
      for (pid_t p : tree) known = known || p == pid;
      if (known) continue;
      const pid_t parent = parent_of(pid);
      for (pid_t p : tree) {
        if (p == parent) {
          tree.push_back(pid);
          grew = true;
          break;
        }
      }
    }
    closedir(proc);
  }
  long total = 0;
  for (pid_t pid : tree) total += pss_kb(pid);
  return total;
}

// The page has painted once two animation frames have passed.
constexpr const char* k_painted_script =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return document.getElementById('root').children.length;";

inline gboolean report_memory(gpointer window) {
  std::printf("PSS_KB %ld\n", tree_pss_kb(getpid()));
  std::fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

inline void on_painted(GObject* view, GAsyncResult* result, gpointer window) {
  const double ms = ms_since_exec();
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  std::printf("PAINT_MS %.1f\n", ms);
  // Memory once the page shows and the start-up work has settled.
  g_timeout_add(1500, report_memory, window);
}

inline void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), window);
  webkit_web_view_call_async_javascript_function(view, k_painted_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, window);
}

// Prints the time to the first painted frame, then the memory, then closes the window.
inline void probe(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
}

}  // namespace bench
