#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "navigation_policy.h"

namespace morvane {

// Tells a crash loop from a web process that died now and then: only deaths
// that come before the page has loaded again, three in a row, are a loop.
class CrashLoop {
 public:
  static constexpr int k_deaths_in_a_row = 3;
  // Whether this death makes a loop.
  bool died();
  void page_loaded() { deaths_before_load_ = 0; }

 private:
  int deaths_before_load_ = 0;
};

// Brings the page back when the view's web process dies (killed, out of
// memory): the page is loaded anew after a short pause. Only a crash loop is
// given up on: the window closes and the run ends with a failure. GUI thread
// only.
class WebProcessWatch {
 public:
  WebProcessWatch(WebKitWebView* view, NavigationPolicy& policy, GApplication* app);
  ~WebProcessWatch();
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

  bool gave_up() const { return gave_up_; }

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_pause_over(gpointer self);

  WebKitWebView* view_;
  NavigationPolicy& policy_;
  GApplication* app_;
  CrashLoop crash_loop_;
  guint reload_source_ = 0;
  bool gave_up_ = false;
};

}  // namespace morvane
