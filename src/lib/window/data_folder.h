#pragma once

#include <string>

#include "unique_fd.h"

namespace morvane {

// The web view's data folder: the identifier under the XDG data home, created
// with missing parents and kept private to the user (mode 0700), since the
// token and the chats live there. Empty when it cannot be created.
std::string prepare_data_folder(const std::string& identifier);

// The run's hold on the data folder: an advisory lock on a file inside it.
// Two instances of one user on two session buses (a second login, a remote
// session) would otherwise share the folder, and the engine's stores of one
// overwrite the other's chats.
struct DataFolderLock {
  UniqueFd file;                // held until the run ends
  bool held_elsewhere = false;  // another instance holds the folder
};
DataFolderLock lock_data_folder(const std::string& identifier);

// The web engine's cache folder, under the XDG cache home.
std::string prepare_cache_folder(const std::string& identifier);

}  // namespace morvane
