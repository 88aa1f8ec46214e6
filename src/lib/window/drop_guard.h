#pragma once

#include <webkit2/webkit2.h>

namespace morvane {

// Lets only text be dropped on the view. The engine loads a dropped address
// or file itself, and runs a dropped javascript: address in the page without
// asking the navigation policy; as text, a drop can only be typed into a
// field. GUI thread only.
void accept_only_text_drops(WebKitWebView* view);

}  // namespace morvane
