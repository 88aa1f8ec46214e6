#pragma once

#include <memory>

#include "fs_scope.h"
#include "plugin.h"

namespace morvane {

// Native file choosers and message boxes, parented to the window. What the
// user picks joins the file-system plugin's own scope for the run.
std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<FsOwnScope> own_scope);

}  // namespace morvane
