#pragma once

#include <optional>
#include <string_view>

#include "host_call.h"

namespace morvane {

// Serves the application's own commands (names without the "plugin:" prefix),
// synchronously on the GUI thread.
class CommandHandler {
 public:
  // The answer, or nothing when the command is not one of the application's.
  std::optional<Answer> handle(std::string_view command, const InvokeBody& body) const;
};

}  // namespace morvane
