#pragma once

#include <glib.h>

#include <string>

namespace morvane {

// How long the host waits for a desktop service on the session bus.
constexpr int k_bus_timeout_ms = 10000;

// The message of a failed desktop call, without the remote error's D-Bus name;
// takes the error.
std::string desktop_error_text(GError* raw);

}  // namespace morvane
