#include "run.h"

#include <cstdio>

#include "app_builder.h"
#include "application.h"
#include "context_thread.h"
#include "dialog.h"
#include "embedded_assets.h"
#include "fs.h"
#include "notification.h"
#include "opener.h"
#include "painting.h"
#include "path.h"

namespace morvane {

int run() { return run(RunHooks{}); }

int run(const RunHooks& hooks) {
  // Before any thread starts: setting the environment is not safe beside threads that read it.
  choose_painting();
  AppBuilder builder;
  // What the user picks in a dialog the file-system commands may then reach.
  auto picked = std::make_shared<FsOwnScope>();
  builder.plugins.push_back(make_opener_plugin(OpenerSettings{.link_click_script = true}));
  builder.plugins.push_back(make_dialog_plugin(picked));
  builder.plugins.push_back(make_notification_plugin());
  builder.plugins.push_back(make_fs_plugin(picked));
  // The core path commands, which the page's folder tree joins its paths with.
  builder.plugins.push_back(make_path_plugin());
  builder.command_handler = std::make_unique<CommandHandler>();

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
