#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace morvane {

// The page's prompt box as a dialog of the app, titled with its name and
// parented to its window. Alert and confirm never reach it in the app's own
// page, whose scripts replace them; elsewhere the engine's own boxes stay.
void install_script_dialogs(WebKitWebView* view, const std::string& title);

}  // namespace morvane
