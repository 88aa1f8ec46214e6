/*
 * Loads the page again when the view's web process ends, and quits the application on a crash
 * loop. The constructor hooks the view's termination and load signals with this object as their
 * data. Each termination counts a death in CrashLoop, and each finished load resets the count.
 * Below the limit one timeout is scheduled; its callback clears the source id and asks the
 * NavigationPolicy to load the page. At the limit gave_up_ is set and the application quits.
 */
#include "web_process_watch.h"

#include <cstdio>

namespace morvane {

namespace {

// A process that died of a passing cause has time to let go of what it held.
constexpr guint k_pause_ms = 500;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  // TERMINATED_BY_API and any unlisted value get the generic text.
  return "it was ended";
}

}  // namespace

// Counts this death first: three deaths without a load give 1, 2, 3, and the third reaches the
// limit.
bool CrashLoop::died() { return ++deaths_before_load_ >= k_deaths_in_a_row; }

WebProcessWatch::WebProcessWatch(WebKitWebView* view, NavigationPolicy& policy, GApplication* app)
    : view_(view), policy_(policy), app_(app) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WebProcessWatch::on_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebProcessWatch::on_load_changed), this);
}

WebProcessWatch::~WebProcessWatch() {
  // A pending reload is cancelled so its callback never runs on a destroyed object.
  if (reload_source_) g_source_remove(reload_source_);
}

void WebProcessWatch::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebProcessWatch*>(data)->crash_loop_.page_loaded();
}

void WebProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& self = *static_cast<WebProcessWatch*>(data);
  if (self.crash_loop_.died()) {
    std::fprintf(stderr, "fatal: the page's web process ended again right after a restart (%s)\n", reason_text(reason));
    std::fflush(stderr);
    self.gave_up_ = true;
    g_application_quit(self.app_);
    return;
  }
  std::fprintf(stderr, "the page's web process ended (%s); loading the page again\n", reason_text(reason));
  std::fflush(stderr);
  // Only one reload is pending at a time: a death during the pause adds to the count but schedules
  // nothing more.
  if (!self.reload_source_) self.reload_source_ = g_timeout_add(k_pause_ms, &WebProcessWatch::on_pause_over, data);
}

gboolean WebProcessWatch::on_pause_over(gpointer data) {
  auto& self = *static_cast<WebProcessWatch*>(data);
  // Cleared before loading so that a later death can schedule a new pause.
  self.reload_source_ = 0;
  self.policy_.load_page(self.view_);
  return G_SOURCE_REMOVE;
}

}  // namespace morvane
