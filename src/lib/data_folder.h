#pragma once

#include <string>

namespace morvane {

// The web view's data folder: the identifier under the XDG data home, created
// with missing parents and kept private to the user (mode 0700), since the
// token and the chats live there. Empty when it cannot be created.
std::string prepare_data_folder(const std::string& identifier);

// The web engine's cache folder, under the XDG cache home.
std::string prepare_cache_folder(const std::string& identifier);

}  // namespace morvane
