#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fs_scope.h"
#include "host_call.h"
#include "plugin.h"

namespace morvane {

// Reads, writes and lists files within the scope: the grants' patterns plus
// what the user picked in a native dialog (the own scope).
std::unique_ptr<Plugin> make_fs_plugin(std::shared_ptr<FsOwnScope> own_scope);

}  // namespace morvane
