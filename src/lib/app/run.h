#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "app_config.h"

namespace morvane {

// Seams for the test harness; the shipped executable uses none of them.
struct RunHooks {
  std::function<AppContext(const EmbeddedAssetTable&)> build_context;
  std::function<void(GtkWindow*, WebKitWebView*)> on_window_created;
};

// Starts the host: context on its own thread, then the window and the event
// loop. Returns the process exit status (0 after the window closes; 101 on
// a start-up failure).
int run();
int run(const RunHooks& hooks);

}  // namespace morvane
