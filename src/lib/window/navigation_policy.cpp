/*
 * Decides what the web view may load. The app's own page stays. A user's link or new window to
 * http, https, mailto or tel goes to the external opener. Anything else is ignored. load_page
 * marks the next load as the host's own, which lets the page load without being a reload.
 */
#include "navigation_policy.h"

#include <glib.h>

#include <array>

#include "app_origin.h"

namespace morvane {

namespace {

bool has_external_scheme(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> schemes{"http:", "https:", "mailto:", "tel:"};
  for (std::string_view scheme : schemes) {
    // The scheme test compares only the prefix and ignores case. A matching address must also
    // parse as a URI, so a malformed http address is ignored rather than opened.
    if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) {
      return g_uri_is_valid(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    }
  }
  return false;
}

// Drops everything from the first '#', so the page with an anchor, such as the page plus "#top",
// still matches the page.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

NavigationDecision classify_navigation(std::string_view uri) {
  if (is_app_origin_uri(uri)) return NavigationDecision::stay;
  if (has_external_scheme(uri)) return NavigationDecision::open_externally;
  return NavigationDecision::ignore;
}

NavigationDecision decide_navigation(const NavigationRequest& request, std::string_view page) {
  switch (classify_navigation(request.uri)) {
    case NavigationDecision::stay: {
      // Another path of the app's origin never matches the page, so it is ignored even as a
      // reload.
      const bool the_page = without_fragment(request.uri) == page;
      return !request.new_window && the_page && (request.reload || request.own_load) ? NavigationDecision::stay
                                                                                     : NavigationDecision::ignore;
    }
    case NavigationDecision::open_externally:
      return request.new_window || (request.link_clicked && request.user_gesture) ? NavigationDecision::open_externally
                                                                                  : NavigationDecision::ignore;
    case NavigationDecision::ignore:
      break;
  }
  return NavigationDecision::ignore;
}

NavigationPolicy::NavigationPolicy(std::string page, ExternalOpener opener)
    : page_(std::move(page)), opener_(std::move(opener)) {}

void NavigationPolicy::attach(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&NavigationPolicy::on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(&NavigationPolicy::on_create), this);
}

void NavigationPolicy::load_page(WebKitWebView* view) {
  own_load_pending_ = true;
  webkit_web_view_load_uri(view, page_.c_str());
}

void NavigationPolicy::open(std::string_view uri, NavigationDecision decision) const {
  if (decision == NavigationDecision::open_externally && opener_) opener_(std::string(uri));
}

gboolean NavigationPolicy::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
  // Responses are left to the engine; only navigation and new-window decisions reach the rule.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto& self = *static_cast<NavigationPolicy*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request;
  request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  request.uri = uri ? uri : "";
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  request.reload = kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
  request.link_clicked = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.own_load = self.own_load_pending_;
  const NavigationDecision verdict = decide_navigation(request, self.page_);
  if (verdict == NavigationDecision::stay) {
    // The pending flag is cleared only when the host's load is let through. A request the rule
    // refuses leaves the flag set for the next one.
    if (request.own_load) self.own_load_pending_ = false;
    return FALSE;
  }
  // Returning TRUE after ignoring marks the decision as made. The opener then runs only for
  // open_externally.
  webkit_policy_decision_ignore(decision);
  self.open(request.uri, verdict);
  return TRUE;
}

GtkWidget* NavigationPolicy::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const auto& self = *static_cast<const NavigationPolicy*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request;
  request.new_window = true;
  request.uri = uri ? uri : "";
  self.open(request.uri, decide_navigation(request, self.page_));
  // No view is returned, so the engine opens no window. A new window's address can only go to the
  // desktop, because decide_navigation never keeps a new window.
  return nullptr;
}

}  // namespace morvane
