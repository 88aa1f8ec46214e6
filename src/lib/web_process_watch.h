#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>

#include "navigation_policy.h"

namespace morvane {

// Brings the page back when the view's web process dies (killed, out of
// memory): the page is loaded anew. A process that dies again before its
// page has loaded, or right after the last restart, is not restarted: the
// window closes and the run ends with a failure. GUI thread only.
class WebProcessWatch {
 public:
  WebProcessWatch(WebKitWebView* view, NavigationPolicy& policy, GApplication* app);
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

  bool gave_up() const { return gave_up_; }

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  NavigationPolicy& policy_;
  GApplication* app_;
  bool loaded_ = false;
  std::int64_t last_restart_us_ = 0;
  bool gave_up_ = false;
};

}  // namespace morvane
