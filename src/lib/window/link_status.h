#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace morvane {

// The address as the status line shows it: controls and invisible format
// characters (a right-to-left override among them) are percent-encoded, so
// the line reads as the address is, whatever the link's text claims.
std::string link_status_text(std::string_view uri);

// A line at the bottom edge of the window that shows the address of the link
// under the pointer, as browsers do. Lays the view into an overlay with the
// line and returns the overlay to put in the window. GUI thread only.
GtkWidget* add_link_status(WebKitWebView* view);

}  // namespace morvane
