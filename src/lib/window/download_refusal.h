#pragma once

#include <webkit2/webkit2.h>

namespace morvane {

// Cancels every download the engine starts before it writes anything: the
// app saves files only through its own save dialog. GUI thread only.
void refuse_downloads(WebKitWebContext* context);

}  // namespace morvane
