#pragma once

// Shared by the app probe and the floor program: the time from exec to the
// sign-in card's first contentful paint, and the proportional memory of the
// process and its web-engine processes, printed once the card shows. The app
// probe goes on from there (see app_probe.cpp).

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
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

inline double clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When this process was started, in wall-clock milliseconds since the epoch
// (the clock of the page's performance.timeOrigin); /proc counts from boot.
inline double exec_epoch_ms() {
  return clock_ms(CLOCK_REALTIME) - (clock_ms(CLOCK_BOOTTIME) - process_start_ms(getpid()));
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

inline std::string command_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The process and every descendant (the web engine's helper processes).
inline std::vector<pid_t> process_tree(pid_t root) {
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
  return tree;
}

// One line "PSS_KB <phase> <total> <host> <web> <network> <other>": this
// process, the web-engine processes by kind, and the rest (sandbox helpers).
inline void report_memory(const char* phase) {
  long host = 0, web = 0, network = 0, other = 0;
  for (pid_t pid : process_tree(getpid())) {
    const long kb = pss_kb(pid);
    const std::string name = command_name(pid);
    if (pid == getpid())
      host += kb;
    else if (name.rfind("WebKitWebProces", 0) == 0)
      web += kb;
    else if (name.rfind("WebKitNetworkPr", 0) == 0)
      network += kb;
    else
      other += kb;
  }
  std::printf("PSS_KB %s %ld %ld %ld %ld %ld\n", phase, host + web + network + other, host, web, network, other);
  std::fflush(stdout);
}

// Marks when the sign-in card's button first exists and when a frame with it
// has been drawn; installed at document start so that nothing is missed.
constexpr const char* k_sign_in_watch = R"JS(
(() => {
  const present = () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Войти');
  const observer = new MutationObserver(() => {
    if (!present()) return;
    observer.disconnect();
    performance.mark('bench-sign-in-button');
    requestAnimationFrame(() => setTimeout(() => performance.mark('bench-sign-in-frame'), 0));
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)JS";

// The first contentful paint when the button was there by then, otherwise the
// first frame drawn after the button appeared; as wall-clock milliseconds.
constexpr const char* k_sign_in_paint = R"JS(
const mark = (name) => performance.getEntriesByName(name)[0];
const deadline = Date.now() + 30000;
while (!mark('bench-sign-in-frame')) {
  if (Date.now() > deadline) throw new Error('no sign-in card');
  await new Promise((resolve) => setTimeout(resolve, 10));
}
const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
const withButton = fcp && fcp.startTime >= mark('bench-sign-in-button').startTime;
return { epoch: performance.timeOrigin + (withButton ? fcp.startTime : mark('bench-sign-in-frame').startTime),
         basis: withButton ? 'first-contentful-paint' : 'frame-after-button' };
)JS";

struct Probe {
  GtkWindow* window = nullptr;
  // What happens once the card has shown and its memory is printed; by default the window closes.
  std::function<void(GtkWindow*, WebKitWebView*)> then;
};

inline Probe& probe_state() {
  static Probe probe;
  return probe;
}

inline double property_number(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const double number = jsc_value_to_double(value);
  g_object_unref(value);
  return number;
}

inline void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "probe: %s\n", error ? error->message : "no answer");
    if (error) g_error_free(error);
    gtk_widget_destroy(GTK_WIDGET(probe_state().window));
    return;
  }
  JSCValue* basis = jsc_value_object_get_property(value, "basis");
  char* basis_text = jsc_value_to_string(basis);
  std::printf("PAINT_MS %.1f %s\n", property_number(value, "epoch") - exec_epoch_ms(), basis_text);
  std::fflush(stdout);
  g_free(basis_text);
  g_object_unref(basis);
  g_object_unref(value);
  // Memory once the card shows and the start-up work has settled.
  g_timeout_add(
      1500,
      [](gpointer data) -> gboolean {
        report_memory("card");
        Probe& probe = probe_state();
        if (probe.then)
          probe.then(probe.window, WEBKIT_WEB_VIEW(data));
        else
          gtk_widget_destroy(GTK_WIDGET(probe.window));
        return G_SOURCE_REMOVE;
      },
      view);
}

inline void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), nullptr);
  webkit_web_view_call_async_javascript_function(view, k_sign_in_paint, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, nullptr);
}

// Prints the time to the sign-in card's paint, then the memory, then closes
// the window (or hands over to `then`).
inline void probe(GtkWindow* window, WebKitWebView* view,
                  std::function<void(GtkWindow*, WebKitWebView*)> then = nullptr) {
  probe_state() = Probe{window, std::move(then)};
  WebKitUserScript* watch = webkit_user_script_new(k_sign_in_watch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), watch);
  webkit_user_script_unref(watch);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
}

}  // namespace bench
