#pragma once

namespace morvane {

// Serves the application's own commands (names without the "plugin:" prefix).
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
};

}  // namespace morvane
