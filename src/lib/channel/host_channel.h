#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_builder.h"
#include "plugin.h"
#include "router.h"

namespace morvane {

// The host side of the page-to-host channel: the run's invoke key, the views
// it serves with their labels, and the router. GUI thread only, except for
// what PluginHost lends to workers.
class HostChannel final : public PluginHost {
 public:
  HostChannel(AppBuilder builder, const AccessAuthority& authority, const PackageIdentity& package);
  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;

  void attach(GtkWindow* window, WebKitWebView* view, std::string window_label, std::string webview_label);

  const std::string& invoke_key() const { return invoke_key_; }
  // Where a call comes from: a page the host serves itself, or another one.
  CallOrigin origin_of(WebKitWebView* view, const std::string* origin_header) const;
  void dispatch(WebKitWebView* view, HostCall call, Responder responder);

  // A call refused for its key: the page falls back to the message handler
  // with the same ids, and that message is dropped without a second line.
  void note_refused_key(std::uint32_t callback, std::uint32_t error);
  bool take_refused_key(std::uint32_t callback, std::uint32_t error);

  // Writes a line about a call dropped for its key to standard error; a
  // flood of them is cut to a few lines.
  void report_dropped_call(const std::string& reason);

  // The bridge (with this run's key), its transport, then each plugin's
  // script in registration order.
  std::vector<std::string> page_scripts() const;

  GtkWindow* window() const override;
  const AccessAuthority& authority() const override { return authority_; }
  const PackageIdentity& package() const override { return package_; }
  WorkerPool& workers() override { return workers_; }

 private:
  struct View {
    GtkWindow* window;
    WebKitWebView* view;
    std::string window_label;
    std::string webview_label;
  };

  const AccessAuthority& authority_;
  const PackageIdentity& package_;
  std::string invoke_key_;
  std::vector<View> views_;
  std::deque<std::pair<std::uint32_t, std::uint32_t>> refused_keys_;
  std::int64_t dropped_window_us_ = 0;
  int dropped_in_window_ = 0;
  int dropped_unreported_ = 0;
  Router router_;
  // Last: destroyed first, so no job outlives what it borrows.
  WorkerPool workers_;
};

}  // namespace morvane
