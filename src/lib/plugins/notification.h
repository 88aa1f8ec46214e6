#pragma once

#include <memory>

#include "plugin.h"

namespace morvane {

// Desktop notifications through org.freedesktop.Notifications.
std::unique_ptr<Plugin> make_notification_plugin();

}  // namespace morvane
