#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugin.h"

namespace morvane {

// Joins path pieces with "/"; a separator already at a joint is not doubled.
std::string join_path(const std::vector<std::string>& pieces);

// The shell's core path commands: "join", answered on the GUI thread.
std::unique_ptr<Plugin> make_path_plugin();

}  // namespace morvane
