#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace morvane {

enum class NavigationDecision {
  stay,             // the app's own page, loaded or reloaded
  open_externally,  // http, https, mailto or tel: handed to the desktop
  ignore,           // anything else; the app and its state stay
};

// Where an address belongs: the app's own origin, the desktop, or nowhere.
NavigationDecision classify_navigation(std::string_view uri);

// What the web view asks about: a navigation of a frame, or a new window.
struct NavigationRequest {
  bool new_window = false;
  std::string_view uri;
  bool user_gesture = false;
  bool link_clicked = false;
  bool reload = false;
  bool own_load = false;  // the host itself loads its page
};

// The rule for each request. Only the page itself is ever loaded, and only by
// the host or as a reload: any other address of the app's origin would replace
// the running app. Only the user sends the desktop anywhere: a link the user
// clicked, or a new window (the engine lets a page open one only on a user
// gesture). Scripted changes of the address, refreshes, form posts and frames
// of the page send nothing, even inside a gesture, which scripts and frames
// created in it inherit.
NavigationDecision decide_navigation(const NavigationRequest& request, std::string_view page);

using ExternalOpener = std::function<void(const std::string& uri)>;

// Keeps one web view on its page: applies decide_navigation to its policy
// decisions and window creation, and never opens a second view. Outlives the
// view; GUI thread only.
class NavigationPolicy {
 public:
  NavigationPolicy(std::string page, ExternalOpener opener);
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  void attach(WebKitWebView* view);
  // Loads the page as the host's own navigation.
  void load_page(WebKitWebView* view);

  const std::string& page() const { return page_; }

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  void open(std::string_view uri, NavigationDecision decision) const;

  std::string page_;
  ExternalOpener opener_;
  bool own_load_pending_ = false;
};

}  // namespace morvane
