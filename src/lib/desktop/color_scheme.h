#pragma once

namespace morvane {

// Follows the desktop's light or dark preference from the portal's
// org.freedesktop.appearance color-scheme, now and when it changes. Without a
// portal the toolkit default stays. Never blocks start-up.
void follow_desktop_color_scheme();

}  // namespace morvane
