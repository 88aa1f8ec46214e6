#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace morvane {

// Installs the scripts in order, at document start, in the top frame of pages
// of the app's own origin only.
void install_page_scripts(WebKitWebView* view, const std::vector<std::string>& scripts);

}  // namespace morvane
