#pragma once

#include <webkit2/webkit2.h>

#include "host_channel.h"

namespace morvane {

// The channel's second road: when a scheme request fails, the page posts its
// calls to this script message handler and is answered through a page
// function.
void install_message_fallback(WebKitWebView* view, HostChannel& channel);

}  // namespace morvane
