#pragma once

#include "app_builder.h"
#include "app_config.h"
#include "run.h"

namespace morvane {

// Builds the window "main" with its web view from the context and runs the
// event loop until the window closes. Returns the exit status.
int run_application(AppBuilder builder, AppContext context, const RunHooks& hooks);

}  // namespace morvane
