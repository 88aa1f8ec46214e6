#pragma once

#include <webkit2/webkit2.h>

#include "host_channel.h"

namespace morvane {

// Carries page-to-host calls at morvane-ipc://localhost/<command>: POST calls
// and their CORS preflights from the app's own origin.
void register_ipc_scheme(WebKitWebContext* context, HostChannel& channel);

}  // namespace morvane
