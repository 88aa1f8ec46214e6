/*
 * Starts the application. It builds the app context on its own thread from the embedded asset
 * table, using the hook's context factory when one is given, and hands the context to
 * run_application. If the thread cannot start, or the context cannot be created, the run ends with
 * status 101.
 */
#include "run.h"

#include <cstdio>

#include "app_builder.h"
#include "application.h"
#include "context_thread.h"
#include "embedded_assets.h"

namespace morvane {

int run() { return run(RunHooks{}); }

int run(const RunHooks& hooks) {
  AppBuilder builder;

  const EmbeddedAssetTable& assets = embedded_asset_table();

  const ContextFactory factory = hooks.build_context ? hooks.build_context : ContextFactory(&buildAppContext);
  ContextThreadResult created = create_context_on_thread(assets, factory);
  if (!created.thread_started) {
    std::fprintf(stderr, "fatal: unable to create thread with 8MiB stack: %s\n", created.failure.c_str());
    return 101;
  }
  if (!created.context) {
    std::fprintf(stderr, "thread 'context-creation' failed: %s\n", created.failure.c_str());
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::fflush(stderr);
    return 101;
  }

  return run_application(std::move(builder), std::move(*created.context), hooks);
}

}  // namespace morvane
