/*
 * Reloads the page when the web view's web process ends, and gives up on a crash loop. The
 * constructor passes the watch as user data to two view signals, so it must outlive them.
 * load-changed records that a load finished. web-process-terminated either reloads through the
 * navigation policy or quits the application with gave_up_ set.
 */
#include "web_process_watch.h"

#include <cstdio>

namespace morvane {

namespace {

// A restart that is followed by another death this soon is a crash loop.
constexpr std::int64_t k_crash_loop_us = 10 * G_USEC_PER_SEC;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "it was ended";
}

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, NavigationPolicy& policy, GApplication* app)
    : policy_(policy), app_(app) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WebProcessWatch::on_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebProcessWatch::on_load_changed), this);
}

void WebProcessWatch::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebProcessWatch*>(data)->loaded_ = true;
}

void WebProcessWatch::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& self = *static_cast<WebProcessWatch*>(data);
  const std::int64_t now = g_get_monotonic_time();
  // A first death, with no restart recorded yet, always reloads. After a restart, a death counts
  // as a loop when the page had not finished loading again, or when it comes within 10 seconds.
  // Example: a restart at 100 s and a death at 105 s is a loop.
  const bool looping = self.last_restart_us_ != 0 && (!self.loaded_ || now - self.last_restart_us_ < k_crash_loop_us);
  if (looping) {
    std::fprintf(stderr, "fatal: the page's web process ended again right after a restart (%s)\n", reason_text(reason));
    std::fflush(stderr);
    self.gave_up_ = true;
    g_application_quit(self.app_);
    return;
  }
  std::fprintf(stderr, "the page's web process ended (%s); loading the page again\n", reason_text(reason));
  std::fflush(stderr);
  self.loaded_ = false;
  self.last_restart_us_ = now;
  self.policy_.load_page(view);
}

}  // namespace morvane
