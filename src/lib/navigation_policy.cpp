/*
 * Sorts navigation targets into app pages that stay, desktop-bound links and everything else, and
 * applies that to a WebKit view's decide-policy signal. Response decisions are left to WebKit. A
 * navigation action continues only when its target is an app page. Every other request, new-window
 * ones included, is ignored, and external targets go to the opener. The opener is passed by
 * address as signal user data.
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
    if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) {
      return g_uri_is_valid(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    }
  }
  return false;
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer user_data) {
  // FALSE lets WebKit's default handling decide responses.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A request with no URI is classified as the empty string.
  const std::string_view target = uri ? uri : "";

  const NavigationDecision verdict = classify_navigation(target);
  // A new-window request to an app page has the verdict stay but is not a navigation action, so it
  // falls through and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && verdict == NavigationDecision::stay) return FALSE;

  webkit_policy_decision_ignore(decision);
  const auto* opener = static_cast<const ExternalOpener*>(user_data);
  // An empty opener drops external targets silently. TRUE marks the decision as handled.
  if (verdict == NavigationDecision::open_externally && *opener) (*opener)(std::string(target));
  return TRUE;
}

}  // namespace

NavigationDecision classify_navigation(std::string_view uri) {
  // The origin test runs first, so a URI that passes both tests stays in the app.
  if (is_app_origin_uri(uri)) return NavigationDecision::stay;
  if (has_external_scheme(uri)) return NavigationDecision::open_externally;
  return NavigationDecision::ignore;
}

void install_navigation_policy(WebKitWebView* view, const ExternalOpener& opener) {
  // The callback only reads the opener through a const pointer.
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), const_cast<ExternalOpener*>(&opener));
}

}  // namespace morvane
