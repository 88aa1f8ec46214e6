#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app_config.h"

namespace morvane {

using ContextFactory = std::function<AppContext(const EmbeddedAssetTable&)>;

struct ContextThreadResult {
  std::optional<AppContext> context;
  std::string failure;  // set when the thread could not start or its body failed
  bool thread_started = false;
};

// Runs the factory once on ContextCreationThread ("ctx-creation", 8 MiB
// stack) and waits for it.
ContextThreadResult create_context_on_thread(const EmbeddedAssetTable& assets, const ContextFactory& factory);

}  // namespace morvane
