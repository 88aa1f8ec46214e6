#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fs_scope.h"
#include "host_call.h"
#include "plugin.h"

namespace morvane {

// Replaces the file's whole content so that a failure never leaves it cut
// short: a temporary file in the same folder, flushed, then renamed over it,
// keeping the old file's mode. Returns the error text, empty on success.
std::string replace_file_contents(const std::string& path, const Bytes& contents);

// Reads, writes and lists files within the scope: the grants' patterns plus
// what the user picked in a native dialog (the own scope).
std::unique_ptr<Plugin> make_fs_plugin(std::shared_ptr<FsOwnScope> own_scope);

}  // namespace morvane
