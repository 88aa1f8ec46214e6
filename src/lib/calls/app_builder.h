#pragma once

#include <memory>
#include <vector>

#include "command_handler.h"
#include "plugin.h"

namespace morvane {

// What the host adds to the application before it runs: its plugins, in
// registration order, and its command handler.
struct AppBuilder {
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::unique_ptr<CommandHandler> command_handler;
};

}  // namespace morvane
