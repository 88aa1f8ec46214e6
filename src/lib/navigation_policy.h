#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace morvane {

enum class NavigationDecision {
  stay,             // a page of the app's own origin
  open_externally,  // http, https, mailto or tel: handed to the desktop
  ignore,           // anything else; the app and its state stay
};

NavigationDecision classify_navigation(std::string_view uri);

using ExternalOpener = std::function<void(const std::string& uri)>;

// Keeps the page on the app's own origin; new-window requests never open a
// window. The opener must outlive the view.
void install_navigation_policy(WebKitWebView* view, const ExternalOpener& opener);

}  // namespace morvane
