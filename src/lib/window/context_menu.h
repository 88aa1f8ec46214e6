#pragma once

#include <webkit2/webkit2.h>

namespace morvane {

// Whether the engine's menu item edits or copies. The rest navigate, reload,
// open windows, download, play media or inspect, which the app does not offer:
// a reload drops a streaming reply and the typed draft, and a download saves
// what an agent links to straight into HOME.
bool is_editing_action(WebKitContextMenuAction action);

// Trims every context menu of the view to its editing and copying items, and
// shows none when nothing is left. GUI thread only.
void keep_editing_menu_items(WebKitWebView* view);

}  // namespace morvane
